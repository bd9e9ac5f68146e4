// The update window of the command line: messages and questions on the terminal, the progress bar
// drawn in place on a terminal and as plain lines otherwise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/UpdateWindow.h"

class InterruptWatch;

// How questions are answered when nobody is asked.
enum class CliAnswer { kAsk, kYes, kNo };

class CliWindow : public UpdateWindow {
 public:
  // `out` takes progress and information, `err` warnings and errors; `in` answers questions.
  CliWindow(FILE* out, FILE* err, FILE* in, CliAnswer answer);

  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DisplayProgress(int position) override;
  void SetConnectText(const std::string& text) override;
  void ProcessEvents() override;
  void Beep(MessageKind kind) override;

  // Titles of the messages shown so far (errors and warnings), in order.
  const std::vector<std::string>& Titles() const { return titles_; }
  // Whether a question was answered with Cancel.
  bool Cancelled() const { return cancelled_; }
  // Ctrl-C asks the run to stop (through the keep-going flag) at its next progress report.
  void WatchInterrupt(const InterruptWatch* watch) { interrupt_ = watch; }

 private:
  void EndBarLine();
  void DrawBar();
  void PrintBlock(FILE* stream, const std::string& head, const std::string& text);

  FILE* out_;
  FILE* err_;
  FILE* in_;
  CliAnswer answer_;
  bool live_;            // draw the bar in place (output is a terminal)
  bool askable_;         // questions can be asked (input and output are terminals)
  bool barShown_ = false;
  std::string status_;
  int position_ = 0;
  int lastPrinted_ = -1;  // the last position written as a plain line
  std::vector<std::string> titles_;
  bool cancelled_ = false;
  const InterruptWatch* interrupt_ = nullptr;
  bool interruptTold_ = false;
};
