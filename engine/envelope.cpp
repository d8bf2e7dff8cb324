// The three envelope generators of a voice and the routing of the modulation
// envelope. Envelope values are unsigned fractions of 2^32; stage phases are
// 19-bit and advance once per audio block.
#include "engine/envelope.h"

#include <algorithm>

#include "engine/fixed.h"
#include "engine/patch.h"
#include "engine/tables.h"
#include "engine/voice.h"

namespace kv {
namespace {

// Level index J = 0..31 of a gain 0..80: 31 for 80, 15 for 40, 0 below 3.
inline int32_t LevelIndex(int gain) { return gain * 16 / 41; }

void SetUp(Envelope& env, int32_t level, uint8_t attack, uint8_t decay, uint8_t sustain,
           uint8_t release) {
  env.level = level;
  env.attackRate = AttackRateTable[ParamIndex(attack)];
  env.decayRate = DecayRateTable[ParamIndex(decay)];
  env.releaseRate = DecayRateTable[ParamIndex(release)];
  env.sustain = SustainLevelTable[ParamIndex(sustain)] * static_cast<uint32_t>(level);
}

void Restart(Envelope& env) {
  env.stage = kStageAttack;
  env.gate = 1;
  env.attackPhase = 0;
  env.decayPhase = 0;
  env.releasePhase = 0;
}

}  // namespace

void StartEnvelopes(Voice& voice, const uint8_t* patch, uint32_t velocity80) {
  const int ampLevel = std::min<uint32_t>(ParamIndex(patch[AmpGain]) + velocity80, kParamMax);
  SetUp(voice.ampEnv, LevelIndex(ampLevel), patch[AmpAttack], patch[AmpDecay], patch[AmpSustain],
        patch[AmpRelease]);
  // A section that is off keeps the levels and rates of the last note that set them.
  if (patch[FilterState] != 0) {
    SetUp(voice.filterEnv, LevelIndex(ParamIndex(patch[FilterGain])), patch[FilterAttack],
          patch[FilterDecay], patch[FilterSustain], patch[FilterRelease]);
  }
  if (patch[EnvState] != 0) {
    SetUp(voice.modEnv, LevelIndex(ParamIndex(patch[EnvGain])), patch[EnvAttack], patch[EnvDecay],
          patch[EnvSustain], patch[EnvRelease]);
    voice.modDestination = patch[EnvDestination];
  } else {
    voice.modDestination = 0;
  }
  Restart(voice.ampEnv);
  Restart(voice.filterEnv);
  Restart(voice.modEnv);
}

void KeyOff(Voice& voice) {
  for (Envelope* env : {&voice.ampEnv, &voice.filterEnv, &voice.modEnv}) {
    env->gate = 0;
    env->stage = kStageSustain;
  }
  voice.countdown = 0;  // a pending note that is released before it starts never sounds
}

void ApplyModEnvelope(Voice& voice, uint32_t e) {
  OscillatorSettings& s = voice.oscSettings;
  s.effectivePitch[0] = s.pitchIndex[0];
  s.effectivePitch[1] = s.pitchIndex[1];
  s.effectivePitch[2] = s.pitchIndex[2];
  s.effectiveVolume2 = s.volume2;
  s.effectiveFm = s.fmAmount;
  s.effectivePulseWidth = s.pulseWidth;
  voice.filter.cutoff = voice.filter.baseCutoff;
  switch (voice.modDestination) {
    case 1:  // FM amount, saturating instead of wrapping
      s.effectiveFm = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(s.fmAmount) + (e >> 1), INT32_MAX));
      break;
    case 2:  // pulse width, wrapping around the cycle
      s.effectivePulseWidth = s.pulseWidth + (e >> 1);
      break;
    case 3:  // oscillator 1 pitch, up to 128 semitones
      s.effectivePitch[0] =
          std::min<int32_t>(s.pitchIndex[0] + static_cast<int32_t>(e >> 17), kPitchMaxIndex);
      break;
    case 4:  // oscillator 2 pitch
      s.effectivePitch[1] =
          std::min<int32_t>(s.pitchIndex[1] + static_cast<int32_t>(e >> 17), kPitchMaxIndex);
      break;
    case 5:  // oscillator 2 volume, replacing Osc2Volume
      s.effectiveVolume2 = AttackShapeTable[kShapeRows - 1][e >> 21] >> 1;
      break;
    case 6:  // filter cutoff, over the whole cutoff range
      voice.filter.cutoff =
          std::min<int32_t>(voice.filter.baseCutoff + static_cast<int32_t>(e >> 19), kCutoffMax);
      break;
    default: break;
  }
}

void StepAutoKeyoff(Voice& voice) {
  uint32_t& counter = voice.autoKeyoffCounter;
  if (counter == 0) return;
  if (counter == 1) {
    // The stages stay: a running attack completes, then decays at the release rate.
    for (Envelope* env : {&voice.ampEnv, &voice.filterEnv, &voice.modEnv}) {
      env->decayRate = env->releaseRate;
      env->gate = 0;
    }
  }
  counter -= 1;
}

}  // namespace kv
