// Voice render cost of the oscillator and envelope path: oscillator 1 a pulse
// with its width sweep, frequency-modulated by a sawtooth on oscillator 2,
// oscillator 3 a sawtooth, with the amplifier, filter and modulation envelopes,
// for 1, 8 and 16 sounding voices at 44100 Hz. The filter argument switches the
// filter section (and with it the filter envelope) on as type 1.
//
// Items processed are voice-samples, so items_per_second inverts to the time
// per voice-sample; ns_per_voice_sample says it directly, realtime_x is the
// seconds of audio rendered per second of work.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "engine/patch.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"

namespace {

constexpr uint32_t kFrames = 4096;
constexpr double kRate = 44100.0;

void SetOscillatorPatch(kv::SynthEngine& synth, uint8_t filterState, uint8_t voices) {
  using namespace kv;
  const std::pair<PatchField, uint8_t> bytes[] = {
      {Osc1Waveform, 4},
      {Osc1PulseWidth, 30},
      {Osc1PulseWidthMod, 20},
      {Osc2State, 1},
      {Osc2Waveform, 3},
      {Osc2Tune, 40},
      {Osc2Finetune, 43},
      {Osc2FmAmount, 20},
      {Osc2Volume, 70},
      {Osc3State, 1},
      {Osc3Waveform, 3},
      {Osc3Tune, 47},
      {Osc3Volume, 60},
      {AmpAttack, 10},
      {AmpDecay, 40},
      {AmpSustain, 70},
      {AmpRelease, 30},
      {AmpGain, 70},
      {FilterState, filterState},
      {FilterType, 1},
      {FilterCutoff, 50},
      {FilterResonance, 30},
      {FilterAttack, 20},
      {FilterDecay, 40},
      {FilterSustain, 40},
      {FilterRelease, 30},
      {FilterGain, 50},
      {EnvState, 1},
      {EnvAttack, 30},
      {EnvDecay, 40},
      {EnvSustain, 30},
      {EnvRelease, 30},
      {EnvGain, 40},
      {EnvDestination, 1},
      {Distortion, 10},
      {Voices, voices},
  };
  for (const auto& [field, value] : bytes) synth.patch.Store(field, value);
}

// Args: number of sounding voices, FilterState.
void BM_RenderVoicesOscillators(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  auto synth = std::make_unique<kv::SynthEngine>();
  synth->SetFormat(kv::WaveFormat{3, 2, 44100, 44100 * 8, 8, 32, 0});
  synth->Reset();
  SetOscillatorPatch(*synth, static_cast<uint8_t>(state.range(1)), static_cast<uint8_t>(voices));
  for (int v = 0; v < voices; ++v) {
    kv::EventSlots& slots = synth->voices[v].slots;
    const uint32_t offset = static_cast<uint32_t>(8 * v);
    slots.type[offset] = kv::kSlotSequencedNoteOn;
    slots.key[offset] = static_cast<uint8_t>(40 + 2 * v);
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
  const double voiceSamples = static_cast<double>(voices) * kFrames;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * voiceSamples));
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(voiceSamples * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
  state.counters["realtime_x"] =
      benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderVoicesOscillators)
    ->ArgNames({"voices", "filter"})
    ->ArgsProduct({{1, 8, 16}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The cost of idle voices: 16 silent voices with empty slots.
void BM_RenderVoicesSilent(benchmark::State& state) {
  auto synth = std::make_unique<kv::SynthEngine>();
  synth->SetFormat(kv::WaveFormat{3, 2, 44100, 44100 * 8, 8, 32, 0});
  synth->Reset();
  synth->patch.Store(kv::Voices, 16);
  for (auto _ : state) {
    kv::RenderVoices(*synth, kFrames);
    benchmark::DoNotOptimize(synth->mixBuffer[0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 16 * kFrames));
}
BENCHMARK(BM_RenderVoicesSilent)->Unit(benchmark::kMicrosecond);

}  // namespace
