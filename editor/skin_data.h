// The skin bitmaps embedded at build time (generated skin_data.cpp in the
// build folder).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::editor {

struct EmbeddedSkinFile {
  int id;                // resource number
  const uint8_t* bytes;  // the BMP file
  size_t size;
};

// The ten files of `scale` (1 or 2), terminated by an entry with id 0; null
// when none are embedded.
const EmbeddedSkinFile* EmbeddedSkinFiles(int scale);

}  // namespace kv::editor
