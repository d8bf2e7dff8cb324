// The lane evaluation kernel: one voice-render step of 16 voices, computed
// three ways (one voice at a time, our own AVX2 lane type, Highway) that must
// agree bit for bit. Each voice is a self-modulated sine ("sawtooth") into a
// two-pole filter section and an output ramp; its state is held as structure of
// arrays, one array of 16 entries per field, as the engine's lane state is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::lane_eval {

constexpr int kVoices = 16;
constexpr int kBlock = 4;                            // samples per audio block
constexpr int kTableSize = 16384;                    // sine entries, indexed by phase >> 18
constexpr int kBlocksPerSecond = 44100 / kBlock;     // 1 s of audio at 44100 Hz
constexpr int32_t kMaxGain = 0x7FFFFFFF;             // the ramp's ceiling, 2^31 = 0.5
static_assert(kTableSize == 1 << (32 - 18));

struct VoiceState {
  uint32_t phase[kVoices];     // one cycle = 2^32
  int32_t prev[kVoices];       // last sine sample, 2^23 = full scale
  int32_t older[kVoices];      // the sine sample before it
  int32_t inc[kVoices];        // phase step without feedback
  int32_t feedback[kVoices];   // 2^32 = 1: step += 2 * feedback * (s - older)
  int32_t offset[kVoices];     // added to the sine, same format
  int32_t b0[kVoices];         // filter input coefficient, 2^32 = 1
  int32_t c1[kVoices];         // feedback coefficients, 2^30 = 1 (4 * (y * c) >> 32)
  int32_t c2[kVoices];
  int32_t y1[kVoices];         // filter history, same format as the sine
  int32_t y2[kVoices];
  int32_t gain[kVoices];       // output ramp, 2^32 = 1, kept in 0..kMaxGain
  int32_t gainStep[kVoices];   // per sample
  int32_t active[kVoices];     // all ones where the voice sounds; others keep their state
};

// Renders one block: out[j * kVoices + v] is sample j of voice v (0 for voices
// that do not sound). Advances the state of the sounding voices only.
using RenderBlockFn = void (*)(VoiceState& st, const int32_t* table, int32_t* out);

// The shared inputs: the sine table (2^23 = full scale) and a random state
// from a fixed seed, the same for every variant.
const int32_t* SineTable();
VoiceState InitialState(uint32_t seed);

// a) One voice at a time: the reference.
void RenderBlockScalar(VoiceState& st, const int32_t* table, int32_t* out);

// b) Our own lane types: 8 lanes in an AVX2 register, 16 in an AVX-512 one;
// null where the processor lacks the instruction set.
enum class OwnLanes { kAvx2, kAvx512 };
RenderBlockFn OwnLanesRenderBlock(OwnLanes set);

// c) Highway. Every target compiled in, with whether this processor runs it.
struct HighwayTarget {
  const char* name;
  RenderBlockFn render;
  bool supported;
};
constexpr int kMaxHighwayTargets = 8;
int HighwayTargets(HighwayTarget (&targets)[kMaxHighwayTargets]);

// The product and compare operations the voice render needs, in Highway's
// target `index` (of HighwayTargets), on kVoices lanes: signed (a * b) >> 32,
// unsigned (a * b) >> 32, bits 24..55 of the signed product, unsigned minimum,
// and all ones where the unsigned a < b.
struct ProductResults {
  int32_t high[kVoices];
  uint32_t highUnsigned[kVoices];
  int32_t bits24[kVoices];
  uint32_t minUnsigned[kVoices];
  int32_t lessUnsigned[kVoices];
};
void HighwayProductOps(int index, const int32_t* a, const int32_t* b, ProductResults& r);

#if KV_LANE_EVAL_HWY_LIBRARY
// Highway's own dynamic dispatch (HWY_DYNAMIC_DISPATCH, needs libhwy), one call per block.
void RenderBlockHighwayDispatched(VoiceState& st, const int32_t* table, int32_t* out);
// The target Highway's dispatch chose on this processor.
const char* HighwayChosenTarget();
// A call that only increments *counter, to time the dispatch alone: through
// HWY_DYNAMIC_DISPATCH, and the chosen target's function itself.
using CountFn = void (*)(int32_t* counter);
void CountDispatched(int32_t* counter);
CountFn CountInChosenTarget();
#endif

}  // namespace kv::lane_eval
