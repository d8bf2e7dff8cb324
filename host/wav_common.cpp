// The --format names and the destination handling shared by both WAV writers.
#include "host/wav_common.h"

#include <random>
#include <system_error>

#include "host/wav_writer.h"

namespace kv {

// The error_code overloads keep these filesystem checks from throwing; a path that cannot be
// examined simply counts as not being a folder.
bool CheckWavTarget(const std::filesystem::path& target, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(target, code)) {
    error = "is a folder";
    return false;
  }
  // A bare name such as "out.wav" has an empty parent path, which is_directory would not accept,
  // so the current folder is checked instead.
  const auto folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  if (!std::filesystem::is_directory(folder, code)) {
    error = "the folder " + folder.string() + " does not exist";
    return false;
  }
  return true;
}

std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // An empty parent needs no special case here: joining it with the name gives a path relative to
  // the current folder.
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

// `format` keeps its old value when the text is not recognised.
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
