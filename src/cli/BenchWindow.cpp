/*
 * Adapts one port's UpdateWindow to the shared BenchBoard. Status and progress go to the port's
 * line, and messages and questions go through BenchBoard::Message tagged with the port. Questions
 * are answered at once from answer_, with no prompt. ProcessEvents turns a pending interrupt into
 * state.keepGoing = false and a single notice; connect texts and beeps are dropped.
 */
#include "cli/BenchWindow.h"

#include "cli/BenchBoard.h"
#include "cli/InterruptWatch.h"

BenchWindow::BenchWindow(BenchBoard& board, size_t index, CliAnswer answer, const InterruptWatch* interrupt)
    : board_(board), index_(index), answer_(answer), interrupt_(interrupt) {}

void BenchWindow::ShowMessage(const std::string& text, const std::string& title, MessageKind kind) {
  // Errors and warnings go to the board's error stream; notes and questions go to its output
  // stream.
  const bool problem = kind == kMsgError || kind == kMsgWarning;
  const char* label = kind == kMsgError ? "Error" : kind == kMsgWarning ? "Warning" : "Note";
  board_.Message(index_, std::string(label) + ": " + title, text, problem);
}

bool BenchWindow::AskOkCancel(const std::string& text, const std::string& title) {
  // Only kYes returns OK; both kNo and kAsk cancel.
  const bool ok = answer_ == CliAnswer::kYes;
  const char* reply = answer_ == CliAnswer::kYes  ? "\n  -> OK (--yes)"
                      : answer_ == CliAnswer::kNo ? "\n  -> Cancel (--no)"
                                                  : "\n  -> Cancel (several ports: nobody is asked; give --yes or --no)";
  board_.Message(index_, "Question: " + title, text + reply, false);
  return ok;
}

void BenchWindow::ShowStatus(const std::string& text) { board_.SetStatus(index_, text); }

// An empty status blanks the live line, and in plain output SetStatus prints nothing for it.
void BenchWindow::HideStatus() { board_.SetStatus(index_, ""); }

void BenchWindow::DisplayProgress(int position) { board_.SetPosition(index_, position); }

// The connect texts speak to one user at one sensor; the live line says enough.
void BenchWindow::SetConnectText(const std::string&) {}

void BenchWindow::ProcessEvents() {
  // interruptTold_ makes the notice and the keepGoing change happen once per port, however often
  // ProcessEvents is called afterwards.
  if (interrupt_ != nullptr && interrupt_->Requested() && !interruptTold_) {
    interruptTold_ = true;
    state.keepGoing = false;
    board_.Message(index_, "Stopping",
                   "An erase or write stops at its next step and the port is given back;\n"
                   "run the update again to finish. Press Ctrl-C again to quit at once.",
                   true);
  }
}

void BenchWindow::Beep(MessageKind) {}
