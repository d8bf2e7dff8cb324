// Instrument files (".kvi"): one Patch on disk under a name. Pure functions
// over bytes; opening, reading and writing the file, and showing the messages
// of instruments/messages.h, are the caller's (the editor's LOAD and SAVE, the
// command-line host).
//
// Layout, N = length of the name (all fields single bytes):
//
//   offset  size  content
//   0       8     signature "KVIns1" CR LF
//   8       1     N
//   9       N     title: the file name in upper case, no terminator
//   9+N     19    Patch bytes 0..18 (Osc1Waveform .. Osc3Volume)
//   28+N    1     Patch byte 56 (Voices), in the place of Reserved19
//   29+N    32    Patch bytes 20..51 (AmpAttack .. AutoKeyoff)
//   61+N    1     filler 0
//   62+N    1     Patch byte 52 (Distortion)
//   63+N    1     1
//   64+N    6     FF each
//   70+N    1     sample flag: nonzero when the sound used a sampled waveform
//   71+N    1     0
//
// A file is 72 + N bytes. Reserved19, Level, Pan, MasterTune, ModWheelTarget
// and the meter bytes are not stored.
//
// Thread-safe: no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/constants.h"

namespace kv {

inline constexpr std::array<uint8_t, 8> kInstrumentSignature = {'K', 'V', 'I', 'n',
                                                                 's', '1', '\r', '\n'};
inline constexpr int kInstrumentFixedBytes = 72;  // file size without the name
inline constexpr int kInstrumentMaxTitle = 255;

// The title stored in a file saved at `path`: the part after the last path
// separator ('\\' or '/'), cut before its last dot (the whole part when it
// has none), letters a..z turned upper case (other bytes unchanged), at most
// the first 255 bytes. "C:\\Sounds\\bass.kvi" gives "BASS".
std::string InstrumentTitle(std::string_view path);

// The bytes of an instrument file holding `patch` saved at `path`. Reads
// Patch bytes 0..18, 20..52 and 56 of `patch` (so the editor's 57-byte copy
// of bytes 0..56 is enough); the sample flag is always 0.
std::vector<uint8_t> EncodeInstrument(const uint8_t* patch, std::string_view path);

enum class InstrumentStatus : uint8_t {
  Loaded,       // `patch` holds the sound
  Unsupported,  // refused: nothing is to change; show kStringUnsupported
};

struct InstrumentLoad {
  InstrumentStatus status = InstrumentStatus::Unsupported;
  // String to show once the sound is in place (messages.h): 0 for none,
  // kStringSampleReplaced after a load with the sample flag set,
  // kStringUnsupported for a refused file.
  int message = 0;
  bool sampleFlag = false;  // the file's sample flag was nonzero
  // The values loading gives the Patch, valid when Loaded: the stored bytes
  // (a sampled waveform 6 in bytes 0, 6 or 15 replaced by the sine, Voices 0
  // or above 16 replaced by 1), Level 60, Pan 40, MasterTune 40 and
  // ModWheelTarget 0. Bytes 19, 58 and 59 are not loaded and hold 0 here.
  std::array<uint8_t, kPatchSize> patch{};

  // Whether loading sets Patch byte `index`: bytes 0..18 and 20..57.
  static constexpr bool Sets(int index) {
    return index >= 0 && index <= 57 && index != 19;
  }
  // Writes the loaded bytes among the first `count` bytes of `bytes` (a Patch
  // image of 60 bytes, or the editor's copy of bytes 0..56 with count 57, in
  // which case ModWheelTarget is left to the caller). Bytes that loading
  // does not set keep their values. Nothing is written unless Loaded.
  void ApplyTo(uint8_t* bytes, int count) const;
};

// Reads an instrument file. A file is refused as unsupported when its first
// 8 bytes are not the signature or when it is shorter than 72 + N bytes; any
// other file loads, field by field, whatever its fixed bytes hold. Bytes past
// 72 + N are ignored.
InstrumentLoad DecodeInstrument(std::span<const uint8_t> file);

}  // namespace kv
