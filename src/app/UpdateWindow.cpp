/*
 * Shared window services, built only on the virtual primitives each front end supplies, so
 * wording, logging and bar arithmetic are the same everywhere. TellUser and Ask wrap the modal
 * dialogs, and Ask records a Cancel in the state for the run's outcome. The bar position lives in
 * progressPosition_; SetProgress clamps it and StepProgress adds to it.
 */
#include "app/UpdateWindow.h"

#include <cmath>
#include <cstdio>

#include "log/CorvLog.h"

// Hundredths become two decimals, so 5 gives "0.05".
std::string FirmwareNumberText(uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(number) * 0.01);
  return text;
}

void UpdateWindow::TellUser(const std::string& text, const std::string& title, MessageKind kind) {
  ShowMessage(text, title, kind);
  CORV_LOG(state.log, kLogError, "ErrorOK Told User:", "%s", text.c_str());
}

bool UpdateWindow::Ask(const std::string& text, const std::string& title) {
  const bool ok = AskOkCancel(text, title);
  if (!ok) state.questionCancelled = true;
  return ok;
}

// 'W' sets the bar from the float accumulator rather than stepping it, so fractional increments
// add up: at about 0.557 per letter, two letters give 1.11, drawn at 1. Other letters only reach
// ProgressLetter and the event pump.
bool UpdateWindow::ReportProgress(char letter) {
  ProgressLetter(letter);
  if (letter == 'X') {
    StepProgress(state.progressStep);
  } else if (letter == 'W') {
    state.progressAccumulator += state.progressIncrement;
    SetProgress(static_cast<int>(std::lround(state.progressAccumulator)));
  }
  ProcessEvents();
  return state.keepGoing;
}

void UpdateWindow::ShowStatusNow(const std::string& text) {
  ShowStatus(text);
  ProcessEvents();
}

void UpdateWindow::SetProgress(int position) {
  // The bar's range is 0 to 100; a position outside it is drawn at the nearer end.
  if (position < 0) position = 0;
  if (position > 100) position = 100;
  progressPosition_ = position;
  DisplayProgress(position);
}

void UpdateWindow::StepProgress(int by) { SetProgress(progressPosition_ + by); }

bool UpdateWindow::CheckFirmwareWindow(const DeviceIdentity& identity) {
  if (!identity.windowApplies) return true;
  const std::string head = "The " + state.caption + " doesn't support this " + state.deviceName +
                           "\nrunning version " + FirmwareNumberText(identity.firmwareNumber) +
                           ".\n\nThis updater only works with firmware version ";
  std::string text;
  // Above windowMax is checked first; a number between windowMin and windowMax passes with no
  // message. With max 388 and firmware 390, the text offers 3.88 "(or older)".
  if (identity.firmwareNumber > identity.windowMax) {
    text = head + FirmwareNumberText(identity.windowMax) + " (or older).";
  } else if (identity.firmwareNumber >= identity.windowMin) {
    return true;
  } else {
    text = head + FirmwareNumberText(identity.windowMin) + " (or newer).";
  }
  // Only these modes may override; Ask notes a Cancel in questionCancelled.
  if (state.fileCommands || state.factoryMode) {
    text += "\n\nClick OK to force the update anyway.";
    text += "\nClick CANCEL to quit the updater.";
    return Ask(text, "Wrong Firmware Version");
  }
  TellUser(text, "Wrong Firmware Version", kMsgError);
  return false;
}
