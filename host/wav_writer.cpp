#include "host/wav_writer.h"

#include "host/wav_common.h"

#include <sndfile.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <system_error>

namespace kv {
namespace {

#ifndef _WIN32
// The temporary file being written, removed when the program is interrupted,
// so an interrupted render leaves nothing behind either. The handler touches
// only this buffer and calls only async-signal-safe functions.
char gInterruptedFile[4096];

// Raising the signal again under its default action lets the process still end as interrupted.
void RemoveOnSignal(int signalNumber) {
  if (gInterruptedFile[0] != 0) unlink(gInterruptedFile);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void WatchForInterruption(const std::string& path) {
  static const bool installed = [] {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, RemoveOnSignal);
    return true;
  }();
  (void)installed;
  // Emptying the first byte switches the handler off while the rest of the buffer changes. A path
  // of 4096 bytes or more stays unwatched, since its terminator would not fit.
  gInterruptedFile[0] = 0;
  if (path.empty() || path.size() >= sizeof gInterruptedFile) return;
  // The first byte goes in last, so the handler never sees a partial name.
  std::memcpy(gInterruptedFile + 1, path.c_str() + 1, path.size());  // with the terminator
  gInterruptedFile[0] = path[0];
}

void StopWatching() { gInterruptedFile[0] = 0; }
#else
void WatchForInterruption(const std::string&) {}
void StopWatching() {}
#endif

// "Permission denied" as it reads inside a sentence.
std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, int sampleRate, int channels, const SoundFormat& format,
                     std::string& error) {
  Abandon();
  const std::filesystem::path target(path);
  if (!CheckDestination(target, error)) return false;
  std::error_code code;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  const int sample = format.sample == WavFormat::Float32 ? SF_FORMAT_FLOAT
                     : format.sample == WavFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                         : SF_FORMAT_PCM_16;
  switch (format.container) {
    case SoundContainer::Wav: info.format = SF_FORMAT_WAV | sample; break;
    case SoundContainer::Aiff: info.format = SF_FORMAT_AIFF | sample; break;
    case SoundContainer::Flac: info.format = SF_FORMAT_FLAC | sample; break;
    case SoundContainer::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    case SoundContainer::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
  }
  temporary_ = TemporaryBeside(target).string();
  errno = 0;
  SNDFILE* file = sf_open(temporary_.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    const int reason = errno;
    error = "cannot create the file";
    if (reason != 0) error += " (" + LowerFirst(std::generic_category().message(reason)) + ")";
    std::filesystem::remove(temporary_, code);
    temporary_.clear();
    return false;
  }
  WatchForInterruption(temporary_);
  // Out-of-range samples clip instead of wrapping around in the PCM formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // No PEAK chunk: it carries the time of writing, and the same song should
  // give the same bytes every time.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  file_ = file;
  path_ = path;
  return true;
}

bool WavWriter::Write(const float* interleaved, int64_t frames, std::string& error) {
  auto* file = static_cast<SNDFILE*>(file_);
  if (file == nullptr) {
    error = "no file is open";
    return false;
  }
  if (frames <= 0) return true;
  if (sf_writef_float(file, interleaved, frames) != frames) {
    error = "cannot write the file (is the disk full?)";
    return false;
  }
  return true;
}

bool WavWriter::Commit(std::string& error) {
  auto* file = static_cast<SNDFILE*>(file_);
  if (file == nullptr) {
    error = "no file is open";
    return false;
  }
  sf_write_sync(file);
  const int closed = sf_close(file);
  file_ = nullptr;
  if (closed != 0) {
    error = "cannot finish the file";
    Abandon();
    return false;
  }
  const bool moved = MoveIntoPlace(temporary_, path_, error);
  StopWatching();
  if (!moved) {
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void WavWriter::Abandon() {
  StopWatching();
  if (file_ != nullptr) {
    sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code code;
    std::filesystem::remove(temporary_, code);
    temporary_.clear();
  }
}

}  // namespace kv
