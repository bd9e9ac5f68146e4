/*
 * Provides the shared machinery for the window tests: a throwaway home folder, event-pumping
 * waits, and typing a path into a file dialog's name field. ModalAnswerer runs a 15 ms timer that
 * looks for the active modal widget and tags it so it is answered only once. It records each
 * message box, then runs the oldest queued answer, or presses OK or rejects the dialog when the
 * queue is empty. GuiTest::SetUp wipes the settings store, the application folder and the
 * extra-port variable, and creates a fresh answerer before any window exists. FakePort opens a
 * pseudo-terminal whose device path SetExtraPorts can place in the port list.
 */
#include "GuiTestSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <filesystem>

#include "FileText.h"
#include "app/AppPaths.h"
#include "app/gui/SettingsStore.h"

namespace fs = std::filesystem;

std::string MakeGuiTestHome() {
  char pattern[] = "/tmp/corvgui-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  // If mkdtemp fails, the tests still run, using "/tmp" as the home folder.
  if (made == nullptr) return "/tmp";
  const std::string home = made;
  fs::create_directories(home + "/config");
  fs::create_directories(home + "/data");
  fs::create_directories(home + "/runtime");
  // The runtime folder is limited to its owner (0700), the permission Qt expects of
  // XDG_RUNTIME_DIR.
  fs::permissions(home + "/runtime", fs::perms::owner_all);
  return home;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // On timeout the condition is checked once more, so one that became true during the last wait
    // still counts as met.
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

void TypeFileName(QFileDialog* dialog, const QString& path) {
  dialog->selectFile(path);
  // selectFile leaves the name field alone while it has the focus; type the name as a user would.
  if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path);
}

// ---- ModalAnswerer ----------------------------------------------------------------------------

ModalAnswerer::ModalAnswerer() {
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  // QTimer also fires inside a modal box's own event loop, so Poll runs while exec() is blocking
  // the test.
  timer_.start(15);
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

void ModalAnswerer::ThenBox(QMessageBox::StandardButton button) {
  queue_.push_back([button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    QAbstractButton* pressed = box->button(button);
    // If the box lacks the requested button, its escape button is pressed instead; with neither,
    // the box stays open.
    if (pressed == nullptr) pressed = box->escapeButton();
    if (pressed != nullptr) pressed->click();
  });
}

void ModalAnswerer::ThenFile(const QString& path) {
  queue_.push_back([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    TypeFileName(dialog, path);
    // The dialog's accept slot is called by name, synchronously, after the path has been typed in.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
}

void ModalAnswerer::Then(std::function<void(QWidget*)> answer) { queue_.push_back(std::move(answer)); }

int ModalAnswerer::CountTitled(const QString& title) const {
  int count = 0;
  for (const SeenBox& box : boxes_) count += box.title == title ? 1 : 0;
  return count;
}

const SeenBox* ModalAnswerer::FirstTitled(const QString& title) const {
  for (const SeenBox& box : boxes_) {
    // The pointer is into boxes_ and is invalidated when a later box is recorded.
    if (box.title == title) return &box;
  }
  return nullptr;
}

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // The property tags a widget on its first sighting, so a box still visible on the next 15 ms
  // tick is not answered again.
  if (modal == nullptr || !modal->isVisible() || modal->property("corvAnswered").toBool()) return;
  modal->setProperty("corvAnswered", true);
  Answer(modal);
}

void ModalAnswerer::Answer(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  // The answer field stays empty until a button press is recorded.
  if (box != nullptr) boxes_.push_back({box->windowTitle(), box->text(), box->icon(), {}});
  if (qobject_cast<QFileDialog*>(modal) != nullptr) ++fileDialogs_;
  QPointer<QMessageBox> guard(box);
  if (!queue_.empty()) {
    auto answer = std::move(queue_.front());
    queue_.pop_front();
    // The box's own loop ends when a button is pressed; this runs inside it.
    if (box != nullptr) {
      // A queued answer may press any button, so the pressed button's text is recorded from the
      // buttonClicked signal rather than known in advance.
      QObject::connect(box, &QMessageBox::buttonClicked, box, [this](QAbstractButton* pressed) {
        if (!boxes_.empty()) boxes_.back().answer = pressed->text();
      });
    }
    answer(modal);
    return;
  }
  if (box != nullptr) {
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok == nullptr) ok = box->escapeButton();
    // The button text is recorded before the click, since clicking closes the box.
    boxes_.back().answer = ok != nullptr ? ok->text() : QString();
    if (ok != nullptr) ok->click();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    // Other dialogs with no queued answer are rejected; this is how file dialogs are cancelled by
    // default.
    dialog->reject();
  }
}

// ---- GuiTest ----------------------------------------------------------------------------------

void GuiTest::SetUp() {
  {
    QSettings store(QString::fromLatin1(kSettingsOrganisation),
                    QString::fromLatin1(kSettingsApplication));
    // Values left by an earlier test would change how the window starts; sync writes the cleared
    // store out at once.
    store.clear();
    store.sync();
  }
  std::error_code ignored;
  fs::remove_all(ApplicationFolder(), ignored);
  unsetenv("CORVBSL_EXTRA_PORTS");
  answerer_ = std::make_unique<ModalAnswerer>();
}

void GuiTest::TearDown() {
  if (window_) {
    // The window is hidden before it is destroyed, and the answerer is removed only after the
    // window.
    window_->hide();
    window_.reset();
  }
  answerer_.reset();
}

TfrmMain& GuiTest::StartWindow(const QStringList& flags) {
  QStringList arguments{QStringLiteral("corvbsl")};
  arguments += flags;
  window_ = std::make_unique<TfrmMain>(arguments);
  window_->show();
  // EXPECT rather than ASSERT, because a fatal assertion cannot return the reference this function
  // must return.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  EXPECT_TRUE(window_->StartedUp());
  return *window_;
}

std::string GuiTest::LogText() const {
  if (!window_) return {};
  // Returns an empty string when no window has been started.
  return ReadWholeFile(window_->state.errorFilePath);
}

void GuiTest::StoreSetting(const char* key, const QVariant& value) {
  QSettings store(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
  store.setValue(QString::fromLatin1(key), value);
  store.sync();
}

QVariant GuiTest::StoredSetting(const char* key) {
  QSettings store(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
  return store.value(QString::fromLatin1(key));
}

// ---- FakePort ---------------------------------------------------------------------------------

FakePort::FakePort() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  // If opening, granting or unlocking fails, path_ stays empty.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name != nullptr) path_ = name;
}

FakePort::~FakePort() {
  if (master_ >= 0) close(master_);
}

void SetExtraPorts(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    // With one path no colon is written; an empty list sets the variable to an empty value.
    if (!joined.empty()) joined += ':';
    joined += path;
  }
  setenv("CORVBSL_EXTRA_PORTS", joined.c_str(), 1);
}
