#include "app/gui/ProductIcon.h"

// The resources live in a static library: register them before the first use.
static void InitProductResources() { Q_INIT_RESOURCE(corvgui); }

QIcon ProductIcon() {
  InitProductResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/corvbsl/corvbsl-48.png"), QSize(48, 48));
  icon.addFile(QStringLiteral(":/corvbsl/corvbsl-256.png"), QSize(256, 256));
  return icon;
}

QPixmap ProductPicture() {
  InitProductResources();
  return QPixmap(QStringLiteral(":/corvbsl/corvbsl-48.png"));
}
