// The three envelope generators of a voice: their set-up at note start, the
// note-off and the automatic key-off. Envelope values are unsigned fractions of
// 2^32; stage phases are 19-bit and advance once per audio block (in the block
// kernels).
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

void SetUp(EnvelopeState& env, int l, int32_t level, uint8_t attack, uint8_t decay,
           uint8_t sustain, uint8_t release) {
  env.level[l] = level;
  env.attackRate[l] = AttackRateTable[ParamIndex(attack)];
  env.decayRate[l] = DecayRateTable[ParamIndex(decay)];
  env.releaseRate[l] = DecayRateTable[ParamIndex(release)];
  env.sustain[l] = SustainLevelTable[ParamIndex(sustain)] * static_cast<uint32_t>(level);
}

void Restart(EnvelopeState& env, int l) {
  env.stage[l] = kStageAttack;
  env.gate[l] = 1;
  env.attackPhase[l] = 0;
  env.decayPhase[l] = 0;
  env.releasePhase[l] = 0;
}

}  // namespace

void StartEnvelopes(VoiceRef v, const uint8_t* patch, uint32_t velocity80) {
  EnvelopeState* env = v.sound.env;
  const int l = v.lane;
  const int ampLevel = std::min<uint32_t>(ParamIndex(patch[AmpGain]) + velocity80, kParamMax);
  SetUp(env[kAmpEnvelope], l, LevelIndex(ampLevel), patch[AmpAttack], patch[AmpDecay],
        patch[AmpSustain], patch[AmpRelease]);
  // A section that is off keeps the levels and rates of the last note that set them.
  if (patch[FilterState] != 0) {
    SetUp(env[kFilterEnvelope], l, LevelIndex(ParamIndex(patch[FilterGain])), patch[FilterAttack],
          patch[FilterDecay], patch[FilterSustain], patch[FilterRelease]);
  }
  if (patch[EnvState] != 0) {
    SetUp(env[kModEnvelope], l, LevelIndex(ParamIndex(patch[EnvGain])), patch[EnvAttack],
          patch[EnvDecay], patch[EnvSustain], patch[EnvRelease]);
    v.voice.modDestination = patch[EnvDestination];
  } else {
    v.voice.modDestination = 0;
  }
  for (int k = 0; k < 3; ++k) Restart(env[k], l);
}

void KeyOff(VoiceRef v) {
  for (EnvelopeState& env : v.sound.env) {
    env.gate[v.lane] = 0;
    env.stage[v.lane] = kStageSustain;
  }
  v.sound.countdown[v.lane] = 0;  // a pending note that is released before it starts never sounds
}

void StepAutoKeyoff(VoiceRef v) {
  uint32_t& counter = v.voice.autoKeyoffCounter;
  if (counter == 0) return;
  if (counter == 1) {
    // The stages stay: a running attack completes, then decays at the release rate.
    for (EnvelopeState& env : v.sound.env) {
      env.decayRate[v.lane] = env.releaseRate[v.lane];
      env.gate[v.lane] = 0;
    }
  }
  counter -= 1;
}

}  // namespace kv
