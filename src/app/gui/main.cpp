// The corvbsl program: the updater's window.
#include <QApplication>

#include "app/gui/CorvApplication.h"
#include "app/gui/ProductIcon.h"
#include "app/gui/TfrmMain.h"

int main(int argc, char** argv) {
  CorvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CorvBSL"));
  QApplication::setWindowIcon(ProductIcon());
  // Names the menu entry (corvbsl.desktop), so a Wayland desktop shows the window with its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("corvbsl"));
  TfrmMain window(QApplication::arguments());
  window.show();
  return app.exec();
}
