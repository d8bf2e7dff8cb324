// The host's render call of a SynthEngine: per-call bookkeeping (live timing,
// polyphony change, loop wrap, gains), the selection of due events and their
// placement on the voices' event slots, the voice render in multiples of 4
// samples with up to 3 samples carried into the next call, and the output
// stage that scales the mono mix by level and pan with a gain ramp and adds it
// to the host's interleaved stereo float buffer.
//
// Runs on the audio thread with the caller holding the engine lock. Never
// allocates, blocks, throws or performs I/O.
#include <algorithm>
#include <cstring>

#include "engine/idle.h"
#include "engine/synth_engine.h"

namespace kv {

namespace {

constexpr float kMixScale = 5.9604645e-08f;  // 2^-24: a mix sample of 2^24 is full scale
constexpr float kGainStep = 0.02f;           // gain ramp step
constexpr uint32_t kRampPeriod = 64;         // a step after every 65th mix sample

// One step of a current gain toward its target; lands exactly on the target
// once it is closer than a step.
void StepGain(float& current, float target) {
  if (current == target) return;
  if (current < target) current += kGainStep;
  if (current > target) current -= kGainStep;
  const float distance = current > target ? current - target : target - current;
  if (distance < kGainStep) current = target;
}

// The ramp counter after `samples` mix samples: each sample that finds it at 0
// sets it to kRampPeriod (and steps the gains), any other takes one off.
uint32_t RampAfter(uint32_t ramp, uint32_t samples) {
  if (samples <= ramp) return ramp - samples;
  return kRampPeriod - (samples - ramp - 1) % (kRampPeriod + 1);
}

// Adds `run` mix samples (24 fractional bits) at gains `left` and `right` to
// the interleaved frames; with kSilent the samples are known to be zero and
// are not read (the frames still get the zero added, which turns -0 into +0).
template <bool kSilent>
void AddMix(const int32_t* mix, float* frame, size_t run, float left, float right) {
  for (size_t k = 0; k < run; ++k) {
    const float sample = (kSilent ? 0.0f : static_cast<float>(mix[k])) * kMixScale;
    frame[2 * k] += sample * left;
    frame[2 * k + 1] += sample * right;
  }
}

int64_t Advance(int64_t position, int32_t frames) {
  return static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(frames));
}

}  // namespace

// A call may ask for up to 65536 frames, while a voice has event slots for
// 16384 sample offsets and the voices render at most 65532 samples at once.
// Handling a long block in one piece would drop or misplace every event past
// offset 16383 and leave blocks of 65533..65536 frames silent. So the call is
// rendered in stretches of at most 16384 frames, each one through the same
// path as a call of that size at its own position: its due sequenced events,
// its live events, the voice render and the output, with the carry and the
// gain ramp running on from stretch to stretch. What belongs to the host's call
// happens once: the timer reading and frame count for live timing (the whole
// call's), the polyphony check, the loop-wrap decision (its note-offs go into
// the stretch that holds their offset) and the gains. Live entries are all
// consumed by the call, each in the stretch holding its offset. Sequenced
// events are placed on the samples the voices render (see RenderStretch), so
// the same song sounds exactly the same in any block size, apart from the
// gains each call takes and its live events, which are relative to the call.
bool SynthEngine::Render(int64_t position, float* out, int32_t frames) {
  if (frames < 1 || frames > kMaxFrames) return false;
  lastRenderMs = clock(clockContext);
  lastFrames = static_cast<uint32_t>(frames);

  // A new polyphony gives every voice the wheel state of voice 0, so voices
  // that join play with the bend and wheel vibrato already in effect.
  const uint8_t voicesByte = patch.Load(Voices);
  if (voicesByte != lastVoices) {
    lastVoices = voicesByte;
    const VibratoGlide& first = voices[0].vibrato;
    for (int v = 1; v < kMaxVoices; ++v) {
      voices[v].vibrato.bendOffset = first.bendOffset;
      voices[v].vibrato.wheelActive = first.wheelActive;
      voices[v].vibrato.wheelDepth = first.wheelDepth;
    }
  }
  callVoices_ = ActiveVoiceCount(voicesByte);

  // Loop wrap: the host is back at the loop start, so every sequenced note
  // still held from the previous pass ends at the loop start. The voices keep
  // their note identifiers.
  wrapCount_ = 0;
  if (position <= previousPosition && loopActive != 0 && heldCount != 0) {
    const int32_t offset = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(loopStart) - static_cast<uint64_t>(position)));
    wrapOffset_ = offset < 0 ? 0 : offset;
    std::memcpy(wrapNotes_, held, heldCount * sizeof(HeldNote));
    wrapCount_ = heldCount;
    std::memset(held, 0, heldCount * sizeof(HeldNote));
    heldCount = 0;
  }
  previousPosition = position;
  TakeGains();

  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < kSlotCount ? frames - done : kSlotCount;
    RenderStretch(Advance(position, done), out + 2 * static_cast<int64_t>(done), n, done,
                  done + n == frames);
    done += n;
  }
  wrapCount_ = 0;  // an offset beyond the block drops them
  return true;
}

// The voices render whole audio blocks of 4: what the carry does not cover,
// rounded up, so 1..3 samples beyond the stretch are rendered and carried. The
// first sample they render is output frame position + carry count, and the
// events are measured in these rendered samples: the slots cover the `length`
// samples rendered here, a sequenced entry is placed at time - (position +
// carry) and is due up to the last sample rendered, also when that lies in the
// part carried into the next call. So an event sounds on its own output frame
// however the host cuts its blocks, and the next call starts exactly where
// this one stopped rendering.
void SynthEngine::RenderStretch(int64_t position, float* out, int32_t frames, int32_t callOffset,
                                bool lastStretch) {
  const int32_t carried = static_cast<int32_t>(carryCount);
  const int32_t need = frames - carried;
  int32_t length = 0;
  uint32_t ahead = 0;
  if (need > 0) {
    length = need & ~(kAudioBlock - 1);
    if (length != need) {
      length += kAudioBlock;
      ahead = static_cast<uint32_t>(length - need);
    }
  }
  // Nothing rendered (the carry covers the stretch): every event goes to the
  // next stretch through the spill, at the first sample rendered there.
  slotLimit_ = length;
  PlaceSpilledEvents();
  if (wrapCount_ != 0) {
    // The note-offs belong to the stretch that renders the loop start; one
    // inside this stretch's frames but before its first rendered sample (in
    // the carry) lands on that first sample.
    const int32_t intoStretch = wrapOffset_ - callOffset;
    const int32_t rendered = intoStretch - carried;
    if (rendered < length || (lastStretch && intoStretch < frames)) {
      PlaceWrapNoteOffs(rendered < 0 ? 0 : rendered);
    }
  }

  if (roundRobin < 0 || roundRobin >= callVoices_) roundRobin = 0;
  const int64_t firstRendered = Advance(position, carried);
  ApplyDueSequenced(position, firstRendered, Advance(firstRendered, length));
  if (roundRobin < 0 || roundRobin >= callVoices_) roundRobin = 0;
  ApplyLive(callOffset, frames, lastStretch);

  beyond = ahead;
  RestRender rest = RestRender::kNotTaken;
  if (length > 0) {
    rest = RenderAtRest(*this, static_cast<uint32_t>(length));
    if (rest == RestRender::kNotTaken) voiceRenderer(*this, static_cast<uint32_t>(length));
  }
  OutputStretch(out, frames, ahead, rest == RestRender::kSilent);
}

// An offset at or past the stretch's rendered samples goes to the next stretch
// through the spill (a stretch that renders nothing); the note-offs of a loop
// start beyond the call are dropped with the call's last stretch.
void SynthEngine::PlaceWrapNoteOffs(int32_t offset) {
  for (uint32_t i = 0; i < wrapCount_; ++i) {
    const HeldNote& n = wrapNotes_[i];
    if (n.voice < 0 || n.voice >= kMaxVoices) continue;
    PlaceEvent(n.voice, offset, kSlotNoteOff, n.key, 0, static_cast<uint8_t>(n.noteId), 0);
  }
  wrapCount_ = 0;
}

void SynthEngine::OutputStretch(float* out, int32_t frames, uint32_t ahead, bool silentMix) {
  const uint32_t count = static_cast<uint32_t>(frames);
  if (carryCount > count) {
    // Only carried samples this time; nothing was rendered.
    for (uint32_t f = 0; f < count; ++f) {
      out[2 * f] += static_cast<float>(carry[f]) * kMixScale * currentLeft;
      out[2 * f + 1] += static_cast<float>(carry[f]) * kMixScale * currentRight;
    }
    std::memmove(carry, carry + count, (carryCount - count) * sizeof(int32_t));
    carryCount -= count;
    return;
  }

  // The carried samples come first, at the gains reached so far.
  for (uint32_t f = 0; f < carryCount; ++f) {
    out[2 * f] += static_cast<float>(carry[f]) * kMixScale * currentLeft;
    out[2 * f + 1] += static_cast<float>(carry[f]) * kMixScale * currentRight;
  }
  float* o = out + 2 * carryCount;
  const uint32_t fresh = count - carryCount;
  float left = currentLeft, right = currentRight;
  uint32_t ramp = rampCounter;
  // The samples between two steps of the gains go at the same gains, and once
  // the gains are at their targets the steps change nothing: all the rest goes
  // at once.
  for (uint32_t i = 0; i < fresh;) {
    const bool settled = left == targetLeft && right == targetRight;
    const uint32_t run = settled ? fresh - i : std::min(fresh - i, ramp + 1);
    float* frame = o + 2 * static_cast<size_t>(i);
    if (silentMix) {
      AddMix<true>(mixBuffer + i, frame, run, left, right);
    } else {
      AddMix<false>(mixBuffer + i, frame, run, left, right);
    }
    i += run;
    const bool stepped = run > ramp;
    ramp = RampAfter(ramp, run);
    if (stepped) {
      StepGain(left, targetLeft);
      StepGain(right, targetRight);
    }
  }
  currentLeft = left;
  currentRight = right;
  rampCounter = ramp;

  for (uint32_t b = 0; b < ahead; ++b) carry[b] = mixBuffer[fresh + b];
  carryCount = ahead;
}

}  // namespace kv
