// Palette PNG writing through libpng.
#include "host/panel_png.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kv {

namespace {

bool WritePng(const std::string& path, const editor::Frame& frame, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = "cannot be created";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // libpng reports failures by jumping back here; no C++ object with a
  // destructor is created between this point and the jumps.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "write failed";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    png_write_row(png, frame.pixels.data() + static_cast<size_t>(y) * frame.width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file.release()) != 0) {
    error = "write failed";
    return false;
  }
  return true;
}

}  // namespace

// Written beside the target and renamed over it, so the file appears
// complete or not at all.
bool WritePalettePng(const std::string& path, const editor::Frame& frame, std::string& error) {
  const std::string part = path + ".part";
  std::error_code ignored;
  if (!WritePng(part, frame, error)) {
    std::filesystem::remove(part, ignored);
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(part, path, renamed);
  if (renamed) {
    std::filesystem::remove(part, ignored);
    error = "cannot be written: " + renamed.message();
    return false;
  }
  return true;
}

}  // namespace kv
