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

constexpr int32_t kFullFade = 2113929216;        // fade gain of a sounding voice
constexpr uint32_t kVelocityScale = 2705491209;  // (velocity * scale) >> 32: 0..79
constexpr int32_t kDistortionScale = 262144;     // per Distortion step, 80 -> 20971520
constexpr int32_t kSixteenth = 268435456;        // 1/16 as a fraction of 2^32
constexpr int32_t kCombFeedback = 1409286144;    // 0.328125
constexpr uint32_t kOutputFilterRate = 32000;    // lowest sample rate with the output filter
constexpr int32_t kFirstAmpOut = 2;              // the first attack block never reads as 0

void NoteOn(Voice& voice, const EventSlots& slots, uint32_t p, bool live) {
  voice.pendingKey = slots.key[p];
  voice.noteIdByte = slots.word[p];
  if (slots.previousKey[p] != 0) voice.glideStart = slots.previousKey[p] * 256;
  voice.velocity80 = MulHighU(slots.value[p], kVelocityScale);
  // Live notes arrive without the sequencer's head start, so they fade twice as fast.
  voice.countdown = (live ? StealCountdown / 2 : StealCountdown) + 1;
  voice.fadeStep = static_cast<int32_t>(live ? 2 * StealFadeStep : StealFadeStep);
  voice.fading = 1;
  voice.resonanceHalving = 1;
}

void ApplyEvent(SynthEngine& synth, Voice& voice, uint8_t* working, uint32_t p) {
  EventSlots& slots = voice.slots;
  switch (slots.type[p]) {
    case kSlotSequencedNoteOn: NoteOn(voice, slots, p, false); break;
    case kSlotLiveNoteOn: NoteOn(voice, slots, p, true); break;
    case kSlotNoteOff:
      if (slots.word[p] == voice.noteIdByte) KeyOff(voice);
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

void StartNote(Voice& voice, const uint8_t* w) {
  voice.key = voice.pendingKey;
  if (voice.glideStart != 0) voice.vibrato.glidePitch = voice.glideStart;
  if (w[AmpGain] + voice.velocity80 == 0) return;  // the note never sounds

  for (Oscillator& o : voice.osc) {
    o.phase = 0;
    o.phase2 = 0;
    for (int j = 0; j < 4; ++j) o.history[j] = o.history2[j] = o.out[j] = 0;
  }
  for (int k = 0; k < 3; ++k) voice.filter.y1[k] = voice.filter.y2[k] = 0;
  voice.vibrato.phase = 0;
  voice.resonanceHalving = 0;
  voice.fading = 0;
  voice.controlCounter = 0;  // the first control block runs at this very sample
  voice.ampPreviousOut = kFirstAmpOut;
  voice.fadeGain = kFullFade;

  StartEnvelopes(voice, w, voice.velocity80);  // stages, phases, gates
  UpdateFilterSettings(voice, w, true);
  InitOscillatorSettings(voice, w, voice.vibrato.glidePitch);
  voice.vibrato.delayCounter = VibratoDelayTable[ParamIndex(w[VibratoDelay])];
  voice.autoKeyoffCounter = KeyoffTimeTable[ParamIndex(w[AutoKeyoff])];
  voice.distortion = ParamIndex(w[Distortion]) * kDistortionScale;
}

}  // namespace

void AudioBlock(Voice& voice, int32_t* out) {
  const int32_t previousAmp = BeginAudioBlock(voice);
  RenderOscillators(voice);  // including the ring modulation
  MixOscillators(voice, static_cast<int32_t>(voice.ampOut), previousAmp);
  RunFilter(voice, voice.mix);
  OutputStage(voice, out);
}

namespace {

// Whole audio blocks of a sounding voice from p (the start of a block) while
// they fit before `end` and the voice sounds; returns the position reached.
// The control block runs before the audio block when it falls on the block's
// first sample, after it (unless that block silenced the voice) when it falls
// on one of the other three. The audio counter stays at 3.
uint32_t RenderBlocks(Voice& voice, const uint8_t* w, int32_t* mix, uint32_t p, uint32_t end) {
  do {
    voice.lfoCounter = (voice.lfoCounter + 1) & 3;
    const int32_t first = (voice.controlCounter + 1) & 63;
    if (first == 0) ControlBlock(voice, w);
    AudioBlock(voice, mix + p);
    if (first > 64 - kAudioBlock && voice.fadeGain != 0) ControlBlock(voice, w);
    voice.controlCounter = (voice.controlCounter + kAudioBlock) & 63;
    p += kAudioBlock;
  } while (p + kAudioBlock <= end && voice.fadeGain != 0);
  return p;
}

// Output filter of sample rates from 32000 Hz: a comb with feedback from three
// samples back and two first-order sections, 0.6615 at DC and 3.012 at Nyquist.
void OutputFilter(SynthEngine& synth, uint32_t count) {
  int32_t* mix = synth.mixBuffer;
  const uint32_t start = synth.combIndex % 3;
  // The comb's three delay cells in the order they come up, from `start` on.
  int32_t h0 = synth.combHistory[start];
  int32_t h1 = synth.combHistory[(start + 1) % 3];
  int32_t h2 = synth.combHistory[(start + 2) % 3];
  int32_t a = synth.stageA;
  int32_t b = synth.stageB;
  const auto step = [&](int32_t& cell, uint32_t i) {
    const int32_t w = WrapAdd(mix[i], MulHigh(cell, kCombFeedback));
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
  synth.combHistory[start] = h0;
  synth.combHistory[(start + 1) % 3] = h1;
  synth.combHistory[(start + 2) % 3] = h2;
  synth.combIndex = (start + rest) % 3;
  synth.stageA = a;
  synth.stageB = b;
}

uint32_t Peak(const int32_t* mix, uint32_t count) {
  uint32_t peak = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = static_cast<uint32_t>(mix[i]);
    peak = std::max(peak, mix[i] < 0 ? 0u - x : x);
  }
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

// Advances the counters of a silent voice over `samples` samples without events.
void SkipSamples(Voice& voice, uint32_t samples) {
  const uint32_t audio = static_cast<uint32_t>(voice.audioCounter) + samples;
  voice.lfoCounter =
      static_cast<int32_t>((static_cast<uint32_t>(voice.lfoCounter) + (audio >> 2)) & 3);
  voice.audioCounter = static_cast<int32_t>(audio & 3);
  voice.controlCounter =
      static_cast<int32_t>((static_cast<uint32_t>(voice.controlCounter) + samples) & 63);
}

void ControlBlock(Voice& voice, const uint8_t* w) {
  const int32_t target = ParamIndex(w[Distortion]) * kDistortionScale;
  voice.distortion =
      WrapAdd(voice.distortion, MulHigh(WrapSub(target, voice.distortion), kSixteenth));
  StepAutoKeyoff(voice);
  const PitchControl pitch = UpdateVibratoAndGlide(voice, w);
  UpdateOscillatorSettings(voice, w, pitch.pitchOffset, pitch.glidePitch);
  UpdateFilterSettings(voice, w, false);
  UpdateLfoSettings(voice, w);
}

int32_t BeginAudioBlock(Voice& voice) {
  if (voice.fading != 0) voice.fadeGain = std::max(voice.fadeGain - voice.fadeStep, 0);

  const uint32_t modOut =
      voice.modDestination != 0 ? StepEnvelope(voice.modEnv, RiseShapeTable, FallShape) : 0;
  ApplyModEnvelope(voice, modOut);
  StepLfo(voice);

  const int32_t amp =
      static_cast<int32_t>(StepEnvelope(voice.ampEnv, AttackShapeTable, DecayShape) >> 1);
  const int32_t previousAmp = static_cast<int32_t>(voice.ampPreviousOut);
  voice.ampOut = static_cast<uint32_t>(amp);
  voice.ampPreviousOut = static_cast<uint32_t>(amp);
  if (amp == 0) voice.fading += 1;  // end of the voice: fade out and fall silent
  return previousAmp;
}

// Oscillator mix with the amplifier ramp g_j = A + j * d.
void MixOscillators(Voice& voice, int32_t amp, int32_t previousAmp) {
  const OscillatorSettings& s = voice.oscSettings;
  const int32_t* o1 = voice.osc[0].out;
  const int32_t* o2 = voice.osc[1].out;
  const int32_t* o3 = voice.osc[2].out;
  const int32_t d = Sar(WrapSub(amp, previousAmp), 2);
  int32_t* mix = voice.mix;
  if (s.waveform[1] == 0) {
    for (int j = 0; j < 4; ++j) mix[j] = MulHigh(o1[j], WrapAdd(amp, WrapMul(j, d)));
  } else if (s.waveform[2] == 0) {
    const int32_t v2 = static_cast<int32_t>(s.effectiveVolume2);
    for (int j = 0; j < 4; ++j) {
      const int32_t x = WrapAdd(Sar(o1[j], 1), MulHigh(o2[j], v2));
      mix[j] = MulShift31(x, WrapAdd(amp, WrapMul(j, d)));
    }
  } else {
    // Three oscillators: the sum is scaled by 0.625 (1/2 + 1/8).
    const int32_t v2 = static_cast<int32_t>(s.effectiveVolume2 >> 1);
    const int32_t v3 = static_cast<int32_t>(s.volume3 >> 1);
    for (int j = 0; j < 4; ++j) {
      const int32_t x = WrapAdd(WrapAdd(Sar(o1[j], 2), MulHigh(o2[j], v2)), MulHigh(o3[j], v3));
      const int32_t g = WrapAdd(amp, WrapMul(j, d));
      mix[j] = WrapAdd(MulShift31(x, g), Sar(MulHigh(x, g), 1));
    }
  }
}

OutputRamp NextOutputRamp(Voice& voice) {
  const int32_t f = voice.fadeGain;
  const int32_t p = voice.previousFadeGain;
  voice.previousFadeGain = f;
  const int32_t e = voice.distortion;
  const int32_t slope = WrapSub(p, f);
  const bool filtered = voice.filter.typeCode != 0;
  if (e == 0) {
    // The unfiltered path is attenuated by 1/32 to match the filter's gain.
    return {filtered ? f : Sar(f, 5), filtered ? Sar(slope, 2) : Sar(slope, 7), 0, 0, false,
            filtered};
  }
  const int32_t gain =
      e >= kDistortionKnee ? kUnityGain29 + (e - kDistortionKnee) * 128 : kUnityGain29;
  const int32_t limit = kClipLimit - (e >> 1);
  // Unfiltered, the signal enters the clipper 1/16 down.
  return {filtered ? f : Sar(f, 1), filtered ? Sar(slope, 2) : Sar(slope, 3), gain, limit, true,
          filtered};
}

// Fade gain ramp, distortion clipper and the add into the mix buffer.
void OutputStage(Voice& voice, int32_t* out) {
  const OutputRamp r = NextOutputRamp(voice);
  const int32_t* mix = voice.mix;
  if (!r.distorted) {
    for (int j = 0; j < 4; ++j)
      out[j] = WrapAdd(out[j], MulHigh(mix[j], WrapSub(r.base, WrapMul(j, r.step))));
    return;
  }
  for (int j = 0; j < 4; ++j) {
    const int32_t g = WrapSub(r.base, WrapMul(j, r.step));
    const int32_t x = r.filtered ? MulShift(MulHigh(mix[j], g), r.gain, 29)
                                 : MulHigh(MulHigh(mix[j], g), r.gain);
    out[j] = WrapAdd(out[j], Clamp(x, -r.limit, r.limit));
  }
}

uint32_t WalkVoice(SynthEngine& synth, Voice& voice, uint8_t* working, uint32_t from,
                   uint32_t to) {
  const uint8_t* w = working;
  const uint8_t* types = voice.slots.type;
  const uint32_t slotEnd = std::min<uint32_t>(to, kSlotCount);
  int32_t* mix = synth.mixBuffer;

  uint32_t p = from;
  while (p < to) {
    if (voice.fadeGain == 0 && voice.countdown == 0) {
      // Silent and nothing pending: only the counters move until the next event.
      const uint32_t next = p < slotEnd ? NextEvent(types, p, slotEnd) : to;
      const uint32_t stop = next < slotEnd ? next : to;
      SkipSamples(voice, stop - p);
      p = stop;
      if (p == to) break;
    } else if (voice.audioCounter == 3 && voice.countdown == 0 && p + kAudioBlock <= to) {
      // A sounding voice at the start of an audio block: the blocks up to the
      // next event (or the end of the slots) at once.
      const uint32_t end = p >= slotEnd ? to : NextEvent(types, p, slotEnd);
      if (p + kAudioBlock <= end) {
        p = RenderBlocks(voice, w, mix, p, end);
        continue;
      }
    }
    // One sample at a time: events, the note start, and blocks as they fall.
    voice.audioCounter = (voice.audioCounter + 1) & 3;
    if (voice.audioCounter == 0) voice.lfoCounter = (voice.lfoCounter + 1) & 3;
    if (p < slotEnd && types[p] != 0) ApplyEvent(synth, voice, working, p);
    voice.controlCounter = (voice.controlCounter + 1) & 63;
    if (voice.countdown != 0) {
      if (voice.countdown == 1) StartNote(voice, w);
      voice.countdown -= 1;
    }
    if (voice.fadeGain != 0) {
      if (voice.controlCounter == 0) ControlBlock(voice, w);
      if (voice.audioCounter == 0) AudioBlock(voice, mix + p);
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
  WalkVoice(synth, synth.voices[index], synth.working, 0, count);
}

namespace {

// RenderVoice within a whole render: a voice with nothing to do in the call
// only moves its counters and needs no working copy, unless it is the last
// voice, whose copy the commit writes back.
void RenderVoiceOfCall(SynthEngine& synth, int index, uint32_t count, bool last) {
  count = ClampCount(count);
  Voice& voice = synth.voices[index];
  const uint32_t slotEnd = std::min<uint32_t>(count, kSlotCount);
  if (!last && voice.fadeGain == 0 && voice.countdown == 0 &&
      NextEvent(voice.slots.type, 0, slotEnd) >= slotEnd) {
    SkipSamples(voice, count);
    return;
  }
  RenderVoice(synth, index, count);
}

}  // namespace

void CommitWorkingCopy(SynthEngine& synth) {
  // A byte that a setter changed during the call keeps the setter's value.
  for (int i = 0; i < kPatchSize; ++i) {
    if (Committed(i) && synth.patch.Load(i) == synth.commitCopy[i]) {
      synth.patch.Store(i, synth.working[i]);
    }
  }
}

void FinishVoiceRender(SynthEngine& synth, uint32_t count) {
  count = ClampCount(count);
  if (synth.SampleRate() >= kOutputFilterRate) OutputFilter(synth, count);
  const uint32_t peak = Peak(synth.mixBuffer, count);
  RaiseMeter(synth.patch, MeterLeft, MeterStep(peak, synth.targetLeft));
  RaiseMeter(synth.patch, MeterRight, MeterStep(peak, synth.targetRight));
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
  CommitWorkingCopy(synth);
  FinishVoiceRender(synth, count);
}

}  // namespace

void RenderVoices(SynthEngine& synth, uint32_t count) { RenderAllVoices(synth, count, true); }

void RenderVoicesOneAtATime(SynthEngine& synth, uint32_t count) {
  RenderAllVoices(synth, count, false);
}

void ClearVoiceSound(Voice& voice) {
  voice.countdown = 0;
  voice.fadeGain = 0;
  voice.previousFadeGain = 0;
  voice.fading = 0;
  voice.resonanceHalving = 0;
  voice.autoKeyoffCounter = 0;
  voice.ampOut = 0;
  voice.ampPreviousOut = 0;
  for (Envelope* env : {&voice.ampEnv, &voice.filterEnv, &voice.modEnv}) {
    env->gate = 0;
    env->stage = kStageSustain;
    env->releasePhase = 507904;  // ended
  }
  for (int j = 0; j < 4; ++j) voice.mix[j] = 0;
}

}  // namespace kv
