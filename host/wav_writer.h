// Streams interleaved float frames into a sound file (WAV, and where
// libsndfile is at hand AIFF, FLAC, Ogg Vorbis and MP3) that appears complete or not
// at all: the data goes to a temporary file in the destination's folder, which
// Commit() renames over the destination; without a successful Commit() the
// temporary file is removed.
#pragma once

#include <cstdint>
#include <string>

#include "host/wav_common.h"

namespace kv {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();  // abandons an uncommitted file

  // Creates the temporary file for `path`. Returns false with the reason in
  // `error` (for example when the folder does not exist or is not writable).
  bool Open(const std::string& path, int sampleRate, int channels, const SoundFormat& format,
            std::string& error);
  bool Open(const std::string& path, int sampleRate, int channels, WavFormat format,
            std::string& error) {
    return Open(path, sampleRate, channels, SoundFormat{SoundContainer::Wav, format}, error);
  }

  // Appends `frames` interleaved frames; samples are full scale at +-1.0 and
  // clipped there for the PCM formats.
  bool Write(const float* interleaved, int64_t frames, std::string& error);

  // Finishes the file and moves it into place.
  bool Commit(std::string& error);

  // Closes and removes the temporary file.
  void Abandon();

 private:
  void* file_ = nullptr;  // SNDFILE*
  std::string path_;
  std::string temporary_;
};

}  // namespace kv
