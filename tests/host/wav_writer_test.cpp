/*
 * Checks the WAV writer by writing small files into a folder of each test's own and looking at
 * what is left there. A writer is opened, given frames in one or more calls and then committed;
 * the result is read back through libsndfile and compared sample by sample. Dropping a writer
 * before the commit must leave an earlier file of that name as it was. Counting the folder's
 * entries shows whether temporary files remain.
 */
#include "host/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace kv {
namespace {

namespace fs = std::filesystem;

class WavWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs of several builds at the same time apart.
    folder_ = fs::path(testing::TempDir()) /
              ("kv_wav_" + std::to_string(getpid()) + "_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an earlier run under the same process id would upset the file counts, so the
    // folder is emptied before use.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path());
    return out;
  }

  fs::path folder_;
};

TEST_F(WavWriterTest, WritesEachFormatWithClipping) {
  const std::vector<float> frames = {0.5f, -0.25f, 1.5f, -2.0f, 0.0f, 1.0f};
  const struct {
    const char* name;
    int subtype;
    double step;  // one unit of the stored format
  } cases[] = {{"float", SF_FORMAT_FLOAT, 0}, {"24", SF_FORMAT_PCM_24, 1.0 / 8388608}, {"16", SF_FORMAT_PCM_16, 1.0 / 32768}};
  for (const auto& c : cases) {
    WavFormat format;
    ASSERT_TRUE(ParseWavFormat(c.name, format));
    const std::string path = (folder_ / (std::string(c.name) + ".wav")).string();
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 48000, 2, format, error)) << error;
    // Write counts frames, not samples: two stereo frames take four floats, so the second call
    // starts at offset 4. The two calls must join without a gap.
    ASSERT_TRUE(writer.Write(frames.data(), 2, error)) << error;
    ASSERT_TRUE(writer.Write(frames.data() + 4, 1, error)) << error;
    ASSERT_TRUE(writer.Commit(error)) << error;

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype) << c.name;
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 3) << c.name;
    std::vector<double> back(6);
    sf_readf_double(file, back.data(), 3);
    sf_close(file);
    const bool pcm = c.step > 0;
    // PCM cannot hold 1.0: its highest value is one step below, 32767/32768 for 16 bits. So 1.5
    // and 1.0 both come back as 1 - step and -2.0 as -1.0, while float keeps all values as
    // written.
    const double expected[6] = {0.5, -0.25, pcm ? 1.0 - c.step : 1.5, pcm ? -1.0 : -2.0, 0.0,
                                pcm ? 1.0 - c.step : 1.0};
    // A stored PCM value may be off by one step. For float the step is 0, which leaves only the
    // 1e-9.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], expected[i], c.step + 1e-9) << c.name << " sample " << i;
  }
  EXPECT_EQ(Files().size(), 3u);  // no temporary files left behind
  WavFormat format;
  EXPECT_FALSE(ParseWavFormat("8", format));
}

TEST_F(WavWriterTest, UncommittedFileLeavesTheOldFileAndNoTrace) {
  const fs::path path = folder_ / "out.wav";
  { std::ofstream(path) << "old"; }
  const std::vector<float> frames(256, 0.1f);
  {
    // The inner scope destroys the writer without a Commit, and that has to remove the temporary
    // file before the folder is counted again.
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path.string(), 44100, 2, WavFormat::Pcm16, error)) << error;
    ASSERT_TRUE(writer.Write(frames.data(), 128, error)) << error;
    ASSERT_EQ(Files().size(), 2u);  // the old file and the temporary one
  }
  ASSERT_EQ(Files().size(), 1u);
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
}

TEST_F(WavWriterTest, UnwritablePlacesAreRefused) {
  WavWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open((folder_ / "missing" / "out.wav").string(), 44100, 2, WavFormat::Float32, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  // Here the target path is itself an existing folder.
  EXPECT_FALSE(writer.Open(folder_.string(), 44100, 2, WavFormat::Float32, error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace kv
