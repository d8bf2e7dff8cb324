// The live rack of kvdxi play: MIDI routing to the Synth of each channel, the
// rendering of long periods in pieces, and an audio and MIDI path that never
// allocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/live_rack.h"
#include "support/counting_allocator.h"

namespace kv {
namespace {

constexpr int kRate = 48000;

std::string ModulePath() {
  std::string path = KV_KVDXI_PATH;
  return path.substr(0, path.find_last_of('/') + 1) + ModuleFileName();
}

class LiveRackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module_ = SynthModule::Load(ModulePath(), error);
    ASSERT_TRUE(module_) << error;
  }
  void Open(LiveRack& rack, std::optional<int> program = std::nullopt) {
    std::string error;
    ASSERT_TRUE(rack.Open(*module_, kRate, program, error)) << error;
  }
  static void Send(LiveRack& rack, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> message(bytes);
    rack.Deliver(message.data(), static_cast<int>(message.size()));
  }
  // Left and right of `frames` frames rendered in periods of `period`.
  static std::vector<float> Play(LiveRack& rack, int frames, int period) {
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    for (int at = 0; at < frames; at += period) {
      const int n = std::min(period, frames - at);
      rack.Render(left.data() + at, right.data() + at, n);
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }
  static float Peak(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
  }

  std::unique_ptr<SynthModule> module_;
};

// Live input arriving before the first period is placed at its start, so the
// sound does not depend on the clock and two racks can be compared.
TEST_F(LiveRackTest, ANoteSoundsAndLongPeriodsRenderAsShortOnes) {
  LiveRack whole, pieces;
  Open(whole, 0);
  Open(pieces, 0);
  for (LiveRack* rack : {&whole, &pieces}) Send(*rack, {0x92, 60, 100});
  const int frames = 3 * LiveRack::kChunkFrames + 77;
  const auto a = Play(whole, frames, frames);
  const auto b = Play(pieces, frames, 64);
  EXPECT_GT(Peak(a), 0.01f);
  EXPECT_EQ(a, b);
  EXPECT_EQ(whole.framesRendered(), frames);
}

TEST_F(LiveRackTest, MessagesWithoutANoteStaySilent) {
  LiveRack rack;
  Open(rack);
  const std::vector<std::vector<uint8_t>> messages = {
      {0x3C, 100},        // data bytes without a status
      {0xF8},             // clock
      {0xFA},             // start
      {0xF0, 0x7E, 0x7F}, // the start of a system exclusive message
      {0x90},             // a note-on cut short: key 0, velocity 0
      {0xB0, 7, 127},     // a controller
      {},
  };
  for (const auto& m : messages) rack.Deliver(m.data(), static_cast<int>(m.size()));
  EXPECT_EQ(Peak(Play(rack, 4096, 256)), 0.0f);
}

TEST_F(LiveRackTest, ProgramChangesSelectFactoryProgramsOnTheirChannelOnly) {
  LiveRack rack;
  Open(rack, 0);
  std::string error;
  auto reference = module_->Create(error);
  ASSERT_TRUE(reference) << error;
  ASSERT_TRUE(reference->SelectProgram(7));
  const auto seven = reference->CopyStateOut();
  ASSERT_TRUE(reference->SelectProgram(0));
  const auto zero = reference->CopyStateOut();
  ASSERT_NE(seven, zero);

  Send(rack, {0xC2, 7});
  Send(rack, {0xC5, static_cast<uint8_t>(rack.programCount())});  // beyond the bank: ignored
  for (int channel = 0; channel < LiveRack::kChannels; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(rack.synth(channel).CopyStateOut(), channel == 2 ? seven : zero);
  }
}

TEST_F(LiveRackTest, RefusesAProgramOutsideTheBank) {
  LiveRack rack;
  std::string error;
  EXPECT_FALSE(rack.Open(*module_, kRate, 100000, error));
  EXPECT_NE(error.find("no such program"), std::string::npos) << error;
}

TEST_F(LiveRackTest, DeliveringAndRenderingAllocateNothing) {
  LiveRack rack;
  Open(rack, 3);
  std::vector<float> left(4096), right(4096);
  int allocations = 0;
  {
    AllocationCounter counter;
    for (uint8_t channel = 0; channel < 16; ++channel) {
      const uint8_t on[3] = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(48 + channel), 90};
      const uint8_t bend[3] = {static_cast<uint8_t>(0xE0 | channel), 0, 80};
      const uint8_t program[2] = {static_cast<uint8_t>(0xC0 | channel), channel};
      rack.Deliver(on, 3);
      rack.Deliver(bend, 3);
      rack.Deliver(program, 2);
      rack.Render(left.data(), right.data(), channel % 2 ? 4096 : 100);
    }
    allocations = counter.Count();
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace kv
