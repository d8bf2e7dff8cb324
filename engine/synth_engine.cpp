// Construction, parameter block copies, output format and transport of a SynthEngine.
#include "engine/synth_engine.h"

#include <chrono>
#include <cstring>

#include "engine/fixed.h"
#include "engine/tables.h"

namespace kv {

uint32_t SystemMilliseconds(void*) {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SynthEngine::SynthEngine() {
  BuildFixedTables();
  patch = Patch::Defaults();
  for (Voice& v : voices) v.noteId = -1;
  bendRange = 0x4000000;  // 2 semitones
  // A new engine starts as after a reset: the voices' audio blocks aligned to
  // the block start and no live note holding an identifier. A host that renders
  // without resetting first would otherwise get misaligned audio blocks (wrong
  // pitch and block-size dependent output), and a live note-off before the
  // first reset would match every identifier.
  Reset();
}

bool SynthEngine::CopyOut(uint8_t* destination, uint32_t size) const {
  if (size != kPatchSize) return false;
  patch.LoadAll(destination);
  return true;
}

bool SynthEngine::CopyIn(const uint8_t* source, uint32_t size) {
  if (size != kPatchSize) return false;
  patch.StoreAll(source);
  return true;
}

bool SynthEngine::CheckFormat(const WaveFormat& f) {
  return f.formatTag == 3 && f.bitsPerSample == 32 && f.channels == 2;
}

void SynthEngine::SetFormat(const WaveFormat& f) {
  format = f;
  BuildRateTables(f.samplesPerSecond);
}

void SynthEngine::Reset() {
  for (int v = 0; v < kMaxVoices; ++v) {
    sound.audioCounter[v] = 3;
    sound.lfoCounter[v] = 3;
    sound.controlCounter[v] = 63;
  }
  std::memset(liveKeys, 0xFF, sizeof liveKeys);
  rampCounter = 1;
  carryCount = 0;
  beyond = 0;
}

void SynthEngine::ClearForTransport() {
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices[i];
    ClearVoiceSound(VoiceAt(i));
    v.vibrato.bendOffset = 0;
    v.vibrato.wheelActive = 0;
    v.vibrato.wheelDepth = 0;
    std::memset(&v.slots, 0, sizeof v.slots);
  }
  std::memset(slotReach, 0, sizeof slotReach);
  std::memset(spilledCount_, 0, sizeof spilledCount_);
  std::memset(&sequenced, 0, sizeof sequenced);
  std::memset(&live, 0, sizeof live);
  noteIdCounter = 0;
  std::memset(held, 0, sizeof held);
  heldCount = 0;
}

void SynthEngine::TakeGains() {
  const int level = ParamIndex(patch.Load(Level));
  const int pan = ParamIndex(patch.Load(Pan));
  levelGain = LevelTable[level];
  if (pan <= 40) {
    targetLeft = levelGain * PanTable[pan][0];
    targetRight = levelGain * PanTable[pan][1];
  } else {
    targetLeft = levelGain * PanTable[80 - pan][1];
    targetRight = levelGain * PanTable[80 - pan][0];
  }
}

void SynthEngine::TransportStart() {
  ClearForTransport();
  TakeGains();
  currentLeft = targetLeft;
  currentRight = targetRight;
  for (int v = 0; v < kMaxVoices; ++v) {
    sound.fadeGain[v] = 0;
    sound.previousFadeGain[v] = 0;
    sound.lfoPhase[v] = 0;
    voices[v].noteId = -1;
  }
  roundRobin = 0;
  loopActive = 0;
  previousPosition = 0;
  rpnState = 0;
}

int64_t SynthEngine::MillisecondsToSamples(int64_t ms) const {
  // The product wraps instead of overflowing for times no host sends.
  const auto product = static_cast<int64_t>(static_cast<uint64_t>(ms) * format.samplesPerSecond);
  return product / 1000;
}

void SynthEngine::TransportLoop(int64_t restartMs, int64_t stopMs) {
  loopActive = 1;
  loopStart = MillisecondsToSamples(restartMs);
  loopEnd = MillisecondsToSamples(stopMs);
}

void SynthEngine::TransportStop() {
  ClearForTransport();
  sustainDown = 0;
  sustainedCount = 0;
  loopActive = 0;
  previousPosition = 0;
}

}  // namespace kv
