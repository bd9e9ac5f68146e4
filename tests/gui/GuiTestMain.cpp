// Runs the window tests inside one QApplication, with the user's folders, the settings store and
// the web host pointed away from the real ones.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "GuiTestSupport.h"

int main(int argc, char** argv) {
  // Nothing here may touch the real home folder or any address but loopback.
  const std::string home = MakeGuiTestHome();
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("CORVBSL_WEB_HOST", "http://127.0.0.1:1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  unsetenv("CORVBSL_EXTRA_PORTS");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CorvBSL"));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
