/*
 * Drives a SynthEngine directly, without rendering, through construction, the format check, a
 * change of sample rate, Reset and the transport calls, then reads its public fields. Tests of
 * Reset and the transport first write stale values into the fields, so that a value found cleared
 * was cleared by the call. The engine is new in each test that uses one, but the lookup tables are
 * read through free functions and outlast it.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "engine/synth_engine.h"
#include "engine/tables.h"

namespace kv {
namespace {

// Tag 3 is IEEE float; a stereo frame of two 4-byte samples takes 8 bytes, hence rate * 8 bytes
// per second.
WaveFormat FloatStereo(uint32_t rate) {
  return WaveFormat{3, 2, rate, rate * 8, 8, 32, 0};
}

TEST(Lifecycle, NewEngineIsIdle) {
  auto synth = std::make_unique<SynthEngine>();
  // Note identifiers start at 0, so a free voice needs -1.
  for (const Voice& v : synth->voices) EXPECT_EQ(v.noteId, -1);
  EXPECT_EQ(synth->sequenced.count, 0u);
  EXPECT_EQ(synth->live.count, 0u);
  // The range is in semitones shifted left by 25: 2 << 25 = 0x4000000, a bend of two semitones.
  EXPECT_EQ(synth->bendRange, 0x4000000u);
  EXPECT_EQ(synth->rpnState, 0u);
  EXPECT_EQ(synth->roundRobin, 0);
  for (const ChannelState& c : synth->channels) {
    EXPECT_EQ(c.muteBits, 0);
    EXPECT_EQ(c.keyOffsetA + c.keyOffsetB + c.velocityOffsetA + c.velocityOffsetB, 0);
  }
  std::cout << "SynthEngine: " << sizeof(SynthEngine) << " bytes; tables: " << TableBytes()
            << " bytes\n";
  RecordProperty("SynthEngineBytes", static_cast<int>(sizeof(SynthEngine)));
}

TEST(Lifecycle, FormatCheckAcceptsOnlyFloatStereo32) {
  struct Case {
    uint16_t tag, channels, bits;
    bool accepted;
  };
  // The last case differs from the accepted one in its tag alone: 32-bit integer samples (tag 1)
  // must not pass for float.
  const Case cases[] = {
      {3, 2, 32, true}, {1, 2, 16, false}, {3, 1, 32, false}, {3, 2, 64, false}, {1, 2, 32, false},
  };
  for (const Case& c : cases) {
    WaveFormat f = FloatStereo(44100);
    f.formatTag = c.tag;
    f.channels = c.channels;
    f.bitsPerSample = c.bits;
    EXPECT_EQ(SynthEngine::CheckFormat(f), c.accepted)
        << c.tag << "/" << c.channels << "/" << c.bits;
  }
}

TEST(Lifecycle, SetFormatRebuildsForTheNewRate) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(FloatStereo(44100));
  EXPECT_EQ(TableSampleRate(), 44100u);
  EXPECT_EQ(synth->MillisecondsToSamples(1000), 44100);
  synth->SetFormat(FloatStereo(48000));
  EXPECT_EQ(TableSampleRate(), 48000u);
  EXPECT_EQ(synth->MillisecondsToSamples(1000), 48000);
  EXPECT_EQ(synth->MillisecondsToSamples(-3), -144);  // truncates toward zero
  // Leaves the shared tables at 44100 for whatever runs next in this process.
  synth->SetFormat(FloatStereo(44100));
}

TEST(Lifecycle, ResetArmsCountersAndLiveKeys) {
  auto synth = std::make_unique<SynthEngine>();
  synth->carryCount = 2;
  synth->Reset();
  for (int v = 0; v < kMaxVoices; ++v) {
    EXPECT_EQ(synth->sound.audioCounter[v], 3);
    EXPECT_EQ(synth->sound.lfoCounter[v], 3);
    EXPECT_EQ(synth->sound.controlCounter[v], 63);
  }
  // 0xFF marks an unused entry; 0 could not, being a valid key after adjustment.
  for (uint8_t k : synth->liveKeys) EXPECT_EQ(k, 0xFF);
  EXPECT_EQ(synth->rampCounter, 1u);
  EXPECT_EQ(synth->carryCount, 0u);
}

TEST(Transport, StartHasNoGainRampAndFreesVoices) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(FloatStereo(44100));
  synth->SetByte(Pan, 80);
  synth->voices[3].noteId = 7;
  // A nonzero fade gain counts as sounding, so freeing the voice takes more than resetting its
  // noteId.
  synth->sound.fadeGain[3] = 2113929216;
  synth->roundRobin = 5;
  synth->sequenced.count = 3;
  synth->TransportStart();
  EXPECT_FLOAT_EQ(synth->currentLeft, synth->targetLeft);
  EXPECT_FLOAT_EQ(synth->currentRight, synth->targetRight);
  EXPECT_FLOAT_EQ(synth->targetLeft, 0.0f);               // hard right
  EXPECT_FLOAT_EQ(synth->targetRight, 0.8f * 1.4142135f);  // Level 60, Pan 80
  EXPECT_EQ(synth->voices[3].noteId, -1);
  EXPECT_EQ(synth->sound.fadeGain[3], 0);
  EXPECT_EQ(synth->roundRobin, 0);
  EXPECT_EQ(synth->sequenced.count, 0u);
}

TEST(Transport, StopReleasesTheSustainPedalStartDoesNot) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(FloatStereo(44100));
  synth->sustainDown = 1;
  synth->sustainedCount = 2;
  synth->TransportStart();
  EXPECT_EQ(synth->sustainDown, 1u);
  EXPECT_EQ(synth->sustainedCount, 2u);
  // Loop bounds arrive in milliseconds and are kept in samples: 2000 ms * 44100 / 1000 = 88200.
  synth->TransportLoop(1000, 2000);
  EXPECT_EQ(synth->loopActive, 1u);
  EXPECT_EQ(synth->loopStart, 44100);
  EXPECT_EQ(synth->loopEnd, 88200);
  synth->TransportStop();
  EXPECT_EQ(synth->sustainDown, 0u);
  EXPECT_EQ(synth->sustainedCount, 0u);
  EXPECT_EQ(synth->loopActive, 0u);
}

}  // namespace
}  // namespace kv
