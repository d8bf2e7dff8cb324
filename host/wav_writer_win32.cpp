// The WAV writer of host/wav_writer.h on Windows, where no libsndfile is at
// hand: a RIFF/WAVE file with one "fmt " chunk (PCM, or IEEE float with a
// "fact" chunk) and the data, encoded by host/wav_common.cpp exactly as
// libsndfile converts with clipping on, so both builds write the same data.
#include "host/wav_writer.h"

#include "host/wav_common.h"

#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kv {
namespace {

// What the open file needs besides its name; WavWriter keeps it in file_.
struct OpenWav {
  std::FILE* file = nullptr;
  WavFormat format = WavFormat::Float32;
  int channels = 0;
  int sampleRate = 0;
  uint64_t frames = 0;
  bool failed = false;  // a write went wrong: the file is not finished
};

int BytesPerSample(WavFormat format) { return WavBytesPerSample(format); }

std::vector<unsigned char> Header(const OpenWav& wav, uint64_t frames) {
  return WavHeader(wav.format, wav.channels, wav.sampleRate, frames);
}

}  // namespace

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, int sampleRate, int channels, const SoundFormat& sound,
                     std::string& error) {
  Abandon();
  if (sound.container != SoundContainer::Wav) {
    error = "this build of kvdxi writes WAV files only";
    return false;
  }
  const WavFormat format = sound.sample;
  const std::filesystem::path target(path);
  if (!CheckDestination(target, error)) return false;
  std::error_code code;
  auto* wav = new OpenWav;
  wav->format = format;
  wav->channels = channels;
  wav->sampleRate = sampleRate;
  const std::filesystem::path temporary = TemporaryBeside(target);
  wav->file = _wfopen(temporary.c_str(), L"wb");
  const std::vector<unsigned char> header = Header(*wav, 0);
  if (wav->file == nullptr ||
      std::fwrite(header.data(), 1, header.size(), wav->file) != header.size()) {
    error = "cannot create the file: " + std::system_category().message(errno);
    if (wav->file != nullptr) std::fclose(wav->file);
    delete wav;
    std::filesystem::remove(temporary, code);
    return false;
  }
  file_ = wav;
  path_ = path;
  temporary_ = temporary.string();
  return true;
}

bool WavWriter::Write(const float* interleaved, int64_t frames, std::string& error) {
  auto* wav = static_cast<OpenWav*>(file_);
  if (wav == nullptr) {
    error = "no file is open";
    return false;
  }
  if (frames <= 0) return true;
  std::vector<unsigned char> bytes;
  EncodeWavSamples(interleaved, static_cast<size_t>(frames) * static_cast<size_t>(wav->channels),
         wav->format, bytes);
  if (std::fwrite(bytes.data(), 1, bytes.size(), wav->file) != bytes.size()) {
    wav->failed = true;
    error = "cannot write the file: " + std::system_category().message(errno);
    return false;
  }
  wav->frames += static_cast<uint64_t>(frames);
  return true;
}

bool WavWriter::Commit(std::string& error) {
  auto* wav = static_cast<OpenWav*>(file_);
  if (wav == nullptr) {
    error = "no file is open";
    return false;
  }
  const std::vector<unsigned char> header = Header(*wav, wav->frames);
  const uint64_t dataBytes =
      wav->frames * static_cast<uint64_t>(wav->channels * BytesPerSample(wav->format));
  bool ok = !wav->failed;
  if (ok && (dataBytes & 1) != 0) ok = std::fputc(0, wav->file) != EOF;  // chunks are even
  ok = ok && std::fseek(wav->file, 0, SEEK_SET) == 0 &&
       std::fwrite(header.data(), 1, header.size(), wav->file) == header.size();
  ok = std::fclose(wav->file) == 0 && ok;
  delete wav;
  file_ = nullptr;
  if (!ok) {
    error = "cannot finish the file";
    Abandon();
    return false;
  }
  if (!MoveIntoPlace(temporary_, path_, error)) {
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void WavWriter::Abandon() {
  if (auto* wav = static_cast<OpenWav*>(file_)) {
    std::fclose(wav->file);
    delete wav;
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code code;
    std::filesystem::remove(temporary_, code);
    temporary_.clear();
  }
}

}  // namespace kv
