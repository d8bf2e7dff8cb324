// Golden render of a filtered, LFO- and vibrato-modulated patch with
// portamento through RenderVoices: any change of its samples is seen here.
//
// The expected mix buffer is tests/data/filter_mod_golden.bin (raw
// little-endian int32, one value per sample). When the sound changes on
// purpose, regenerate it with
//   KV_REGENERATE_GOLDEN=1 kv_engine_tests --gtest_filter='FilterModGolden*'
// and review the difference before committing the new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "support/golden_file.h"

namespace kv {
namespace {

constexpr uint32_t kCallFrames = 4096;
constexpr int kCalls = 4;
const char* const kGoldenFile = KV_TEST_DATA_DIR "/filter_mod_golden.bin";

struct Slot {
  int call;
  int voice;
  uint32_t offset;
  uint8_t type, key, previousKey, word, value;
};

// Two voices: voice 0 plays key 48, then key 55 gliding from 48 (a steal of
// its own note); voice 1 starts as the first note of a new Synth (gliding up
// from key 0) and gets the wheel vibrato and a pitch bend. In the third call a
// controller switches FilterType from 2 to 5 on both voices.
const Slot kSlots[] = {
    {0, 0, 0, kSlotSequencedNoteOn, 48, 0, 1, 100},
    {0, 1, 1000, kSlotSequencedNoteOn, 60, 0, 2, 90},
    {0, 1, 2000, kSlotWheelVibrato, 0, 0, 0, 40},
    {1, 0, 500, kSlotSequencedNoteOn, 55, 48, 3, 110},
    {1, 1, 100, kSlotPitchWheel, 0, 0, 0, 40},
    {2, 0, 1000, kSlotController, 0, 0, 39, 110},
    {2, 1, 1000, kSlotController, 0, 0, 39, 110},
    {3, 0, 0, kSlotNoteOff, 0, 0, 3, 0},
    {3, 1, 2000, kSlotNoteOff, 0, 0, 2, 0},
};

void SetPatch(SynthEngine& synth) {
  const std::pair<PatchField, uint8_t> bytes[] = {
      {Osc1Waveform, 3},    {Osc1Tune, 40},        {Osc1KbdTracking, 1},
      {Osc2State, 1},       {Osc2Waveform, 4},     {Osc2Tune, 40},
      {Osc2Finetune, 46},   {Osc2KbdTracking, 1},  {Osc2Volume, 70},
      {Osc3State, 0},       {AmpAttack, 5},        {AmpDecay, 40},
      {AmpSustain, 60},     {AmpRelease, 20},      {AmpGain, 60},
      {FilterState, 1},     {FilterType, 2},       {FilterCutoff, 35},
      {FilterResonance, 50}, {FilterAttack, 15},   {FilterDecay, 35},
      {FilterSustain, 30},  {FilterRelease, 25},   {FilterGain, 55},
      {FilterKbdTracking, 1}, {LfoState, 1},       {LfoDestination, 4},
      {LfoWaveform, 1},     {LfoRate, 60},         {LfoDepth, 12},
      {EnvState, 0},        {VibratoDelay, 2},     {VibratoDepth, 30},
      {VibratoRate, 50},    {Portamento, 40},      {AutoKeyoff, 0},
      {Distortion, 0},      {Voices, 2},
  };
  for (const auto& [field, value] : bytes) synth.patch.Store(field, value);
}

std::vector<int32_t> Render() {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, 44100, 44100 * 8, 8, 32, 0});
  synth->Reset();
  SetPatch(*synth);

  std::vector<int32_t> out;
  for (int call = 0; call < kCalls; ++call) {
    for (const Slot& s : kSlots) {
      if (s.call != call) continue;
      EventSlots& slots = synth->voices[s.voice].slots;
      slots.type[s.offset] = s.type;
      slots.key[s.offset] = s.key;
      slots.previousKey[s.offset] = s.previousKey;
      slots.word[s.offset] = s.word;
      slots.value[s.offset] = s.value;
    }
    RenderVoices(*synth, kCallFrames);
    out.insert(out.end(), synth->mixBuffer, synth->mixBuffer + kCallFrames);
  }
  return out;
}

TEST(FilterModGolden, RenderMatchesGoldenFile) {
  const std::vector<int32_t> rendered = Render();

  // Whatever the file says, every call sounds and stays within a few times
  // full scale (2^24), far from wrapping around.
  for (int call = 0; call < kCalls; ++call) {
    int64_t peak = 0;
    for (uint32_t i = 0; i < kCallFrames; ++i) {
      const int64_t x = rendered[call * kCallFrames + i];
      peak = std::max(peak, x < 0 ? -x : x);
    }
    EXPECT_GT(peak, 1 << 16) << "call " << call;
    EXPECT_LT(peak, 1 << 27) << "call " << call;
  }

  CompareWithGoldenFile(rendered, kGoldenFile);
}

}  // namespace
}  // namespace kv
