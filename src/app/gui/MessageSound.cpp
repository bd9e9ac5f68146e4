/*
 * Plays the sound of a message box without blocking the caller. SoundNameOfKind maps each message
 * kind to an event name of the sound theme. PlayMessageSound runs the player found on PATH with
 * that name and falls back to the application's bell.
 */
#include "app/gui/MessageSound.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr const char* kPlayer = "canberra-gtk-play";

}  // namespace

const char* SoundNameOfKind(MessageKind kind) {
  switch (kind) {
    case kMsgError:
      return "dialog-error";
    case kMsgInformation:
      return "dialog-information";
    case kMsgQuestion:
      return "dialog-question";
    case kMsgWarning:
    case kMsgPlain:
    default:
      // A plain box sounds the exclamation, as the warning does.
      return "dialog-warning";
  }
}

void PlayMessageSound(MessageKind kind) {
  // An empty result means no player is on PATH.
  const QString player = QStandardPaths::findExecutable(QString::fromLatin1(kPlayer));
  // startDetached only reports whether the player started; a player that starts but fails to play
  // gives no bell.
  if (player.isEmpty() ||
      !QProcess::startDetached(player, {QStringLiteral("-i"), QString::fromLatin1(SoundNameOfKind(kind))})) {
    QApplication::beep();
  }
}
