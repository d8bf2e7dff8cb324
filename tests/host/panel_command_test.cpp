// kvdxi panel: the PNG holds exactly the composer's picture of the sound.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/composer.h"
#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "instruments/instrument_file.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The arguments are pasted into a shell command as they are, so a caller puts single quotes round
// names and paths that may hold spaces. The result is the exit code, or -1 when the shell did not
// end normally, which equals none of the codes expected here (0, 1 and 2).
int RunKvdxi(const std::string& arguments) {
  const std::string command = std::string("'") + KV_KVDXI_PATH + "' panel " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A file that cannot be opened or decoded gives an empty Picture. Width and height are filled in
// only after both libpng steps succeed, so a failed read shows up as 0 by 0 in the size checks.
Picture ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  // The buffer size follows from the format, so the format has to be set first: RGB takes 3 bytes
  // a pixel, and 630 by 193 pixels need 364770 bytes.
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

// The composer's picture of a Patch image, as RGB.
std::vector<uint8_t> Expected(const std::array<uint8_t, kPatchSize>& patch, int scale) {
  editor::EditorState state;
  for (int i = 0; i < editor::kParamCount; ++i) {
    state.values[i] = patch[editor::PatchByteOf(static_cast<editor::Param>(i))];
  }
  editor::Frame frame;
  editor::ComposeFrame(*editor::BuiltInSkin(scale), state, {}, frame);
  std::vector<uint8_t> rgb;
  // The frame holds palette indices. Each becomes three bytes in the order r, g, b, the layout
  // ReadPng asks libpng for.
  for (uint8_t index : frame.pixels) {
    rgb.insert(rgb.end(), {frame.palette[index].r, frame.palette[index].g, frame.palette[index].b});
  }
  return rgb;
}

class PanelCommand : public testing::Test {
 protected:
  void SetUp() override {
    // Expected dereferences the skin, so the tests must not run without one.
    if (!editor::BuiltInSkin(1)) GTEST_SKIP() << "built without the skin";
    folder_ = fs::path(testing::TempDir()) / "kvdxi_panel";
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(PanelCommand, DrawsTheProgramOrInstrumentFileAtBothScales) {
  const int strings = 40;
  ASSERT_STREQ(FactoryBank::Name(strings), "Synth: 11-Strings");
  std::array<uint8_t, kPatchSize> program{};
  Patch::Defaults().LoadAll(program.data());
  // The factory record supplies bytes 0 up to and including Voices. Reserved19 and the bytes after
  // Voices keep their defaults.
  for (int i = 0; i <= Voices; ++i) {
    if (i != Reserved19) program[i] = FactoryBank::Record(strings).patch[i];
  }
  std::array<uint8_t, kPatchSize> file = program;
  file[Osc1Waveform] = 4, file[Voices] = 12;
  const fs::path kvi = folder_ / "mine.kvi";
  const std::vector<uint8_t> bytes = EncodeInstrument(file.data(), kvi.string());
  std::ofstream(kvi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The instrument file was encoded before these three changes, so the test expects its picture to
  // show 60, 40 and 40 here whatever the program's record holds.
  file[Level] = 60, file[Pan] = 40, file[MasterTune] = 40;

  struct Case {
    std::string arguments;
    int scale;
    const std::array<uint8_t, kPatchSize>& patch;
  };
  const Case cases[] = {
      {"--program 'Synth: 11-Strings'", 1, program},
      {"--program 40 --scale 2", 2, program},
      {"--kvi '" + kvi.string() + "'", 1, file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const fs::path png = folder_ / "panel.png";
    ASSERT_EQ(RunKvdxi(c.arguments + " -o '" + png.string() + "'"), 0);
    const Picture picture = ReadPng(png);
    // At scale 2 the picture must measure 1260 by 386.
    EXPECT_EQ(picture.width, 630 * c.scale);
    EXPECT_EQ(picture.height, 193 * c.scale);
    EXPECT_TRUE(picture.rgb == Expected(c.patch, c.scale));
  }
}

TEST_F(PanelCommand, RefusesUnknownSoundsAndScales) {
  const std::string out = " -o '" + (folder_ / "x.png").string() + "'";
  EXPECT_EQ(RunKvdxi("--program 95" + out), 1);
  EXPECT_EQ(RunKvdxi("--program 'Synth: Nothing'" + out), 1);
  EXPECT_EQ(RunKvdxi("--kvi '" + (folder_ / "missing.kvi").string() + "'" + out), 1);
  EXPECT_EQ(RunKvdxi("--scale 3" + out), 2);
  EXPECT_EQ(RunKvdxi("-o '" + (folder_ / "no" / "such" / "x.png").string() + "'"), 1);
  // One check at the end covers the four refused commands that named x.png.
  EXPECT_FALSE(fs::exists(folder_ / "x.png"));
}

}  // namespace
}  // namespace kv
