// Golden renders of the voice render under load: any change of its samples is
// seen here.
//
//  - Heavy: 16 voices of a heavy patch (sawtooth, pulse, triangle, the 24 dB
//    low-pass, all three envelopes, LFO on cutoff, vibrato and portamento)
//    through note starts, steals with glide, pitch bend, wheel vibrato, a
//    filter type change and note-offs.
//  - Sweep: 16 voices through a new pseudo-random patch every call (including
//    bytes outside their ranges) with pseudo-random events, so that every
//    waveform, modulation route, filter type and output path is heard.
//
// The expected mix buffers are tests/data/heavy_golden.bin and
// tests/data/heavy_sweep_golden.bin (raw little-endian int32, one value per
// sample). When the sound changes on purpose, regenerate them with
//   KV_REGENERATE_GOLDEN=1 kv_engine_tests --gtest_filter='HeavyGolden*'
// and review the difference before committing the new files.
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

struct Slot {
  int call;
  int voice;
  uint32_t offset;
  uint8_t type, key, previousKey, word, value;
};

void PlaceSlot(SynthEngine& synth, const Slot& s) {
  EventSlots& slots = synth.voices[s.voice].slots;
  slots.type[s.offset] = s.type;
  slots.key[s.offset] = s.key;
  slots.previousKey[s.offset] = s.previousKey;
  slots.word[s.offset] = s.word;
  slots.value[s.offset] = s.value;
}

std::unique_ptr<SynthEngine> NewSynth() {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, 44100, 44100 * 8, 8, 32, 0});
  synth->Reset();
  return synth;
}

// ---- Heavy: the 16-voice load of the render benchmarks ----

constexpr int kHeavyCalls = 8;
constexpr int kHeavyVoices = 16;

void SetHeavyPatch(SynthEngine& synth) {
  const std::pair<PatchField, uint8_t> bytes[] = {
      {Osc1Waveform, 3},     {Osc1KbdTracking, 1}, {Osc2State, 1},       {Osc2Waveform, 4},
      {Osc2Finetune, 45},    {Osc2KbdTracking, 1}, {Osc2FmAmount, 10},   {Osc2Volume, 70},
      {Osc3State, 1},        {Osc3Waveform, 2},    {Osc3Tune, 41},       {Osc3Volume, 60},
      {AmpAttack, 10},       {AmpDecay, 40},       {AmpSustain, 70},     {AmpRelease, 30},
      {AmpGain, 70},         {FilterState, 1},     {FilterType, 2},      {FilterCutoff, 40},
      {FilterResonance, 50}, {FilterAttack, 20},   {FilterDecay, 40},    {FilterSustain, 40},
      {FilterRelease, 30},   {FilterGain, 60},     {FilterKbdTracking, 1}, {LfoState, 1},
      {LfoDestination, 4},   {LfoWaveform, 1},     {LfoRate, 50},        {LfoDepth, 20},
      {EnvState, 1},         {EnvAttack, 30},      {EnvDecay, 40},       {EnvSustain, 30},
      {EnvRelease, 30},      {EnvGain, 40},        {EnvDestination, 4},  {VibratoDepth, 20},
      {VibratoRate, 40},     {Portamento, 30},     {Voices, kHeavyVoices},
  };
  for (const auto& [field, value] : bytes) synth.patch.Store(field, value);
}

// Every voice starts a note in call 0 (offsets 4v + v % 3, so some start
// between audio blocks); later calls steal with glide, bend, add the wheel
// vibrato, switch the filter to type 1 and back, and release.
std::vector<Slot> HeavySlots() {
  std::vector<Slot> slots;
  for (int v = 0; v < kHeavyVoices; ++v) {
    const uint8_t key = static_cast<uint8_t>(36 + 3 * v);
    const uint8_t id = static_cast<uint8_t>(v + 1);
    slots.push_back({0, v, static_cast<uint32_t>(4 * v + v % 3), kSlotSequencedNoteOn, key, 0,
                     id, static_cast<uint8_t>(70 + 3 * v)});
    if (v % 4 == 1) {
      slots.push_back({2, v, static_cast<uint32_t>(700 + 37 * v), kSlotLiveNoteOn,
                       static_cast<uint8_t>(key + 5), key, static_cast<uint8_t>(id + 32), 90});
    }
    if (v % 3 == 0) slots.push_back({1, v, static_cast<uint32_t>(100 + 61 * v), kSlotPitchWheel,
                                     0, 0, 17, static_cast<uint8_t>(20 + 2 * v)});
    if (v % 5 == 2) slots.push_back({3, v, 2049, kSlotWheelVibrato, 0, 0, 0, 90});
    slots.push_back({4, v, 1000, kSlotController, 0, 0, 39, 0});    // FilterType 1
    slots.push_back({5, v, 3001, kSlotController, 0, 0, 39, 30});   // FilterType 2
    if (v % 2 == 0) slots.push_back({6, v, static_cast<uint32_t>(13 * v), kSlotNoteOff, 0, 0, id, 0});
  }
  return slots;
}

std::vector<int32_t> RenderHeavy() {
  auto synth = NewSynth();
  SetHeavyPatch(*synth);
  const std::vector<Slot> slots = HeavySlots();
  std::vector<int32_t> out;
  for (int call = 0; call < kHeavyCalls; ++call) {
    for (const Slot& s : slots) {
      if (s.call == call) PlaceSlot(*synth, s);
    }
    RenderVoices(*synth, kCallFrames);
    out.insert(out.end(), synth->mixBuffer, synth->mixBuffer + kCallFrames);
  }
  return out;
}

// ---- Sweep: a pseudo-random patch and events per call ----

constexpr int kSweepCalls = 48;
constexpr uint32_t kSweepFrames = 1024;

// A 32-bit linear congruential generator; the upper bits are the result.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// New sound bytes in their ranges, one in 16 anywhere in 0..255. Voices stays
// at 16, the meters stay as the render leaves them.
void RandomPatch(SynthEngine& synth, Random& random) {
  for (int i = 0; i < Voices; ++i) {
    if (i == Reserved19) continue;
    const ParameterRow& param = kParameterRows[i];
    const uint32_t span = static_cast<uint32_t>(param.maximum - param.minimum) + 1;
    const uint32_t value = random.Below(16) == 0 ? random.Below(256)
                                                 : param.minimum + random.Below(span);
    synth.patch.Store(i, static_cast<uint8_t>(value));
  }
  // Keep most sounds short-attacked and audible, so the call is heard.
  if (random.Below(4) != 0) synth.patch.Store(AmpAttack, static_cast<uint8_t>(random.Below(20)));
  if (random.Below(4) != 0) synth.patch.Store(AmpGain, static_cast<uint8_t>(40 + random.Below(41)));
  synth.patch.Store(Voices, 16);
}

std::vector<Slot> RandomSlots(int call, Random& random, uint8_t nextId[16]) {
  std::vector<Slot> slots;
  const int count = 8 + static_cast<int>(random.Below(24));
  for (int e = 0; e < count; ++e) {
    const int v = static_cast<int>(random.Below(16));
    const uint32_t offset = random.Below(kSweepFrames);
    const uint32_t kind = random.Below(10);
    Slot s{call, v, offset, kSlotEmpty, 0, 0, 0, 0};
    if (kind < 4) {
      s.type = kind < 2 ? kSlotSequencedNoteOn : kSlotLiveNoteOn;
      s.key = static_cast<uint8_t>(24 + random.Below(72));
      s.previousKey = random.Below(3) == 0 ? static_cast<uint8_t>(24 + random.Below(72)) : 0;
      s.word = ++nextId[v];
      s.value = static_cast<uint8_t>(random.Below(128));
    } else if (kind < 6) {
      s.type = kSlotNoteOff;
      s.word = nextId[v];
    } else if (kind < 7) {
      s.type = kSlotPitchWheel;
      s.word = static_cast<uint8_t>(random.Below(256));
      s.value = static_cast<uint8_t>(random.Below(64));
    } else if (kind < 8) {
      s.type = kSlotWheelVibrato;
      s.value = static_cast<uint8_t>(random.Below(128));
    } else {
      s.type = kSlotController;
      s.word = static_cast<uint8_t>(12 + random.Below(52));
      s.value = static_cast<uint8_t>(random.Below(128));
    }
    slots.push_back(s);
  }
  return slots;
}

std::vector<int32_t> RenderSweep() {
  auto synth = NewSynth();
  Random random{20240917u};
  uint8_t nextId[16] = {};
  std::vector<int32_t> out;
  for (int call = 0; call < kSweepCalls; ++call) {
    RandomPatch(*synth, random);
    for (const Slot& s : RandomSlots(call, random, nextId)) PlaceSlot(*synth, s);
    RenderVoices(*synth, kSweepFrames);
    out.insert(out.end(), synth->mixBuffer, synth->mixBuffer + kSweepFrames);
  }
  return out;
}

// ---- The golden files ----

int64_t Peak(const std::vector<int32_t>& mix, size_t from, size_t count) {
  int64_t peak = 0;
  for (size_t i = from; i < from + count; ++i) {
    const int64_t x = mix[i];
    peak = std::max(peak, x < 0 ? -x : x);
  }
  return peak;
}

TEST(HeavyGolden, SixteenVoicesMatchGoldenFile) {
  const std::vector<int32_t> rendered = RenderHeavy();
  // Whatever the file says, every call sounds (16 resonant voices reach many
  // times full scale).
  for (int call = 0; call < kHeavyCalls; ++call) {
    EXPECT_GT(Peak(rendered, call * kCallFrames, kCallFrames), 1 << 20) << "call " << call;
  }
  CompareWithGoldenFile(rendered, KV_TEST_DATA_DIR "/heavy_golden.bin");
}

TEST(HeavyGolden, PatchSweepMatchesGoldenFile) {
  const std::vector<int32_t> rendered = RenderSweep();
  // Most calls sound.
  int sounding = 0;
  for (int call = 0; call < kSweepCalls; ++call) {
    if (Peak(rendered, call * kSweepFrames, kSweepFrames) > (1 << 16)) ++sounding;
  }
  EXPECT_GT(sounding, kSweepCalls / 2);
  CompareWithGoldenFile(rendered, KV_TEST_DATA_DIR "/heavy_sweep_golden.bin");
}

}  // namespace
}  // namespace kv
