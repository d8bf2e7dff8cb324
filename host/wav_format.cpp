// The --format names of the WAV sample formats, shared by both WAV writers.
#include "host/wav_writer.h"

namespace kv {

bool ParseWavFormat(const std::string& text, WavFormat& format) {
  if (text == "float" || text == "32") {
    format = WavFormat::Float32;
  } else if (text == "24") {
    format = WavFormat::Pcm24;
  } else if (text == "16") {
    format = WavFormat::Pcm16;
  } else {
    return false;
  }
  return true;
}

}  // namespace kv
