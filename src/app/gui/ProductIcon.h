// The product icon, from the program's resources.
#pragma once

#include <QIcon>
#include <QPixmap>

QIcon ProductIcon();
// The icon at 48 x 48 for the window's picture.
QPixmap ProductPicture();
