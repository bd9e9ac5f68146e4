/*
 * Implements the update window's callbacks for a terminal. Messages go to out or err as indented
 * blocks. Questions are settled by --yes or --no, by the person at the terminal, or else
 * cancelled. Progress is either a bar redrawn in place with a carriage return (live_) or plain
 * bracketed lines. Status text, position and the 'W' count from ProgressLetter feed DrawBar and
 * ProgressFigures, and any text printed while the bar shows first ends the bar's line through
 * EndBarLine. ProcessEvents turns Ctrl-C into state.keepGoing = false and prints the plain
 * ten-percent lines.
 */
#include "cli/CliWindow.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/UserAdvice.h"
#include "cli/InterruptWatch.h"

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 30;
constexpr unsigned kTextBytesPerBlock = 512;
// The remaining-time estimate waits for 4 blocks, that is 2048 bytes of text.
constexpr unsigned kBlocksForEstimate = 4;  // the writer reports 'W' once per 512 bytes of text

bool IsTerminal(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

// Lower-cases and trims an answer typed at the terminal.
std::string Normalise(const char* line) {
  // Every whitespace character is dropped, not only the ends: " O K\n" becomes "ok".
  std::string text;
  for (const char* p = line; *p != '\0'; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) {
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  return text;
}

std::string Clock(double seconds) {
  // Negative times show as 0:00; minutes are not capped, so 3725 seconds gives "62:05" and 71.4
  // gives "1:11".
  const long whole = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string Kilobytes(double bytes) {
  char text[32];
  // Decimal kilobytes: 12500 bytes prints "12.5".
  std::snprintf(text, sizeof text, "%.1f", bytes / 1000.0);
  return text;
}

// Cut to `width` columns (the texts are ASCII); "..." marks the cut.
std::string Fit(const std::string& text, int width) {
  if (width <= 0) return {};
  if (static_cast<int>(text.size()) <= width) return text;
  // At 3 columns or fewer there is no room for the dots: "abcdef" at width 3 is "abc", at width 5
  // "ab...".
  if (width <= 3) return text.substr(0, static_cast<size_t>(width));
  return text.substr(0, static_cast<size_t>(width - 3)) + "...";
}

}  // namespace

CliWindow::CliWindow(FILE* out, FILE* err, FILE* in, CliAnswer answer, bool quiet)
    : out_(out), err_(err), in_(in), answer_(answer), quiet_(quiet) {
  // The bar is drawn in place only on a terminal and never when quiet.
  live_ = IsTerminal(out_) && !quiet_;
  start_ = std::chrono::steady_clock::now();
  writeStart_ = start_;
  // With --yes or --no nothing is opened for asking; AskOkCancel answers from answer_ first.
  if (answer_ != CliAnswer::kAsk) return;
  if (IsTerminal(in_) && IsTerminal(out_)) {
    askIn_ = in_;
    askOut_ = out_;
    return;
  }
  // Output into a pipe or a file still leaves a person at the terminal to ask.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  tty_ = fdopen(fd, "r+");
  if (tty_ == nullptr) {
    // If fdopen fails, the descriptor is closed and askIn_ stays null, so questions are cancelled.
    close(fd);
    return;
  }
  askIn_ = tty_;
  askOut_ = tty_;
}

CliWindow::~CliWindow() {
  // tty_ owns the descriptor opened in the constructor; fclose closes both.
  if (tty_ != nullptr) std::fclose(tty_);
}

double CliWindow::ElapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int CliWindow::TerminalWidth() const {
  winsize size {};
  // The ioctl fails when out_ is a pipe or file; COLUMNS is tried next, and a missing or
  // non-numeric value gives 80.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int fromEnv = columns != nullptr ? std::atoi(columns) : 0;
  return fromEnv > 0 ? fromEnv : kDefaultWidth;
}

void CliWindow::EndBarLine() {
  if (barShown_) {
    std::fputs("\n", out_);
    barShown_ = false;
  }
}

void CliWindow::PrintBlock(FILE* stream, const std::string& head, const std::string& text) {
  // out_ is flushed first so text already sent to stdout comes before this block, even when the
  // block goes to stderr.
  std::fflush(out_);
  std::fprintf(stream, "%s\n", head.c_str());
  // Every line of the text indented, so a message stands apart from progress lines.
  size_t begin = 0;
  // The <= makes a trailing newline, or an empty text, print one blank line: "a\n" gives "  a" and
  // then an empty line.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    std::fprintf(stream, line.empty() ? "\n" : "  %s\n", line.c_str());
    begin = end + 1;
  }
  std::fflush(stream);
}

void CliWindow::PrintLine(const std::string& line) {
  EndBarLine();
  std::fprintf(out_, "%s\n", line.c_str());
  // The bar line was ended above, so it is redrawn below the printed line.
  if (live_ && !status_.empty()) {
    DrawBar();
  } else {
    std::fflush(out_);
  }
}

void CliWindow::ShowMessage(const std::string& text, const std::string& title, MessageKind kind) {
  const bool problem = kind == kMsgError || kind == kMsgWarning;
  // Quiet drops notes only; errors and warnings always print.
  if (!problem && quiet_) return;
  EndBarLine();
  const char* label = kind == kMsgError     ? "Error"
                      : kind == kMsgWarning ? "Warning"
                                            : "Note";
  FILE* stream = problem ? err_ : out_;
  PrintBlock(stream, std::string(label) + ": " + title, text);
  const std::string advice = problem ? AdviceFor(title, text, state) : std::string();
  if (!advice.empty()) {
    std::fprintf(stream, "What to do: %s\n", advice.c_str());
    std::fflush(stream);
  }
}

bool CliWindow::AskOkCancel(const std::string& text, const std::string& title) {
  EndBarLine();
  // When nobody can be asked, the question is still shown on out_.
  FILE* shown = askOut_ != nullptr ? askOut_ : out_;
  PrintBlock(shown, "Question: " + title, text);
  bool ok = false;
  if (answer_ == CliAnswer::kYes) {
    ok = true;
    std::fputs("  -> OK (--yes)\n", out_);
  } else if (answer_ == CliAnswer::kNo) {
    std::fputs("  -> Cancel (--no)\n", out_);
  } else if (askIn_ == nullptr) {
    std::fputs("  -> Cancel (no terminal to ask; give --yes or --no)\n", out_);
  } else {
    for (;;) {
      std::fputs("  OK or Cancel? [ok/cancel] ", askOut_);
      std::fflush(askOut_);
      char line[64];
      // End of input or a read error counts as Cancel; any unrecognised reply asks again.
      if (std::fgets(line, sizeof line, askIn_) == nullptr) break;  // end of input: Cancel
      const std::string reply = Normalise(line);
      if (reply == "ok" || reply == "o" || reply == "y" || reply == "yes") {
        ok = true;
        break;
      }
      if (reply == "cancel" || reply == "c" || reply == "n" || reply == "no") break;
    }
    // A record of the answer where the rest of the run's output goes.
    if (askOut_ != out_) std::fprintf(out_, "Question: %s\n  -> %s\n", title.c_str(), ok ? "OK" : "Cancel");
  }
  std::fflush(out_);
  return ok;
}

// "12.5/63.4 kB, 0:41, ~1:10 left" while the image is written; "0:41" otherwise.
std::string CliWindow::ProgressFigures() const {
  const double elapsed = ElapsedSeconds();
  if (blocksWritten_ == 0) return Clock(elapsed);
  // total is taken as bytes: the progress span divided by the per-byte increment. With no
  // increment, total is 0 and written is clamped to 0.
  const double total = state.progressIncrement > 0.0f
                           ? std::round(static_cast<double>(kProgressSpan) / state.progressIncrement)
                           : 0.0;
  const double written = std::min<double>(total, static_cast<double>(blocksWritten_) * kTextBytesPerBlock);
  std::string figures = Kilobytes(written) + "/" + Kilobytes(total) + " kB, " + Clock(elapsed);
  const double writing = std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart_).count();
  // A few blocks give the rate; the estimate is the rest of the image at that rate.
  if (blocksWritten_ >= kBlocksForEstimate && written < total) {
    // The rate is measured from the first 'W'. For example, 12800 of 64000 bytes written in 40 s
    // leaves 51200*40/12800 = 160 s, shown as "~2:40 left".
    figures += ", ~" + Clock((total - written) * writing / written) + " left";
  }
  return figures;
}

void CliWindow::DrawBar() {
  // Never wider than the terminal, so the carriage return always goes back to the bar's own line.
  const int width = TerminalWidth() - 1;
  // An 80-column terminal gives width 79 and a bar of 15; the bar stays within 10 to 30.
  const int barWidth = std::clamp(width / 5, kMinBarWidth, kMaxBarWidth);
  // This assumes position_ is 0 to 100; at 50 with a 15-column bar, 7 cells are filled.
  const int filled = position_ * barWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(barWidth - filled), '-');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", position_);
  std::string line = "[" + bar + "] " + percent;
  const std::string figures = "  " + ProgressFigures();
  // Whatever remains after "[bar] nnn%" holds the status and the figures.
  const int room = width - static_cast<int>(line.size());
  const int figuresWidth = static_cast<int>(figures.size());
  // Status is shown only with at least 8 spare columns; 2 columns are reserved for its "  "
  // separator.
  if (room > figuresWidth + 8) {
    line += "  " + Fit(status_, room - figuresWidth - 2) + figures;
  } else if (room >= figuresWidth) {
    // A narrow terminal: the figures tell more than a status cut to a few letters.
    line += figures;
  } else {
    line += Fit("  " + status_, room);
  }
  // "\r" returns to the line start and "\033[K" erases the old bar before the new one is written.
  std::fprintf(out_, "\r\033[K%s", Fit(line, width).c_str());
  std::fflush(out_);
  barShown_ = true;
}

void CliWindow::ShowStatus(const std::string& text) {
  status_ = text;
  // Status is kept even when quiet, so LastStatus still reports it after a failure.
  lastStatus_ = text;
  if (quiet_) return;
  if (live_) {
    DrawBar();
  } else {
    std::fprintf(out_, "[%3d%%] %s\n", position_, text.c_str());
    std::fflush(out_);
    // Recording the position stops ProcessEvents from repeating a line for the same ten percent.
    lastPrinted_ = position_;
  }
}

void CliWindow::HideStatus() {
  status_.clear();
  // The bar is redrawn without status only if it is already on screen.
  if (live_ && barShown_) DrawBar();
}

void CliWindow::DisplayProgress(int position) {
  if (position == position_) return;
  position_ = position;
  // Nothing is drawn until a status has been shown or the bar is already visible.
  if (live_ && (barShown_ || !status_.empty())) DrawBar();
}

void CliWindow::SetConnectText(const std::string& text) {
  if (quiet_) return;
  EndBarLine();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void CliWindow::ProgressLetter(char letter) {
  if (letter == 'X' && !erased_) {
    erased_ = true;
    // Only the first 'X' fires the hook; letters other than X and W are ignored.
    if (onFirstErase_) onFirstErase_();
  } else if (letter == 'W') {
    // Write timing starts at the first 'W', so time spent erasing does not lower the rate.
    if (blocksWritten_ == 0) writeStart_ = std::chrono::steady_clock::now();
    ++blocksWritten_;
  }
}

void CliWindow::ProcessEvents() {
  // The stop message prints once, however many times Requested stays true.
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
  if (!live_ && !quiet_ && position_ > 0 && position_ / 10 != lastPrinted_ / 10) {
    std::fprintf(out_, "[%3d%%] %s  %s\n", position_, status_.c_str(), ProgressFigures().c_str());
    lastPrinted_ = position_;
  }
  std::fflush(out_);
}

// Beeps make no sound here, whatever the kind.
void CliWindow::Beep(MessageKind) {}
