// Writing the editor's picture as a palette PNG.
#pragma once

#include <string>

#include "editor/composer.h"

namespace kv {

// Writes `frame` as an 8-bit palette PNG at `path`; false with a reason in
// `error` when the file cannot be written (or PNG writing is not built in).
bool WritePalettePng(const std::string& path, const editor::Frame& frame, std::string& error);

}  // namespace kv
