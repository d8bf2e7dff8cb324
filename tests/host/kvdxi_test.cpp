// End to end: the built kvdxi program with the built module beside it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/wav_common.h"
#include "midi_builder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Smf;
using test::TrackBody;

// Builds small MIDI songs in memory, writes them to a folder of the running test, starts the
// program through the shell and judges it by its exit code, its two output streams and the files
// it leaves. A test first writes its songs, then calls Kvdxi, which blocks until the program has
// ended, and only then reads the sound back as separate left and right samples. Many checks
// compare two renders with each other instead of with stored audio, so they need no reference
// files. Frame positions are worked out at 44100 frames per second, the rate the renders have when
// no --rate is given.
constexpr int kRate = 44100;

// An exitCode of -1 means that no normal exit was seen. The tests expect 0, 1 or 2, so such a run
// cannot pass for a success or for an ordinary refusal.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Both vectors have the same length, one sample per frame, and loops over left index right without
// a check of their own. A file that could not be read leaves rate 0 and no samples.
struct Audio {
  int rate = 0;
  std::vector<float> left, right;
};

// A file that is missing or empty gives an empty string. On POSIX systems text mode changes no
// bytes, so the tests also use this to compare whole WAV files, zero bytes included.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a folder of its own, so file names such as song.mid can be used again in several
// tests, and a listing of the folder shows just what one test and its runs have put there.
class KvdxiTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs of several builds at the same time apart.
    folder_ = fs::path(testing::TempDir()) /
              ("kvdxi_" + std::to_string(getpid()) + "_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was aborted before TearDown may have left a folder of this name. Old files in it
    // would upset the tests that compare folder listings.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Joins names and creates nothing, so a test can also name a file that must be missing, or one
  // in a folder that does not exist.
  fs::path Path(const std::string& name) const { return folder_ / name; }

  // The stream is closed when the function returns, so the file is complete before its path
  // reaches a kvdxi command line.
  fs::path WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

  // Runs kvdxi with `arguments` (each quoted for the shell).
  RunResult Kvdxi(const std::vector<std::string>& arguments) const {
    // Single quotes keep an argument such as "1=Kick 1" in one piece and stop the shell from
    // expanding anything in it. An argument must not contain a single quote itself, as that would
    // end the quoting.
    std::string command = std::string("'") + KV_KVDXI_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // The two streams go to separate files because the tests assert what appears on which one.
    // Standard output may also be a whole WAV file, which must not be mixed with messages.
    command += " >'" + Path("stdout.txt").string() + "' 2>'" + Path("stderr.txt").string() + "'";
    RunResult run;
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code: the code may be taken out with
    // WEXITSTATUS only when WIFEXITED holds.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(Path("stdout.txt"));
    run.err = ReadText(Path("stderr.txt"));
    // Both capture files are removed before returning. Otherwise FolderNames would list them after
    // a run and the tests that expect an unchanged folder would fail.
    fs::remove(Path("stdout.txt"));
    fs::remove(Path("stderr.txt"));
    return run;
  }

  // Accepts stereo files only. A failure is recorded without ending the test, and the caller gets
  // an empty Audio, so callers check the rate, the size or the peak afterwards. libsndfile
  // converts integer formats to floats with full scale at 1.0, which lets one set of limits serve
  // for all sample formats.
  static Audio ReadWav(const fs::path& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
      ADD_FAILURE() << "cannot read " << path;
      if (file != nullptr) sf_close(file);
      return audio;
    }
    // Samples are interleaved as left, right, left, right, so the buffer needs two floats per
    // frame, and the loop below splits it in steps of two.
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    audio.rate = info.samplerate;
    for (size_t i = 0; i < frames.size(); i += 2) {
      audio.left.push_back(frames[i]);
      audio.right.push_back(frames[i + 1]);
    }
    return audio;
  }

  // A directory iterator promises no order, so the names are sorted to let two listings be
  // compared with ==.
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
  track.At(startTicks, {0x90, key, 100});
  // The times given to At count from the previous event, so 0 puts the extra channels on the same
  // tick as the first. OneNote(57, 100, 500, 2) strikes key 57 with 0x90 and 0x91 at tick 100 and
  // releases both at tick 600.
  for (int c = 1; c < channels; ++c) track.At(0, {static_cast<uint8_t>(0x90 | c), key, 100});
  track.At(lengthTicks, {0x80, key, 0});
  for (int c = 1; c < channels; ++c) track.At(0, {static_cast<uint8_t>(0x80 | c), key, 0});
  track.End();
  return Smf(0, 480, {track});
}

// Frequency from the positive-going zero crossings in [from, to), with linear
// interpolation between the samples around each crossing.
double CrossingFrequency(const std::vector<float>& x, size_t from, size_t to, int rate) {
  // A crossing position is never negative, so -1 marks that none has been found yet.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // The line between the two samples gives the fraction of a sample. With -0.1 before and 0.3
      // after, -0.1 / -0.4 = 0.25, a quarter sample after i - 1. The divisor cannot be zero,
      // because the first sample is below zero and the second is not.
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // One crossing spans no period, and first and last would be equal, which would make the division
  // below one by zero. The result 0 fails any check for a real pitch.
  if (crossings < 2) return 0;
  // n crossings enclose n - 1 periods. Three crossings at 0, 100 and 200 give 2 * 44100 / 200 =
  // 441 Hz. Using only the outermost two spreads their position error over the whole window.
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
  // Frames 22050 and 66150. With the second of tail the file must have at least 110250 frames, and
  // it may run over by at most 1024.
  const size_t start = kRate / 2, end = kRate * 3 / 2;
  ASSERT_GE(audio.left.size(), static_cast<size_t>(kRate * 5 / 2));
  EXPECT_LE(audio.left.size(), static_cast<size_t>(kRate * 5 / 2 + 1024));

  // Finds the first left sample that reaches 0.001. In a silent file onset ends at the file's
  // length, and the upper limit below then fails.
  size_t onset = 0;
  while (onset < audio.left.size() && std::fabs(audio.left[onset]) < 1e-3f) ++onset;
  // 44100 * 4 / 1000 is 176 in whole frames, so the onset may lie from frame 21874 to frame 22226.
  const size_t schedule = kRate * 4 / 1000;  // the engine's 4 ms
  EXPECT_GE(onset + schedule, start) << "onset at sample " << onset;
  EXPECT_LE(onset, start + schedule) << "onset at sample " << onset;

  // Pitch is resolved to 1/256 semitone; key 57 (MIDI 69) sits one such step
  // below 440 Hz, at 439.90 Hz.
  const double frequency = CrossingFrequency(audio.left, start + kRate / 10, end - kRate / 10, kRate);
  // The tolerance admits the one step of about 0.10 Hz and refuses a second one, which would be
  // about 0.20 Hz off. The measured window leaves out 100 ms at both ends of the note, away from
  // its attack and release.
  EXPECT_NEAR(frequency, 440.0, 0.15);
  RecordProperty("measured_hz", std::to_string(frequency));

  // Three peaks over both channels, with gaps between their ranges: nothing is asked of the 4 ms
  // before the start or of the 100 ms around the attack and the release. Before the note the
  // samples must be exactly zero, not just quiet.
  float before = 0, during = 0, after = 0;
  for (size_t i = 0; i < audio.left.size(); ++i) {
    const float level = std::max(std::fabs(audio.left[i]), std::fabs(audio.right[i]));
    if (i + schedule < start) before = std::max(before, level);
    if (i > start + kRate / 10 && i < end - kRate / 10) during = std::max(during, level);
    if (i > end + kRate / 10) after = std::max(after, level);
  }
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
  // blocks of 512 and of 100 frames. (Level and pan are taken once per render
  // call, so their controllers would make any block size audible.)
  TrackBody track;
  // In ticks from the start: the cutoff changes at 100 and the pitch wheel at 150, while keys 60
  // and 64 both sound. The wheel sends its low 7 bits first, so 0x00, 0x50 is 80 * 128 = 10240,
  // which is 2048 above the centre of 8192.
  track.At(0, {0x90, 60, 100}).At(90, {0x90, 64, 90}).At(10, {0xB0, 37, 30}).At(50, {0xE0, 0x00, 0x50})
      .At(100, {0x80, 60, 0}).At(0, {0x90, 67, 110}).At(200, {0x80, 64, 0}).At(100, {0x80, 67, 0}).End();
  const fs::path song = WriteFile("song.mid", Smf(0, 480, {track}));
  ASSERT_EQ(Kvdxi({"render", song.string(), "-o", Path("b512.wav").string(), "--program", "40", "--tail", "0.5"}).exitCode, 0);
  ASSERT_EQ(Kvdxi({"render", song.string(), "-o", Path("b100.wav").string(), "--program", "40", "--tail", "0.5",
                   "--block", "100"}).exitCode, 0);

  const Audio a = ReadWav(Path("one.wav")), b = ReadWav(Path("two.wav"));
  ASSERT_EQ(a.left.size(), b.left.size());
  float peak = 0;
  for (size_t i = 0; i < a.left.size(); ++i) {
    // Allows the few units in the last place that float rounding may cost. The factor of 2 holds
    // only if both files got the same gain, so the doubled note must stay quiet enough not to be
    // turned down by the default level handling.
    ASSERT_FLOAT_EQ(b.left[i], 2 * a.left[i]) << "frame " << i;
    ASSERT_FLOAT_EQ(b.right[i], 2 * a.right[i]) << "frame " << i;
    peak = std::max(peak, std::fabs(a.left[i]));
  }
  // Two silent files would pass the loop above, so the sound itself has to be shown too.
  EXPECT_GT(peak, 0.05f);

  const Audio big = ReadWav(Path("b512.wav")), small = ReadWav(Path("b100.wav"));
  ASSERT_EQ(big.left.size(), small.left.size());
  for (size_t i = 0; i < big.left.size(); ++i) {
    // Compared exactly, without a tolerance: block boundaries may not change a single sample.
    ASSERT_EQ(big.left[i], small.left[i]) << "frame " << i;
    ASSERT_EQ(big.right[i], small.right[i]) << "frame " << i;
  }
}

TEST_F(KvdxiTest, DemoRendersTheDemoSong) {
  const fs::path wav = Path("demo.wav");
  const RunResult run = Kvdxi({"demo", "-o", wav.string(), "--rate", "22050"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.rate, 22050);
  const double seconds = static_cast<double>(audio.left.size()) / audio.rate;
  EXPECT_GT(seconds, 30);
  EXPECT_LT(seconds, 45);
  // Every second of the song sounds.
  const size_t second = static_cast<size_t>(audio.rate);
  // Takes the RMS level of the left channel for one second at a time and wants more than 0.01,
  // which is -40 dBFS. The last two seconds are left out so that a quiet ending does not fail the
  // test: of 35 seconds, the first 33 are checked.
  for (size_t from = 0; from + second <= audio.left.size() - 2 * second; from += second) {
    double energy = 0;
    for (size_t i = from; i < from + second; ++i) energy += audio.left[i] * audio.left[i];
    EXPECT_GT(std::sqrt(energy / second), 0.01) << "second " << from / second;
  }
}

TEST_F(KvdxiTest, ProgramsPatchAndInstrumentFilesRoundTrip) {
  const RunResult programs = Kvdxi({"programs"});
  ASSERT_EQ(programs.exitCode, 0) << programs.err;
  // The numbers run from 0 to 94, one program per line. Together with the first line and the line
  // for 94, the count catches an entry that is lost or added.
  EXPECT_EQ(std::count(programs.out.begin(), programs.out.end(), '\n'), 95);
  EXPECT_EQ(programs.out.rfind("0\t01-Sine\n", 0), 0u);
  EXPECT_NE(programs.out.find("\n94\tEffect: 10-Stick\n"), std::string::npos);

  // "01-Sine" as selecting it sets a new Synth: the meters keep their 0.
  const RunResult sine = Kvdxi({"patch", "--program", "0"});
  // The whole line of 60 numbers is compared. Counted from 0, numbers 53 to 55 are 63 40 40, the
  // Level, Pan and MasterTune. The same places are checked again below for a patch that comes from
  // an instrument file.
  EXPECT_EQ(sine.out,
            "1 40 80 0 1 0 1 40 40 1 0 0 0 80 0 1 40 40 80 0 0 0 80 0 0 0 1 0 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 1 "
            "0 0 0 0 0 0 63 40 40 4 0 0 0\n");

  const RunResult saved = Kvdxi({"kvi-save", Path("bass.kvi").string(), "--program", "6"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(fs::file_size(Path("bass.kvi")), 76u);  // 72 bytes and the title "BASS"
  // Reads numbers until something else turns up, so an error text or a short line gives fewer than
  // 60 values and stops at the size checks before anything is indexed.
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
    // Bytes 0 to 52 without 19, and byte 56, must survive the way through the file. Bytes 53, 54,
    // 55 and 57 are not taken from the program and are checked against fixed values after the
    // loop. Bytes 19, 58 and 59 are not compared.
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
  // A MIDI file starts with a 14-byte header and the 8-byte head of its first track. Cutting after
  // 30 bytes therefore leaves a valid beginning whose track is shorter than the length it
  // declares.
  const fs::path cut = WriteFile("cut.mid", Bytes(good.begin(), good.begin() + 30));
  const std::string out = Path("out.wav").string();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
    int exitCode;  // 1: the input, the output or the module; 2: the command line
  } cases[] = {
      {"missing file", {"render", Path("missing.mid").string(), "-o", out}, "missing.mid: no such file", 1},
      {"not MIDI", {"render", text.string(), "-o", out}, "notes.txt: not a MIDI file", 1},
      {"truncated", {"render", cut.string(), "-o", out}, "cut.mid: truncated MIDI file", 1},
      {"unwritable output", {"render", song.string(), "-o", Path("no/such/folder/out.wav").string()},
       "does not exist", 1},
      {"program 95", {"render", song.string(), "-o", out, "--program", "95"}, "--program 95: no such program", 2},
      {"map channel 17", {"render", song.string(), "-o", out, "--map", "17=3"}, "--map 17=3: the channel", 2},
      {"map program 95", {"render", song.string(), "-o", out, "--map", "10=95"}, "--map 10=95: no such program", 2},
      {"instrument file", {"render", song.string(), "-o", out, "--kvi", text.string()},
       "notes.txt: not a supported instrument file", 1},
      {"patch program 95", {"patch", "--program", "95"}, "--program 95: no such program", 2},
      {"missing module", {"render", song.string(), "-o", out, "--module", Path("none.so").string()},
       "none.so: cannot load the module", 1},
  };
  // Taken after the inputs are written and before the first run. Any output file, even an empty or
  // partial one, that a refused command leaves behind then shows up as a difference.
  const auto inputs = FolderNames();
  for (const auto& c : cases) {
    const RunResult run = Kvdxi(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(run.err.rfind("kvdxi: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // Exactly one line break, so the message is a single complete line with no usage text after
    // it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_EQ(FolderNames(), inputs) << c.what << ": something was left behind";
  }
}


// A track of notes on `channel`, 1 tick = 1 ms (tempo 500000, 500 ticks per
// quarter): {start ms, length ms, key}.
struct TimedNote {
  uint32_t start, length;
  uint8_t key;
};
// Takes notes in any order and with overlaps: they are turned into events at absolute times,
// sorted, and written as the time differences a MIDI track needs.
TrackBody NotesTrack(uint8_t channel, std::vector<TimedNote> notes, uint8_t velocity = 100) {
  // The sort compares the time, then the order number, then the bytes. Note-offs have 0 and
  // note-ons 1, so when a key is released and struck again in the same millisecond, the release
  // comes first and does not end the new note.
  std::vector<std::tuple<uint32_t, int, std::vector<uint8_t>>> events;
  for (const TimedNote& n : notes) {
    events.push_back({n.start, 1, {static_cast<uint8_t>(0x90 | channel), n.key, velocity}});
    events.push_back({n.start + n.length, 0, {static_cast<uint8_t>(0x80 | channel), n.key, 0}});
  }
  std::sort(events.begin(), events.end());
  TrackBody track;
  uint32_t now = 0;
  for (const auto& [time, order, bytes] : events) {
    (void)order;
    // Events at 10, 10 and 810 ms are written with the differences 10, 0 and 800. The subtraction
    // is unsigned and relies on the sort above for not going below zero.
    TrackBody::Event(track, time - now, bytes);
    now = time;
  }
  track.End();
  return track;
}

// Puts a tempo track in front of the others. 500000 microseconds per quarter at 500 ticks per
// quarter make one tick 1 ms, the unit NotesTrack counts in.
Bytes Song(std::vector<TrackBody> tracks) {
  TrackBody tempo;
  tempo.Tempo(0, 500000).End();
  tracks.insert(tracks.begin(), tempo);
  return Smf(1, 500, tracks);
}

// The highest magnitude in either channel. An empty Audio gives 0, so a file that could not be
// read fails the checks for a minimum level.
float Peak(const Audio& audio) {
  float peak = 0;
  for (size_t i = 0; i < audio.left.size(); ++i) {
    peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
  }
  return peak;
}

TEST_F(KvdxiTest, CommandLineMistakesExitWith2AndNameTheProblem) {
  const fs::path song = WriteFile("song.mid", OneNote(69, 0, 480));
  // A second name for the same file: comparing the two path strings would not show that this
  // output would overwrite the input.
  fs::create_symlink(song, Path("link.wav"));
  const std::string out = Path("out.wav").string();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"output is the input", {"render", song.string(), "-o", song.string()}, "is the input file"},
      {"output links to the input", {"render", song.string(), "-o", Path("link.wav").string()}, "is the input file"},
      {"tail nan", {"render", song.string(), "-o", out, "--tail", "nan"}, "\"nan\" is not a number from 0 to 600"},
      {"tail NaN", {"render", song.string(), "-o", out, "--tail", "NaN"}, "is not a number"},
      {"tail -nan", {"render", song.string(), "-o", out, "--tail", "-nan"}, "is not a number"},
      {"tail inf", {"render", song.string(), "-o", out, "--tail", "inf"}, "is not a number"},
      {"gain inf", {"render", song.string(), "-o", out, "--gain", "inf"}, "is not a number"},
      {"rate 0", {"render", song.string(), "-o", out, "--rate", "0"}, "not a whole number from 8000 to 192000"},
      {"rate 1e5", {"render", song.string(), "-o", out, "--rate", "1e5"}, "not a whole number"},
      {"normalize nan", {"render", song.string(), "-o", out, "--normalize=nan"}, "is not a number"},
      {"block 65537", {"render", song.string(), "-o", out, "--block", "65537"}, "from 1 to 65536"},
      {"unknown extension", {"render", song.string(), "-o", Path("out.xyz").string()}, "unknown extension .xyz"},
      {"gain and normalize", {"render", song.string(), "-o", out, "--gain", "1", "--normalize"}, "excludes"},
      {"float FLAC", {"render", song.string(), "-o", Path("x.flac").string(), "--format", "float"}, "FLAC holds"},
      {"program 95", {"render", song.string(), "-o", out, "--program", "95"}, "--program 95: no such program"},
      {"program name", {"render", song.string(), "-o", out, "--program", "Tuba"}, "--program Tuba: no such program"},
      {"map syntax", {"render", song.string(), "-o", out, "--map", "10"}, "expected CHANNEL=PROGRAM"},
      {"unknown command", {"rendr", song.string()}, "rendr: unknown command (the commands are render, demo"},
      {"no output", {"render", song.string()}, "--output is required"},
  };
  const auto before = FolderNames();
  for (const auto& c : cases) {
    const RunResult run = Kvdxi(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // The hint follows the first word. Only "render" leads to that command's own help, while the
    // misspelt "rendr" gets the general one.
    const std::string help = c.arguments[0] == "render" ? "(see kvdxi render --help)" : "(see kvdxi --help)";
    EXPECT_NE(run.err.find(help), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_EQ(FolderNames(), before) << c.what << ": something was written";
  }
  // Two cases name the song itself as the output. The listing would look the same if it had been
  // emptied, so its size is checked against a freshly built copy.
  EXPECT_EQ(fs::file_size(song), OneNote(69, 0, 480).size());
  const RunResult version = Kvdxi({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("kvdxi ", 0), 0u);
}

TEST_F(KvdxiTest, MapsProgramNamesDamagedAndEmptyFilesRender) {
  const fs::path song = WriteFile("song.mid", OneNote(69, 0, 480));
  // --map takes one value per use, so the song may follow it.
  const RunResult mapped = Kvdxi({"render", "--map", "1=Kick 1", song.string(), "-o", Path("a.wav").string(),
                                  "--map", "2=30"});
  EXPECT_EQ(mapped.exitCode, 0) << mapped.err;
  // Lower case and without a number in front, "sine" must still find a program, whereas a name
  // that fits none is refused with exit code 2.
  const RunResult named = Kvdxi({"render", song.string(), "-o", Path("b.wav").string(), "--program", "sine"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(named.out.find("peak "), std::string::npos) << named.out;

  TrackBody damaged;
  // The velocity 0xFF and the release velocity 0x80 are both above 127, the highest value of a
  // MIDI data byte, which makes the 2 in the message. The file must still be played and sound,
  // with a warning instead of a refusal.
  damaged.At(0, {0x90, 60, 0xFF}).At(480, {0x80, 60, 0x80}).End();
  const fs::path bad = WriteFile("damaged.mid", Smf(0, 480, {damaged}));
  const RunResult run = Kvdxi({"render", bad.string(), "-o", Path("c.wav").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("damaged MIDI file (track 1: 2 data bytes above 127"), std::string::npos) << run.err;
  EXPECT_GT(Peak(ReadWav(Path("c.wav"))), 0.01f);

  TrackBody controllers;
  // Only volume and pan changes. A song without notes is not an error: the file is written, the
  // exit code is 0 and a warning says why nothing is heard.
  controllers.At(0, {0xB0, 7, 100}).At(480, {0xB0, 10, 64}).End();
  const fs::path empty = WriteFile("empty.mid", Smf(0, 480, {controllers}));
  const RunResult silent = Kvdxi({"render", empty.string(), "-o", Path("d.wav").string()});
  EXPECT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_NE(silent.err.find("no notes; the output is silent"), std::string::npos) << silent.err;
}

// A loud chord on eight channels peaks far above full scale.
Bytes LoudChord() {
  // Sixteen notes at the highest velocity, all from 10 to 810 ms. The channels play the same two
  // keys, so their levels add up. Channel index 9 is not used, as that one is for drums.
  std::vector<TrackBody> tracks;
  for (uint8_t c = 0; c < 8; ++c) tracks.push_back(NotesTrack(c, {{10, 800, 57}, {10, 800, 64}}, 127));
  return Song(tracks);
}

TEST_F(KvdxiTest, LevelsFollowGainNormalizeOrStayBelowFullScale) {
  const fs::path song = WriteFile("loud.mid", LoudChord());
  const std::string common[] = {"--program", "Sine", "--tail", "0.5"};
  auto render = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"render", song.string(), "-o", Path(name).string()};
    arguments.insert(arguments.end(), std::begin(common), std::end(common));
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Kvdxi(arguments);
  };
  // A gain of 0 dB leaves the level as rendered, and float samples can hold values above 1.0. This
  // peak is the measure for the --gain -12 render further down.
  const RunResult raw = render("raw.wav", {"--gain", "0"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  const float rawPeak = Peak(ReadWav(Path("raw.wav")));
  // Stops the test here, because the default level, the warning and the clipping can only be seen
  // with a song that is too loud.
  ASSERT_GT(rawPeak, 1.5f) << "the chord must go above full scale";
  EXPECT_NE(raw.err.find("float samples above full scale"), std::string::npos) << raw.err;

  const RunResult byDefault = render("default.wav", {});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  // -1 dBFS is 10^(-1/20), about 0.891. Without any level option a song above full scale is turned
  // down to that, so the warning of the raw render must not appear either.
  EXPECT_NEAR(Peak(ReadWav(Path("default.wav"))), std::pow(10.0, -1.0 / 20), 1e-4);
  EXPECT_NE(byDefault.out.find("peak -1.0 dBFS"), std::string::npos) << byDefault.out;
  EXPECT_EQ(byDefault.err, "");

  const RunResult normalized = render("normalized.wav", {"--normalize=-6"});
  ASSERT_EQ(normalized.exitCode, 0) << normalized.err;
  // -6 dBFS is 10^(-6/20), about 0.501.
  EXPECT_NEAR(Peak(ReadWav(Path("normalized.wav"))), std::pow(10.0, -6.0 / 20), 1e-4);
  const RunResult bare = render("bare.wav", {"--normalize"});  // -1 dBFS
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_NEAR(Peak(ReadWav(Path("bare.wav"))), std::pow(10.0, -1.0 / 20), 1e-4);
  const RunResult lower = render("lower.wav", {"--gain", "-12"});
  ASSERT_EQ(lower.exitCode, 0) << lower.err;
  // A gain is relative to the rendered level: -12 dB is a factor of about 0.251, so a raw peak of
  // 2.0 would come out near 0.502.
  EXPECT_NEAR(Peak(ReadWav(Path("lower.wav"))), rawPeak * std::pow(10.0, -12.0 / 20), 1e-4);

  // 16-bit samples cannot go beyond full scale, so what the raw float file could keep is cut off
  // here, and the warning names clipped samples instead.
  const RunResult clipped = render("clipped.wav", {"--gain", "0", "--format", "16"});
  ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
  EXPECT_NE(clipped.err.find("samples clipped at full scale"), std::string::npos) << clipped.err;
  EXPECT_LE(Peak(ReadWav(Path("clipped.wav"))), 1.0f);
}

TEST_F(KvdxiTest, FormatsByExtensionAndWavOnStandardOutput) {
  const fs::path song = WriteFile("song.mid", OneNote(69, 0, 480));
  const struct {
    const char* name;
    int major;
    int subtype;  // 0: any
  } cases[] = {
      {"x.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT}, {"x.aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
      {"x.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24}, {"x.ogg", SF_FORMAT_OGG, 0},
  };
  // The struct has no name, so its type is taken from an element. That yields a const reference,
  // which a vector cannot hold, hence the removal of both.
  std::vector<std::remove_cvref_t<decltype(cases[0])>> formats(std::begin(cases), std::end(cases));
  // Tested only where CanWrite reports support, so the test also passes with a library that cannot
  // write MP3.
  if (CanWrite(SoundContainer::Mp3)) formats.push_back({"x.mp3", SF_FORMAT_MPEG, 0});
  for (const auto& c : formats) {
    const RunResult run = Kvdxi({"render", song.string(), "-o", Path(c.name).string(), "--tail", "0.2"});
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(Path(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << c.name;
    sf_close(file);
    // libsndfile packs the container and the sample format into one number, and the two masks take
    // them apart.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
    if (c.subtype != 0) {
      EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype) << c.name;
    }
  }
  // "-o -" writes the same WAV to standard output, the report goes to standard error.
  const RunResult piped = Kvdxi({"render", song.string(), "-o", "-", "--tail", "0.2", "--format", "24"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // The sound itself is on standard output, where any text would end up inside the WAV data.
  EXPECT_NE(piped.err.find("standard output: "), std::string::npos);
  ASSERT_EQ(Kvdxi({"render", song.string(), "-o", Path("y.wav").string(), "--tail", "0.2", "--format", "24"}).exitCode, 0);
  EXPECT_EQ(piped.out, ReadText(Path("y.wav")));
}

// Ten channels and a drum part: the same samples with one thread and with many.
TEST_F(KvdxiTest, ParallelRenderIsBitIdenticalAndDrumsPlayOneSynthPerKind) {
  std::vector<TrackBody> tracks;
  for (uint8_t c = 0; c < 10; ++c) {
    if (c == 9) continue;
    std::vector<TimedNote> notes;
    // Each channel starts 7 ms after the one before it and plays its own keys. Channel index 2 at
    // t = 500 starts at 514 ms with key 48 + 6 + 2 = 56, and the highest key is 79, well within
    // 127.
    for (uint32_t t = 0; t < 2000; t += 250) notes.push_back({t + c * 7, 200, static_cast<uint8_t>(48 + c * 3 + t / 250)});
    tracks.push_back(NotesTrack(c, notes));
  }
  // Five notes but four kinds, since the hi-hat key 42 is struck twice. The list is not in order
  // of time, which NotesTrack allows.
  tracks.push_back(NotesTrack(9, {{0, 100, 36}, {500, 100, 38}, {250, 50, 42}, {750, 50, 42}, {1000, 300, 49}}));
  const fs::path song = WriteFile("band.mid", Song(tracks));
  const RunResult one = Kvdxi({"render", song.string(), "-o", Path("one.wav").string(), "--jobs", "1"});
  const RunResult many = Kvdxi({"render", song.string(), "-o", Path("many.wav").string(), "--jobs", "5"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ASSERT_EQ(many.exitCode, 0) << many.err;
  // Nine channels and four drum kinds: bass drums, snares, hi-hats, cymbals.
  EXPECT_NE(one.out.find("13 Synths"), std::string::npos) << one.out;
  const Audio a = ReadWav(Path("one.wav")), b = ReadWav(Path("many.wav"));
  EXPECT_GT(Peak(a), 0.05f);
  EXPECT_TRUE(a.left == b.left && a.right == b.right);
  // The files are the same to the byte: nothing in them depends on the time.
  EXPECT_TRUE(ReadText(Path("one.wav")) == ReadText(Path("many.wav")));
  // A program mapped to channel 10 plays the whole drum part on one Synth, so nine melodic
  // channels and one for drums make 10.
  const RunResult forced = Kvdxi({"render", song.string(), "-o", Path("forced.wav").string(), "--map", "10=81"});
  EXPECT_NE(forced.out.find("10 Synths"), std::string::npos) << forced.out;
}

// The drum pattern that lost a note with some block sizes: on a one-voice
// program, two keys released and struck again 0.9 ms later, the new note-ons
// meeting on the last sample of 64- and 512-frame blocks.
TEST_F(KvdxiTest, ReStruckDrumKeysSoundTheSameForEveryBlockSize) {
  // The search counts 44.1 frames per ms and takes off the 176 frames of the 4 ms. Frame 511 of
  // 512 is also frame 63 of 64, so one time serves both block sizes. It ends at 1432: 1432 * 441 /
  // 10 is 63151, less 176 is 62975, which is 122 * 512 + 511.
  uint32_t strike = 1000;  // ms: the note-ons, queued 4 ms early, land on frame 63 of 64
  while ((strike * 441 / 10 - 176) % 512 != 511) ++strike;
  // Both tracks play on the drum channel. They are separate because NotesTrack takes one velocity
  // for all its notes. Each key is released 1 ms before it is struck again.
  const fs::path song = WriteFile(
      "drums.mid", Song({NotesTrack(9, {{strike - 240, 239, 66}, {strike, 240, 66}}, 70),
                         NotesTrack(9, {{strike - 240, 239, 45}, {strike, 240, 45}}, 80)}));
  std::vector<std::string> renders;
  for (const char* block : {"4096", "64", "512", "1000"}) {
    const std::string name = std::string("b") + block + ".wav";
    const RunResult run = Kvdxi({"render", song.string(), "-o", Path(name).string(), "--map", "10=81", "--block",
                                 block, "--tail", "0.5", "--gain", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    renders.push_back(ReadText(Path(name)));
  }
  // Whole files are compared, header included, with the 4096-frame render as the reference.
  // Comparing inside EXPECT_TRUE keeps a failure from printing the files.
  for (size_t i = 1; i < renders.size(); ++i) EXPECT_TRUE(renders[i] == renders[0]) << i;
}

// Blocks that are not a multiple of 4 make the Synth render up to 3 samples
// ahead and carry them into the next call; every event must still sound on its
// own frame. Chords, a re-struck key, controllers and the wheels on a melodic
// program, and re-struck drum keys on a one-voice program.
TEST_F(KvdxiTest, BlocksOfAnySizeGiveTheSameSamples) {
  TrackBody lead;
  // In ms from the start: the chord is struck at 100, key 64 is released at 201 and struck again
  // at 202, and the pedal is down from 219 to 282. Keys 60 and 67 are released at 259, so the
  // pedal carries them for another 23 ms. The cutoff and the pitch wheel move both before and
  // after that.
  lead.At(100, {0x90, 60, 100}).At(0, {0x90, 64, 90}).At(0, {0x90, 67, 80}).At(13, {0xB0, 37, 30})
      .At(7, {0xE0, 0x00, 0x50}).At(31, {0xB0, 1, 90}).At(50, {0x80, 64, 0}).At(1, {0x90, 64, 95})
      .At(17, {0xB0, 64, 127}).At(40, {0x80, 60, 0}).At(0, {0x80, 67, 0}).At(23, {0xB0, 64, 0})
      .At(3, {0xB0, 37, 90}).At(29, {0xE0, 0x00, 0x30}).At(11, {0x90, 72, 100}).At(120, {0x80, 64, 0})
      .At(0, {0x80, 72, 0}).End();
  const fs::path song = WriteFile(
      "any.mid", Song({lead, NotesTrack(9, {{90, 59, 66}, {150, 60, 66}, {151, 40, 45}, {211, 80, 45},
                                            {211, 30, 38}, {242, 70, 38}, {300, 50, 66}})}));
  std::vector<Audio> renders;
  // 512 is a multiple of 4 and serves as the reference. 37, 441, 1 and 4097 leave a remainder of 1
  // and 1023 one of 3, so the samples carried over differ from call to call.
  for (const char* block : {"512", "37", "441", "1", "1023", "4097"}) {
    const std::string name = std::string("b") + block + ".wav";
    const RunResult run = Kvdxi({"render", song.string(), "-o", Path(name).string(), "--program", "40", "--map",
                                 "10=81", "--block", block, "--tail", "0.3", "--gain", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    renders.push_back(ReadWav(Path(name)));
  }
  const Audio& reference = renders[0];
  EXPECT_GT(Peak(reference), 0.05f);
  for (size_t r = 1; r < renders.size(); ++r) {
    const Audio& other = renders[r];
    // Checked first, since the loop uses the length of the reference to index both renders.
    ASSERT_EQ(other.left.size(), reference.left.size()) << r;
    for (size_t i = 0; i < reference.left.size(); ++i) {
      ASSERT_EQ(other.left[i], reference.left[i]) << r << ": frame " << i;
      ASSERT_EQ(other.right[i], reference.right[i]) << r << ": frame " << i;
    }
  }
}

TEST_F(KvdxiTest, APedalHeldPastTheEndIsReleasedAndProgramChangesAreFollowed) {
  TrackBody held;
  // The key is released at 200 ms and the track ends at 500 ms, but the pedal is not lifted by any
  // event. Rendering has to release it, or the note would ring on until the limit.
  held.Tempo(0, 500000).At(0, {0xB0, 64, 127}).At(0, {0x90, 57, 100}).At(200, {0x80, 57, 0}).End(300);
  const fs::path song = WriteFile("pedal.mid", Smf(0, 500, {held}));
  const RunResult run = Kvdxi({"render", song.string(), "-o", Path("pedal.wav").string(), "--program", "Pad: 02-Warm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("faded out"), std::string::npos) << run.err;
  const Audio audio = ReadWav(Path("pedal.wav"));
  EXPECT_LT(audio.left.size(), static_cast<size_t>(6 * kRate)) << "the release ends it, not the ring limit";
  // A last sample close to zero shows that the sound had died away and was not cut off.
  EXPECT_LT(std::fabs(audio.left.back()), 1e-4f);

  // A program change at 1 s plays the second note with another sound, at
  // the volume the channel had (the new program's own level would reset it).
  auto changing = [](uint8_t second, uint8_t volume = 127) {
    TrackBody track;
    track.Tempo(0, 500000).At(0, {0xC0, 0}).At(0, {0xB0, 7, volume}).At(0, {0x90, 60, 100})
        .At(500, {0x80, 60, 0}).At(500, {0xC0, second}).At(0, {0x90, 60, 100}).At(500, {0x80, 60, 0}).End();
    return Smf(0, 500, {track});
  };
  ASSERT_EQ(Kvdxi({"render", WriteFile("same.mid", changing(0)).string(), "-o", Path("same.wav").string(),
                   "--tail", "0.3"}).exitCode, 0);
  ASSERT_EQ(Kvdxi({"render", WriteFile("change.mid", changing(80)).string(), "-o", Path("change.wav").string(),
                   "--tail", "0.3"}).exitCode, 0);
  const Audio same = ReadWav(Path("same.wav")), change = ReadWav(Path("change.wav"));
  ASSERT_EQ(same.left.size(), change.left.size());
  const size_t second = static_cast<size_t>(kRate);
  // The part before the change must be identical. The comparison stops 400 frames short of 1 s,
  // more than the 176 frames by which events are queued early, so the change itself stays out of
  // it.
  EXPECT_TRUE(std::equal(same.left.begin(), same.left.begin() + second - 400, change.left.begin()));
  EXPECT_FALSE(std::equal(same.left.begin() + second, same.left.end(), change.left.begin() + second));
  // Both renders use a fixed gain, because a level adapted to each file would hide the difference
  // in volume that is measured here.
  ASSERT_EQ(Kvdxi({"render", WriteFile("quiet.mid", changing(80, 40)).string(), "-o", Path("quiet.wav").string(),
                   "--tail", "0.3", "--gain", "0"}).exitCode, 0);
  ASSERT_EQ(Kvdxi({"render", Path("change.mid").string(), "-o", Path("loud.wav").string(), "--tail", "0.3",
                   "--gain", "0"}).exitCode, 0);
  auto secondPeak = [&](const Audio& audio) {
    float peak = 0;
    // Starts at 1.1 s, well after the first note's release at 0.5 s and past the attack of the
    // second. If the program change had reset the channel volume, 40 and 127 would give about the
    // same peak, and the quiet one would not stay under half of the loud one.
    for (size_t i = second + second / 10; i < audio.left.size(); ++i) peak = std::max(peak, std::fabs(audio.left[i]));
    return peak;
  };
  EXPECT_LT(secondPeak(ReadWav(Path("quiet.wav"))), 0.5f * secondPeak(ReadWav(Path("loud.wav"))));
}

}  // namespace
}  // namespace kv
