// The WAV writer of host/wav_writer.h on Windows, where no libsndfile is at
// hand: a RIFF/WAVE file with one "fmt " chunk (PCM, or IEEE float with a
// "fact" chunk) and the data. The samples are converted exactly as libsndfile
// converts them with clipping on, so both builds write the same sample data:
// a float sample x becomes r = lrint(x * 2^31), clipped to the 32-bit range,
// and then r >> 8 (24-bit) or r >> 16 (16-bit); NaN becomes the lowest value.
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

int BytesPerSample(WavFormat format) {
  switch (format) {
    case WavFormat::Float32: return 4;
    case WavFormat::Pcm24: return 3;
    case WavFormat::Pcm16: return 2;
  }
  return 4;
}

void Put16(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutTag(std::vector<unsigned char>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

// Everything in front of the sample data, for `frames` frames.
std::vector<unsigned char> Header(const OpenWav& wav, uint64_t frames) {
  const bool isFloat = wav.format == WavFormat::Float32;
  const uint32_t blockAlign = static_cast<uint32_t>(wav.channels * BytesPerSample(wav.format));
  const uint32_t dataBytes = static_cast<uint32_t>(frames * blockAlign);
  const uint32_t pad = dataBytes & 1;
  std::vector<unsigned char> out;
  PutTag(out, "RIFF");
  Put32(out, 4 + (8 + 16) + (isFloat ? 8 + 4 : 0) + 8 + dataBytes + pad);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, isFloat ? 3 : 1);  // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
  Put16(out, static_cast<uint32_t>(wav.channels));
  Put32(out, static_cast<uint32_t>(wav.sampleRate));
  Put32(out, static_cast<uint32_t>(wav.sampleRate) * blockAlign);
  Put16(out, blockAlign);
  Put16(out, static_cast<uint32_t>(8 * BytesPerSample(wav.format)));
  if (isFloat) {
    PutTag(out, "fact");
    Put32(out, 4);
    Put32(out, static_cast<uint32_t>(frames));
  }
  PutTag(out, "data");
  Put32(out, dataBytes);
  return out;
}

// The clipped 32-bit value of a float sample, full scale at +-1.0.
int32_t Scaled(float x) {
  if (std::isnan(x)) return INT32_MIN;
  const double scaled = static_cast<double>(x) * 2147483648.0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::lrint(scaled));
}

void Encode(const float* samples, size_t count, WavFormat format, std::vector<unsigned char>& out) {
  out.clear();
  out.reserve(count * static_cast<size_t>(BytesPerSample(format)));
  for (size_t i = 0; i < count; ++i) {
    switch (format) {
      case WavFormat::Float32: {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        Put32(out, bits);
        break;
      }
      case WavFormat::Pcm24: {
        const uint32_t v = static_cast<uint32_t>(Scaled(samples[i]) >> 8);
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v >> 16));
        break;
      }
      case WavFormat::Pcm16:
        Put16(out, static_cast<uint32_t>(Scaled(samples[i]) >> 16) & 0xFFFF);
        break;
    }
  }
}

std::string LastErrorText() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, int sampleRate, int channels, WavFormat format,
                     std::string& error) {
  Abandon();
  const std::filesystem::path target(path);
  if (!CheckWavTarget(target, error)) return false;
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
  Encode(interleaved, static_cast<size_t>(frames) * static_cast<size_t>(wav->channels),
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
  const std::filesystem::path from(temporary_), to(path_);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot move the finished file into place: " + LastErrorText();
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
