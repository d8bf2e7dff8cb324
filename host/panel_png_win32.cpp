// The Windows kvdxi has no PNG writer (no libpng in the cross build).
#include "host/panel_png.h"

namespace kv {

bool WritePalettePng(const std::string&, const editor::Frame&, std::string& error) {
  error = "PNG writing is not built into this kvdxi";
  return false;
}

}  // namespace kv
