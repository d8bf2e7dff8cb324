// The song render with the built module: the end of a song whose sound keeps
// ringing, and the mix handed over in order.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "host/song_render.h"
#include "host/synth_module.h"
#include "platform/module.h"

namespace kv {
namespace {

std::unique_ptr<SynthModule> LoadBuiltModule() {
  const auto folder = std::filesystem::path(KV_KVDXI_PATH).parent_path();
  std::string error;
  auto module = SynthModule::Load((folder / ModuleFileName()).string(), error);
  EXPECT_TRUE(module) << error;
  return module;
}

// A note whose release outlasts the ring limit (shortened here to 1 s; no
// factory sound rings for the 10 s of the default) is faded out over
// kFadeSeconds after it, never cut while it sounds.
TEST(SongRender, ATailStillSoundingAtTheRingLimitFadesOut) {
  auto module = LoadBuiltModule();
  ASSERT_TRUE(module);
  std::string error;
  auto probe = module->Create(error);
  ASSERT_TRUE(probe) << error;
  ASSERT_TRUE(probe->SelectProgram(0));
  auto patch = probe->CopyStateOut();
  ASSERT_TRUE(patch);
  (*patch)[AmpSustain] = 80;
  (*patch)[AmpRelease] = 80;  // the longest release

  MidiSong song;
  song.notes.push_back({0.0, 0.2, 0, 69, 100, 0});
  song.channelsUsed = 1;
  song.length = 0.2;
  SongPart part;
  part.patch = patch;
  SongRenderOptions options;
  options.ringSeconds = 1;
  std::vector<float> mix;
  const MixSink keep = [&mix](const float* frames, int64_t count, std::string&) {
    mix.insert(mix.end(), frames, frames + 2 * count);
    return true;
  };
  SongRenderReport report;
  ASSERT_TRUE(RenderSong(song, *module, {part}, options, keep, report, error)) << error;
  const int rate = options.sampleRate;
  const int64_t limit = SamplePosition(200, rate) + 1 + static_cast<int64_t>(options.ringSeconds * rate);
  ASSERT_TRUE(report.fadedOut);
  ASSERT_EQ(report.frames, limit + static_cast<int64_t>(kFadeSeconds * rate));
  ASSERT_EQ(mix.size(), static_cast<size_t>(2 * report.frames));
  auto level = [&](int64_t from, int64_t to) {
    float peak = 0;
    for (int64_t i = 2 * from; i < 2 * to; ++i) peak = std::max(peak, std::fabs(mix[static_cast<size_t>(i)]));
    return peak;
  };
  const float atLimit = level(limit - rate / 10, limit);
  EXPECT_GT(atLimit, 1e-3f) << "the release must still sound at the limit";
  EXPECT_LT(level(report.frames - rate / 100, report.frames), atLimit * 0.05f);
}

}  // namespace
}  // namespace kv
