// The update window of one port in a bench run: its status and bar go to its line on the shared
// board, its messages go above the lines with the port's name, its questions are answered by
// --yes/--no (with several ports nobody can be asked at the terminal: they are cancelled).
#pragma once

#include <cstddef>

#include "app/UpdateWindow.h"
#include "cli/CliWindow.h"

class BenchBoard;
class InterruptWatch;

class BenchWindow : public UpdateWindow {
 public:
  BenchWindow(BenchBoard& board, size_t index, CliAnswer answer, const InterruptWatch* interrupt);

  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DisplayProgress(int position) override;
  void SetConnectText(const std::string& text) override;
  void ProcessEvents() override;
  void Beep(MessageKind kind) override;

 private:
  BenchBoard& board_;
  size_t index_;
  CliAnswer answer_;
  const InterruptWatch* interrupt_;
  bool interruptTold_ = false;
};
