// Voice render cost of a heavy patch: three oscillators, the filter (type 1 or
// 2), all three envelopes and the LFO on cutoff, with vibrato and portamento,
// for 1, 8 and 16 sounding voices at 44100 Hz.
//
// Counters: voice_sample is the render time per sample of one voice;
// realtime_x is how many times faster than real time the render runs (seconds
// of audio per second of work, printed with a "/s" suffix).
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"

namespace {

constexpr uint32_t kFrames = 4096;
constexpr double kRate = 44100.0;

void SetHeavyPatch(kv::SynthEngine& synth, uint8_t filterType, uint8_t voices) {
  using namespace kv;
  const std::pair<PatchField, uint8_t> bytes[] = {
      {Osc1Waveform, 3},     {Osc1KbdTracking, 1}, {Osc2State, 1},       {Osc2Waveform, 4},
      {Osc2Finetune, 45},    {Osc2KbdTracking, 1}, {Osc2FmAmount, 10},   {Osc2Volume, 70},
      {Osc3State, 1},        {Osc3Waveform, 2},    {Osc3Tune, 41},       {Osc3Volume, 60},
      {AmpAttack, 10},       {AmpDecay, 40},       {AmpSustain, 70},     {AmpRelease, 30},
      {AmpGain, 70},         {FilterState, 1},     {FilterType, filterType},
      {FilterCutoff, 40},    {FilterResonance, 50}, {FilterAttack, 20},  {FilterDecay, 40},
      {FilterSustain, 40},   {FilterRelease, 30},  {FilterGain, 60},     {FilterKbdTracking, 1},
      {LfoState, 1},         {LfoDestination, 4},  {LfoWaveform, 1},     {LfoRate, 50},
      {LfoDepth, 20},        {EnvState, 1},        {EnvAttack, 30},      {EnvDecay, 40},
      {EnvSustain, 30},      {EnvRelease, 30},     {EnvGain, 40},        {EnvDestination, 4},
      {VibratoDepth, 20},    {VibratoRate, 40},    {Portamento, 30},     {Voices, voices},
  };
  for (const auto& [field, value] : bytes) synth.patch.Store(field, value);
}

// Args: number of voices, FilterType (0 switches the filter off: the baseline).
void BM_RenderVoicesHeavyPatch(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const uint8_t filterType = static_cast<uint8_t>(state.range(1));
  auto synth = std::make_unique<kv::SynthEngine>();
  synth->SetFormat(kv::WaveFormat{3, 2, 44100, 44100 * 8, 8, 32, 0});
  synth->Reset();
  SetHeavyPatch(*synth, filterType, static_cast<uint8_t>(voices));
  for (int v = 0; v < voices; ++v) {
    kv::EventSlots& slots = synth->voices[v].slots;
    const uint32_t offset = static_cast<uint32_t>(4 * v);
    slots.type[offset] = kv::kSlotSequencedNoteOn;
    slots.key[offset] = static_cast<uint8_t>(36 + 3 * v);
    slots.word[offset] = static_cast<uint8_t>(v + 1);
    slots.value[offset] = 100;
  }
  // Past the steal countdown and the attacks, so every voice sounds.
  for (int i = 0; i < 8; ++i) kv::RenderVoices(*synth, kFrames);

  for (auto _ : state) {
    kv::RenderVoices(*synth, kFrames);
    benchmark::DoNotOptimize(synth->mixBuffer[0]);
    benchmark::ClobberMemory();
  }
  for (int v = 0; v < voices; ++v) {
    if (synth->sound.fadeGain[v] == 0) state.SkipWithError("a voice fell silent");
  }
  state.counters["voice_sample"] = benchmark::Counter(
      static_cast<double>(voices) * kFrames,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["realtime_x"] =
      benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderVoicesHeavyPatch)
    ->ArgNames({"voices", "filter_type"})
    ->ArgsProduct({{1, 8, 16}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
