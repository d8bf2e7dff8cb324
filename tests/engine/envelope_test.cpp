/*
 * Checks the envelope code block by block on one lane of a KernelVoice, comparing stage lengths,
 * levels and outputs with exact fixed-point numbers. A test edits the patch bytes, calls Start()
 * to turn them into envelope state, then steps the amplifier through StepAmp() or the linear
 * envelopes through voice->Linear(), reading the state between steps. BlocksIn() measures a stage
 * and leaves the envelope at its last block, so calls can be chained from attack to decay or to
 * KeyOff(). The last test sets the envelope state by hand and checks where its output is routed.
 */
#include "engine/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fixed.h"
#include "engine/oscillator.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_sound.h"
#include "kernel_fixture.h"

namespace kv {
namespace {

using testing_kernels::KernelVoice;

class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables come first because the tests look up rates and shapes in them. The block counts
    // expected below, such as 19 for the shortest attack, hold for 44100 Hz only.
    BuildFixedTables();
    BuildRateTables(44100);
    patch = Patch::Defaults().bytes;
    voice = std::make_unique<KernelVoice>();
  }

  void Start(uint32_t velocity80) { StartEnvelopes(voice->Ref(), patch.data(), velocity80); }

  uint32_t StepAmp() { return voice->Amp(); }

  // The test lane's entry of a field of the sound state.
  template <typename Field>
  Field& Of(Field (&field)[kLanes]) {
    // The parameter is a reference to an array of exactly kLanes entries, so a field of any other
    // size does not compile.
    return field[voice->l];
  }
  // Gives access to the state without advancing it; voice->Amp(), behind StepAmp(), is the call
  // that runs a block.
  EnvelopeState& Amp() { return voice->s.env[kAmpEnvelope]; }

  // Number of consecutive blocks spent in `stage`, starting with the current one.
  int BlocksIn(int32_t stage, std::vector<uint32_t>* outputs = nullptr) {
    int blocks = 0;
    // The limit ends the count for a stage that holds, such as a sustain with the key down.
    while (blocks < 100000) {
      const EnvelopeState before = Amp();
      const uint32_t out = StepAmp();
      if (Of(Amp().stage) != stage) {
        Amp() = before;  // leave the step that changed the stage to the caller
        break;
      }
      if (outputs) outputs->push_back(out);
      ++blocks;
    }
    return blocks;
  }

  std::array<uint8_t, kPatchSize> patch{};
  std::unique_ptr<KernelVoice> voice;
};

// The expected levels equal min(gain + velocity80, 80) * 31 / 80, truncated: 0 + 62 gives 1922 /
// 80 = 24, 2 gives 62 / 80 = 0, and 80 + 79 is limited to 80 and gives 31.
TEST_F(EnvelopeTest, AmplifierLevelIndexFromGainAndVelocity) {
  const struct {
    uint8_t gain;
    uint32_t velocity80;
    int32_t level;
  } cases[] = {{80, 79, 31}, {0, 62, 24}, {40, 0, 15}, {2, 0, 0}, {3, 0, 1}, {200, 0, 31}};
  for (const auto& c : cases) {
    patch[AmpGain] = c.gain;
    Start(c.velocity80);
    EXPECT_EQ(Of(Amp().level), c.level) << int(c.gain) << "+" << c.velocity80;
  }
}

TEST_F(EnvelopeTest, AttackAndDecayLastWholeBlocksThenSustainHolds) {
  patch[AmpAttack] = 0;
  patch[AmpDecay] = 0;
  patch[AmpSustain] = 80;
  Start(79);
  EXPECT_EQ(Of(Amp().sustain), 80u * 1599078u * 31u);
  EXPECT_EQ(Of(Amp().sustain), 3965713440u);

  std::vector<uint32_t> attack, decay;
  EXPECT_EQ(BlocksIn(kStageAttack, &attack), 19);  // 1.7 ms at 44100 Hz
  EXPECT_EQ(attack.front(), 4u);                   // the minimum keeps the first block above 0
  EXPECT_TRUE(std::is_sorted(attack.begin(), attack.end()));
  EXPECT_LT(attack.back(), 4160749568u);  // below 31/32 of full scale

  // BlocksIn() took back the step that left the attack, so this call repeats it and returns the
  // first decay block. That block is missing from the next count, hence the + 1 there.
  const uint32_t firstDecay = StepAmp();
  EXPECT_EQ(Of(Amp().stage), kStageDecay);
  EXPECT_GE(firstDecay, Of(Amp().peak) - 1);  // the decay starts at the peak
  EXPECT_EQ(BlocksIn(kStageDecay, &decay) + 1, 155);
  EXPECT_TRUE(std::is_sorted(decay.rbegin(), decay.rend()));
  EXPECT_GT(decay.back(), 3965713440u);
  // The high word of 3965713440 * (2^32 - 1) is one less than the sustain, so the held output ends
  // in 39, not 40.
  for (int b = 0; b < 1000; ++b) ASSERT_EQ(StepAmp(), 3965713439u);  // DecayShape[0] = 2^32 - 1
  EXPECT_EQ(Of(Amp().stage), kStageSustain);
}

TEST_F(EnvelopeTest, StageLengthsFollowTheRateTables) {
  const struct {
    uint8_t byte;
    int attackBlocks, releaseBlocks;
  } cases[] = {{0, 19, 150}, {40, 1853, 5838}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.byte));
    patch[AmpAttack] = c.byte;
    patch[AmpRelease] = c.byte;
    Start(79);
    const uint32_t attackRate = AttackRateTable[c.byte];
    const int attackBlocks = BlocksIn(kStageAttack);
    // The attack phase runs to 524288 in steps of attackRate, and a partial last step still takes
    // a whole block, so the quotient is rounded up.
    EXPECT_EQ(attackBlocks, int((524288 + attackRate - 1) / attackRate));
    EXPECT_EQ(attackBlocks, c.attackBlocks);
    // The envelope is still in its attack here, at its last block, so the release is timed from
    // close to the top.
    KeyOff(voice->Ref());
    int sounding = 0;
    while (StepAmp() != 0 && sounding < 100000) ++sounding;
    EXPECT_EQ(sounding, c.releaseBlocks);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(StepAmp(), 0u);
  }
}

TEST_F(EnvelopeTest, KeyOffReleasesFromTheValueTheAttackReached) {
  patch[AmpAttack] = 40;
  Start(79);
  for (int b = 0; b < 20; ++b) StepAmp();
  const uint32_t reached = Of(Amp().current);
  Of(voice->s.countdown) = 99;
  KeyOff(voice->Ref());
  EXPECT_EQ(Of(voice->s.countdown), 0u);  // a pending note is cancelled as well
  // A released envelope has no stage value of its own: it is kStageSustain with the gate at 0.
  for (EnvelopeState& env : voice->s.env) {
    EXPECT_EQ(Of(env.gate), 0);
    EXPECT_EQ(Of(env.stage), kStageSustain);
  }
  const uint32_t first = StepAmp();
  EXPECT_LT(first, reached);
  // A drop of less than 2 % in one block shows that the release starts at the reached value, not
  // at the peak or the sustain level.
  EXPECT_GT(first, reached - reached / 50);
}

TEST_F(EnvelopeTest, ZeroSustainEndsTheAmplifierWithTheKeyHeld) {
  patch[AmpSustain] = 0;
  Start(79);
  int blocks = 0;
  while (StepAmp() != 0 && blocks < 1000) ++blocks;
  // Attack and decay keep their bytes from Patch::Defaults(), so the sum of 174 blocks depends on
  // those defaults.
  EXPECT_EQ(blocks, 19 + 155);
  EXPECT_EQ(Of(Amp().gate), 1);
}

TEST_F(EnvelopeTest, FilterAndModulationEnvelopesAreLinearAndSustainAtFallShapeZero) {
  patch[EnvState] = 1;
  patch[EnvGain] = 80;
  patch[EnvSustain] = 80;
  patch[EnvDestination] = 3;
  Start(0);
  EXPECT_EQ(voice->v.modDestination, 3);
  EnvelopeState& env = voice->s.env[kModEnvelope];
  std::vector<uint32_t> rise;
  while (Of(env.stage) == kStageAttack) rise.push_back(voice->Linear(kModEnvelope));
  rise.pop_back();  // the first decay output
  // Stops the test on a wrong size, before rise[1] and rise[2] are read.
  ASSERT_EQ(rise.size(), 19u);
  // Equal steps of attackRate >> 8 shape entries (up to the truncations).
  const int64_t step = int64_t(rise[2]) - int64_t(rise[1]);
  for (size_t i = 2; i < rise.size(); ++i)
    EXPECT_NEAR(int64_t(rise[i]) - int64_t(rise[i - 1]), step, 2200000);
  for (int b = 0; b < 200; ++b) voice->Linear(kModEnvelope);
  // The factor is about 0.968 of 2^32, so these envelopes hold about 3.2 % below the stored
  // sustain, while the amplifier loses a single count.
  EXPECT_EQ(voice->Linear(kModEnvelope), MulHighU(Of(env.sustain), 4157701399u));

  patch[EnvState] = 0;  // off at note start: no destination, levels kept
  Start(0);
  EXPECT_EQ(voice->v.modDestination, 0);
  EXPECT_EQ(Of(env.level), 31);
}

TEST_F(EnvelopeTest, AutomaticKeyoffDropsGatesOnTheSecondControlBlockAndKeepsStages) {
  patch[AutoKeyoff] = 1;
  patch[AmpRelease] = 10;
  Start(79);
  uint32_t& counter = voice->v.autoKeyoffCounter;
  counter = KeyoffTimeTable[ParamIndex(patch[AutoKeyoff])];
  EXPECT_EQ(counter, 2u);
  StepAutoKeyoff(voice->Ref());  // the control block at the note-start sample
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(Of(Amp().gate), 1);
  StepAutoKeyoff(voice->Ref());  // 64 samples later
  EXPECT_EQ(counter, 0u);
  for (EnvelopeState& env : voice->s.env) {
    EXPECT_EQ(Of(env.gate), 0);
    EXPECT_EQ(Of(env.stage), kStageAttack);
    // The stage is kept, so a note still in its attack finishes it and then falls at the release
    // rate.
    EXPECT_EQ(Of(env.decayRate), Of(env.releaseRate));
  }
  EXPECT_EQ(Of(Amp().decayRate), DecayRateTable[10]);
  StepAutoKeyoff(voice->Ref());  // a counter at 0 stays off
  EXPECT_EQ(counter, 0u);
}

TEST_F(EnvelopeTest, ModulationDestinationsReplaceOneEffectiveValue) {
  VoiceSound& s = voice->s;
  EnvelopeState& env = s.env[kModEnvelope];
  // These base values are written once for all cases, so routing must leave them unchanged in the
  // sound state.
  Of(s.pitchIndex[0]) = 30000;
  Of(s.pitchIndex[1]) = 20000;
  Of(s.pitchIndex[2]) = 10000;
  Of(s.volume2) = 1000000;
  Of(s.fmAmount) = 80 << 24;
  Of(s.pulseWidth) = 3000000000u;
  Of(s.baseCutoff) = 5000;
  const uint32_t full = 0xFFFFFFFFu, half = 0x80000000u;

  // The defaults repeat the base values set above and must change together with them; a case
  // overrides only the field its destination affects.
  struct Expect {
    int32_t p1 = 30000, p2 = 20000, p3 = 10000;
    uint32_t v2 = 1000000;
    int32_t fm = 80 << 24;
    uint32_t pw = 3000000000u;
    int32_t cutoff = 5000;
  };
  struct Case {
    int32_t destination;
    uint32_t e;
    Expect expect;
  };
  auto with = [](auto change) {
    Expect x;
    change(x);
    return x;
  };
  // Pitch gains e >> 17: 2^24 adds 128, while 2^31 adds 16384 and takes 30000 to 46384, held at
  // 38912. Cutoff gains e >> 19: 2^28 adds 512, while 2^31 adds 4096 and takes 5000 to 9096, held
  // at 8190. FM amount and pulse width gain e >> 1, the first saturating and the second wrapping.
  // Volume 2 is replaced, not added to.
  const Case cases[] = {
      {0, full, Expect{}},
      {1, full, with([](Expect& x) { x.fm = 2147483647; })},  // saturates, never negative
      {1, 1u << 20, with([](Expect& x) { x.fm = (80 << 24) + (1 << 19); })},
      {2, full, with([](Expect& x) { x.pw = 3000000000u + 0x7FFFFFFFu; })},  // wraps
      {3, half, with([](Expect& x) { x.p1 = 38912; })},
      {3, 1u << 24, with([](Expect& x) { x.p1 = 30128; })},
      {4, half, with([](Expect& x) { x.p2 = 20000 + 16384; })},
      {5, 0, with([](Expect& x) { x.v2 = 2; })},  // EnvGain 0: oscillator 2 silent
      {5, full, with([](Expect& x) { x.v2 = AttackShapeTable[31][2047] >> 1; })},
      {6, half, with([](Expect& x) { x.cutoff = 8190; })},
      {6, 1u << 28, with([](Expect& x) { x.cutoff = 5512; })},
      {9, full, Expect{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.destination << " e=" << c.e);
    // In its decay with the peak at the sustain level, the envelope puts out
    // exactly that level.
    Of(env.stage) = kStageDecay;
    Of(env.level) = 31;
    Of(env.decayPhase) = 0;
    Of(env.peak) = Of(env.sustain) = c.e;
    voice->v.modDestination = c.destination;
    voice->Reshape();
    const auto r = voice->Routed();  // without LFO: the values as routed
    EXPECT_EQ(testing_kernels::ValueOf(r.pitch[0]), c.expect.p1);
    EXPECT_EQ(testing_kernels::ValueOf(r.pitch[1]), c.expect.p2);
    EXPECT_EQ(testing_kernels::ValueOf(r.pitch[2]), c.expect.p3);
    EXPECT_EQ(static_cast<uint32_t>(testing_kernels::ValueOf(r.volume2)), c.expect.v2);
    EXPECT_EQ(testing_kernels::ValueOf(r.fmAmount), c.expect.fm);
    // A width of 3000000000 is above the int32 maximum of 2147483647, so it is compared as
    // unsigned.
    EXPECT_EQ(static_cast<uint32_t>(testing_kernels::ValueOf(r.width)), c.expect.pw);
    EXPECT_EQ(testing_kernels::ValueOf(r.cutoff), c.expect.cutoff);
  }
}

}  // namespace
}  // namespace kv
