// Golden sound files: a rendered mix compared sample for sample with a
// checked-in file of raw little-endian int32 samples. With the environment
// variable KV_REGENERATE_GOLDEN=1 the file is written instead and the test is
// skipped; regenerate only for an intended change of the sound.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kv {

inline void CompareWithGoldenFile(const std::vector<int32_t>& rendered, const std::string& path) {
  const char* regenerate = std::getenv("KV_REGENERATE_GOLDEN");
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file) << "cannot write " << path;
    for (int32_t v : rendered) {
      const uint32_t u = static_cast<uint32_t>(v);
      const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8),
                             static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
      file.write(bytes, 4);
    }
    ASSERT_TRUE(file.good()) << "cannot write " << path;
    GTEST_SKIP() << "regenerated " << path;
  }

  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "missing " << path << "; generate it with KV_REGENERATE_GOLDEN=1";
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), rendered.size() * 4);
  size_t differing = 0, first = rendered.size();
  for (size_t i = 0; i < rendered.size(); ++i) {
    const uint32_t u = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                       uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
    if (static_cast<int32_t>(u) != rendered[i]) {
      if (differing++ == 0) first = i;
    }
  }
  EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
}

}  // namespace kv
