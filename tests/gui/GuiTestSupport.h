// Helpers for driving the real main window: a fixture with clean settings and folders, a helper that
// answers modal boxes and file dialogs as a user would, and small waits.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/gui/TfrmMain.h"

class QWidget;

// Creates a private folder that stands for the user's home; returns its path.
std::string MakeGuiTestHome();

// Processes events until `done` is true or `timeoutMs` has passed; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Puts a path into a file dialog's name field, as typed by the user.
void TypeFileName(class QFileDialog* dialog, const QString& path);

// One message box as the user saw it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString answer;  // text of the button pressed
};

// Answers the modal windows that open, in order: queued answers first, then OK for any message box.
// File dialogs without a queued answer are cancelled.
class ModalAnswerer : public QObject {
 public:
  ModalAnswerer();
  ~ModalAnswerer() override;

  // The next message box gets this button.
  void ThenBox(QMessageBox::StandardButton button);
  // The next file dialog gets this path typed in and accepted.
  void ThenFile(const QString& path);
  // The next modal window is handled by `answer`.
  void Then(std::function<void(QWidget*)> answer);

  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  int CountTitled(const QString& title) const;
  const SeenBox* FirstTitled(const QString& title) const;
  int FileDialogsSeen() const { return fileDialogs_; }

 private:
  void Poll();
  void Answer(QWidget* modal);

  QTimer timer_;
  std::deque<std::function<void(QWidget*)>> queue_;
  std::vector<SeenBox> boxes_;
  int fileDialogs_ = 0;
};

// Clean settings store, application folder and port list for every test.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and shows the window with these command-line words after the program name.
  TfrmMain& StartWindow(const QStringList& flags = {});

  // The diagnostics log so far.
  std::string LogText() const;

  // Writes values into the settings store before the window starts.
  static void StoreSetting(const char* key, const QVariant& value);
  static QVariant StoredSetting(const char* key);

  template <typename T>
  T* Child(const char* name) {
    T* child = window_ ? window_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(child, nullptr) << "no child named " << name;
    return child;
  }

  std::unique_ptr<TfrmMain> window_;
  std::unique_ptr<ModalAnswerer> answerer_;
};

// A pseudo-terminal whose device end stands for a serial port in the port list.
class FakePort {
 public:
  FakePort();
  ~FakePort();
  FakePort(const FakePort&) = delete;
  FakePort& operator=(const FakePort&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

// Sets CORVBSL_EXTRA_PORTS to these paths (colon-separated).
void SetExtraPorts(const std::vector<std::string>& paths);

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
