#include "host/progress.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);  // no bar for quick work
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

// Columns of the terminal on standard error; 80 when it does not say.
int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

}  // namespace

std::string ProgressLine(const std::string& label, double fraction, double seconds, int columns) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  char tail[48];
  std::snprintf(tail, sizeof tail, " %3d%% %.0f s", static_cast<int>(fraction * 100), seconds);
  // One column stays free: writing the last one makes some terminals wrap.
  const int room = std::max(0, columns - 1 - static_cast<int>(std::string(tail).size()));
  // The bar takes up to 30 columns and the label what is left of a third.
  const int bar = std::clamp(room - 3 - static_cast<int>(label.size()), std::min(room - 2, 10), 30);
  std::string line;
  const int labelRoom = room - (bar > 0 ? bar + 3 : 0);
  if (labelRoom > 0) line = label.substr(0, static_cast<size_t>(labelRoom));
  if (bar > 0) {
    const int filled = static_cast<int>(fraction * bar);
    line += (line.empty() ? "[" : " [") + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(bar - filled), '.') + "]";
  }
  line += tail;
  if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(0, columns - 1)));
  return line;
}

ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

bool ProgressBar::StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

void ProgressBar::Update(double fraction) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietTime || (drawn_ && now - lastDraw_ < kRedrawTime)) return;
  lastDraw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Redrawn in place: back to the line's start, the line, the rest cleared.
  const std::string line = ProgressLine(label_, fraction, seconds, TerminalColumns());
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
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
