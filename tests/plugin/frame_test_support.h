// Helpers shared by the tests of the plug-in frame and the proxy: calling a
// slot by position the way a host does, the host-side objects of
// support/fake_host.h, and a private registry folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"
#include "support/fake_host.h"

namespace kv::test {

// Calls slot `slot` of the table behind `object` with `object` as first argument.
template <typename R, typename... Args>
R CallSlot(void* object, int slot, Args... args) {
  using Function = R(STDMETHODCALLTYPE*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

// The 18-byte wave format record.
inline std::array<uint8_t, 18> WaveFormatRecord(uint16_t tag, uint16_t channels, uint32_t rate,
                                                uint16_t bits) {
  std::array<uint8_t, 18> r{};
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  auto put16 = [&](int at, uint16_t v) { r[at] = v & 0xFF; r[at + 1] = v >> 8; };
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) r[at + i] = (v >> (8 * i)) & 0xFF; };
  put16(0, tag);
  put16(2, channels);
  put32(4, rate);
  put32(8, rate * align);
  put16(12, align);
  put16(14, bits);
  put16(16, 0);
  return r;
}
inline std::array<uint8_t, 18> FloatStereo(uint32_t rate) { return WaveFormatRecord(3, 2, rate, 32); }

#if defined(_WIN32)
// The system registry needs no private folder (the Wine lane gives every run a
// fresh prefix).
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {}
  ~TemporaryConfigHome() {}
  TemporaryConfigHome(const TemporaryConfigHome&) = delete;
  TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;
};
#else
// Points XDG_CONFIG_HOME at a fresh folder for the life of the object.
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {
    char pattern[] = "/tmp/kvdxi-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    folder_ = made != nullptr ? made : "/tmp";
    const char* previous = getenv("XDG_CONFIG_HOME");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~TemporaryConfigHome() {
    if (hadPrevious_)
      setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TemporaryConfigHome(const TemporaryConfigHome&) = delete;
  TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string previous_;
  bool hadPrevious_ = false;
};
#endif

}  // namespace kv::test
