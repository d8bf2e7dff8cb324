// A progress bar on standard error, drawn only when standard error is a
// terminal and the work has taken longer than a moment.
#pragma once

#include <chrono>
#include <string>

namespace kv {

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
