// What both WAV writers share: the checks on the destination and the name of
// the temporary file written beside it.
#pragma once

#include <filesystem>
#include <string>

namespace kv {

// False, with the reason in `error`, when `target` cannot become a file: it is
// a folder, or its folder does not exist.
bool CheckWavTarget(const std::filesystem::path& target, std::string& error);

// A name beside `path` that no file has yet: ".<name>.<random>.tmp".
std::filesystem::path TemporaryBeside(const std::filesystem::path& path);

}  // namespace kv
