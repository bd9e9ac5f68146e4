// The Help and About boxes and the boxes of the Help menu, each copied into the log.
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QThread>

#include "GuiTestSupport.h"
#include "app/gui/HelpTexts.h"
#include "app/gui/MessageSound.h"

// Triggering the action raises the box at once, and the test reads what the answerer captured from
// that single box.
TEST_F(GuiTest, HelpTellsTheStepsWithoutTheEraseParagraph) {
  StartWindow();
  Child<QAction>("Help2")->trigger();
  // ASSERT rather than EXPECT, so that indexing [0] below never runs on an empty list.
  ASSERT_EQ(answerer_->Boxes().size(), 1u);
  const SeenBox& box = answerer_->Boxes()[0];
  EXPECT_EQ(box.title, "Help");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  const std::string text = box.text.toStdString();
  // The window builds its help with the erase flag off, so the erase warning must be absent.
  EXPECT_EQ(text.find("will erase any stored measurement data"), std::string::npos);
  // rfind starting at position 0 can match only at the very start, so comparing its result with 0
  // checks that the text begins with this introduction and first step.
  EXPECT_EQ(text.rfind(
                "The HQ-3 Sensor Firmware Updater replaces the firmware that operates your HQ-3 "
                "Sensor.\nFollowing the simple steps will help ensure a successful update.\n\n"
                "Before beginning these steps, please make sure your instrument is powered on.\n\n"
                "Step 1. Connect your HQ-3 Sensor to an available serial communication port on "
                "your computer.\n\n",
                0),
            0u);
  EXPECT_NE(text.find("Step 3. Click the \"Start\" button. The updater shows progress in the "
                      "Status area.\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("WARNING: Do not quit the HQ-3 Sensor Firmware Updater while the updater "
                      "is running.\n"),
            std::string::npos);
  EXPECT_NE(text.find("If you have trouble with this HQ-3 Sensor Firmware Updater, Please contact "
                      "Corvane or\nan authorized Corvane Distributor for help:\n\n"),
            std::string::npos);
  // The contact block closes the text.
  const std::string contact = kCorvaneContactBlock;
  // Checking the size first keeps substr from being given a start past the end, which would throw
  // std::out_of_range.
  ASSERT_GE(text.size(), contact.size());
  EXPECT_EQ(text.substr(text.size() - contact.size()), contact);
  // The whole box must equal the builder's output with the erase flag off, which ties the window's
  // text to BuildHelpText.
  EXPECT_EQ(box.text.toStdString(), BuildHelpText("HQ-3 Sensor Firmware Updater", "HQ-3 Sensor",
                                                  false));
}

TEST(HelpTexts, TheEraseParagraphFollowsTheIntroductionWhenAsked) {
  const std::string text = BuildHelpText("X Firmware Updater", "X", true);
  const std::string paragraph =
      "WARNING: Updating the firmware in your X will erase any stored measurement data.\n"
      "Please download any measurement data stored in your X that you want to save.\n\n";
  // The warning must start exactly where the introduction's last sentence ends. If that sentence
  // is found at offset p and is n characters long, the paragraph must be found at p + n, so
  // nothing can sit between them.
  EXPECT_EQ(text.find(paragraph),
            text.find("Following the simple steps will help ensure a successful update.\n\n") +
                std::string("Following the simple steps will help ensure a successful update.\n\n")
                    .size());
}

TEST_F(GuiTest, AboutNamesTheVersionsAndTheRights) {
  StartWindow();
  Child<QAction>("About1")->trigger();
  ASSERT_EQ(answerer_->Boxes().size(), 1u);
  const SeenBox& box = answerer_->Boxes()[0];
  EXPECT_EQ(box.title, "About HQ-3 Sensor Firmware Updater");
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.text.toStdString(),
            std::string("Corvane Universal Firmware Updater for Linux\n\n"
                        "CorvBSL Engine version 1.15.0.45\n"
                        "Communication Protocol version 1.7.9\n\n\u00A9") +
                kCorvaneRightsNotice);
}

TEST_F(GuiTest, EveryBoxLeavesItsLineInTheLog) {
  StartWindow();
  const char* const items[] = {"Help2", "About1"};
  for (const char* item : items) Child<QAction>(item)->trigger();
  // std::size gives 2 here, one box per triggered item.
  ASSERT_EQ(answerer_->Boxes().size(), std::size(items));
  const std::string log = LogText();
  for (const SeenBox& box : answerer_->Boxes()) {
    // Each text is searched for as a whole log line ending in CR LF, so any line breaks inside the
    // text are part of the match.
    const std::string line = "ErrorOK Told User:: " + box.text.toStdString() + "\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << box.title.toStdString();
  }
}

namespace {

// Each kind of message has its own event sound; the player is started with the kind's name.
TEST(MessageSound, EachKindPlaysItsOwnThemeSound) {
  EXPECT_STREQ(SoundNameOfKind(kMsgError), "dialog-error");
  EXPECT_STREQ(SoundNameOfKind(kMsgWarning), "dialog-warning");
  EXPECT_STREQ(SoundNameOfKind(kMsgInformation), "dialog-information");
  EXPECT_STREQ(SoundNameOfKind(kMsgQuestion), "dialog-question");

  // A stand-in player on the PATH records what it was asked to play.
  const QString folder = QDir::temp().filePath(QStringLiteral("corv-sound-%1").arg(getpid()));
  // The folder name carries the process id, so runs in parallel don't share one record file.
  QDir().mkpath(folder);
  const QString record = folder + QStringLiteral("/played");
  QFile player(folder + QStringLiteral("/canberra-gtk-play"));
  ASSERT_TRUE(player.open(QIODevice::WriteOnly));
  // The script appends all its arguments as one line, so each playback adds exactly one
  // newline-terminated line to the record.
  player.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8());
  player.close();
  // Without the owner execute bit, the file found on PATH could not be run.
  player.setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // Putting the folder first makes this player found before any other of the same name.
  qputenv("PATH", folder.toUtf8() + ":" + oldPath);
  PlayMessageSound(kMsgError);
  PlayMessageSound(kMsgQuestion);
  qputenv("PATH", oldPath);
  QString played;
  // The player runs apart from the test, so the record is polled: at most 50 reads 100 ms apart,
  // about five seconds, stopping once two lines are in.
  for (int i = 0; i < 50 && played.count(QLatin1Char('\n')) < 2; ++i) {
    QThread::msleep(100);
    QFile file(record);
    if (file.open(QIODevice::ReadOnly)) played = QString::fromUtf8(file.readAll());
  }
  EXPECT_TRUE(played.contains(QStringLiteral("-i dialog-error\n"))) << played.toStdString();
  EXPECT_TRUE(played.contains(QStringLiteral("-i dialog-question\n"))) << played.toStdString();
  QDir(folder).removeRecursively();
}

}  // namespace
