// LFO, vibrato, portamento and pitch offset of a voice.
//
// The LFO computes a new value every 16 samples (every fourth audio block) and
// applies the held value to its destination in every audio block. Vibrato and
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

// A new LFO value, signed, at most +-depth / 2 of 2^32.
int32_t NextLfoValue(Lfo& lfo) {
  const int32_t depth = static_cast<int32_t>(lfo.depth);  // below 2^31
  if (lfo.waveform == 4) {
    // Smoothed random: a new target four times per cycle, approached by 1/32
    // per update.
    const uint32_t old = lfo.phase;
    lfo.phase = old + lfo.step * 4u;
    if (lfo.phase < old) {  // carried out of 32 bits
      lfo.randomCounter += 1;
      const uint32_t sum = lfo.randomState + lfo.randomCounter;
      lfo.randomState = sum * sum;
    }
    const int32_t target = Sar(static_cast<int32_t>(lfo.randomState), 1);
    lfo.smoothed = WrapSub(lfo.smoothed, MulHigh(WrapSub(lfo.smoothed, target), kRandomSmoothing));
    return MulHigh(WrapShl(lfo.smoothed, 1), depth);
  }
  const int32_t* table = lfo.waveform == 1 ? LfoSineTable
                         : lfo.waveform == 2 ? LfoSawTable
                                             : LfoSquareTable;
  const uint32_t old = lfo.phase;
  lfo.phase = old + lfo.step;
  return MulHigh(table[old >> 22], depth);
}

}  // namespace

void UpdateLfoSettings(Voice& voice, const uint8_t* patch) {
  Lfo& lfo = voice.lfo;
  if (patch[LfoState] == 0) {
    lfo.destination = kLfoNone;  // the LFO keeps running without effect
    return;
  }
  lfo.waveform = patch[LfoWaveform];
  lfo.depth = static_cast<uint32_t>(ParamIndex(patch[LfoDepth])) * kLfoDepthScale;
  lfo.step = LfoRateTable[ParamIndex(patch[LfoRate])];
  const uint8_t destination = patch[LfoDestination];
  lfo.destination = destination <= 4 ? kLfoDestinationCodes[destination] : kLfoNone;
}

void StepLfo(Voice& voice) {
  Lfo& lfo = voice.lfo;
  if (lfo.waveform < 1 || lfo.waveform > 4) return;
  if (voice.lfoCounter == 0) lfo.value = NextLfoValue(lfo);

  OscillatorSettings& osc = voice.oscSettings;
  switch (lfo.destination) {
    case kLfoPulseWidth:
      osc.effectivePulseWidth += static_cast<uint32_t>(lfo.value);  // wraps around the cycle
      break;
    case kLfoOsc1Pitch:
      osc.effectivePitch[0] =
          Clamp<int32_t>(osc.effectivePitch[0] + Sar(lfo.value, 16), 0, kPitchMaxIndex);
      break;
    case kLfoOsc2Pitch:
      osc.effectivePitch[1] =
          Clamp<int32_t>(osc.effectivePitch[1] + Sar(lfo.value, 16), 0, kPitchMaxIndex);
      break;
    case kLfoCutoff:
      voice.filter.cutoff =
          Clamp<int32_t>(voice.filter.cutoff + Sar(lfo.value, 18), 0, kCutoffMax);
      break;
    default:
      break;
  }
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
