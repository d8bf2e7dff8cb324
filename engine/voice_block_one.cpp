// The audio blocks of one voice alone: the block kernels instantiated for one
// lane, in plain integer code, the reference the vector lanes must match, and
// the loop over a voice's blocks that calls them (in the same translation
// unit, so that the block inlines into it).
// This translation unit is compiled without the vectorizer (see the engine's
// CMake list): it would only pack the block's four samples into SSE registers
// and back, which costs more than it saves.
//
// Render path: no allocation, no locks, no I/O.
#include <cstdint>

#include "engine/constants.h"
#include "engine/fixed.h"
#include "engine/lanes.h"
#include "engine/voice.h"
#include "engine/voice_blocks.h"
#include "engine/voice_sound.h"

#define KV_KERNELS one
#include "engine/voice_kernels.h"
#undef KV_KERNELS

namespace kv {

namespace {

// Inline into the loop over a voice's blocks: a call per block would save and
// restore the registers the block uses every four samples.
KV_LANE void Block(VoiceSound& sound, const Shape& shape, int lane, int32_t* out) {
  using lanes::Lane1;
  const one::Lanes<Lane1> h{lane, Lane1{-1}, true};
  Lane1 sum[4] = {Lane1{0}, Lane1{0}, Lane1{0}, Lane1{0}};
  one::BlockLanes(sound, shape, h, sum);
  for (int j = 0; j < 4; ++j) out[j] = WrapAdd(out[j], lanes::ValueOf(sum[j]));
}

}  // namespace

void AudioBlock(VoiceSound& sound, const Shape& shape, int lane, int32_t* out) {
  Block(sound, shape, lane, out);
}

uint32_t RenderBlocks(VoiceRef v, const uint8_t* w, int32_t* mix, uint32_t p, uint32_t end) {
  VoiceSound& s = v.sound;
  const int l = v.lane;
  do {
    s.lfoCounter[l] = (s.lfoCounter[l] + 1) & 3;
    const int32_t first = (s.controlCounter[l] + 1) & (kControlBlock - 1);
    if (first == 0) ControlBlock(v, w);
    Block(s, v.voice.shape, l, mix + p);
    if (first > kControlBlock - kAudioBlock && s.fadeGain[l] != 0) ControlBlock(v, w);
    s.controlCounter[l] = (s.controlCounter[l] + kAudioBlock) & (kControlBlock - 1);
    p += kAudioBlock;
  } while (p + kAudioBlock <= end && s.fadeGain[l] != 0);
  return p;
}

}  // namespace kv
