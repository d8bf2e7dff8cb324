#include <gtest/gtest.h>

#include <string>

#include "host/progress.h"

namespace kv {
namespace {

// The bar stays on one line at any width: it never fills the last column
// (where terminals wrap), and keeps the percentage and the seconds.
TEST(ProgressLine, FitsEveryTerminalWidth) {
  const std::string label = "rendering a-song-with-a-rather-long-file-name.mid";
  for (int columns : {1, 8, 12, 20, 40, 79, 80, 132, 300}) {
    SCOPED_TRACE(columns);
    const std::string line = ProgressLine(label, 0.42, 12.3, columns);
    EXPECT_LE(static_cast<int>(line.size()), columns - 1);
    if (columns >= 20) {
      EXPECT_NE(line.find(" 42% 12 s"), std::string::npos) << line;
    }
    if (columns >= 80) {
      EXPECT_EQ(line.rfind(label, 0), 0u) << line;
    }
    if (columns >= 132) {
      EXPECT_NE(line.find("[############.................." "]"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace kv
