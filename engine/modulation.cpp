// LFO, vibrato, portamento and pitch offset of a voice.
//
// The LFO computes a new value every 16 samples (every fourth audio block) and
// applies the held value to its destination in every audio block (both in the
// block kernels); its settings come from the patch every control block. Vibrato and
// portamento run once per control block (64 samples) and feed the oscillators'
// tune targets, in 1/256 semitone.
#include "engine/modulation.h"

#include "engine/fixed.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"

namespace kv {

namespace {

constexpr uint32_t kLfoDepthScale = 25165824;    // per LfoDepth step: +-0.75 semitone of pitch
constexpr uint32_t kWheelVibratoStep = 41943040;  // 6.73 Hz at 44100 Hz, per control block
constexpr int32_t kVibratoDepthScale = 8;        // depth d swings +-d/2 in 1/256 semitone

enum LfoDestinationCode : int32_t {
  kLfoNone = 0,
  kLfoPulseWidth = 1,
  kLfoOsc1Pitch = 2,
  kLfoOsc2Pitch = 3,
  kLfoCutoff = 4,
};

// LfoDestination 1..4 -> destination code.
constexpr int32_t kLfoDestinationCodes[5] = {kLfoNone, kLfoOsc1Pitch, kLfoOsc2Pitch,
                                             kLfoPulseWidth, kLfoCutoff};

}  // namespace

void UpdateLfoSettings(VoiceRef v, const uint8_t* patch) {
  Lfo& lfo = v.voice.lfo;
  if (patch[LfoState] == 0) {
    lfo.destination = kLfoNone;  // the LFO keeps running without effect
    return;
  }
  lfo.waveform = patch[LfoWaveform];
  v.sound.lfoDepth[v.lane] = static_cast<uint32_t>(ParamIndex(patch[LfoDepth])) * kLfoDepthScale;
  v.sound.lfoStep[v.lane] = LfoRateTable[ParamIndex(patch[LfoRate])];
  const uint8_t destination = patch[LfoDestination];
  lfo.destination = destination <= 4 ? kLfoDestinationCodes[destination] : kLfoNone;
}

PitchControl UpdateVibratoAndGlide(Voice& voice, const uint8_t* patch) {
  VibratoGlide& vg = voice.vibrato;

  // Vibrato: a triangle of +-depth/2, from the wheel or from its own settings
  // once the delay has run out.
  bool running = false;
  int32_t depth = 0;
  uint32_t step = 0;
  if (vg.wheelActive != 0) {
    running = true;
    depth = vg.wheelDepth * kVibratoDepthScale;
    step = kWheelVibratoStep;
  } else if (patch[VibratoDepth] != 0) {
    if (vg.delayCounter != 0) {
      vg.delayCounter -= 1;
    } else {
      running = true;
      depth = ParamIndex(patch[VibratoDepth]) * kVibratoDepthScale;
      step = VibratoRateTable[ParamIndex(patch[VibratoRate])];
    }
  }
  int32_t vibrato = 0;
  if (running) {
    const uint32_t old = vg.phase;
    vg.phase = old + step;
    vibrato = MulHigh(TriangleTable[old >> 18], depth);
  }

  // Portamento: an exponential glide toward the key, at least one unit per
  // control block in either direction.
  const int32_t target = voice.key * kStepsPerSemitone;
  const int p = ParamIndex(patch[Portamento]);
  if (p == 0) {
    vg.glidePitch = target;
  } else {
    // Signed distance times the unsigned coefficient (a fraction of 2^32).
    const int64_t product = static_cast<int64_t>(target - vg.glidePitch) *
                            static_cast<int64_t>(GlideTable[p]);
    int32_t glideStep = static_cast<int32_t>(product >> 32);
    if (glideStep == 0) glideStep = 1;
    vg.glidePitch += glideStep;
  }

  return {WrapAdd(vibrato, vg.bendOffset), vg.glidePitch};
}

}  // namespace kv
