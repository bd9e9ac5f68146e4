// The corvbsl program: the updater's window.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/gui/CorvApplication.h"
#include "app/gui/ProductIcon.h"
#include "app/gui/TfrmMain.h"
#include "common/Version.h"

namespace {

// --help and --version answer on the terminal and need no display.
bool AnsweredOnTheTerminal(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvbsl %s\n", CorvFileVersion());
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "corvbsl %s - the Corvane firmware updater's window\n"
          "\n"
          "Usage: corvbsl [-rep | --rep] [-factory | --factory]\n"
          "  -rep, --rep          enable File > Open Firmware File... (a TI-Text file in place of\n"
          "                       the built-in image) and the forcing questions\n"
          "  -factory, --factory  as -rep, and show the factory items of the Settings menu\n"
          "  --help, --version    print this or the version and exit\n"
          "\n"
          "Pick the NTB's port in the window and press Start. For updates without a window see\n"
          "corvbsl-cli --help.\n",
          CorvFileVersion());
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredOnTheTerminal(argc, argv)) return 0;
  CorvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CorvBSL"));
  QApplication::setWindowIcon(ProductIcon());
  // Names the menu entry (corvbsl.desktop), so a Wayland desktop shows the window with its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("corvbsl"));
  TfrmMain window(QApplication::arguments());
  window.show();
  return app.exec();
}
