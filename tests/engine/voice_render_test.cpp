#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "kernel_fixture.h"
#include "support/golden_file.h"

namespace kv {
namespace {


WaveFormat FloatStereo(uint32_t rate) { return WaveFormat{3, 2, rate, rate * 8, 8, 32, 0}; }

struct Event {
  uint32_t at;  // sample position from the start of the script
  int voice;
  uint8_t type, key, previousKey, word, value;
};

class VoiceRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(44100); }

  void Open(uint32_t rate) {
    synth = std::make_unique<SynthEngine>();
    synth->SetFormat(FloatStereo(rate));
    synth->Reset();
    synth->targetLeft = synth->targetRight = 1.0f;
  }

  Voice& voice(int v = 0) { return synth->voices[v]; }
  // Voice 0's entry of a field of the sound state.
  template <typename Field>
  Field& Of(Field (&field)[kLanes]) {
    return field[0];
  }
  EnvelopeState& AmpEnv() { return synth->sound.env[kAmpEnvelope]; }
  void Set(int field, uint8_t value) { synth->SetByte(field, value); }

  void Place(const Event& e, uint32_t callStart = 0) {
    EventSlots& s = synth->voices[e.voice].slots;
    const uint32_t o = e.at - callStart;
    s.type[o] = e.type;
    s.key[o] = e.key;
    s.previousKey[o] = e.previousKey;
    s.word[o] = e.word;
    s.value[o] = e.value;
  }

  // One call of `count` samples; returns the mix.
  std::vector<int32_t> Render(uint32_t count) {
    RenderVoices(*synth, count);
    return std::vector<int32_t>(synth->mixBuffer, synth->mixBuffer + count);
  }

  // The same call step by step; returns the sum of the voices ahead of the
  // output filter (which rings on at 44100 Hz after every sound).
  std::vector<int32_t> RenderRaw(uint32_t count) {
    BeginVoiceRender(*synth, count);
    for (int v = 0; v < ActiveVoiceCount(synth->GetByte(Voices)); ++v)
      RenderVoice(*synth, v, count);
    CommitWorkingCopy(*synth);
    std::vector<int32_t> raw(synth->mixBuffer, synth->mixBuffer + count);
    FinishVoiceRender(*synth, count);
    return raw;
  }

  // Renders `total` samples in calls of `call` samples, placing each event in
  // the call that contains it, and calls `after(callStart)` after every call.
  std::vector<int32_t> Script(const std::vector<Event>& events, uint32_t total, uint32_t call,
                              const std::function<void(uint32_t)>& after = nullptr,
                              bool raw = false) {
    std::vector<int32_t> mix;
    for (uint32_t start = 0; start < total; start += call) {
      for (const Event& e : events) {
        if (e.at >= start && e.at < start + call) Place(e, start);
      }
      const std::vector<int32_t> part = raw ? RenderRaw(call) : Render(call);
      mix.insert(mix.end(), part.begin(), part.end());
      if (after) after(start);
    }
    return mix;
  }

  static Event NoteOn(uint32_t at, uint8_t key, uint8_t id, uint8_t velocity = 127, int v = 0,
                      uint8_t type = kSlotSequencedNoteOn) {
    return {at, v, type, key, 0, id, velocity};
  }
  static Event NoteOff(uint32_t at, uint8_t id, int v = 0) {
    return {at, v, kSlotNoteOff, 0, 0, id, 0};
  }

  static bool AllZero(const std::vector<int32_t>& x, size_t from, size_t to) {
    return std::all_of(x.begin() + from, x.begin() + to, [](int32_t s) { return s == 0; });
  }
  static int32_t MaxAbs(const std::vector<int32_t>& x, size_t from, size_t to) {
    int32_t m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, x[i] < 0 ? -x[i] : x[i]);
    return m;
  }

  std::unique_ptr<SynthEngine> synth;
};

TEST_F(VoiceRenderTest, NoteStartsWhenTheStealCountdownEnds) {
  const struct {
    const char* what;
    uint8_t type;
    uint32_t slot;
    uint32_t start;       // sample of the note start (countdown reaches 1)
    uint32_t firstBlock;  // first audio block of the note
  } cases[] = {
      {"sequenced at 100", kSlotSequencedNoteOn, 100, 276, 276},
      {"sequenced at 101", kSlotSequencedNoteOn, 101, 277, 280},
      {"live at 0", kSlotLiveNoteOn, 0, 88, 88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(44100);
    bool silentBefore = true;
    uint32_t sounding = 0, firstBlockEnd = 0;
    Set(AmpGain, 0);  // the level comes from the velocity alone
    Script({NoteOn(c.slot, 57, 1, 100, 0, c.type)}, 400, 4, [&](uint32_t start) {
      if (Of(synth->sound.fadeGain) == 0) {
        silentBefore = silentBefore && std::all_of(synth->mixBuffer, synth->mixBuffer + 4,
                                                   [](int32_t s) { return s == 0; });
      } else if (sounding == 0) {
        sounding = start;
        EXPECT_EQ(Of(synth->sound.fadeGain), kFullFade);
        EXPECT_EQ(Of(synth->sound.countdown), 0u);
        // The control block ran at the start sample and counts from there.
        EXPECT_EQ(uint32_t(Of(synth->sound.controlCounter)), start + 3 - c.start);
      }
      if (firstBlockEnd == 0 && Of(AmpEnv().attackPhase) != 0) {
        firstBlockEnd = start;
        EXPECT_EQ(Of(AmpEnv().attackPhase), AttackRateTable[0]);  // exactly one block
      }
    });
    EXPECT_TRUE(silentBefore);
    EXPECT_EQ(sounding, c.start & ~3u);
    EXPECT_EQ(firstBlockEnd, c.firstBlock);
    EXPECT_EQ(voice().velocity80, 62u);
    EXPECT_EQ(Of(AmpEnv().level), 24);
  }
}

TEST_F(VoiceRenderTest, NoteOffDuringTheCountdownCancelsOnlyItsOwnNote) {
  for (uint8_t offId : {7, 8}) {
    SCOPED_TRACE(int(offId));
    Open(44100);
    Place(NoteOn(0, 57, 7));
    Place(NoteOff(50, offId));
    const std::vector<int32_t> mix = Render(2000);
    EXPECT_EQ(synth->voices[0].slots.type[50], 0);  // consumed either way
    if (offId == 7) {
      EXPECT_TRUE(AllZero(mix, 0, mix.size()));
      EXPECT_EQ(Of(synth->sound.fadeGain), 0);
    } else {
      EXPECT_GT(MaxAbs(mix, 0, mix.size()), 1 << 20);
    }
  }
}

TEST_F(VoiceRenderTest, StealFadesTheOldSoundIn42BlocksThenStartsTheNewNote) {
  std::vector<int32_t> fade;
  bool halvedDuringCountdown = true;
  const std::vector<int32_t> mix = Script(
      {NoteOn(0, 57, 1), NoteOn(1000, 64, 2)}, 1400, 4,
      [&](uint32_t start) {
        fade.push_back(Of(synth->sound.fadeGain));
        if (start >= 1000 && start < 1176) halvedDuringCountdown &= voice().resonanceHalving == 1;
      },
      true);
  for (uint32_t c = 1000; c <= 1164; c += 4) {
    const int32_t blocks = int32_t((c - 1000) / 4 + 1);
    ASSERT_EQ(fade[c / 4], std::max(kFullFade - blocks * 50331648, 0)) << c;
  }
  EXPECT_EQ(fade[1164 / 4], 0);  // the 42nd block
  EXPECT_EQ(fade[1172 / 4], 0);
  EXPECT_TRUE(AllZero(mix, 1168, 1176));
  EXPECT_EQ(fade[1176 / 4], kFullFade);  // the new note at its slot + 176
  EXPECT_TRUE(halvedDuringCountdown);
  EXPECT_EQ(voice().resonanceHalving, 0);
  EXPECT_EQ(voice().key, 64);
  EXPECT_GT(MaxAbs(mix, 1200, 1400), 1 << 20);
}

TEST_F(VoiceRenderTest, ZeroSustainEndsTheVoiceWhileTheKeyIsHeld) {
  Set(AmpSustain, 0);
  Place(NoteOn(0, 57, 3));
  const std::vector<int32_t> mix = RenderRaw(4096);
  // Attack and decay: 176 + (19 + 155) x 4 samples, then the 42-block fade.
  EXPECT_GT(MaxAbs(mix, 300, 800), 1 << 20);
  EXPECT_EQ(Of(synth->sound.fadeGain), 0);
  EXPECT_EQ(Of(AmpEnv().gate), 1);
  EXPECT_TRUE(AllZero(mix, 176 + 174 * 4 + 43 * 4, mix.size()));
  Place(NoteOff(0, 3));
  const std::vector<int32_t> after = RenderRaw(1024);
  EXPECT_TRUE(AllZero(after, 0, after.size()));
  EXPECT_EQ(Of(synth->sound.fadeGain), 0);
}

TEST_F(VoiceRenderTest, AutomaticKeyoffDropsTheGatesOneControlBlockAfterTheStart) {
  Set(AutoKeyoff, 1);
  std::vector<int32_t> gate;
  Script({NoteOn(0, 57, 1)}, 248, 4, [&](uint32_t) { gate.push_back(Of(AmpEnv().gate)); });
  EXPECT_EQ(gate[176 / 4], 1);
  EXPECT_EQ(gate[236 / 4], 1);
  EXPECT_EQ(gate[240 / 4], 0);  // the control block at 176 + 64
}

TEST_F(VoiceRenderTest, WheelEventsSetBendAndVibrato) {
  const struct {
    uint8_t type, word, value;
    uint32_t bendRange;
    int32_t bend, wheelActive, wheelDepth;
  } cases[] = {
      {kSlotPitchWheel, 0xFF, 63, 0x4000000, 508, 0, 0},  // 16383: +2 semitones
      {kSlotPitchWheel, 0, 32, 0x4000000, 0, 0, 0},       // 8192: centre
      {kSlotPitchWheel, 0, 0, 0x4000000, -512, 0, 0},
      {kSlotPitchWheel, 0xFF, 63, 12u << 25, 3068, 0, 0},
      {kSlotWheelVibrato, 0, 9, 0x4000000, 0, 0, 0},  // x = 4: inactive
      {kSlotWheelVibrato, 0, 10, 0x4000000, 0, 1, 1},
      {kSlotWheelVibrato, 0, 127, 0x4000000, 0, 1, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << int(c.word) << "/" << int(c.value));
    Open(44100);
    synth->bendRange = c.bendRange;
    Place({20, 0, c.type, 0, 0, c.word, c.value});
    Render(64);
    EXPECT_EQ(voice().vibrato.bendOffset, c.bend);
    EXPECT_EQ(voice().vibrato.wheelActive, c.wheelActive);
    EXPECT_EQ(voice().vibrato.wheelDepth, c.wheelDepth);
    const EventSlots& s = voice().slots;
    EXPECT_EQ(s.type[20] | s.word[20] | s.value[20], 0);
  }
}

TEST_F(VoiceRenderTest, VoicesByteIsClampedToOneThroughSixteen) {
  for (uint8_t voices : {0, 1, 16, 200}) {
    SCOPED_TRACE(int(voices));
    Open(44100);
    Set(Voices, voices);
    for (int v : {0, 1, 15}) Place({0, v, kSlotWheelVibrato, 0, 0, 0, 100});
    Render(4);
    const int active = voices == 0 ? 1 : std::min<int>(voices, 16);
    for (int v : {0, 1, 15}) EXPECT_EQ(synth->voices[v].slots.type[0] == 0, v < active) << v;
  }
}

// Controller 37 drives FilterCutoff, 38 FilterResonance.
TEST_F(VoiceRenderTest, ControllersChangeTheWorkingCopyAndTheCommitKeepsASetterValue) {
  Place({10, 0, kSlotController, 0, 0, 37, 0});
  Place({12, 0, kSlotController, 0, 0, 38, 127});
  Render(64);
  EXPECT_EQ(synth->GetByte(FilterCutoff), 0);
  EXPECT_EQ(synth->GetByte(FilterResonance), 80);

  // A setter that stores during the call wins over the controller.
  Place({10, 0, kSlotController, 0, 0, 37, 127});
  Place({12, 0, kSlotController, 0, 0, 38, 0});
  BeginVoiceRender(*synth, 64);
  RenderVoice(*synth, 0, 64);
  EXPECT_EQ(synth->GetByte(FilterCutoff), 0);  // controllers reach only the working copy
  synth->SetByte(FilterCutoff, 55);
  CommitWorkingCopy(*synth);
  FinishVoiceRender(*synth, 64);
  EXPECT_EQ(synth->GetByte(FilterCutoff), 55);
  EXPECT_EQ(synth->working[FilterCutoff], 80);    // what the voice used from slot 10 on
  EXPECT_EQ(synth->GetByte(FilterResonance), 0);  // untouched by the setter: committed
}

TEST_F(VoiceRenderTest, DistortionClipsEachVoiceAtItsLimit) {
  Set(Osc2State, 1);
  Set(Osc2Waveform, 3);
  const struct {
    uint8_t distortion;
    int32_t lo, hi;
  } cases[] = {{0, 13631488 - 4718592 + 1, 16777216},
               {36, 13631488 - 4718592, 13631488 - 4718592},
               {80, 3145728, 3145728}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.distortion));
    Open(44100);
    Set(Osc2State, 1);
    Set(Osc2Waveform, 3);
    Set(Distortion, c.distortion);
    Place(NoteOn(0, 45, 1));
    const std::vector<int32_t> mix = RenderRaw(8192);
    const int32_t peak = MaxAbs(mix, 0, mix.size());
    EXPECT_GE(peak, c.lo);
    EXPECT_LE(peak, c.hi);
  }
}

TEST_F(VoiceRenderTest, ModulationEnvelopeRunsOnlyWithADestination) {
  const struct {
    uint8_t state, gain, destination;
    bool advances;
    uint32_t volume2;
  } cases[] = {
      {0, 80, 3, false, 2147483600u},
      {1, 80, 3, true, 2147483600u},
      {1, 0, 5, false, 2u},  // EnvGain 0 on the volume: oscillator 2 silent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.state) << "/" << int(c.gain) << "/" << int(c.destination));
    Open(44100);
    Set(Osc2State, 1);
    Set(EnvState, c.state);
    Set(EnvGain, c.gain);
    Set(EnvDestination, c.destination);
    Place(NoteOn(0, 57, 1));
    Render(512);
    EXPECT_EQ(Of(synth->sound.env[kModEnvelope].attackPhase) != 0, c.advances);
    const auto routed = testing_kernels::RoutedOf(synth->sound, voice().shape, 0);
    EXPECT_EQ(static_cast<uint32_t>(testing_kernels::ValueOf(routed.volume2)), c.volume2);
  }
}

TEST_F(VoiceRenderTest, ClearedVoiceIsSilentAndKeepsItsNoise) {
  Set(Osc1Waveform, 5);
  Place(NoteOn(0, 57, 1));
  EXPECT_GT(MaxAbs(Render(1024), 0, 1024), 1 << 20);
  const uint32_t seed = Of(synth->sound.osc[0].noiseSeed);
  ClearVoiceSound(synth->VoiceAt(0));
  const std::vector<int32_t> mix = RenderRaw(1024);
  EXPECT_TRUE(AllZero(mix, 0, mix.size()));
  EXPECT_EQ(Of(synth->sound.osc[0].noiseSeed), seed);
  EXPECT_EQ(Of(synth->sound.countdown), 0u);
  EXPECT_EQ(testing_kernels::AmpEnvelopeBlock(synth->VoiceAt(0)), 0u);  // ended
}

TEST_F(VoiceRenderTest, OutputFilterAboveThirtyTwoKilohertzOnly) {
  for (uint32_t rate : {22050u, 48000u}) {
    SCOPED_TRACE(rate);
    Open(rate);
    const std::vector<int32_t> quiet = Render(4);  // a new Synth: zeros, and 4 cleared beyond
    EXPECT_TRUE(AllZero(std::vector<int32_t>(synth->mixBuffer, synth->mixBuffer + 8), 0, 8));
    for (int call = 0; call < 4; ++call) {
      std::fill(synth->mixBuffer, synth->mixBuffer + 1024, 16777216);
      FinishVoiceRender(*synth, 1024);
    }
    const int32_t settled = synth->mixBuffer[1023];
    EXPECT_EQ(settled, rate < 32000 ? 16777216 : 11098107);
    const std::vector<int32_t> ring = Render(4);  // the filter rings on into later calls
    EXPECT_EQ(ring[0] != 0, rate >= 32000);
    EXPECT_EQ(synth->mixBuffer[4], 0);
  }
}

TEST_F(VoiceRenderTest, MetersRiseToTheStepOfThePeak) {
  const struct {
    int32_t peak;
    float left, right;
    uint8_t before, meterLeft, meterRight;
  } cases[] = {
      {8388608, 0.5f, 1.0f, 0, 5, 7},                                     // l = 64, r = 128
      {16777216, 1.0f, 0.0f, 0, 7, 0},  {-1000000, 1.0f, 2.0f, 0, 2, 3},  // 15 and 30
      {INT32_MIN, 1.0f, 1.0f, 0, 7, 7}, {8388608, 0.1f, 0.1f, 6, 6, 6},   // never lowered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    synth->patch.Store(MeterLeft, c.before);
    synth->patch.Store(MeterRight, c.before);
    synth->targetLeft = c.left;
    synth->targetRight = c.right;
    std::fill(synth->mixBuffer, synth->mixBuffer + 64, 0);
    synth->mixBuffer[17] = c.peak;
    FinishVoiceRender(*synth, 64);
    EXPECT_EQ(synth->GetByte(MeterLeft), c.meterLeft);
    EXPECT_EQ(synth->GetByte(MeterRight), c.meterRight);
  }
}

// End-to-end golden render: four voices, all waveforms, FM, sync, ring
// modulation, the pulse-width sweep, all amplifier stages, the modulation
// envelope on FM and pitch, a steal, automatic key-off and distortion; filter,
// LFO, vibrato and portamento stay off. The expected mix is
// tests/data/voice_golden.bin (raw little-endian int32, one per sample). When
// the sound changes on purpose, regenerate it with
//   KV_REGENERATE_GOLDEN=1 kv_engine_tests --gtest_filter='VoiceRenderTest.Golden*'
// and review the difference before committing the new file.
TEST_F(VoiceRenderTest, GoldenFourVoiceScript) {
  const uint8_t patch[] = {
      3,  40, 40, 0,  1,                    // oscillator 1: sawtooth
      1,  1,  47, 44, 1,  30, 0, 0, 60,     // oscillator 2: sine, +4.2 semitones, FM 30
      1,  2,  33, 45, 50, 0,                // oscillator 3: triangle
      10, 20, 50, 15, 40,                   // amplifier
      0,  1,  80, 0,  0,  0,  0, 0, 0,  0,  // filter off
      0,  1,  1,  0,  0,                    // LFO off
      1,  5,  30, 20, 10, 60, 1,            // modulation envelope on FM
      0,  0,  0,  0,  0,  0,                // vibrato, portamento, auto key-off, distortion
      60, 40, 40, 4,  0,  0,  0,            // level, pan, master tune, voices
  };
  static_assert(sizeof(patch) == kPatchSize);
  for (int i = 0; i < kPatchSize; ++i) Set(i, patch[i]);

  // Controllers go to every voice, as the render call places them.
  std::vector<Event> events;
  auto controller = [&](uint32_t at, uint8_t number, uint8_t value) {
    for (int v = 0; v < 4; ++v) events.push_back({at, v, kSlotController, 0, 0, number, value});
  };
  events.push_back(NoteOn(8, 45, 1, 100, 0));
  events.push_back(NoteOn(100, 52, 2, 64, 1));
  controller(1024, 12, 78);   // oscillator 1: pulse
  controller(1025, 16, 64);   // pulse-width sweep 40
  controller(1536, 23, 127);  // sync on
  events.push_back({1540, 2, kSlotLiveNoteOn, 60, 52, 3, 127});
  controller(2048, 24, 127);  // ring modulation on
  controller(2049, 62, 20);   // automatic key-off for the notes from here on
  events.push_back(NoteOff(2600, 1, 0));
  controller(3072, 27, 127);  // oscillator 3: noise
  controller(3073, 63, 100);  // distortion
  events.push_back(NoteOn(3100, 40, 4, 90, 3));
  events.push_back(NoteOn(3600, 64, 5, 110, 1));  // steals voice 1
  controller(4096, 52, 50);   // modulation envelope on oscillator 1 pitch (next notes)
  controller(4097, 18, 0);    // oscillator 2 waveform ...
  controller(4100, 18, 127);  // ... noise
  controller(4101, 13, 0);    // oscillator 1 tune down
  events.push_back(NoteOn(4200, 50, 6, 127, 0));
  events.push_back(NoteOn(4300, 57, 7, 80, 2, kSlotLiveNoteOn));
  controller(5120, 12, 0);  // oscillator 1: sine
  controller(5121, 26, 0);  // oscillator 3 off
  events.push_back(NoteOff(5400, 7, 2));
  events.push_back(NoteOff(5500, 5, 1));
  controller(6144, 17, 0);  // oscillator 2 off
  events.push_back(NoteOn(6200, 69, 8, 127, 3));
  events.push_back(NoteOff(7000, 6, 0));

  const std::vector<int32_t> mix = Script(events, 8192, 512);
  ASSERT_GT(MaxAbs(mix, 0, mix.size()), 1 << 20);

  const std::string path = KV_TEST_DATA_DIR "/voice_golden.bin";
  CompareWithGoldenFile(mix, path);
}

}  // namespace
}  // namespace kv
