// Runs the web-service window tests inside one QApplication, with the settings store in a
// temporary home and the web host pointed at loopback only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  char pattern[] = "/tmp/corvwebguiXXXXXX";
  const char* home = mkdtemp(pattern);
  if (home == nullptr) return 2;
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  setenv("CORVBSL_WEB_HOST", "http://127.0.0.1:1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  QDir(QString::fromLocal8Bit(home)).removeRecursively();
  return result;
}
