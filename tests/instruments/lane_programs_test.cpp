// Every factory program through the render of voices side by side in lanes and
// through the walk of one voice at a time: the same phrase must give the same
// output bit for bit. The phrase plays a sixteen-note chord struck note after
// note, the mod wheel and a pitch bend while it sounds, releases that overlap,
// and a second chord that steals the voices of the first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "instruments/factory_bank.h"
#include "support/processor.h"
#include "support/sound_state.h"

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 256;
constexpr int64_t kLength = 40960;

std::unique_ptr<SynthEngine> NewEngine(int program, bool walkOnly) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, kRate, kRate * 8, 8, 32, 0});
  synth->Reset();
  synth->walkVoicesOnly = walkOnly;
  const uint8_t* bytes = FactoryBank::Record(program).patch;
  for (int k = 0; k < kPatchSize; ++k) synth->patch.Store(k, bytes[k]);
  synth->patch.Store(Voices, kMaxVoices);
  synth->TransportStart();
  return synth;
}

std::unique_ptr<SynthEngine> Play(int program, bool walkOnly) {
  auto synth = NewEngine(program, walkOnly);
  for (int n = 0; n < 16; ++n) {
    const int64_t start = 40 * n;
    synth->QueueNote(0, static_cast<uint8_t>(36 + 3 * n), static_cast<uint8_t>(60 + 4 * n), 64,
                     start, 12000 + 700 * n);
    synth->QueueNote(0, static_cast<uint8_t>(38 + 3 * n), 100, 64, 26000 + 30 * n, 36000);
  }
  synth->QueueController(0, 6000, 1, 100);
  synth->QueuePitchWheel(0, 9000, 3000);
  synth->QueueController(0, 20000, 1, 0);
  return synth;
}

TEST(LanePrograms, EveryFactoryProgramSoundsTheSameInLanes) {
  if (!test::ProcessorHasLanes()) GTEST_SKIP() << "no vector lanes on this processor";
  std::vector<float> a(2 * kBlock), b(2 * kBlock);
  int withLanes = 0;
  for (int program = 0; program < FactoryBank::kCount; ++program) {
    SCOPED_TRACE(FactoryBank::Name(program));
    auto lanes = Play(program, false);
    auto alone = Play(program, true);
    for (int64_t position = 0; position < kLength; position += kBlock) {
      std::fill(a.begin(), a.end(), 0.0f);
      std::fill(b.begin(), b.end(), 0.0f);
      lanes->Render(position, a.data(), kBlock);
      alone->Render(position, b.data(), kBlock);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
          << "at frame " << position;
    }
    for (int v = 0; v < kMaxVoices; ++v) {
      EXPECT_EQ(std::memcmp(&lanes->voices[v], &alone->voices[v], sizeof(Voice)), 0)
          << "voice " << v;
    }
    EXPECT_EQ(test::SoundStateDifference(lanes->sound, alone->sound), "");
    // Without lanes in the one engine the comparison would be the walk's with
    // itself. Programs of noise alone never use them.
    if (lanes->voicePathCounts.laneBlocks > 0) ++withLanes;
    EXPECT_EQ(alone->voicePathCounts.laneBlocks, 0u);
  }
  EXPECT_GE(withLanes, FactoryBank::kCount * 3 / 4)
      << "the lanes ran in " << withLanes << " programs of " << FactoryBank::kCount;
}

// The path the engine reports and the one it takes: a held chord goes through
// the lanes of the processor (AVX2, NEON) for nearly every audio block, and
// never where there are none or where the engine is made to walk.
TEST(LanePrograms, AHeldChordGoesThroughTheLanesUnlessTheWalkIsForced) {
  constexpr int32_t kFrames = 512;
  constexpr int kCalls = 64;
  std::vector<float> out(2 * kFrames);
  const auto hold = [&](SynthEngine& synth) {
    for (int n = 0; n < 8; ++n) {
      synth.QueueNote(0, static_cast<uint8_t>(48 + 4 * n), 100, 64, 0, 1 << 30);
    }
    for (int call = 0; call < kCalls; ++call) synth.Render(call * kFrames, out.data(), kFrames);
  };
  const int program = 0;
  SCOPED_TRACE(FactoryBank::Name(program));

  auto walked = NewEngine(program, true);
  EXPECT_EQ(walked->CurrentVoicePath(), VoicePath::kWalk);
  hold(*walked);
  EXPECT_EQ(walked->voicePathCounts.walkCalls, static_cast<uint64_t>(kCalls));
  EXPECT_EQ(walked->voicePathCounts.laneCalls, 0u);
  EXPECT_EQ(walked->voicePathCounts.laneBlocks, 0u);

  auto chosen = NewEngine(program, false);
  if (!test::ProcessorHasLanes()) {
    EXPECT_EQ(LoadedVoicePath(), VoicePath::kWalk);
    EXPECT_EQ(chosen->CurrentVoicePath(), VoicePath::kWalk);
    hold(*chosen);
    EXPECT_EQ(chosen->voicePathCounts.laneBlocks, 0u);
    GTEST_SKIP() << "no vector lanes on this processor";
  }
  EXPECT_EQ(LoadedVoicePath(), test::ExpectedVoicePath());
  EXPECT_EQ(chosen->CurrentVoicePath(), test::ExpectedVoicePath());
  hold(*chosen);
  const VoicePathCounts& counts = chosen->voicePathCounts;
  EXPECT_GE(counts.laneCalls, static_cast<uint64_t>(kCalls - 1));
  // The first samples of each call up to an audio block boundary and the
  // note starts are walked; the rest of the chord is computed in lanes.
  EXPECT_GE(counts.laneBlocks, static_cast<uint64_t>(kCalls * kFrames / kAudioBlock * 9 / 10));
  EXPECT_LE(counts.laneBlocks, static_cast<uint64_t>(kCalls * kFrames / kAudioBlock));
}

}  // namespace
}  // namespace kv
