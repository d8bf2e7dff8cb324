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

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 256;
constexpr int64_t kLength = 40960;

std::unique_ptr<SynthEngine> Play(int program, SynthEngine::VoiceRenderer renderer) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, kRate, kRate * 8, 8, 32, 0});
  synth->Reset();
  synth->voiceRenderer = renderer;
  const uint8_t* bytes = FactoryBank::Record(program).patch;
  for (int k = 0; k < kPatchSize; ++k) synth->patch.Store(k, bytes[k]);
  synth->patch.Store(Voices, kMaxVoices);
  synth->TransportStart();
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
  if (!VoiceLanesAvailable()) GTEST_SKIP() << "no lanes on this processor";
  std::vector<float> a(2 * kBlock), b(2 * kBlock);
  for (int program = 0; program < FactoryBank::kCount; ++program) {
    SCOPED_TRACE(FactoryBank::Name(program));
    auto lanes = Play(program, RenderVoices);
    auto alone = Play(program, RenderVoicesOneAtATime);
    for (int64_t position = 0; position < kLength; position += kBlock) {
      std::fill(a.begin(), a.end(), 0.0f);
      std::fill(b.begin(), b.end(), 0.0f);
      lanes->Render(position, a.data(), kBlock);
      alone->Render(position, b.data(), kBlock);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
          << "at frame " << position;
    }
  }
}

}  // namespace
}  // namespace kv
