// The voice render in lanes. The voices that sound through an audio block with
// no event in it are computed together, voices of the same Shape side by side,
// for the whole block (engine/voice_kernels.h, compiled for the lanes this
// processor has). Samples with events, note starts and the stretch up to the
// first audio block stay with the walk of one voice; control blocks run voice
// by voice between the blocks. All voices keep their sound state in its one
// place (the engine's VoiceSound), so a voice moves between the walk and the
// lanes without any copy, and the output is the same bit for bit.
//
// The lanes are chosen once when the library loads: AVX2 where the processor
// has it, NEON on aarch64, else RenderVoices walks the voices one at a time.
//
// Render path: no allocation, no locks, no I/O.
#include "engine/voice_lanes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"

namespace kv {
namespace {

VoicePath DetectVoicePath() {
#if defined(__aarch64__)
  return VoicePath::kNeonLanes;
#elif defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? VoicePath::kAvx2Lanes : VoicePath::kWalk;
#else
  return VoicePath::kWalk;
#endif
}
const VoicePath kLoadedPath = DetectVoicePath();

const LaneKernels* KernelsOf(VoicePath path) {
  switch (path) {
    case VoicePath::kAvx2Lanes: return &kAvx2Kernels;
    case VoicePath::kNeonLanes: return &kNeonKernels;
    default: return nullptr;
  }
}
const LaneKernels* const kKernels = KernelsOf(kLoadedPath);

// The voices of one render call as the lanes see them.
struct LaneRender {
  SynthEngine& synth;
  uint8_t (*working)[kPatchSize];
  uint32_t laneMask;     // the voices that take this block in lanes
  bool groupsDirty;      // members or shapes changed since the groups were formed
  int groupCount;
  uint32_t groups[kMaxVoices];  // voices of one shape each
  uint32_t silent;       // voices that fell silent in the last block
};

void Enter(LaneRender& r, int v) {
  if ((r.laneMask >> v & 1u) == 0) {
    r.laneMask |= 1u << v;
    r.groupsDirty = true;
  }
}

void Leave(LaneRender& r, int v) {
  if ((r.laneMask >> v & 1u) != 0) {
    r.laneMask &= ~(1u << v);
    r.groupsDirty = true;
  }
}

// Forms the groups of voices of one shape.
void FormGroups(LaneRender& r) {
  const Voice* voices = r.synth.voices;
  r.groupCount = 0;
  for (uint32_t rest = r.laneMask; rest != 0;) {
    const Shape& shape = voices[std::countr_zero(rest)].shape;
    uint32_t group = 0;
    for (uint32_t left = rest; left != 0; left &= left - 1) {
      const int v = std::countr_zero(left);
      if (voices[v].shape == shape) group |= 1u << v;
    }
    r.groups[r.groupCount++] = group;
    rest &= ~group;
  }
  r.groupsDirty = false;
}

// The audio block at p of the voices in their lanes, each sounding with no
// event and no pending note in p..p+3: what the walk does for one block. The
// control block runs before the audio block on its first sample, after it on
// the other three (unless the block silenced the voice).
void LaneBlock(LaneRender& r, uint32_t p) {
  SynthEngine& synth = r.synth;
  VoiceSound& s = synth.sound;
  int32_t* out = synth.mixBuffer + p;
  const BlockTurn turn = kKernels->turn(s, r.laneMask);
  uint32_t before = turn.before, after = turn.after;
  for (; before != 0; before &= before - 1) {
    const int v = std::countr_zero(before);
    if (ControlBlock(synth.VoiceAt(v), r.working[v])) r.groupsDirty = true;
  }
  if (r.groupsDirty) FormGroups(r);
  for (int g = 0; g < r.groupCount; ++g) {
    const uint32_t group = r.groups[g];
    kKernels->runGroup(s, synth.voices[std::countr_zero(group)].shape, group, out);
  }
  r.silent = kKernels->silent(s, r.laneMask);
  for (after &= ~r.silent; after != 0; after &= after - 1) {
    const int v = std::countr_zero(after);
    if (ControlBlock(synth.VoiceAt(v), r.working[v])) r.groupsDirty = true;
  }
}

}  // namespace

VoicePath LoadedVoicePath() { return kLoadedPath; }

bool RenderVoicesInLanes(SynthEngine& synth, int voices, uint32_t count) {
  if (kKernels == nullptr || kKernels->runGroup == nullptr || voices < 2 || voices > kMaxVoices) return false;
  const VoiceSound& sound = synth.sound;
  // Lanes pay from two sounding voices on (a quick count before any scan).
  int sounding = 0;
  for (int v = 0; v < voices; ++v) {
    sounding += sound.fadeGain[v] != 0 || sound.countdown[v] != 0 ? 1 : 0;
  }
  if (sounding < 2) return false;
  const uint32_t slotEnd = std::min<uint32_t>(count, kSlotCount);
  // Audio blocks fall on the same samples for all voices.
  const int32_t audioPhase = sound.audioCounter[0];
  int busy[kMaxVoices];
  uint32_t nextEvent[kMaxVoices];  // next event position of each busy voice, or slotEnd
  int busyCount = 0;
  for (int v = 0; v < voices; ++v) {
    const Voice& voice = synth.voices[v];
    if (sound.audioCounter[v] != audioPhase) return false;
    const uint32_t next = NextEvent(voice.slots.type, 0, slotEnd);
    if (sound.fadeGain[v] == 0 && sound.countdown[v] == 0 && next >= slotEnd) continue;  // idle
    nextEvent[busyCount] = next;
    busy[busyCount++] = v;
  }
  if (busyCount < 2) return false;  // one voice gains nothing from lanes

  // Working copies for the voices with work, and for the last voice, whose
  // copy the commit writes back.
  uint8_t working[kMaxVoices][kPatchSize];
  for (int b = 0; b < busyCount; ++b) synth.patch.LoadAll(working[busy[b]]);
  if (busy[busyCount - 1] != voices - 1) synth.patch.LoadAll(working[voices - 1]);
  LaneRender r{synth, working, 0, true, 0, {}, 0};

  // Voices with nothing to do in this call only move their counters.
  for (int v = 0, b = 0; v < voices; ++v) {
    if (b < busyCount && busy[b] == v) {
      ++b;
    } else {
      SkipSamples(synth.VoiceAt(v), count);
    }
  }

  // Up to the first audio block boundary, each voice alone.
  uint32_t p = std::min<uint32_t>((3u - static_cast<uint32_t>(audioPhase)) & 3u, count);
  uint32_t earliest = slotEnd;  // the first of the busy voices' next events
  for (int b = 0; b < busyCount; ++b) {
    const int v = busy[b];
    WalkVoice(synth, v, working[v], 0, p);
    if (nextEvent[b] < p) nextEvent[b] = NextEvent(synth.voices[v].slots.type, p, slotEnd);
    earliest = std::min(earliest, nextEvent[b]);
  }

  // A silent voice out of the lanes goes ahead on its own (its counters only)
  // up to the block of its next event; walkedTo is where it has got to, and
  // `resume` the first such position.
  const uint32_t firstBlock = p;
  uint32_t walkedTo[kMaxVoices];  // by voice
  for (int v = 0; v < kMaxVoices; ++v) walkedTo[v] = p;
  uint32_t resume = p;
  // The start of the block holding `position`, at least `from`, at most count.
  const auto blockOf = [&](uint32_t position, uint32_t from) {
    if (position >= slotEnd) return count;
    const uint32_t start = firstBlock + (position - firstBlock) / kAudioBlock * kAudioBlock;
    return std::max(start, from);
  };

  for (; p + kAudioBlock <= count; p += kAudioBlock) {
    const uint32_t end = p + kAudioBlock;
    if (earliest < end || r.silent != 0 || resume <= p) {
      // Some voice takes this block alone, enters or leaves the lanes.
      earliest = slotEnd;
      resume = count;
      for (int b = 0; b < busyCount; ++b) {
        const int v = busy[b];
        Voice& voice = synth.voices[v];
        if (walkedTo[v] > p) {
          // Gone ahead on its own.
        } else if (nextEvent[b] >= end && sound.countdown[v] == 0) {
          if (sound.fadeGain[v] != 0) {
            Enter(r, v);
            earliest = std::min(earliest, nextEvent[b]);
            continue;
          }
          Leave(r, v);
          if (nextEvent[b] >= slotEnd) {
            // Silent for the rest of the call: only its counters move.
            SkipSamples(synth.VoiceAt(v), count - p);
            busy[b] = busy[busyCount - 1];
            nextEvent[b] = nextEvent[busyCount - 1];
            --busyCount;
            --b;
            continue;
          }
          walkedTo[v] = blockOf(nextEvent[b], end);
          SkipSamples(synth.VoiceAt(v), walkedTo[v] - p);
        } else {
          Leave(r, v);
          WalkVoice(synth, v, working[v], p, end);
          walkedTo[v] = end;
          if (nextEvent[b] < end) nextEvent[b] = NextEvent(voice.slots.type, end, slotEnd);
        }
        earliest = std::min(earliest, nextEvent[b]);
        resume = std::min(resume, walkedTo[v]);
      }
      r.silent = 0;
    }
    if (r.laneMask != 0) {
      LaneBlock(r, p);
      ++synth.voicePathCounts.laneBlocks;
    }
  }

  for (int b = 0; b < busyCount; ++b) {
    const int v = busy[b];
    WalkVoice(synth, v, working[v], std::max(p, walkedTo[v]), count);
  }
  // The last voice's copy is the one the commit writes back.
  std::memcpy(synth.working, working[voices - 1], kPatchSize);
  return true;
}

}  // namespace kv
