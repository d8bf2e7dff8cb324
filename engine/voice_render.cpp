// The voice render: walks every active voice through the block, applies its
// event slots at their exact sample, runs control-rate updates every 64
// samples and audio in blocks of 4, and sums the voices into the mono mix
// buffer (24 fractional bits, 2^24 = full scale). Then the fixed output filter
// of high sample rates, the meters and the commit of controller changes into
// the Patch. Stretches without events are taken in whole audio blocks up to the
// next event (or, for a silent voice, skipped to it) with the same result as
// the sample-by-sample walk.
//
// Runs on the audio thread under the Synth lock. Never allocates, blocks or
// performs I/O; no floating point except for the meters after the mix.
#include <algorithm>
#include <cstring>

#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/fixed.h"
#include "engine/modulation.h"
#include "engine/oscillator.h"
#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"

namespace kv {
namespace {

constexpr uint32_t kVelocityScale = 2705491209;  // (velocity * scale) >> 32: 0..79
constexpr int32_t kDistortionScale = 262144;     // per Distortion step, 80 -> 20971520
constexpr int32_t kSixteenth = 268435456;        // 1/16 as a fraction of 2^32
constexpr int32_t kCombFeedback = 1409286144;    // 0.328125
constexpr uint32_t kOutputFilterRate = 32000;    // lowest sample rate with the output filter
constexpr int32_t kFirstAmpOut = 2;              // the first attack block never reads as 0

void NoteOn(VoiceRef v, const EventSlots& slots, uint32_t p, bool live) {
  Voice& voice = v.voice;
  voice.pendingKey = slots.key[p];
  voice.noteIdByte = slots.word[p];
  if (slots.previousKey[p] != 0) voice.glideStart = slots.previousKey[p] * 256;
  voice.velocity80 = MulHighU(slots.value[p], kVelocityScale);
  // Live notes arrive without the sequencer's head start, so they fade twice as fast.
  v.sound.countdown[v.lane] = (live ? StealCountdown / 2 : StealCountdown) + 1;
  v.sound.fadeStep[v.lane] = static_cast<int32_t>(live ? 2 * StealFadeStep : StealFadeStep);
  v.sound.fading[v.lane] = 1;
  voice.resonanceHalving = 1;
}

void ApplyEvent(SynthEngine& synth, VoiceRef v, uint8_t* working, uint32_t p) {
  Voice& voice = v.voice;
  EventSlots& slots = voice.slots;
  switch (slots.type[p]) {
    case kSlotSequencedNoteOn: NoteOn(v, slots, p, false); break;
    case kSlotLiveNoteOn: NoteOn(v, slots, p, true); break;
    case kSlotNoteOff:
      if (slots.word[p] == voice.noteIdByte) KeyOff(v);
      break;
    case kSlotPitchWheel: {
      const int64_t position = slots.word[p] + 256 * slots.value[p];  // 0..16383
      const int64_t scaled = ((position - 8192) * static_cast<int64_t>(synth.bendRange)) >> 32;
      voice.vibrato.bendOffset = WrapShl(static_cast<int32_t>(scaled), 2);
      break;
    }
    case kSlotWheelVibrato: {
      const int32_t x = slots.value[p] >> 1;
      voice.vibrato.wheelActive = x > 4 ? 1 : 0;
      voice.vibrato.wheelDepth = x > 4 ? x - 4 : 0;
      break;
    }
    case kSlotController: ApplyController(working, slots.word[p], slots.value[p]); break;
    default: break;
  }
  slots.type[p] = 0;
  slots.key[p] = 0;
  slots.previousKey[p] = 0;
  slots.word[p] = 0;
  slots.value[p] = 0;
}

void StartNote(VoiceRef v, const uint8_t* w) {
  Voice& voice = v.voice;
  VoiceSound& s = v.sound;
  const int l = v.lane;
  voice.key = voice.pendingKey;
  if (voice.glideStart != 0) voice.vibrato.glidePitch = voice.glideStart;
  if (w[AmpGain] + voice.velocity80 == 0) return;  // the note never sounds

  for (OscillatorState& o : s.osc) {
    o.phase[l] = 0;
    o.phase2[l] = 0;
    for (int j = 0; j < 4; ++j) o.history[j][l] = o.history2[j][l] = o.out[j][l] = 0;
    o.cachedPitch[l] = -1;
  }
  s.filterKey[l] = -1;
  for (int k = 0; k < 3; ++k) s.y1[k][l] = s.y2[k][l] = 0;
  voice.vibrato.phase = 0;
  voice.resonanceHalving = 0;
  s.fading[l] = 0;
  s.controlCounter[l] = 0;  // the first control block runs at this very sample
  s.ampPreviousOut[l] = kFirstAmpOut;
  s.fadeGain[l] = kFullFade;

  StartEnvelopes(v, w, voice.velocity80);  // stages, phases, gates
  UpdateFilterSettings(v, w, true);
  InitOscillatorSettings(v, w, voice.vibrato.glidePitch);
  voice.vibrato.delayCounter = VibratoDelayTable[ParamIndex(w[VibratoDelay])];
  voice.autoKeyoffCounter = KeyoffTimeTable[ParamIndex(w[AutoKeyoff])];
  s.distortion[l] = ParamIndex(w[Distortion]) * kDistortionScale;
  UpdateShape(v);
}

}  // namespace

bool UpdateShape(VoiceRef v) {
  const Voice& voice = v.voice;
  const OscillatorSettings& s = voice.oscSettings;
  const int w1 = ValidWaveform(s.waveform[0]) ? s.waveform[0] : 1;
  const int w2 = ValidWaveform(s.waveform[1]) ? s.waveform[1] : 0;
  const int w3 = w2 != 0 && ValidWaveform(s.waveform[2]) ? s.waveform[2] : 0;
  const int32_t dest = voice.modDestination;
  const int32_t lw = voice.lfo.waveform;
  Shape shape{};
  shape.wave[0] = static_cast<uint8_t>(w1);
  shape.wave[1] = static_cast<uint8_t>(w2);
  shape.wave[2] = static_cast<uint8_t>(w3);
  shape.mixMode = s.waveform[1] == 0 ? 1 : (s.waveform[2] == 0 ? 2 : 3);
  shape.ring = s.ringFlag != 0 ? 1 : 0;
  shape.filter = static_cast<uint8_t>(voice.filter.typeCode);
  shape.output = v.sound.distortion[v.lane] == 0 ? 0 : (voice.filter.typeCode != 0 ? 1 : 2);
  shape.modDest = static_cast<uint8_t>(dest == 0 ? 0 : (dest >= 1 && dest <= 6 ? dest : 7));
  shape.lfoWave = static_cast<uint8_t>(lw >= 1 && lw <= 4 ? lw : 0);
  shape.lfoDest = static_cast<uint8_t>(voice.lfo.destination);

  Shape& old = v.voice.shape;
  if (shape == old) return false;
  for (int k = 0; k < 3; ++k) {
    if (shape.wave[k] != old.wave[k]) v.sound.osc[k].cachedPitch[v.lane] = -1;
  }
  if (shape.filter != old.filter) v.sound.filterKey[v.lane] = -1;
  old = shape;
  return true;
}

namespace {

// Output filter of sample rates from 32000 Hz: a comb with feedback from three
// samples back and two first-order sections, 0.6615 at DC and 3.012 at Nyquist.
// Filters mix[0, count) in place (24 fractional bits in and out); with kSilent
// the mix counts as silence and is only written. The filter's state is the
// comb's three delay cells (w of the last three samples), the cell that comes
// up next and the two sections.
template <bool kSilent>
void RunOutputFilter(int32_t* mix, uint32_t count, int32_t* cells, uint32_t& index, int32_t& stageA,
                     int32_t& stageB) {
  const uint32_t start = index % 3;
  // The comb's three delay cells in the order they come up, from `start` on.
  int32_t h0 = cells[start];
  int32_t h1 = cells[(start + 1) % 3];
  int32_t h2 = cells[(start + 2) % 3];
  int32_t a = stageA;
  int32_t b = stageB;
  const auto step = [&](int32_t& cell, uint32_t i) {
    const int32_t feedback = MulHigh(cell, kCombFeedback);
    const int32_t w = kSilent ? feedback : WrapAdd(mix[i], feedback);
    cell = w;
    a = WrapSub(w, Sar(a, 1));
    b = WrapSub(a, Sar(b, 1));
    mix[i] = b;
  };
  uint32_t i = 0;
  for (; i + 3 <= count; i += 3) {
    step(h0, i);
    step(h1, i + 1);
    step(h2, i + 2);
  }
  const uint32_t rest = count - i;
  if (rest >= 1) step(h0, i);
  if (rest >= 2) step(h1, i + 1);
  cells[start] = h0;
  cells[(start + 1) % 3] = h1;
  cells[(start + 2) % 3] = h2;
  index = (start + rest) % 3;
  stageA = a;
  stageB = b;
}

void OutputFilter(SynthEngine& synth, uint32_t count) {
  RunOutputFilter<false>(synth.mixBuffer, count, synth.combHistory, synth.combIndex, synth.stageA,
                         synth.stageB);
}

uint32_t Peak(const int32_t* mix, uint32_t count) {
  uint32_t peak = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = static_cast<uint32_t>(mix[i]);
    peak = std::max(peak, mix[i] < 0 ? 0u - x : x);
  }
  return peak;
}

// The output filter over `count` samples of silence, writing what it puts out
// into mix[0, count); returns the peak of that. With nothing coming in, the comb's
// cells decay to 0 or -1 (a product of -1 rounds down to -1 again) and the
// sections follow, so within a few hundred samples the filter's state repeats
// every 6 samples (3 for the comb, 2 for the sections): once it does, the
// stretch is that cycle over and over and the state ends where `count` % 6
// samples of the cycle leave it. A filter at rest (all zero) is the cycle of
// silence.
uint32_t SilentOutputFilter(SynthEngine& synth, uint32_t count) {
  constexpr uint32_t kCycle = 6;
  int32_t cells[3] = {synth.combHistory[0], synth.combHistory[1], synth.combHistory[2]};
  uint32_t index = synth.combIndex % 3;
  int32_t a = synth.stageA, b = synth.stageB;
  int32_t cycle[kCycle];
  RunOutputFilter<true>(cycle, kCycle, cells, index, a, b);
  const int32_t* old = synth.combHistory;
  const bool repeats = cells[0] == old[0] && cells[1] == old[1] && cells[2] == old[2] &&
                       index == synth.combIndex % 3 && a == synth.stageA && b == synth.stageB;
  if (!repeats) {
    RunOutputFilter<true>(synth.mixBuffer, count, synth.combHistory, synth.combIndex, synth.stageA,
                          synth.stageB);
    return Peak(synth.mixBuffer, count);
  }
  int32_t scratch[kCycle];
  RunOutputFilter<true>(scratch, count % kCycle, synth.combHistory, synth.combIndex, synth.stageA,
                        synth.stageB);
  const uint32_t first = std::min(count, kCycle);
  const uint32_t peak = Peak(cycle, first);
  int32_t* mix = synth.mixBuffer;
  if (peak == 0) {
    std::memset(mix, 0, count * sizeof(int32_t));
    return 0;
  }
  // Four cycles at a time (whole vectors), then what is left of four.
  int32_t cycles[4 * kCycle];
  for (uint32_t k = 0; k < 4; ++k) std::memcpy(cycles + k * kCycle, cycle, sizeof cycle);
  uint32_t i = 0;
  for (; i + 4 * kCycle <= count; i += 4 * kCycle) std::memcpy(mix + i, cycles, sizeof cycles);
  for (uint32_t j = 0; i + j < count; ++j) mix[i + j] = cycles[j];
  return peak;
}

uint8_t MeterStep(uint32_t peak, float gain) {
  const int64_t scaled =
      static_cast<int64_t>(static_cast<double>(peak) * static_cast<double>(gain));
  return MeterTable[Clamp<int64_t>(scaled / 65536, 0, 256)];
}

void RaiseMeter(Patch& patch, int field, uint8_t step) {
  if (step > patch.Load(field)) patch.Store(field, step);
}

void RaiseMeters(SynthEngine& synth, uint32_t peak) {
  RaiseMeter(synth.patch, MeterLeft, MeterStep(peak, synth.targetLeft));
  RaiseMeter(synth.patch, MeterRight, MeterStep(peak, synth.targetRight));
}

// Bytes of the Patch that the working copy carries and the commit writes back.
inline bool Committed(int i) { return i != Reserved19 && i <= MasterTune; }

uint32_t ClampCount(uint32_t count) {
  return std::min<uint32_t>(count, kMixBufferSize - kAudioBlock);
}

}  // namespace

uint32_t NextEvent(const uint8_t* slotTypes, uint32_t from, uint32_t to) {
  uint32_t p = from;
  for (; p + 8 <= to; p += 8) {
    uint64_t word;
    std::memcpy(&word, slotTypes + p, sizeof word);
    if (word != 0) break;
  }
  while (p < to && slotTypes[p] == 0) ++p;
  return p;
}

bool ControlBlock(VoiceRef v, const uint8_t* w) {
  VoiceSound& s = v.sound;
  const int l = v.lane;
  const int32_t target = ParamIndex(w[Distortion]) * kDistortionScale;
  s.distortion[l] = WrapAdd(s.distortion[l], MulHigh(WrapSub(target, s.distortion[l]), kSixteenth));
  StepAutoKeyoff(v);
  const PitchControl pitch = UpdateVibratoAndGlide(v.voice, w);
  UpdateOscillatorSettings(v, w, pitch.pitchOffset, pitch.glidePitch);
  UpdateFilterSettings(v, w, false);
  UpdateLfoSettings(v, w);
  return UpdateShape(v);
}

uint32_t WalkVoice(SynthEngine& synth, int index, uint8_t* working, uint32_t from,
                   uint32_t to) {
  const VoiceRef v = synth.VoiceAt(index);
  Voice& voice = v.voice;
  VoiceSound& s = v.sound;
  const int l = v.lane;
  const uint8_t* w = working;
  const uint8_t* types = voice.slots.type;
  const uint32_t slotEnd = std::min<uint32_t>(to, kSlotCount);
  int32_t* mix = synth.mixBuffer;

  uint32_t p = from;
  while (p < to) {
    if (s.fadeGain[l] == 0 && s.countdown[l] == 0) {
      // Silent and nothing pending: only the counters move until the next event.
      const uint32_t next = p < slotEnd ? NextEvent(types, p, slotEnd) : to;
      const uint32_t stop = next < slotEnd ? next : to;
      SkipSamples(v, stop - p);
      p = stop;
      if (p == to) break;
    } else if (s.audioCounter[l] == 3 && s.countdown[l] == 0 && p + kAudioBlock <= to) {
      // A sounding voice at the start of an audio block: the blocks up to the
      // next event (or the end of the slots) at once.
      const uint32_t end = p >= slotEnd ? to : NextEvent(types, p, slotEnd);
      if (p + kAudioBlock <= end) {
        p = RenderBlocks(v, w, mix, p, end);
        continue;
      }
    }
    // One sample at a time: events, the note start, and blocks as they fall.
    s.audioCounter[l] = (s.audioCounter[l] + 1) & 3;
    if (s.audioCounter[l] == 0) s.lfoCounter[l] = (s.lfoCounter[l] + 1) & 3;
    if (p < slotEnd && types[p] != 0) ApplyEvent(synth, v, working, p);
    s.controlCounter[l] = (s.controlCounter[l] + 1) & 63;
    if (s.countdown[l] != 0) {
      if (s.countdown[l] == 1) StartNote(v, w);
      s.countdown[l] -= 1;
    }
    if (s.fadeGain[l] != 0) {
      if (s.controlCounter[l] == 0) ControlBlock(v, w);
      if (s.audioCounter[l] == 0) AudioBlock(v.sound, voice.shape, v.lane, mix + p);
    }
    ++p;
  }
  return to;
}

void BeginVoiceRender(SynthEngine& synth, uint32_t count) {
  count = ClampCount(count);
  std::memset(synth.mixBuffer, 0, (count + kAudioBlock) * sizeof(int32_t));
  synth.patch.LoadAll(synth.commitCopy);
}

void RenderVoice(SynthEngine& synth, int index, uint32_t count) {
  count = ClampCount(count);
  synth.patch.LoadAll(synth.working);
  WalkVoice(synth, index, synth.working, 0, count);
}

namespace {

// RenderVoice within a whole render: a voice with nothing to do in the call
// only moves its counters and needs no working copy, unless it is the last
// voice, whose copy the commit writes back.
void RenderVoiceOfCall(SynthEngine& synth, int index, uint32_t count, bool last) {
  count = ClampCount(count);
  const VoiceRef v = synth.VoiceAt(index);
  const uint32_t slotEnd = std::min<uint32_t>(count, kSlotCount);
  if (!last && v.sound.fadeGain[index] == 0 && v.sound.countdown[index] == 0 &&
      NextEvent(v.voice.slots.type, 0, slotEnd) >= slotEnd) {
    SkipSamples(v, count);
    return;
  }
  RenderVoice(synth, index, count);
}

}  // namespace

void CommitWorkingCopy(SynthEngine& synth) {
  // A byte that a setter changed during the call keeps the setter's value; a
  // byte the voices left as they found it needs no store.
  if (std::memcmp(synth.working, synth.commitCopy, kPatchSize) == 0) return;
  for (int i = 0; i < kPatchSize; ++i) {
    if (Committed(i) && synth.working[i] != synth.commitCopy[i] &&
        synth.patch.Load(i) == synth.commitCopy[i]) {
      synth.patch.Store(i, synth.working[i]);
    }
  }
}

void FinishVoiceRender(SynthEngine& synth, uint32_t count) {
  count = ClampCount(count);
  if (synth.SampleRate() >= kOutputFilterRate) OutputFilter(synth, count);
  RaiseMeters(synth, Peak(synth.mixBuffer, count));
}

bool FinishSilentVoiceRender(SynthEngine& synth, uint32_t count) {
  count = ClampCount(count);
  int32_t* mix = synth.mixBuffer;
  if (synth.SampleRate() < kOutputFilterRate) {
    std::memset(mix, 0, (count + kAudioBlock) * sizeof(int32_t));
    RaiseMeters(synth, 0);
    return true;
  }
  const uint32_t peak = SilentOutputFilter(synth, count);
  std::memset(mix + count, 0, kAudioBlock * sizeof(int32_t));
  RaiseMeters(synth, peak);
  return peak == 0;
}

namespace {

void RenderAllVoices(SynthEngine& synth, uint32_t count, bool lanes) {
  BeginVoiceRender(synth, count);
  const int voices = ActiveVoiceCount(synth.commitCopy[Voices]);
  if (lanes && !synth.walkVoicesOnly && RenderVoicesInLanes(synth, voices, ClampCount(count))) {
    ++synth.voicePathCounts.laneCalls;
  } else {
    for (int v = 0; v < voices; ++v) RenderVoiceOfCall(synth, v, count, v == voices - 1);
    ++synth.voicePathCounts.walkCalls;
  }
  // The events in [0, count) of the voices rendered have been played.
  for (int v = 0; v < voices; ++v) {
    if (synth.slotReach[v] <= count) synth.slotReach[v] = 0;
  }
  CommitWorkingCopy(synth);
  FinishVoiceRender(synth, count);
}

}  // namespace

void RenderVoices(SynthEngine& synth, uint32_t count) { RenderAllVoices(synth, count, true); }

void RenderVoicesOneAtATime(SynthEngine& synth, uint32_t count) {
  RenderAllVoices(synth, count, false);
}

void ClearVoiceSound(VoiceRef v) {
  Voice& voice = v.voice;
  VoiceSound& s = v.sound;
  const int l = v.lane;
  s.countdown[l] = 0;
  s.fadeGain[l] = 0;
  s.previousFadeGain[l] = 0;
  s.fading[l] = 0;
  voice.resonanceHalving = 0;
  voice.autoKeyoffCounter = 0;
  s.ampPreviousOut[l] = 0;
  for (EnvelopeState& env : s.env) {
    env.gate[l] = 0;
    env.stage[l] = kStageSustain;
    env.releasePhase[l] = kReleaseEnd;  // ended
  }
}

}  // namespace kv
