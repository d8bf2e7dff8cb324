#include "instruments/instrument_file.h"

#include <algorithm>
#include <cstring>

#include "engine/patch.h"
#include "instruments/messages.h"

namespace kv {

namespace {

constexpr uint8_t kSampledWaveform = 6;  // a sampled waveform, which this synthesizer lacks
constexpr uint8_t kSineWaveform = 1;     // what plays in its place

// Patch bytes in the order of the file's sound area, starting at 9 + N.
constexpr int kFirstBlockEnd = 19;   // bytes 0..18
constexpr int kSecondBlock = 20;     // bytes 20..51 follow Voices
constexpr int kSecondBlockEnd = 52;

// Offsets after the name, relative to 9 + N.
constexpr int kVoicesAt = 19;
constexpr int kSecondBlockAt = 20;
constexpr int kDistortionAt = 53;    // after the filler at 52
constexpr int kSampleFlagAt = 61;    // after the fixed 1 at 54 and six FF at 55..60
constexpr int kLastAt = 62;
static_assert(9 + kLastAt + 1 == kInstrumentFixedBytes);

}  // namespace

std::string InstrumentTitle(std::string_view path) {
  const size_t separator = path.find_last_of("\\/");
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.size() > kInstrumentMaxTitle) name = name.substr(0, kInstrumentMaxTitle);
  std::string title(name);
  for (char& c : title) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return title;
}

std::vector<uint8_t> EncodeInstrument(const uint8_t* patch, std::string_view path) {
  const std::string title = InstrumentTitle(path);
  std::vector<uint8_t> file;
  file.reserve(kInstrumentFixedBytes + title.size());
  // Byte-wise appends: g++ 12 misreads range inserts into a reserved vector as
  // an overflow at -O3.
  const auto append = [&file](auto first, auto last) {
    for (; first != last; ++first) file.push_back(static_cast<uint8_t>(*first));
  };
  append(kInstrumentSignature.begin(), kInstrumentSignature.end());
  file.push_back(static_cast<uint8_t>(title.size()));
  append(title.begin(), title.end());
  append(patch, patch + kFirstBlockEnd);
  file.push_back(patch[Voices]);
  append(patch + kSecondBlock, patch + kSecondBlockEnd);
  file.push_back(0);  // filler
  file.push_back(patch[Distortion]);
  file.push_back(1);
  for (int i = 0; i < 6; ++i) file.push_back(0xFF);
  file.push_back(0);  // sample flag: this synthesizer has no samples to store
  file.push_back(0);
  return file;
}

InstrumentLoad DecodeInstrument(std::span<const uint8_t> file) {
  InstrumentLoad load;
  load.message = kStringUnsupported;

  if (file.size() < kInstrumentSignature.size() + 1 ||
      !std::equal(kInstrumentSignature.begin(), kInstrumentSignature.end(), file.begin())) {
    return load;
  }
  const size_t nameLength = file[kInstrumentSignature.size()];
  // The format carries no length to check against, and a reader that ran past
  // the end would fill the missing fields with whatever it read last. A file
  // shorter than its own layout is therefore not a sound but a damaged file,
  // and is refused like any other foreign file before anything changes.
  if (file.size() < kInstrumentFixedBytes + nameLength) return load;

  const std::span<const uint8_t> sound = file.subspan(9 + nameLength, kLastAt + 1);
  uint8_t* p = load.patch.data();
  std::copy_n(sound.begin(), kFirstBlockEnd, p);
  for (const int waveform : {Osc1Waveform, Osc2Waveform, Osc3Waveform}) {
    if (p[waveform] == kSampledWaveform) p[waveform] = kSineWaveform;
  }
  const uint8_t voices = sound[kVoicesAt];
  p[Voices] = (voices == 0 || voices > kMaxVoices) ? 1 : voices;
  std::copy_n(sound.begin() + kSecondBlockAt, kSecondBlockEnd - kSecondBlock, p + kSecondBlock);
  p[Distortion] = sound[kDistortionAt];
  p[Level] = 60;
  p[Pan] = 40;
  p[MasterTune] = 40;
  p[ModWheelTarget] = 0;
  // The filler, the fixed 1 and the six FF bytes are not examined.

  load.status = InstrumentStatus::Loaded;
  load.sampleFlag = sound[kSampleFlagAt] != 0;
  load.message = load.sampleFlag ? kStringSampleReplaced : 0;
  return load;
}

void InstrumentLoad::ApplyTo(uint8_t* bytes, int count) const {
  if (status != InstrumentStatus::Loaded) return;
  const int end = std::min(count, kPatchSize);
  for (int i = 0; i < end; ++i) {
    if (Sets(i)) bytes[i] = patch[i];
  }
}

}  // namespace kv
