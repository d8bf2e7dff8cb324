// A progress bar on standard error, drawn only when standard error is a
// terminal and the work has taken longer than a moment; one line at any
// terminal width, cleared at the end.
#pragma once

#include <chrono>
#include <string>

namespace kv {

// The bar's line for `columns` terminal columns: the label (shortened as
// needed), the bar, the percentage and the seconds so far; never longer than
// columns - 1, so it never wraps.
std::string ProgressLine(const std::string& label, double fraction, double seconds, int columns);

class ProgressBar {
 public:
  // `enabled` false makes every call a no-op.
  ProgressBar(bool enabled, std::string label);
  ~ProgressBar();  // clears the bar

  // `fraction` of the work is done (0..1).
  void Update(double fraction);
  void Finish();

  // True when standard error is a terminal.
  static bool StderrIsTerminal();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kv
