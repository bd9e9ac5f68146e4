// Asks the maker's web host for the latest firmware of a sensor type and offers a newer one.
#pragma once

#include <QString>
#include <cstdint>

#include "web/qt/WebOptions.h"

class QWidget;

// Returns the latest firmware number offered (hundredths, 388 is 3.88), 0 when there was nothing
// to do (no path or no image), -1001 when the host could not be asked, -1002 when its answer made
// no sense. A quiet check shows nothing but the offer of a newer version.
int32_t RunVersionCheck(QWidget* parent, uint32_t imageFirmwareNumber, const QString& path, bool quiet,
                        const QString& productName, const WebOptions& options = {});
