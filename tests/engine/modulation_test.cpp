// LFO, vibrato and portamento of one voice at 44100 Hz, driven through
// UpdateLfoSettings and the block kernel (audio blocks, with the LFO counter
// cycling as the voice render advances it) and UpdateVibratoAndGlide (control
// blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/modulation.h"
#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_sound.h"
#include "kernel_fixture.h"

namespace kv {
namespace {

using testing_kernels::KernelVoice;

class ModulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildFixedTables();
    BuildRateTables(44100);
    voice = std::make_unique<KernelVoice>();
    Patch::Defaults().LoadAll(patch);
    voice->v.key = 60;
  }

  // The test lane's entry of a field of the sound state.
  template <typename Field>
  Field& Of(Field (&field)[kLanes]) {
    return field[voice->l];
  }

  // One audio block from these control-block values, without modulation
  // envelope and filter: the values the block plays with (kept in `routed`)
  // are the LFO's work. The voice render then advances the LFO counter.
  void AudioBlock(int32_t pitch = 20000, int32_t cutoff = 4000, uint32_t width = 1u << 31) {
    VoiceSound& s = voice->s;
    Of(s.pitchIndex[0]) = pitch;
    Of(s.pitchIndex[1]) = pitch;
    Of(s.pulseWidth) = width;
    Of(s.baseCutoff) = cutoff;
    voice->Reshape();
    routed = voice->Routed();
    voice->Block();
    Of(s.lfoCounter) = (Of(s.lfoCounter) + 1) & 3;
  }
  int32_t Pitch1() const { return testing_kernels::ValueOf(routed.pitch[0]); }
  int32_t Cutoff() const { return testing_kernels::ValueOf(routed.cutoff); }

  // The LFO of a voice that never ran one.
  void ClearLfo() {
    VoiceSound& s = voice->s;
    voice->v.lfo = Lfo{};
    Of(s.lfoDepth) = Of(s.lfoStep) = Of(s.lfoPhase) = 0;
    Of(s.lfoRandomCounter) = Of(s.lfoRandomState) = 0;
    Of(s.lfoSmoothed) = Of(s.lfoValue) = 0;
  }

  void SetLfo(uint8_t waveform, uint8_t destination, uint8_t rate, uint8_t depth) {
    patch[LfoState] = 1;
    patch[LfoWaveform] = waveform;
    patch[LfoDestination] = destination;
    patch[LfoRate] = rate;
    patch[LfoDepth] = depth;
    UpdateLfoSettings(voice->Ref(), patch);
  }

  // LFO values of `updates` consecutive new values (every fourth block).
  std::vector<int32_t> LfoValues(int updates) {
    std::vector<int32_t> values;
    for (int b = 0; b < updates * 4; ++b) {
      const bool fresh = Of(voice->s.lfoCounter) == 0;
      AudioBlock();
      if (fresh) values.push_back(Of(voice->s.lfoValue));
    }
    return values;
  }

  std::unique_ptr<KernelVoice> voice;
  tested::Routed<testing_kernels::Lane> routed{};
  uint8_t patch[kPatchSize] = {};
};

class LfoTest : public ModulationTest {};
class VibratoTest : public ModulationTest {};
class PortamentoTest : public ModulationTest {};

// --- LFO ----------------------------------------------------------------------

// A square held in its positive flat part gives value (2^31 - 1) * depth >> 32
// = 1006632959 at LfoDepth 80, which each destination takes in its own units.
TEST_F(LfoTest, DestinationsTakeTheValueInTheirUnits) {
  struct Case {
    uint8_t state, destination;
    int32_t pitch1, pitch2, cutoff;
    uint32_t width;
  };
  const uint32_t width = 0xF0000000u;
  const Case cases[] = {
      {1, 1, 20000 + 15359, 20000, 4000, width},
      {1, 2, 20000, 20000 + 15359, 4000, width},
      {1, 3, 20000, 20000, 4000, width + 1006632959u},  // wraps around the cycle
      {1, 4, 20000, 20000, 4000 + 3839, width},
      {1, 0, 20000, 20000, 4000, width},
      {1, 5, 20000, 20000, 4000, width},
      {0, 1, 20000, 20000, 4000, width},  // LFO off: no effect although it is set up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int{c.state} << " destination "
                                    << int{c.destination});
    ClearLfo();
    SetLfo(3, c.destination, 0, 80);
    patch[LfoState] = c.state;
    UpdateLfoSettings(voice->Ref(), patch);
    Of(voice->s.lfoPhase) = 100u << 22;  // flat top of the square
    Of(voice->s.lfoCounter) = 0;
    AudioBlock(20000, 4000, width);
    EXPECT_EQ(Pitch1(), c.pitch1);
    EXPECT_EQ(testing_kernels::ValueOf(routed.pitch[1]), c.pitch2);
    EXPECT_EQ(Cutoff(), c.cutoff);
    EXPECT_EQ(static_cast<uint32_t>(testing_kernels::ValueOf(routed.width)), c.width);
  }
}

// LfoDestination 1, LfoDepth 80, square: about -60 and +60 semitones, clamped
// to the pitch index range.
TEST_F(LfoTest, FullDepthSquareSwingsSixtySemitonesClamped) {
  struct Case {
    int32_t pitch, lowest, highest;
  };
  const Case cases[] = {{20000, 20000 - 15360, 20000 + 15359}, {30000, 30000 - 15360, 38912},
                        {5000, 0, 5000 + 15359}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    SetLfo(3, 1, 80, 80);
    int32_t lowest = c.pitch, highest = c.pitch;
    for (int b = 0; b < 1200; ++b) {  // one cycle at LfoRate 80 is 1161 blocks
      AudioBlock(c.pitch);
      lowest = std::min(lowest, Pitch1());
      highest = std::max(highest, Pitch1());
    }
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(highest, c.highest);
  }
}

TEST_F(LfoTest, NewValueEveryFourthBlockAppliedInEveryBlock) {
  SetLfo(1, 4, 80, 80);
  const int32_t& value = Of(voice->s.lfoValue);
  int32_t held = value;
  for (int b = 0; b < 64; ++b) {
    const bool fresh = Of(voice->s.lfoCounter) == 0;
    AudioBlock(20000, 4000);
    if (!fresh) {
      EXPECT_EQ(value, held) << "block " << b;
    } else if (b > 0) {
      EXPECT_NE(value, held) << "block " << b;
    }
    held = value;
    EXPECT_EQ(Cutoff(), std::clamp(4000 + (held >> 18), 0, 8190));
  }
}

// LfoRate k runs at (k + 5)^2 * 2048 * 44100 / (16 * 2^32) Hz: 2.66 Hz at 40,
// 9.50 Hz at 80. Counted as zero crossings of the sine over ten seconds.
TEST_F(LfoTest, SineFrequencyFollowsRate) {
  struct Case {
    uint8_t rate;
    double hz;
  };
  for (const Case& c : {Case{40, 2.6616}, Case{80, 9.4969}}) {
    SCOPED_TRACE(int{c.rate});
    ClearLfo();
    SetLfo(1, 4, c.rate, 80);
    const std::vector<int32_t> values = LfoValues(44100 * 10 / 16);
    int crossings = 0;
    for (size_t k = 1; k < values.size(); ++k) {
      if ((values[k - 1] < 0) != (values[k] < 0)) ++crossings;
    }
    EXPECT_NEAR(crossings, 2 * 10 * c.hz, 2.0);
  }
}

// The sawtooth rises over 15/16 of its cycle, the square is flat except for
// four 1/32-cycle ramps, the sine rises over half its cycle and is symmetric.
TEST_F(LfoTest, WaveformsHaveTheirShapes) {
  const int cycle = 290;  // updates per cycle at LfoRate 80: 2^32 / 14796800
  auto fraction = [](const std::vector<int32_t>& v, auto pred) {
    int n = 0;
    for (size_t k = 1; k < v.size(); ++k) n += pred(v[k - 1], v[k]) ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(v.size() - 1);
  };
  auto rising = [](int32_t a, int32_t b) { return b > a; };
  auto flat = [](int32_t a, int32_t b) { return a == b; };

  SetLfo(1, 4, 80, 80);
  const std::vector<int32_t> sine = LfoValues(cycle);
  EXPECT_NEAR(fraction(sine, rising), 0.5, 0.02);
  EXPECT_EQ(sine.front(), 0);
  EXPECT_NEAR(*std::max_element(sine.begin(), sine.end()),
              -static_cast<double>(*std::min_element(sine.begin(), sine.end())), 1e6);

  ClearLfo();
  SetLfo(2, 4, 80, 80);
  EXPECT_NEAR(fraction(LfoValues(cycle), rising), 15.0 / 16, 0.02);

  ClearLfo();
  SetLfo(3, 4, 80, 80);
  EXPECT_NEAR(fraction(LfoValues(cycle), flat), 7.0 / 8, 0.02);
}

// From a new Synth the random state draws r = 1, 9, 144, 21904 at the first
// four carries (four per LFO cycle), so the output starts out tiny.
TEST_F(LfoTest, RandomFromNewSynthStartsWithSmallSteps) {
  auto synth = std::make_unique<SynthEngine>();
  const VoiceRef v = synth->VoiceAt(0);
  VoiceSound& s = v.sound;
  patch[LfoState] = 1;
  patch[LfoWaveform] = 4;
  patch[LfoDestination] = 4;
  patch[LfoRate] = 80;
  patch[LfoDepth] = 80;
  UpdateLfoSettings(v, patch);
  UpdateShape(v);

  std::vector<uint32_t> draws;
  std::vector<int> drawUpdates;
  int32_t largest = 0;
  for (int update = 0; update < 5 * 73; ++update) {
    s.lfoCounter[0] = 0;
    const uint32_t n = s.lfoRandomCounter[0];
    testing_kernels::BlockOf(v);
    if (s.lfoRandomCounter[0] != n) {
      draws.push_back(s.lfoRandomState[0]);
      drawUpdates.push_back(update);
    }
    if (draws.size() <= 4) largest = std::max(largest, std::abs(s.lfoValue[0]));
  }
  ASSERT_GE(draws.size(), 5u);
  EXPECT_EQ(draws[0], 1u);
  EXPECT_EQ(draws[1], 9u);
  EXPECT_EQ(draws[2], 144u);
  EXPECT_EQ(draws[3], 21904u);
  EXPECT_LE(largest, 21904 / 2);  // bounded by the largest target so far
  for (size_t k = 1; k < drawUpdates.size(); ++k) {
    const int gap = drawUpdates[k] - drawUpdates[k - 1];
    EXPECT_TRUE(gap == 72 || gap == 73) << gap;  // 2^32 / (4 * 14796800) = 72.6
  }
  // Later targets are spread over the whole range and approached by 1/32.
  EXPECT_GT(draws[4], 1u << 20);
}

TEST_F(LfoTest, WaveformOutsideOneToFourDoesNothing) {
  for (uint8_t waveform : {0, 5, 200}) {
    SCOPED_TRACE(int{waveform});
    ClearLfo();
    SetLfo(waveform, 4, 80, 80);
    Of(voice->s.lfoValue) = 1 << 28;  // a held value is not applied either
    for (int b = 0; b < 8; ++b) {
      AudioBlock(20000, 4000);
      EXPECT_EQ(Cutoff(), 4000);
    }
    EXPECT_EQ(Of(voice->s.lfoPhase), 0u);
  }
}

// --- Vibrato ------------------------------------------------------------------

// Pitch offsets of `blocks` control blocks.
std::vector<int32_t> Offsets(Voice& voice, const uint8_t* patch, int blocks) {
  std::vector<int32_t> offsets;
  for (int b = 0; b < blocks; ++b) {
    offsets.push_back(UpdateVibratoAndGlide(voice, patch).pitchOffset);
  }
  return offsets;
}

int Period(const std::vector<int32_t>& offsets) {
  // Blocks between the first two upward zero crossings.
  std::vector<int> ups;
  for (size_t k = 1; k < offsets.size(); ++k) {
    if (offsets[k - 1] < 0 && offsets[k] >= 0) ups.push_back(static_cast<int>(k));
  }
  return ups.size() >= 2 ? ups[1] - ups[0] : 0;
}

TEST_F(VibratoTest, DepthWithoutRateStaysAtZero) {
  patch[VibratoDepth] = 80;
  patch[VibratoRate] = 0;
  for (int32_t offset : Offsets(voice->v, patch, 200)) EXPECT_EQ(offset, 0);
}

// VibratoDepth 80 at VibratoRate 80: +-1.25 semitones (320 / 256) at 13.46 Hz,
// 51.2 control blocks per cycle.
TEST_F(VibratoTest, FullDepthAndRate) {
  patch[VibratoDepth] = 80;
  patch[VibratoRate] = 80;
  const std::vector<int32_t> offsets = Offsets(voice->v, patch, 256);
  EXPECT_EQ(*std::max_element(offsets.begin(), offsets.end()), 319);
  EXPECT_EQ(*std::min_element(offsets.begin(), offsets.end()), -320);
  const int period = Period(offsets);
  EXPECT_TRUE(period == 51 || period == 52) << period;
}

// VibratoDelay 10 at 44100 Hz: 160 control blocks without vibrato after the
// note start; the block 160 * 64 samples after it starts the phase.
TEST_F(VibratoTest, DelayHoldsTheVibratoOff) {
  ASSERT_EQ(VibratoDelayTable[10], 160u);
  patch[VibratoDelay] = 10;
  patch[VibratoDepth] = 40;
  patch[VibratoRate] = 40;
  voice->v.vibrato.phase = 0;  // as the note start sets them
  voice->v.vibrato.delayCounter = VibratoDelayTable[10];
  const std::vector<int32_t> offsets = Offsets(voice->v, patch, 160);
  for (int32_t offset : offsets) EXPECT_EQ(offset, 0);
  EXPECT_EQ(voice->v.vibrato.phase, 0u);
  EXPECT_EQ(UpdateVibratoAndGlide(voice->v, patch).pitchOffset, 0);  // block 160, phase 0
  EXPECT_EQ(voice->v.vibrato.phase, VibratoRateTable[40]);
  EXPECT_GT(UpdateVibratoAndGlide(voice->v, patch).pitchOffset, 0);

  // Without VibratoDepth the delay does not count down.
  patch[VibratoDepth] = 0;
  voice->v.vibrato.delayCounter = 160;
  Offsets(voice->v, patch, 50);
  EXPECT_EQ(voice->v.vibrato.delayCounter, 160u);
}

// The wheel (decoded as x = value >> 1, active with depth x - 4 when x > 4)
// overrides the vibrato settings and its delay: value 9 is inactive, 10 is
// depth 1 (+-4 / 256 semitone), 127 is depth 59 (about +-0.92 semitone).
TEST_F(VibratoTest, WheelVibrato) {
  struct Case {
    int32_t active, depth;
    int32_t highest, lowest;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 3, -4}, {1, 59, 235, -236}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    voice->v.vibrato = VibratoGlide{};
    voice->v.vibrato.wheelActive = c.active;
    voice->v.vibrato.wheelDepth = c.depth;
    const std::vector<int32_t> offsets = Offsets(voice->v, patch, 512);
    EXPECT_EQ(*std::max_element(offsets.begin(), offsets.end()), c.highest);
    EXPECT_EQ(*std::min_element(offsets.begin(), offsets.end()), c.lowest);
    if (c.active) {
      const int period = Period(offsets);  // 102.4 blocks: 6.73 Hz at 44100 Hz
      EXPECT_TRUE(period == 102 || period == 103) << period;
    }
  }

  patch[VibratoDepth] = 80;
  patch[VibratoRate] = 80;
  voice->v.vibrato = VibratoGlide{};
  voice->v.vibrato.wheelActive = 1;
  voice->v.vibrato.wheelDepth = 1;
  voice->v.vibrato.delayCounter = 100;
  const std::vector<int32_t> offsets = Offsets(voice->v, patch, 128);
  EXPECT_EQ(*std::max_element(offsets.begin(), offsets.end()), 3);
  EXPECT_EQ(voice->v.vibrato.delayCounter, 100u);
}

TEST_F(VibratoTest, PitchOffsetIsVibratoPlusBend) {
  patch[VibratoDepth] = 80;
  patch[VibratoRate] = 80;
  voice->v.vibrato.bendOffset = -512;
  const std::vector<int32_t> offsets = Offsets(voice->v, patch, 256);
  EXPECT_EQ(*std::max_element(offsets.begin(), offsets.end()), 319 - 512);
  EXPECT_EQ(*std::min_element(offsets.begin(), offsets.end()), -320 - 512);
}

// --- Portamento ---------------------------------------------------------------

int32_t Glide(Voice& voice, const uint8_t* patch) {
  return UpdateVibratoAndGlide(voice, patch).glidePitch;
}

TEST_F(PortamentoTest, OffStartsAtTheKey) {
  patch[Portamento] = 0;
  voice->v.vibrato.glidePitch = 1234;
  voice->v.key = 72;
  EXPECT_EQ(Glide(voice->v, patch), 72 * 256);
  EXPECT_EQ(Glide(voice->v, patch), 72 * 256);
}

// Each control block covers (81 - p) / 512 of the remaining distance: at 80,
// about e^-1 = 37 % of a 12-semitone interval remains after 512 blocks. The
// steps are whole 1/256 semitones rounded toward minus infinity, so going up
// keeps a little more (42.7 %) and going down a little less (31.6 %).
TEST_F(PortamentoTest, SlowestGlideLeavesAboutAThirdAfter512Blocks) {
  struct Case {
    int32_t fromKey, toKey;
    double remaining;
  };
  for (const Case& c : {Case{48, 60, 0.427}, Case{72, 60, 0.316}}) {
    SCOPED_TRACE(c.fromKey);
    patch[Portamento] = 80;
    voice->v.vibrato.glidePitch = c.fromKey * 256;
    voice->v.key = c.toKey;
    int32_t pitch = 0;
    for (int b = 0; b < 512; ++b) pitch = Glide(voice->v, patch);
    const double remaining = (c.toKey * 256 - pitch) / ((c.toKey - c.fromKey) * 256.0);
    EXPECT_NEAR(remaining, c.remaining, 0.002);
  }
}

// The first note of a new Synth has no previous key: the glide starts at key 0.
TEST_F(PortamentoTest, NewSynthGlidesUpFromKeyZero) {
  auto synth = std::make_unique<SynthEngine>();
  Voice& v = synth->voices[0];
  patch[Portamento] = 40;
  v.key = 60;
  const int32_t target = 60 * 256;
  std::vector<int32_t> pitches;
  for (int b = 0; b < 200; ++b) pitches.push_back(Glide(v, patch));
  EXPECT_EQ(pitches[0], (target * static_cast<int64_t>(GlideTable[40])) >> 32);
  EXPECT_TRUE(std::is_sorted(pitches.begin(), pitches.begin() + 100));
  // 41 / 512 per block: 37 % remains after about 12 blocks (18 ms).
  EXPECT_NEAR((target - pitches[11]) / static_cast<double>(target), 0.37, 0.03);
  EXPECT_GE(pitches.back(), target);
  EXPECT_LE(pitches.back(), target + 1);
}

// Near the target every step is at least one unit, so a settled glide
// alternates between the target and one unit above it.
TEST_F(PortamentoTest, SettledGlideAlternatesOneUnitAboveTheTarget) {
  patch[Portamento] = 80;
  voice->v.key = 60;
  const int32_t target = 60 * 256;
  voice->v.vibrato.glidePitch = target - 3;  // from below: +1 per block
  EXPECT_EQ(Glide(voice->v, patch), target - 2);
  EXPECT_EQ(Glide(voice->v, patch), target - 1);
  EXPECT_EQ(Glide(voice->v, patch), target);
  EXPECT_EQ(Glide(voice->v, patch), target + 1);
  EXPECT_EQ(Glide(voice->v, patch), target);
  EXPECT_EQ(Glide(voice->v, patch), target + 1);
  voice->v.vibrato.glidePitch = target + 5;  // from above: -1 per block
  EXPECT_EQ(Glide(voice->v, patch), target + 4);
}

}  // namespace
}  // namespace kv
