/*
 * Pins down how patch bytes are reached: by MIDI controller, by pair number, and through the
 * engine's setter, getter and block copies. The controller map and the pair mapping are both
 * checked against kParameterRows, which is indexed by patch byte. Values are converted only on the
 * controller path; the setter and CopyIn store bytes as given. Each test builds its own Patch or
 * SynthEngine, so order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/patch.h"
#include "engine/synth_engine.h"

namespace kv {
namespace {

TEST(ControllerConversion, EdgesOfEveryKind) {
  struct Case {
    ControllerKind kind;
    uint8_t v0, v127, v63, v64;
  };
  // 63 and 64 straddle the middle: Switch flips there and Select4 steps from 2 to 3, while the
  // other kinds give one value for both.
  const Case cases[] = {
      {ControllerKind::Destination6, 1, 6, 3, 3},
      {ControllerKind::Switch, 0, 1, 0, 1},
      {ControllerKind::Centred, 0, 80, 40, 40},
      {ControllerKind::Continuous, 0, 80, 40, 40},
      {ControllerKind::Select5, 1, 5, 3, 3},
      {ControllerKind::Select4, 1, 4, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(ConvertControllerValue(c.kind, 0), c.v0);
    EXPECT_EQ(ConvertControllerValue(c.kind, 127), c.v127);
    EXPECT_EQ(ConvertControllerValue(c.kind, 63), c.v63);
    EXPECT_EQ(ConvertControllerValue(c.kind, 64), c.v64);
  }
}

TEST(ControllerConversion, RoundingIsHalfUpForEveryValue) {
  for (int v = 0; v <= 127; ++v) {
    // Adding half the divisor makes the truncating division round: v = 63 gives (10080 + 127) /
    // 254 = 40, where 5040 / 127 would truncate to 39.
    const int expected = (v * 80 * 2 + 127) / (2 * 127);  // round half up
    EXPECT_EQ(ConvertControllerValue(ControllerKind::Continuous, static_cast<uint8_t>(v)),
              expected)
        << "v=" << v;
  }
}

TEST(ControllerMap, OrderTargetsAndTermination) {
  ASSERT_EQ(kControllerMap.size(), 56u);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(kControllerMap[i].controller, 12 + i);
  EXPECT_EQ(kControllerMap[52].controller, 7);
  EXPECT_EQ(kControllerMap[53].controller, 10);
  EXPECT_EQ(kControllerMap[54].controller, 70);
  // Controller 0 marks the closing entry and is no mapping, so the loop below stops before it.
  EXPECT_EQ(kControllerMap[55].controller, 0);
  // Every mapped controller drives the byte whose controller text starts with it.
  for (int i = 0; i < 55; ++i) {
    const ParameterRow& param = kParameterRows[kControllerMap[i].byte];
    EXPECT_EQ(param.controller, kControllerMap[i].controller);
    // atoi stops at the first non-digit, so the text may go on after the number.
    EXPECT_EQ(std::atoi(param.controllerText), kControllerMap[i].controller);
  }
  EXPECT_EQ(kControllerMap[52].byte, Level);
  EXPECT_EQ(kControllerMap[54].byte, MasterTune);
}

TEST(ApplyController, UnmappedControllersChangeNothing) {
  for (uint8_t cc : {0, 1, 6, 11, 64, 100, 101, 127}) {
    Patch p = Patch::Defaults();
    const Patch before = p;
    EXPECT_FALSE(ApplyController(p.bytes.data(), cc, 127)) << int(cc);
    EXPECT_EQ(p.bytes, before.bytes);
  }
}

TEST(ApplyController, Oscillator2OffForcesOscillator3Off) {
  Patch p = Patch::Defaults();
  p.bytes[Osc2State] = 1;
  p.bytes[Osc3State] = 1;
  EXPECT_TRUE(ApplyController(p.bytes.data(), 17, 0));
  EXPECT_EQ(p.bytes[Osc2State], 0);
  EXPECT_EQ(p.bytes[Osc3State], 0);
  // Switching oscillator 3 on while 2 is off does not stick.
  EXPECT_TRUE(ApplyController(p.bytes.data(), 26, 127));
  // The call above still returned true: the result does not tell whether the byte kept the new
  // value.
  EXPECT_EQ(p.bytes[Osc3State], 0);
  // A continuous byte does not touch the switches.
  p.bytes[Osc3State] = 1;
  EXPECT_TRUE(ApplyController(p.bytes.data(), 37, 64));
  EXPECT_EQ(p.bytes[FilterCutoff], 40);
  EXPECT_EQ(p.bytes[Osc3State], 1);
}

TEST(PairMapping, PairsAddressTheirBytes) {
  for (int pair = 0; pair < 60; ++pair) {
    const int byte = PairToByte(pair);
    // Getting the pair back from its byte also proves that no two pairs share a byte.
    EXPECT_EQ(kParameterRows[byte].pair, pair) << "pair " << pair;
  }
  EXPECT_EQ(PairToByte(55), Voices);
  EXPECT_EQ(PairToByte(58), MasterTune);
  EXPECT_EQ(PairToByte(59), ModWheelTarget);
}

TEST(Patch, DefaultsInPairOrder) {
  // Indexed by pair, not by byte: entry 58 is MasterTune's 40.
  const uint8_t expected[60] = {1, 40, 80, 0, 1, 0, 1, 40, 40, 1, 0, 0, 0, 80, 0,
                                1, 40, 40, 80, 0, 0, 0, 80, 0, 80, 0, 1, 80, 0, 0,
                                0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                0, 1, 0, 0, 0, 0, 0, 0, 60, 40, /*pair 55*/ 1, 0, 0, 40, 0};
  SynthEngine engine;
  for (int pair = 0; pair < 60; ++pair)
    EXPECT_EQ(engine.GetByte(PairToByte(pair)), expected[pair]) << "pair " << pair;
}

TEST(Patch, BlockCopiesOnlyAtSixtyBytes) {
  SynthEngine engine;
  // The extra byte is a guard that shows a copy running past 60.
  uint8_t out[61];
  std::memset(out, 0xAB, sizeof out);
  for (uint32_t size : {0u, 59u, 61u}) {
    EXPECT_FALSE(engine.CopyOut(out, size));
    EXPECT_FALSE(engine.CopyIn(out, size));
  }
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(engine.GetByte(Osc1Waveform), 1);
  ASSERT_TRUE(engine.CopyOut(out, 60));
  EXPECT_EQ(out[Level], 60);
  EXPECT_EQ(out[60], 0xAB);
  uint8_t in[60];
  // Values from 200 up exceed the controller maximum of 80, so any clamping in CopyIn would show.
  for (int i = 0; i < 60; ++i) in[i] = static_cast<uint8_t>(200 + i % 50);
  ASSERT_TRUE(engine.CopyIn(in, 60));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(engine.GetByte(i), in[i]);
}

TEST(Patch, SetterStoresUnchecked) {
  SynthEngine engine;
  engine.SetByte(Osc1Waveform, 200);
  EXPECT_EQ(engine.GetByte(Osc1Waveform), 200);
}

}  // namespace
}  // namespace kv
