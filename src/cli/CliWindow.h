// The update window of the command line: messages and questions on the terminal, the progress bar
// drawn in place on a terminal and as plain lines otherwise.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/UpdateWindow.h"

class InterruptWatch;

// How questions are answered when nobody is asked.
enum class CliAnswer { kAsk, kYes, kNo };

class CliWindow : public UpdateWindow {
 public:
  // `out` takes progress and information, `err` warnings and errors; `in` answers questions. When
  // `in` and `out` are not both terminals, questions go to the controlling terminal (/dev/tty) if
  // there is one. `quiet` leaves out everything but errors, warnings and questions.
  CliWindow(FILE* out, FILE* err, FILE* in, CliAnswer answer, bool quiet = false);
  ~CliWindow() override;
  CliWindow(const CliWindow&) = delete;
  CliWindow& operator=(const CliWindow&) = delete;

  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DisplayProgress(int position) override;
  void SetConnectText(const std::string& text) override;
  void ProcessEvents() override;
  void Beep(MessageKind kind) override;
  void ProgressLetter(char letter) override;

  // Ctrl-C asks the run to stop (through the keep-going flag) at its next progress report.
  void WatchInterrupt(const InterruptWatch* watch) { interrupt_ = watch; }
  // Called once at the first erase step, when the sensor has been read and nothing changed yet.
  void OnFirstErase(std::function<void()> hook) { onFirstErase_ = std::move(hook); }
  // A line from elsewhere (the log's echo) printed without breaking the bar.
  void PrintLine(const std::string& line);
  // Seconds since the window was made.
  double ElapsedSeconds() const;
  // The last status shown (kept after a failure hid it).
  const std::string& LastStatus() const { return lastStatus_; }

 private:
  void EndBarLine();
  void DrawBar();
  std::string ProgressFigures() const;
  void PrintBlock(FILE* stream, const std::string& head, const std::string& text);
  int TerminalWidth() const;

  FILE* out_;
  FILE* err_;
  FILE* in_;
  CliAnswer answer_;
  bool quiet_;
  bool live_;            // draw the bar in place (output is a terminal)
  FILE* askOut_ = nullptr;  // where questions are asked; null when nobody can be asked
  FILE* askIn_ = nullptr;
  FILE* tty_ = nullptr;     // the controlling terminal, when questions go there
  bool barShown_ = false;
  std::string status_;
  std::string lastStatus_;
  int position_ = 0;
  int lastPrinted_ = -1;  // the last position written as a plain line
  const InterruptWatch* interrupt_ = nullptr;
  bool interruptTold_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point writeStart_;
  unsigned blocksWritten_ = 0;
  bool erased_ = false;
  std::function<void()> onFirstErase_;
};
