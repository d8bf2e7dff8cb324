/*
 * Chooses how a mix is stored, builds WAV headers and sample bytes in memory, and puts finished
 * files in place. ChooseSoundFormat settles the container and sample type from the file name and
 * an optional type text, asking CanWrite what this build supports. WavHeader and EncodeWavSamples
 * must be given the same WavFormat, because the header's sizes rest on the byte width the encoder
 * writes. WriteFileWhole checks the destination, writes a temporary file in the same folder and
 * moves it over the target, so a failed write leaves an existing target as it was.
 */
#include "host/wav_common.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sndfile.h>
#endif

namespace kv {
namespace {

// Writes the low 16 bits, low byte first, as RIFF files need on any machine; higher bits of `v`
// are dropped.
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

// The clipped 32-bit value of a float sample, full scale at +-1.0.
int32_t Scaled(float x) {
  // A NaN passes neither comparison below and would reach the integer conversion, so it gets a
  // fixed value first.
  if (std::isnan(x)) return INT32_MIN;
  const double scaled = static_cast<double>(x) * 2147483648.0;
  // The limits are tested in double before the conversion, where an out-of-range value would have
  // no defined result. 1.0 scales to 2147483648, one above the largest integer, and becomes
  // INT32_MAX; -1.0 fits exactly as INT32_MIN.
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::lrint(scaled));
}

// Changes ASCII letters only, independent of the locale, which is enough to match the known
// extensions.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// "32" means float here, not 32-bit integers. An unknown text leaves `format` unchanged.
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

bool CanWrite(SoundContainer container) {
#ifdef _WIN32
  return container == SoundContainer::Wav;
#else
  SF_INFO info{};
  // libsndfile checks the channel count together with the format, so the record needs plausible
  // values even though no file is opened.
  info.samplerate = 44100;
  info.channels = 2;
  switch (container) {
    case SoundContainer::Wav: return true;
    case SoundContainer::Aiff: info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT; break;
    case SoundContainer::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
    case SoundContainer::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    case SoundContainer::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
  }
  // Whether a codec is present depends on how the library was built, so it is asked at run time.
  return sf_format_check(&info) == SF_TRUE;
#endif
}

bool ChooseSoundFormat(const std::string& path, const std::optional<std::string>& sampleType,
                       SoundFormat& format, std::string& error) {
  // The path "-" has no extension of its own and is treated as WAV. Case is ignored, so
  // "Song.FLAC" picks FLAC.
  const std::string extension = path == "-" ? ".wav" : Lower(std::filesystem::path(path).extension().string());
  struct Known {
    const char* extension;
    SoundContainer container;
  };
  static constexpr Known kKnown[] = {
      {".wav", SoundContainer::Wav},   {".aiff", SoundContainer::Aiff}, {".aif", SoundContainer::Aiff},
      {".flac", SoundContainer::Flac}, {".ogg", SoundContainer::Ogg},   {".mp3", SoundContainer::Mp3},
  };
  const Known* known = nullptr;
  for (const Known& k : kKnown) {
    if (extension == k.extension) known = &k;
  }
  if (known == nullptr) {
    error = extension.empty() ? "the file name has no extension (.wav, .flac, .ogg, .aiff or .mp3)"
                              : "unknown extension " + extension + " (.wav, .flac, .ogg, .aiff or .mp3)";
    return false;
  }
  format.container = known->container;
  if (!CanWrite(format.container)) {
    // Indexed by the enum's numeric value, so the names must stay in the order of SoundContainer's
    // enumerators.
    static constexpr const char* kNames[] = {"WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3"};
    error = std::string("this build of kvdxi cannot write ") + kNames[static_cast<int>(format.container)] +
            " files (WAV it can)";
    return false;
  }
  // The lossy containers have no sample type to choose, so any requested type is refused below
  // instead of being ignored.
  const bool lossy = format.container == SoundContainer::Ogg || format.container == SoundContainer::Mp3;
  // FLAC holds integers only; the others hold the mix as it is.
  format.sample = format.container == SoundContainer::Flac ? WavFormat::Pcm24 : WavFormat::Float32;
  if (sampleType) {
    if (lossy) {
      error = "--format does not apply to " + SoundFormatName(format) + " (it sets WAV, AIFF and FLAC samples)";
      return false;
    }
    // Overwrites the default set above. For example, "16" turns a .wav from 32-bit float into
    // 16-bit, and without a type text the default stands.
    if (!ParseWavFormat(*sampleType, format.sample)) {
      error = "--format " + *sampleType + ": unknown sample type (float, 24 or 16)";
      return false;
    }
    // This test must follow the parsing, since "float" and "32" are valid types that only FLAC
    // cannot hold.
    if (format.container == SoundContainer::Flac && format.sample == WavFormat::Float32) {
      error = "--format float: FLAC holds 24- or 16-bit samples";
      return false;
    }
  }
  return true;
}

std::string SoundFormatName(const SoundFormat& format) {
  const char* sample = format.sample == WavFormat::Float32 ? "32-bit float"
                       : format.sample == WavFormat::Pcm24 ? "24-bit"
                                                            : "16-bit";
  switch (format.container) {
    case SoundContainer::Wav: return std::string(sample) + " WAV";
    case SoundContainer::Aiff: return std::string(sample) + " AIFF";
    case SoundContainer::Flac: return std::string(sample) + " FLAC";
    case SoundContainer::Ogg: return "Ogg Vorbis";
    case SoundContainer::Mp3: return "MP3";
  }
  return "";
}

// The messages lack the file's name, so the caller has to put it in front. The error code variable
// keeps the file system queries from throwing; a query that fails counts as "not a folder".
bool CheckDestination(const std::filesystem::path& target, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(target, code)) {
    error = "is a folder";
    return false;
  }
  // A bare file name has an empty parent path, which stands for the current directory but would
  // fail the folder test.
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  if (!std::filesystem::is_directory(folder, code)) {
    error = "the folder " + folder.string() + " does not exist";
    return false;
  }
  return true;
}

// Compares the files themselves and not the spelling of the paths, so a link or a relative path to
// the same file matches. If the comparison fails, as it does when a file is missing, the answer is
// false.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code code;
  return std::filesystem::equivalent(a, b, code) && !code;
}

// The name stays in the target's folder so that the later move remains within one file system,
// where a rename can replace the target. "song.wav" might give ".song.wav.12345.tmp". The name is
// only checked, not reserved: the file does not exist until the caller creates it.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const auto folder = path.parent_path();
  for (;;) {
    std::string name = ".";
    name += path.filename().string();
    name += '.';
    name += std::to_string(random() % 1000000000);
    name += ".tmp";
    const auto candidate = folder / name;
    std::error_code code;
    if (!std::filesystem::exists(candidate, code)) return candidate;
  }
}

// Replaces an existing target. On failure the temporary file is left behind, and removing it is up
// to the caller.
bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   std::string& error) {
#ifdef _WIN32
  // std::filesystem::rename of this runtime does not replace an existing file.
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot move the finished file into place: " +
            std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
#else
  std::error_code code;
  std::filesystem::rename(temporary, target, code);
  if (code) {
    error = "cannot move the finished file into place: " + code.message();
    return false;
  }
#endif
  return true;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const std::filesystem::path target(path);
  if (!CheckDestination(target, error)) return false;
  const std::filesystem::path temporary = TemporaryBeside(target);
  std::error_code code;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot create the file";
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error such as a full disk may show only now; the stream is
    // therefore tested after the close. Leaving the block with the file closed also matters for
    // the move, as Windows does not normally rename an open file.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, code);
      error = "cannot write the file";
      return false;
    }
  }
  if (!MoveIntoPlace(temporary, target, error)) {
    std::filesystem::remove(temporary, code);
    return false;
  }
  return true;
}

int WavBytesPerSample(WavFormat format) {
  switch (format) {
    case WavFormat::Float32: return 4;
    case WavFormat::Pcm24: return 3;
    case WavFormat::Pcm16: return 2;
  }
  return 4;
}

// Yields 44 bytes for the integer formats and 56 for float, which has the extra "fact" chunk. The
// frame count must be known when the header is built, as the size fields depend on it.
std::vector<unsigned char> WavHeader(WavFormat format, int channels, int sampleRate, uint64_t frames) {
  const bool isFloat = format == WavFormat::Float32;
  const uint32_t blockAlign = static_cast<uint32_t>(channels * WavBytesPerSample(format));
  const uint32_t dataBytes = static_cast<uint32_t>(frames * blockAlign);
  // RIFF chunks are padded to an even length. Three mono 24-bit frames take 9 bytes and need one
  // pad byte, which counts in the RIFF size but not in the data size; whoever writes the samples
  // must append it.
  const uint32_t pad = dataBytes & 1;
  std::vector<unsigned char> out;
  PutTag(out, "RIFF");
  // Counts everything after this field: the "WAVE" tag, the format chunk, the "fact" chunk if
  // there is one, and the data chunk. 100 stereo frames in 16 bits are 400 data bytes, giving 4 +
  // 24 + 8 + 400 = 436.
  Put32(out, 4 + (8 + 16) + (isFloat ? 8 + 4 : 0) + 8 + dataBytes + pad);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, isFloat ? 3 : 1);  // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
  Put16(out, static_cast<uint32_t>(channels));
  Put32(out, static_cast<uint32_t>(sampleRate));
  Put32(out, static_cast<uint32_t>(sampleRate) * blockAlign);
  Put16(out, blockAlign);
  Put16(out, static_cast<uint32_t>(8 * WavBytesPerSample(format)));
  if (isFloat) {
    PutTag(out, "fact");
    Put32(out, 4);
    // Counts frames, not single samples, so stereo does not double it.
    Put32(out, static_cast<uint32_t>(frames));
  }
  PutTag(out, "data");
  Put32(out, dataBytes);
  return out;
}

// `count` is the number of single samples, so a stereo caller passes twice its frames. Earlier
// contents of `out` are discarded but its memory is kept, so one buffer can serve block after
// block.
void EncodeWavSamples(const float* samples, size_t count, WavFormat format, std::vector<unsigned char>& out) {
  out.clear();
  out.reserve(count * static_cast<size_t>(WavBytesPerSample(format)));
  for (size_t i = 0; i < count; ++i) {
    switch (format) {
      case WavFormat::Float32: {
        uint32_t bits;
        // The float's bits are copied unchanged, so values beyond 1.0 survive in this format,
        // while the integer formats clip them.
        std::memcpy(&bits, &samples[i], sizeof bits);
        Put32(out, bits);
        break;
      }
      case WavFormat::Pcm24: {
        // Keeps the top 24 of the 32 bits: 0.5 scales to 1073741824 and is stored as 4194304. The
        // shift keeps the sign, and the low three bytes are the two's complement sample.
        const uint32_t v = static_cast<uint32_t>(Scaled(samples[i]) >> 8);
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v >> 16));
        break;
      }
      case WavFormat::Pcm16:
        // The top 16 bits are kept without dither, so 0.5 becomes 16384 and full scale 32767.
        Put16(out, static_cast<uint32_t>(Scaled(samples[i]) >> 16) & 0xFFFF);
        break;
    }
  }
}

}  // namespace kv
