/*
 * Serialises the output of several port threads behind one mutex. On a terminal (live_), every
 * change redraws the whole block of port lines in place by moving the cursor up over the previous
 * block. Otherwise it prints one plain tagged line per event, with progress printed only at each
 * new tens step. Message clears the live block, prints above it and draws the block again. Close
 * stops live redraws, so any later calls print plain lines.
 */
#include "cli/BenchBoard.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kBarWidth = 20;

bool IsTerminal(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

}  // namespace

BenchBoard::BenchBoard(FILE* out, FILE* err, std::vector<std::string> ports)
    : out_(out), err_(err), live_(IsTerminal(out)), names_(std::move(ports)), lines_(names_.size()) {
  for (const std::string& name : names_) nameWidth_ = std::max(nameWidth_, name.size());
}

std::string BenchBoard::LineText(size_t port) const {
  const Line& line = lines_[port];
  std::string name = names_[port];
  name.resize(nameWidth_, ' ');
  // Maps 0..100 onto the 20-character bar. For example, 55 gives 55*20/100 = 11 '#' and 9 '-'.
  const int filled = line.position * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", line.position);
  return name + "  [" + bar + "] " + percent + "  " + (line.outcome.empty() ? line.status : line.outcome);
}

void BenchBoard::Redraw() {
  // Moves the cursor up over the block drawn last time so it is overwritten in place. The first
  // draw has nothing to overwrite.
  if (drawn_) std::fprintf(out_, "\033[%zuA", lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) std::fprintf(out_, "\r\033[K%s\n", LineText(i).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void BenchBoard::PrintPlain(size_t port) {
  Line& line = lines_[port];
  std::fprintf(out_, "%s: [%3d%%] %s\n", names_[port].c_str(), line.position,
               line.outcome.empty() ? line.status.c_str() : line.outcome.c_str());
  std::fflush(out_);
  line.lastPrinted = line.position;
}

void BenchBoard::SetStatus(size_t port, const std::string& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_[port].status = status;
  if (live_) Redraw();
  else if (!status.empty()) PrintPlain(port);
}

void BenchBoard::SetPosition(size_t port, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& line = lines_[port];
  // An unchanged position produces no output at all.
  if (line.position == position) return;
  line.position = position;
  // In plain output, a line is printed only when the position enters a new tens step and a status
  // is set. lastPrinted starts at -1, which divides to 0, so positions 1 to 9 print nothing and 10
  // prints.
  if (live_) Redraw();
  else if (position / 10 != line.lastPrinted / 10 && !line.status.empty()) PrintPlain(port);
}

void BenchBoard::Message(size_t port, const std::string& head, const std::string& text, bool problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  FILE* stream = problem ? err_ : out_;
  // Above the live lines: clear them, print, draw them again below.
  if (live_ && drawn_) {
    // Moves up over the live block and clears to the end of the screen, so the message starts
    // where the block was.
    std::fprintf(out_, "\033[%zuA\033[J", lines_.size());
    std::fflush(out_);
    drawn_ = false;
  }
  std::fprintf(stream, "%s: %s\n", names_[port].c_str(), head.c_str());
  size_t begin = 0;
  // The <= lets an empty text, or a text ending in '\n', produce one blank line at the end.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(begin, end - begin);
    if (part.empty()) std::fputs("\n", stream);
    else std::fprintf(stream, "  %s\n", part.c_str());
    begin = end + 1;
  }
  std::fflush(stream);
  if (live_) Redraw();
}

void BenchBoard::Done(size_t port, const std::string& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_[port].outcome = outcome;
  if (live_) Redraw();
  else PrintPlain(port);
}

// With live_ cleared, later calls print plain lines below the block left on screen.
void BenchBoard::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fflush(out_);
  live_ = false;
}
