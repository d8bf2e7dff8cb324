// End to end: the built kvdxi program with the built module beside it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "midi_builder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Smf;
using test::TrackBody;

// Renders without --rate are expected to come out at this rate; every sample position in the tests
// below is counted from it.
constexpr int kRate = 44100;

// exitCode stays -1 when the command did not end by a normal exit, so a crash cannot pass for
// success, which is 0.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One element per frame in each channel. A failed read leaves rate at 0 and both channels empty.
struct Audio {
  int rate = 0;
  std::vector<float> left, right;
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a folder named after it, so tests running side by side do not meet in one place.
// Inputs, rendered files and the captured output of the program all live there, and TearDown
// deletes the lot.
class KvdxiTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) /
              ("kvdxi_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left. A stale file here could be taken for
    // fresh output or upset the folder listings that the tests compare.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  // Binary mode keeps bytes such as 0x0A unchanged. The stream closes when the method returns, so
  // the file is complete before the program is started on it.
  fs::path WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

  // Runs kvdxi with `arguments` (each quoted for the shell).
  RunResult Kvdxi(const std::vector<std::string>& arguments) const {
    // Single quotes let spaces and shell signs through untouched, but a single quote inside an
    // argument would end the quoting, so arguments must not contain one.
    std::string command = std::string("'") + KV_KVDXI_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " >'" + Path("stdout.txt").string() + "' 2>'" + Path("stderr.txt").string() + "'";
    RunResult run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(Path("stdout.txt"));
    run.err = ReadText(Path("stderr.txt"));
    // The captures sit in the test's own folder and must go before FolderNames is called, or they
    // would look like files the program left behind.
    fs::remove(Path("stdout.txt"));
    fs::remove(Path("stderr.txt"));
    return run;
  }

  // Splits a stereo file into its two channels. A file that cannot be opened or is not stereo is
  // reported as a non-fatal failure, because the fatal gtest macros cannot be used in a function
  // that returns a value; the caller then sees rate 0.
  static Audio ReadWav(const fs::path& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
      ADD_FAILURE() << "cannot read " << path;
      if (file != nullptr) sf_close(file);
      return audio;
    }
    // info.frames counts stereo pairs, so the buffer needs two floats for each.
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    audio.rate = info.samplerate;
    // Samples are interleaved: even indexes are left, odd ones right.
    for (size_t i = 0; i < frames.size(); i += 2) {
      audio.left.push_back(frames[i]);
      audio.right.push_back(frames[i + 1]);
    }
    return audio;
  }

  // The order of directory_iterator is unspecified; sorting makes two listings comparable with ==.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

// One note on channel 1 at 120 BPM, 480 ticks per quarter (960 ticks per second).
Bytes OneNote(uint8_t key, uint32_t startTicks, uint32_t lengthTicks, int channels = 1) {
  TrackBody track;
  // With startTicks 480 and lengthTicks 960 the note starts at tick 480 (0.5 s) and ends at tick
  // 1440 (1.5 s).
  track.At(startTicks, {0x90, key, 100});
  // The low four bits of the status byte hold the channel, so c = 1 gives 0x91 and `channels` may
  // be at most 16. Delta 0 puts these notes on the same tick as the first.
  for (int c = 1; c < channels; ++c) track.At(0, {static_cast<uint8_t>(0x90 | c), key, 100});
  // Only the first note-off carries the length. The others follow with delta 0, so all channels
  // stop together.
  track.At(lengthTicks, {0x80, key, 0});
  for (int c = 1; c < channels; ++c) track.At(0, {static_cast<uint8_t>(0x80 | c), key, 0});
  track.End();
  return Smf(0, 480, {track});
}

// Frequency from the positive-going zero crossings in [from, to), with linear
// interpolation between the samples around each crossing.
double CrossingFrequency(const std::vector<float>& x, size_t from, size_t to, int rate) {
  // -1 marks that no crossing has been found yet; real positions are never negative.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // The crossing lies where the straight line between the two samples meets zero. Samples -0.1
      // and 0.3 give -0.1 / -0.4 = 0.25, a quarter of a sample after i - 1.
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // One crossing spans no full period, and first would equal last in the division below.
  if (crossings < 2) return 0;
  // N crossings enclose N - 1 periods: 45 crossings spread over 4410 samples at 44100 Hz give 44 *
  // 44100 / 4410 = 440 Hz.
  return (crossings - 1) * rate / (last - first);
}

TEST_F(KvdxiTest, SineA4Measures440HzStartsOnTimeAndEndsSilent) {
  // A4 from 0.5 s to 1.5 s on "01-Sine", then one second of tail.
  const fs::path song = WriteFile("a4.mid", OneNote(69, 480, 960));
  const fs::path wav = Path("a4.wav");
  const RunResult run = Kvdxi({"render", song.string(), "-o", wav.string(), "--program", "0", "--tail", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("a4.wav"), std::string::npos) << run.out;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.rate, kRate);
  // Samples 22050 and 66150, the note's start and end in the song.
  const size_t start = kRate / 2, end = kRate * 3 / 2;
  // Song and tail come to 2.5 s, or 110250 frames. The file may not be shorter, but may run up to
  // 1024 frames longer.
  ASSERT_GE(audio.left.size(), static_cast<size_t>(kRate * 5 / 2));
  EXPECT_LE(audio.left.size(), static_cast<size_t>(kRate * 5 / 2 + 1024));

  // The onset is the first left sample whose size reaches 0.001.
  size_t onset = 0;
  while (onset < audio.left.size() && std::fabs(audio.left[onset]) < 1e-3f) ++onset;
  // Integer division gives 176 samples, so an onset from 21874 to 22226 is accepted.
  const size_t schedule = kRate * 4 / 1000;  // the engine's 4 ms
  EXPECT_GE(onset + schedule, start) << "onset at sample " << onset;
  EXPECT_LE(onset, start + schedule) << "onset at sample " << onset;

  // Pitch is resolved to 1/256 semitone; key 57 (MIDI 69) sits one such step
  // below 440 Hz, at 439.90 Hz.
  const double frequency = CrossingFrequency(audio.left, start + kRate / 10, end - kRate / 10, kRate);
  // The tolerance of 0.15 Hz leaves room for the 0.10 Hz that the pitch step takes off.
  EXPECT_NEAR(frequency, 440.0, 0.15);
  // Puts the measured value into the gtest report, also when the test passes.
  RecordProperty("measured_hz", std::to_string(frequency));

  float before = 0, during = 0, after = 0;
  // Three peaks over both channels: before the note, within it and after it. The stretches around
  // the start and the end belong to none of them, since the level is changing there.
  for (size_t i = 0; i < audio.left.size(); ++i) {
    const float level = std::max(std::fabs(audio.left[i]), std::fabs(audio.right[i]));
    // Adding schedule to i, instead of subtracting from an unsigned value, cannot wrap below zero.
    if (i + schedule < start) before = std::max(before, level);
    if (i > start + kRate / 10 && i < end - kRate / 10) during = std::max(during, level);
    if (i > end + kRate / 10) after = std::max(after, level);
  }
  // Exact zero is required: nothing at all may sound ahead of the note.
  EXPECT_EQ(before, 0.0f);
  EXPECT_GT(during, 0.1f);
  EXPECT_LT(after, 1e-5f) << "not silent 100 ms after the release";
}

TEST_F(KvdxiTest, ChannelsAreSummedAndBlockSizeDoesNotChangeTheSound) {
  // Two channels with the same note give twice the sound of one.
  const fs::path one = WriteFile("one.mid", OneNote(57, 100, 500, 1));
  const fs::path two = WriteFile("two.mid", OneNote(57, 100, 500, 2));
  ASSERT_EQ(Kvdxi({"render", one.string(), "-o", Path("one.wav").string(), "--program", "30", "--tail", "0.5"}).exitCode, 0);
  ASSERT_EQ(Kvdxi({"render", two.string(), "-o", Path("two.wav").string(), "--program", "30", "--tail", "0.5"}).exitCode, 0);
  // A song with a cutoff controller, pitch wheel and overlapping notes, in
  // blocks of 512 and of 100 frames. (Blocks that are not a multiple of 4
  // carry samples and move events by up to 3 samples; level and pan are taken
  // once per render call, so their controllers would make any block size audible.)
  TrackBody track;
  // Key 60 lasts from tick 0 to 250, key 64 from 90 to 450 and key 67 from 250 to 550, so a note
  // is held across each change. The wheel bytes 0x00, 0x50 mean 80 * 128 - 8192 = 2048 above
  // centre.
  track.At(0, {0x90, 60, 100}).At(90, {0x90, 64, 90}).At(10, {0xB0, 37, 30}).At(50, {0xE0, 0x00, 0x50})
      .At(100, {0x80, 60, 0}).At(0, {0x90, 67, 110}).At(200, {0x80, 64, 0}).At(100, {0x80, 67, 0}).End();
  const fs::path song = WriteFile("song.mid", Smf(0, 480, {track}));
  ASSERT_EQ(Kvdxi({"render", song.string(), "-o", Path("b512.wav").string(), "--program", "40", "--tail", "0.5"}).exitCode, 0);
  // 100 is a multiple of 4, so the exception above does not apply. Block edges of 100 and 512
  // frames first meet at frame 12800, so nearly every edge falls at a different place in the two
  // renders.
  ASSERT_EQ(Kvdxi({"render", song.string(), "-o", Path("b100.wav").string(), "--program", "40", "--tail", "0.5",
                   "--block", "100"}).exitCode, 0);

  const Audio a = ReadWav(Path("one.wav")), b = ReadWav(Path("two.wav"));
  // The loop indexes both files by the length of the first, so equal lengths must be settled
  // beforehand.
  ASSERT_EQ(a.left.size(), b.left.size());
  float peak = 0;
  for (size_t i = 0; i < a.left.size(); ++i) {
    // ASSERT_FLOAT_EQ allows a few units of rounding in the last place. It is fatal so that a
    // mismatch stops at the first bad frame instead of reporting thousands.
    ASSERT_FLOAT_EQ(b.left[i], 2 * a.left[i]) << "frame " << i;
    ASSERT_FLOAT_EQ(b.right[i], 2 * a.right[i]) << "frame " << i;
    peak = std::max(peak, std::fabs(a.left[i]));
  }
  // Two silent files would also satisfy b = 2 * a; the peak rules that out.
  EXPECT_GT(peak, 0.05f);

  const Audio big = ReadWav(Path("b512.wav")), small = ReadWav(Path("b100.wav"));
  ASSERT_EQ(big.left.size(), small.left.size());
  for (size_t i = 0; i < big.left.size(); ++i) {
    // Plain equality, with no rounding allowance: the block size must not alter a single sample.
    ASSERT_EQ(big.left[i], small.left[i]) << "frame " << i;
    ASSERT_EQ(big.right[i], small.right[i]) << "frame " << i;
  }
}

TEST_F(KvdxiTest, DemoRendersTheDemoSong) {
  const fs::path wav = Path("demo.wav");
  // A rate other than the default shows that the option reaches both the render and the file
  // header.
  const RunResult run = Kvdxi({"demo", "-o", wav.string(), "--rate", "22050"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.rate, 22050);
  const double seconds = static_cast<double>(audio.left.size()) / audio.rate;
  EXPECT_GT(seconds, 30);
  EXPECT_LT(seconds, 45);
  // Every second of the song sounds.
  const size_t second = static_cast<size_t>(audio.rate);
  // Walks the file in whole seconds and leaves out its last two, where the song fades. In a file
  // of 33 s the last window checked is the one from 30 to 31 s.
  for (size_t from = 0; from + second <= audio.left.size() - 2 * second; from += second) {
    double energy = 0;
    for (size_t i = from; i < from + second; ++i) energy += audio.left[i] * audio.left[i];
    // Root mean square of the left channel over one second, which a lone click would hardly raise.
    EXPECT_GT(std::sqrt(energy / second), 0.01) << "second " << from / second;
  }
}

TEST_F(KvdxiTest, ProgramsPatchAndInstrumentFilesRoundTrip) {
  const RunResult programs = Kvdxi({"programs"});
  ASSERT_EQ(programs.exitCode, 0) << programs.err;
  // One line per program, for numbers 0 to 94.
  EXPECT_EQ(std::count(programs.out.begin(), programs.out.end(), '\n'), 95);
  // rfind with position 0 can match only at the very start, so this tests a prefix without
  // searching the rest.
  EXPECT_EQ(programs.out.rfind("0\t01-Sine\n", 0), 0u);
  EXPECT_NE(programs.out.find("\n94\tEffect: 10-Stick\n"), std::string::npos);

  // "01-Sine" as selecting it sets a new Synth: the meters keep their 0.
  const RunResult sine = Kvdxi({"patch", "--program", "0"});
  EXPECT_EQ(sine.out,
            "1 40 80 0 1 0 1 40 40 1 0 0 0 80 0 1 40 40 80 0 0 0 80 0 0 0 1 0 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 1 "
            "0 0 0 0 0 0 63 40 40 4 0 0 0\n");

  const RunResult saved = Kvdxi({"kvi-save", Path("bass.kvi").string(), "--program", "6"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(fs::file_size(Path("bass.kvi")), 76u);  // 72 bytes and the title "BASS"
  // Reads numbers separated by white space and stops at the first thing that is not one. Error
  // text would thus give a short list, which the size checks below catch.
  auto bytes = [](const std::string& line) {
    std::vector<int> values;
    std::istringstream in(line);
    for (int v; in >> v;) values.push_back(v);
    return values;
  };
  const auto program = bytes(Kvdxi({"patch", "--program", "6"}).out);
  const auto loaded = bytes(Kvdxi({"patch", "--kvi", Path("bass.kvi").string()}).out);
  ASSERT_EQ(program.size(), 60u);
  ASSERT_EQ(loaded.size(), 60u);
  for (int k = 0; k < 60; ++k) {
    // 53 of the 60 bytes must survive the trip through the file. Bytes 53 to 55 and 57 are checked
    // against fixed values after the loop; 19, 58 and 59 are not compared.
    const bool stored = (k <= 52 && k != 19) || k == 56;
    if (stored) {
      EXPECT_EQ(loaded[k], program[k]) << "byte " << k;
    }
  }
  EXPECT_EQ(loaded[53], 60);  // Level
  EXPECT_EQ(loaded[54], 40);  // Pan
  EXPECT_EQ(loaded[55], 40);  // MasterTune
  EXPECT_EQ(loaded[57], 0);   // ModWheelTarget
}

TEST_F(KvdxiTest, BadInputIsRefusedWithOneLineAndNoOutput) {
  const Bytes good = OneNote(69, 0, 480);
  const fs::path song = WriteFile("good.mid", good);
  const fs::path text = WriteFile("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  // The header takes 14 bytes and the chunk header 8, so 30 bytes keep 8 of the 13 track bytes
  // that the chunk length announces.
  const fs::path cut = WriteFile("cut.mid", Bytes(good.begin(), good.begin() + 30));
  const std::string out = Path("out.wav").string();
  // Each case should fail for the one reason named in `message`, which need only appear somewhere
  // in the error line. 95 is the first number past the last program.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"missing file", {"render", Path("missing.mid").string(), "-o", out}, "missing.mid: no such file"},
      {"not MIDI", {"render", text.string(), "-o", out}, "notes.txt: not a MIDI file"},
      {"truncated", {"render", cut.string(), "-o", out}, "cut.mid: truncated MIDI file"},
      {"unwritable output", {"render", song.string(), "-o", Path("no/such/folder/out.wav").string()},
       "does not exist"},
      {"program 95", {"render", song.string(), "-o", out, "--program", "95"}, "--program 95: no such program"},
      {"map channel 17", {"render", song.string(), "-o", out, "--map", "17=3"}, "--map 17=3: the channel"},
      {"map program 95", {"render", song.string(), "-o", out, "--map", "10=95"}, "--map 10=95: no such program"},
      {"instrument file", {"render", song.string(), "-o", out, "--kvi", text.string()},
       "notes.txt: not a supported instrument file"},
      {"patch program 95", {"patch", "--program", "95"}, "--program 95: no such program"},
      {"missing module", {"render", song.string(), "-o", out, "--module", Path("none.so").string()},
       "none.so: cannot load the module"},
  };
  // Taken after the inputs are written and before the first run, so a partial or temporary output
  // file shows up as a difference.
  const auto inputs = FolderNames();
  for (const auto& c : cases) {
    const RunResult run = Kvdxi(c.arguments);
    // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
    EXPECT_NE(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.err.rfind("kvdxi: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // Exactly one newline: a refusal is a single line, with no usage text or second message.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_EQ(FolderNames(), inputs) << c.what << ": something was left behind";
  }
}

}  // namespace
}  // namespace kv
