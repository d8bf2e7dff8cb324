// What the writers of output files share: the checks on the destination, the
// temporary file written beside it and moved into place at the end, the
// output formats, and the WAV encoding (for the Windows writer and for
// standard output, which libsndfile cannot write WAV to).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv {

enum class WavFormat : uint8_t { Float32, Pcm24, Pcm16 };
enum class SoundContainer : uint8_t { Wav, Aiff, Flac, Ogg, Mp3 };

struct SoundFormat {
  SoundContainer container = SoundContainer::Wav;
  WavFormat sample = WavFormat::Float32;  // not used by Ogg and Mp3
};

// Parses a --format value: "float", "24" or "16".
bool ParseWavFormat(const std::string& text, WavFormat& format);

// The format of the file at `path`, chosen by its extension (".wav", ".aiff"
// or ".aif", ".flac", ".ogg", ".mp3"; "-" is WAV on standard output), with
// `sampleType` (a --format value) for the sample type. False with the reason
// for an unknown extension, a format this build cannot write, or a sample type
// the format does not hold.
bool ChooseSoundFormat(const std::string& path, const std::optional<std::string>& sampleType,
                       SoundFormat& format, std::string& error);

// "32-bit float WAV", "FLAC 24-bit", "Ogg Vorbis", ...
std::string SoundFormatName(const SoundFormat& format);

// Whether this build can write the container (WAV always).
bool CanWrite(SoundContainer container);

// False, with the reason in `error`, when `target` cannot become a file: it is
// a folder, or its folder does not exist.
bool CheckDestination(const std::filesystem::path& target, std::string& error);

// True when `a` and `b` name the same existing file (also through links).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A name beside `path` that no file has yet: ".<name>.<random>.tmp".
std::filesystem::path TemporaryBeside(const std::filesystem::path& path);

// Renames the finished `temporary` over `target`, replacing what is there.
bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   std::string& error);

// Writes `bytes` so that `path` is either complete or untouched.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// The bytes of a WAV file in front of the samples, for `frames` frames.
std::vector<unsigned char> WavHeader(WavFormat format, int channels, int sampleRate, uint64_t frames);
// Bytes per sample of a WAV format.
int WavBytesPerSample(WavFormat format);
// The samples as WAV data, converted as libsndfile converts with clipping on:
// a float sample x becomes r = lrint(x * 2^31), clipped to the 32-bit range,
// and then r >> 8 (24-bit) or r >> 16 (16-bit); NaN becomes the lowest value.
void EncodeWavSamples(const float* samples, size_t count, WavFormat format, std::vector<unsigned char>& out);

}  // namespace kv
