// The terminal of a bench run (several ports updated at once): one live line per port, redrawn in
// place on a terminal, plain tagged lines otherwise; messages of a port printed above the live
// lines with the port's name. Every call may come from any port's thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class BenchBoard {
 public:
  // `out` takes the live lines and notes, `err` the error and warning messages.
  BenchBoard(FILE* out, FILE* err, std::vector<std::string> ports);

  void SetStatus(size_t port, const std::string& status);
  void SetPosition(size_t port, int position);
  // A message or question of one port (`problem`: an error or warning, to `err`).
  void Message(size_t port, const std::string& head, const std::string& text, bool problem);
  // The port's run has ended with `outcome` (kept on its line).
  void Done(size_t port, const std::string& outcome);
  // Leaves the live lines where they are; later output goes below them.
  void Close();

 private:
  struct Line {
    std::string status;
    int position = 0;
    int lastPrinted = -1;
    std::string outcome;
  };
  std::string LineText(size_t port) const;
  void Redraw();            // live: all lines again, in place
  void PrintPlain(size_t port);  // plain: one line for this port

  FILE* out_;
  FILE* err_;
  bool live_;
  bool drawn_ = false;
  std::vector<std::string> names_;
  std::vector<Line> lines_;
  size_t nameWidth_ = 0;
  std::mutex mutex_;
};
