/*
 * Draws a one-line text bar on standard error by rewriting the same line. Update may be called as
 * often as the work likes, since time limits decide when it draws; Finish erases the bar and
 * disables further updates.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);  // no bar for quick work
constexpr auto kRedrawTime = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

bool ProgressBar::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::Update(double fraction) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw waits only for the quiet time, as lastDraw_ means nothing until drawn_ is set.
  if (now - start_ < kQuietTime || (drawn_ && now - lastDraw_ < kRedrawTime)) return;
  lastDraw_ = now;
  drawn_ = true;
  // Above 1, the count of dots below would be negative and turn into a huge size_t.
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), static_cast<int>(fraction * 100));
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (drawn_) {
    std::fprintf(stderr, "\r\033[K");  // back to the line start and clear it
    std::fflush(stderr);
    drawn_ = false;
  }
  enabled_ = false;
}

}  // namespace kv
