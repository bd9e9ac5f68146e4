// Opening a TI-Text firmware file in place of the built-in image, and dumping the image.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "FileText.h"
#include "GuiTestSupport.h"
#include "bsl/CorvBSLHost.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, named from the process id and the test name so that
// runs do not collide; the folder is emptied before the test and removed after it.
class FileCommands : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    folder_ = fs::temp_directory_path() /
              ("corvgui-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The window and answerer are torn down first, then the files they used are deleted.
    GuiTest::TearDown();
    fs::remove_all(folder_);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  fs::path folder_;
};

// A small, valid TI-Text file: two code bytes pairs and the reset vector.
const char* const kTiText = "@8000\n0F 12 34 56\n@FFFE\n00 80\nq\n";

}  // namespace

// With -rep, the file name "TQ30 1-05.txt" gives the device "Tq30", the label "TQ30 1.05" and the
// firmware number 105.
TEST_F(FileCommands, OpeningAnInstrumentFileRenamesTheDeviceButNotTheCaption) {
  TfrmMain& window = StartWindow({"-rep"});
  // After the file opens, the start button is expected to be enabled again.
  Child<QPushButton>("btnStart")->setEnabled(false);  // as with no ports at start
  const std::string path = Write("TQ30 1-05.txt", kTiText);
  // Queues the path for the file dialog that the open action brings up.
  answerer_->ThenFile(QString::fromStdString(path));
  Child<QAction>("OpenFirmwareFile1")->trigger();

  EXPECT_EQ(answerer_->FileDialogsSeen(), 1);
  EXPECT_TRUE(answerer_->Boxes().empty());
  EXPECT_EQ(window.state.deviceName, "Tq30");
  EXPECT_EQ(Child<QLabel>("userText2")->text(), "TQ30 1.05");
  EXPECT_EQ(Child<QLabel>("userText1")->text(), "This utility updates Tq30 firmware to");
  EXPECT_EQ(Child<QLabel>("commLabel")->text(), "Connect to Tq30 with Comm Port");
  EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "Connect Tq30 to computer comm port.");
  EXPECT_EQ(window.state.imageFirmwareNumber, 105u);
  EXPECT_EQ(window.state.settingsFilePath, window.state.applicationFolder + "/Tq30.settings.txt");
  // The increment is expected to follow the length of the image just loaded: 35328 divided by that
  // length.
  EXPECT_FLOAT_EQ(window.state.progressIncrement,
                  35328.0f / static_cast<float>(window.Host()->ImageLength()));
  EXPECT_TRUE(Child<QPushButton>("btnStart")->isEnabled());
  EXPECT_TRUE(Child<QAction>("UpdateFirmware1")->isEnabled());
  // The caption and window title keep the start-up device name.
  EXPECT_EQ(window.windowTitle(), "HQ-3 Sensor Firmware Updater");
  EXPECT_EQ(window.state.caption, "HQ-3 Sensor Firmware Updater");
  EXPECT_TRUE(window.Host()->imageFromFile);

  // Help and About now name the instrument; the caption still names the start-up type.
  Child<QAction>("Help2")->trigger();
  Child<QAction>("About1")->trigger();
  ASSERT_EQ(answerer_->Boxes().size(), 2u);
  EXPECT_TRUE(answerer_->Boxes()[0].text.startsWith(
      "The HQ-3 Sensor Firmware Updater replaces the firmware that operates your Tq30.\n"));
  EXPECT_EQ(answerer_->Boxes()[1].title, "About Tq30 Firmware Updater");
}

// The name "sensor 4-00.txt" contains no device name, so the device becomes "Digital Sensor" and
// "4-00" gives firmware number 400.
TEST_F(FileCommands, AFileNamingNoDeviceIsForTheDigitalSensor) {
  TfrmMain& window = StartWindow({"-factory"});
  answerer_->ThenFile(QString::fromStdString(Write("sensor 4-00.txt", kTiText)));
  Child<QAction>("OpenFirmwareFile1")->trigger();
  EXPECT_EQ(window.state.deviceName, "Digital Sensor");
  EXPECT_EQ(Child<QLabel>("userText1")->text(), "This utility updates Digital Sensor firmware to");
  EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "Connect Digital Sensor to computer comm port.");
  EXPECT_EQ(Child<QLabel>("userText2")->text(), "sensor 4.00");
  EXPECT_EQ(window.state.imageFirmwareNumber, 400u);
}

TEST_F(FileCommands, ABadFileIsToldAndTheBuiltInImageStays) {
  TfrmMain& window = StartWindow({"-rep"});
  const std::string before = window.Host()->imageText;
  answerer_->ThenFile(QString::fromStdString(Write("broken.txt", "this is no firmware\n")));
  Child<QAction>("OpenFirmwareFile1")->trigger();

  // Exactly one box is expected: the critical "File Error".
  ASSERT_EQ(answerer_->Boxes().size(), 1u);
  const SeenBox& box = answerer_->Boxes()[0];
  EXPECT_EQ(box.title, "File Error");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  // The documented text, then why.
  const QString text = "The file \"broken.txt\" is not a valid firmware file.\n"
                       "Please choose a new firmware file to open.\n\n"
                       "Reason: it is not TI-Text: it does not begin with \"@\" and a segment address.";
  EXPECT_EQ(box.text, text);
  // The same text is written to the log after the "ErrorOK Told User:: " prefix.
  EXPECT_NE(LogText().find("ErrorOK Told User:: " + text.toStdString()), std::string::npos);
  // Every built-in value is expected unchanged: identity "HQx 3.88", number 388, the same image
  // text, not from a file.
  EXPECT_EQ(window.Host()->imageIdentity, "HQx 3.88");
  EXPECT_EQ(window.Host()->imageText, before);
  EXPECT_FALSE(window.Host()->imageFromFile);
  EXPECT_EQ(Child<QLabel>("userText2")->text(), "HQx 3.88");
  EXPECT_EQ(window.state.deviceName, "HQ-3 Sensor");
  EXPECT_EQ(window.state.imageFirmwareNumber, 388u);
}

TEST_F(FileCommands, CancellingTheOpenDialogChangesNothing) {
  TfrmMain& window = StartWindow({"-rep"});
  // No file answer is queued, so the answerer rejects the dialog.
  Child<QAction>("OpenFirmwareFile1")->trigger();  // the answerer cancels file dialogs by default
  EXPECT_EQ(answerer_->FileDialogsSeen(), 1);
  EXPECT_TRUE(answerer_->Boxes().empty());
  EXPECT_EQ(window.Host()->imageIdentity, "HQx 3.88");
}

// Started without -rep or -factory, the open action is expected to be disabled.
TEST_F(FileCommands, OpenIsNotOfferedWithoutTheFlags) {
  StartWindow();
  QAction* open = Child<QAction>("OpenFirmwareFile1");
  EXPECT_FALSE(open->isEnabled());
  open->trigger();  // a disabled action does nothing
  // The wait covers several 15 ms polls of the answerer, so any dialog that opened would have been
  // counted.
  QTest::qWait(100);
  EXPECT_EQ(answerer_->FileDialogsSeen(), 0);
}

// Ctrl+Alt+D must dump the image even though the menu item is hidden; the window has to be active
// for the shortcut to reach it.
TEST_F(FileCommands, DumpShortcutRightAfterStartWritesTheBuiltInImage) {
  TfrmMain& window = StartWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_FALSE(Child<QAction>("DumpFirmwareImage1")->isVisible());

  const std::string dumped = (folder_ / "dump.txt").string();
  answerer_->ThenFile(QString::fromStdString(dumped));
  QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dumped); }, 2000));
  EXPECT_EQ(answerer_->FileDialogsSeen(), 1);

  // A host built with nullptr holds the built-in image; the dump must match its output byte for
  // byte, and the write must return 1.
  CorvBSLHost reference(nullptr);
  const std::string expected = (folder_ / "expected.txt").string();
  ASSERT_EQ(BSLWriteTIFile(reference, expected.c_str()), 1);
  const std::string content = ReadWholeFile(dumped);
  EXPECT_EQ(content, ReadWholeFile(expected));
  // The output must begin with a segment address written as five hex digits, "@08000".
  EXPECT_EQ(content.rfind("@08000\n", 0), 0u);
  EXPECT_TRUE(answerer_->Boxes().empty());
}

TEST_F(FileCommands, DumpThatCannotBeWrittenIsTold) {
  StartWindow();
  // The dialog takes the name as typed; the folder it names does not exist, so writing fails.
  const std::string target = (folder_ / "missing" / "dump.txt").string();
  // A custom answer types the path into the dialog and closes it as accepted.
  answerer_->Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    TypeFileName(dialog, QString::fromStdString(target));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  Child<QAction>("DumpFirmwareImage1")->trigger();
  const SeenBox* box = answerer_->FirstTitled("Error");
  ASSERT_NE(box, nullptr);
  // The expected message is the prefix followed by a negative number.
  EXPECT_TRUE(box->text.startsWith("Error saving firmware image: -")) << box->text.toStdString();
  EXPECT_EQ(box->icon, QMessageBox::Warning);
  // A failed write must leave no file behind.
  EXPECT_FALSE(fs::exists(target));
}
