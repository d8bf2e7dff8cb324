// libFuzzer target: the instrument file reader, and the writer on what it
// accepts. Traps on any outcome the format does not allow.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/patch.h"
#include "instruments/instrument_file.h"
#include "instruments/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv;
  const std::span<const uint8_t> file(data, size);
  const InstrumentLoad load = DecodeInstrument(file);

  if (load.status != InstrumentStatus::Loaded) {
    if (load.message != kStringUnsupported) __builtin_trap();
  } else {
    // Accepted only with the signature and the whole layout present.
    if (size < kInstrumentFixedBytes || size < kInstrumentFixedBytes + size_t{data[8]}) {
      __builtin_trap();
    }
    for (size_t i = 0; i < kInstrumentSignature.size(); ++i) {
      if (data[i] != kInstrumentSignature[i]) __builtin_trap();
    }
    const auto& p = load.patch;
    for (const int waveform : {Osc1Waveform, Osc2Waveform, Osc3Waveform}) {
      if (p[waveform] == 6) __builtin_trap();
    }
    if (p[Voices] < 1 || p[Voices] > 16) __builtin_trap();
    if (p[Level] != 60 || p[Pan] != 40 || p[MasterTune] != 40 || p[ModWheelTarget] != 0) {
      __builtin_trap();
    }
    if (load.message != (load.sampleFlag ? kStringSampleReplaced : 0)) __builtin_trap();

    // What loads saves and loads again unchanged.
    const std::vector<uint8_t> again = EncodeInstrument(p.data(), "FUZZ.kvi");
    const InstrumentLoad reloaded = DecodeInstrument(again);
    if (reloaded.status != InstrumentStatus::Loaded || reloaded.patch != p ||
        reloaded.sampleFlag) {
      __builtin_trap();
    }
  }

  // Any bytes as a path give a title of at most 255 bytes.
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const uint8_t patch[kPatchSize] = {};
  const std::vector<uint8_t> saved = EncodeInstrument(patch, path);
  if (saved.size() > kInstrumentFixedBytes + size_t{kInstrumentMaxTitle} ||
      saved.size() != kInstrumentFixedBytes + size_t{saved[8]}) {
    __builtin_trap();
  }
  return 0;
}
