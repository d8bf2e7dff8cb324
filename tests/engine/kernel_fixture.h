// One voice for the unit tests of the sound kernels: a Voice and its lane of a
// VoiceSound (both on the heap), and the one-lane kernels of
// engine/voice_kernels.h run on that lane, one audio block at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"

#define KV_KERNELS tested
#include "engine/voice_kernels.h"
#undef KV_KERNELS

namespace kv {
namespace testing_kernels {

using Lane = lanes::Lane1;
using lanes::ValueOf;

// Not lane 0: a kernel that reads or writes another lane than its own shows.
inline constexpr int kTestLane = 5;

// The one-lane block of lane `lane`.
inline tested::Lanes<Lane> OneLane(int lane) { return {lane, Lane{-1}, true}; }

// One whole audio block of a voice with its Shape, keeping every oscillator's
// samples in the sound state; returns the block's four samples.
inline std::array<int32_t, 4> BlockOf(VoiceRef v) {
  Lane result[4] = {};
  tested::BlockLanes<true>(v.sound, v.voice.shape, OneLane(v.lane), result);
  return {ValueOf(result[0]), ValueOf(result[1]), ValueOf(result[2]), ValueOf(result[3])};
}

// The values the next audio block of a voice plays with (pitches, volume of
// oscillator 2, FM amount, pulse width, cutoff), worked out on a copy of its
// sound state so that the voice itself does not advance.
inline tested::Routed<Lane> RoutedOf(const VoiceSound& s, const Shape& shape, int lane) {
  auto copy = std::make_unique<VoiceSound>(s);
  return tested::RouteLanes(*copy, shape, OneLane(lane));
}

// One audio block of envelope `index` of a voice with the given shape tables.
inline uint32_t EnvelopeBlock(VoiceRef v, int index, const uint32_t* rise, const uint32_t* fall) {
  return static_cast<uint32_t>(
      ValueOf(tested::EnvelopeLanes(v.sound.env[index], OneLane(v.lane), rise, fall)));
}
// The amplifier envelope with its own tables.
inline uint32_t AmpEnvelopeBlock(VoiceRef v) {
  return EnvelopeBlock(v, kAmpEnvelope, AttackShapeTable[0], DecayShape);
}

class KernelVoice {
 public:
  KernelVoice() {
    // What a note start leaves: no table lookups kept for any pitch or cutoff.
    for (OscillatorState& o : s.osc) {
      for (int32_t& c : o.cachedPitch) c = -1;
    }
    for (int32_t& k : s.filterKey) k = -1;
  }

  VoiceRef Ref() { return {v, s, l}; }

  // The voice's Shape from its settings.
  void Reshape() { UpdateShape(Ref()); }

  std::array<int32_t, 4> Block() { return BlockOf(Ref()); }
  // What the next Block() plays with.
  tested::Routed<Lane> Routed() const { return RoutedOf(s, v.shape, l); }
  uint32_t Amp() { return AmpEnvelopeBlock(Ref()); }
  // Envelope `index` with the filter and modulation envelopes' tables.
  uint32_t Linear(int index) {
    return EnvelopeBlock(Ref(), index, RiseShapeTable[0], FallShape);
  }

  // The filter step of an audio block with the filter on: the filter envelope
  // added to the block's cutoff c0, then the filter of the voice's type code on
  // mix[0..3] in place. Returns the block's cutoff.
  int32_t FilterBlock(int32_t c0, int32_t* mix) {
    const tested::Lanes<Lane> h = OneLane(l);
    const Lane cutoff = tested::FilterCutoffLanes(s.env[kFilterEnvelope], h, Lane{c0});
    Lane m[4] = {Lane{mix[0]}, Lane{mix[1]}, Lane{mix[2]}, Lane{mix[3]}};
    const auto coefficients =
        tested::FilterCoefficientLanes(s, v.filter.typeCode, h, Lane{s.resonanceRow[l]}, cutoff);
    tested::FilterLanes(s, v.filter.typeCode, h, coefficients, m);
    for (int j = 0; j < 4; ++j) mix[j] = ValueOf(m[j]);
    return ValueOf(cutoff);
  }

 private:
  std::unique_ptr<Voice> voiceStorage = std::make_unique<Voice>();
  std::unique_ptr<VoiceSound> soundStorage = std::make_unique<VoiceSound>();

 public:
  Voice& v = *voiceStorage;
  VoiceSound& s = *soundStorage;
  const int l = kTestLane;
};

}  // namespace testing_kernels
}  // namespace kv
