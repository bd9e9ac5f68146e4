#include "cli/CliWindow.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "cli/InterruptWatch.h"

namespace {

constexpr int kBarWidth = 30;

bool IsTerminal(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

// Lower-cases and trims an answer typed at the terminal.
std::string Normalise(const char* line) {
  std::string text;
  for (const char* p = line; *p != '\0'; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) {
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  return text;
}

}  // namespace

CliWindow::CliWindow(FILE* out, FILE* err, FILE* in, CliAnswer answer)
    : out_(out), err_(err), in_(in), answer_(answer) {
  live_ = IsTerminal(out_);
  askable_ = IsTerminal(in_) && IsTerminal(out_);
}

void CliWindow::EndBarLine() {
  if (barShown_) {
    std::fputs("\n", out_);
    barShown_ = false;
  }
}

void CliWindow::PrintBlock(FILE* stream, const std::string& head, const std::string& text) {
  std::fflush(out_);
  std::fprintf(stream, "%s\n", head.c_str());
  // Every line of the text indented, so a message stands apart from progress lines.
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    std::fprintf(stream, line.empty() ? "\n" : "  %s\n", line.c_str());
    begin = end + 1;
  }
  std::fflush(stream);
}

void CliWindow::ShowMessage(const std::string& text, const std::string& title, MessageKind kind) {
  EndBarLine();
  const bool problem = kind == kMsgError || kind == kMsgWarning;
  if (problem) titles_.push_back(title);
  const char* label = kind == kMsgError     ? "Error"
                      : kind == kMsgWarning ? "Warning"
                                            : "Note";
  PrintBlock(problem ? err_ : out_, std::string(label) + ": " + title, text);
}

bool CliWindow::AskOkCancel(const std::string& text, const std::string& title) {
  EndBarLine();
  PrintBlock(out_, "Question: " + title, text);
  bool ok = false;
  if (answer_ == CliAnswer::kYes) {
    ok = true;
    std::fputs("  -> OK (--yes)\n", out_);
  } else if (answer_ == CliAnswer::kNo) {
    std::fputs("  -> Cancel (--no)\n", out_);
  } else if (!askable_) {
    std::fputs("  -> Cancel (no terminal to ask; give --yes or --no)\n", out_);
  } else {
    for (;;) {
      std::fputs("  OK or Cancel? [ok/cancel] ", out_);
      std::fflush(out_);
      char line[64];
      if (std::fgets(line, sizeof line, in_) == nullptr) break;  // end of input: Cancel
      const std::string reply = Normalise(line);
      if (reply == "ok" || reply == "o" || reply == "y" || reply == "yes") {
        ok = true;
        break;
      }
      if (reply == "cancel" || reply == "c" || reply == "n" || reply == "no") break;
    }
  }
  std::fflush(out_);
  if (!ok) cancelled_ = true;
  return ok;
}

void CliWindow::DrawBar() {
  const int filled = position_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::fprintf(out_, "\r\033[K[%s] %3d%%  %s", bar.c_str(), position_, status_.c_str());
  std::fflush(out_);
  barShown_ = true;
}

void CliWindow::ShowStatus(const std::string& text) {
  status_ = text;
  if (live_) {
    DrawBar();
  } else {
    std::fprintf(out_, "[%3d%%] %s\n", position_, text.c_str());
    std::fflush(out_);
    lastPrinted_ = position_;
  }
}

void CliWindow::HideStatus() {
  status_.clear();
  if (live_ && barShown_) DrawBar();
}

void CliWindow::DisplayProgress(int position) {
  if (position == position_) return;
  position_ = position;
  if (live_ && (barShown_ || !status_.empty())) DrawBar();
}

void CliWindow::SetConnectText(const std::string& text) {
  EndBarLine();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void CliWindow::ProcessEvents() {
  if (interrupt_ != nullptr && interrupt_->Requested() && !interruptTold_) {
    interruptTold_ = true;
    state.keepGoing = false;
    EndBarLine();
    std::fprintf(err_,
                 "Stopping: the update ends at its next safe step and the port is given back.\n"
                 "  Once the erase has begun, the %s may be unusable or have missing settings\n"
                 "  until an update finishes: run the update again to finish. Press Ctrl-C again\n"
                 "  to quit at once.\n",
                 state.deviceName.c_str());
    std::fflush(err_);
  }
  // Plain output: a line for every ten percent the bar moved while the status stayed the same (a
  // new status prints its own line with the position).
  if (!live_ && position_ > 0 && position_ / 10 != lastPrinted_ / 10) {
    std::fprintf(out_, "[%3d%%] %s\n", position_, status_.c_str());
    lastPrinted_ = position_;
  }
  std::fflush(out_);
}

void CliWindow::Beep(MessageKind) {}
