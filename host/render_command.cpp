/*
 * Renders a MIDI song to a sound file in two passes and registers the subcommands that start it.
 * The parser fills a RenderArguments, and a stored callback hands it to Render, which checks the
 * output, reads the song, picks the parts and has RenderSong stream the mix into a MixStore. The
 * peak is known only when that pass has ended, so LevelGain then fixes the gain and CopyWithGain
 * reads the store back, scales it and writes it through SoundOutput. Problems come back as exit
 * codes, while warnings leave the result a success.
 */
#include "host/render_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "host/midi_file.h"
#include "host/program_choice.h"
#include "host/progress.h"
#include "host/song_render.h"
#include "host/wav_common.h"
#include "host/wav_writer.h"
#include "platform/module.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef KV_DEMO_SONG
#define KV_DEMO_SONG ""
#endif

namespace kv {
namespace {

constexpr const char* kDemoFileName = "demo.mid";
// Without --gain or --normalize a mix above full scale is lowered to this peak.
constexpr double kDefaultPeakDbfs = -1.0;
constexpr int64_t kCopyFrames = 16384;  // frames per read of the second pass

// The initial values are the defaults that hold when an option is not given. Checks that span
// several fields, or that need the module, are left to Render and ChooseSounds.
struct RenderArguments {
  std::string command = "render";
  std::string input;
  std::string output;
  int rate = 44100;
  int block = 512;
  int jobs = 0;  // 0: one per core
  std::optional<std::string> program;
  // Raw CHANNEL=PROGRAM texts in command-line order, with channels counted from 1; ChooseSounds
  // parses them.
  std::vector<std::string> maps;
  std::string kvi;
  std::optional<std::string> format;
  // Unset is not the same as 0: unset lets RenderSong run on until silence or its ring limit,
  // while 0 ends the output with the song.
  std::optional<double> tail;
  std::optional<double> gainDb;
  std::string normalize;  // empty: not asked; else the peak in dBFS
  std::string modulePath;
};

// Amplitude ratio to decibels: 0.5 gives about -6.02. Zero and negative ratios give -999 instead
// of reaching the logarithm.
double Decibels(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -999.0; }

// The plus sign starts above 0.05 dB, so a ratio of exactly 1 prints "0.0 dBFS" and a ratio of
// 1.12 prints "+1.0 dBFS".
std::string Dbfs(double ratio) {
  if (ratio <= 0) return "silent";
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  const double db = Decibels(ratio);
  text << (db > 0.05 ? "+" : "") << db << " dBFS";
  return text.str();
}

std::string Fixed(double x, int digits) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(digits);
  text << x;
  return text.str();
}

// The mix of the first pass, kept as raw float frames until the level is
// known: in a file without a name beside the output (the output's disk has to
// hold the result anyway, a small temporary folder might not hold the mix), or
// in the temporary folder when the output is standard output.
class MixStore {
 public:
  explicit MixStore(const std::string& output) : file_(OpenBeside(output)) {}
  ~MixStore() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // To be checked before the other calls, which pass file_ on without testing it for null.
  bool ok() const { return file_ != nullptr; }
  // `count` is in stereo frames, so 512 frames write 1024 floats. A short write counts as failure
  // and ends the render through RenderSong's sink.
  bool Append(const float* frames, int64_t count, std::string& error) {
    const size_t samples = static_cast<size_t>(count) * 2;
    if (std::fwrite(frames, sizeof(float), samples, file_) != samples) {
      error = "cannot write the temporary file of the mix (is the disk full?)";
      return false;
    }
    return true;
  }
  // A stream opened for update needs a flush or a seek between writing and reading. The flush also
  // brings out a write error of data still buffered, before anything is read back.
  bool Rewind() { return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0; }
  // One element is a whole stereo frame, so the result counts frames; fewer than asked means the
  // end of the data or a read error.
  int64_t Read(float* frames, int64_t count) {
    return static_cast<int64_t>(std::fread(frames, sizeof(float) * 2, static_cast<size_t>(count), file_));
  }

 private:
  static std::FILE* OpenBeside(const std::string& output) {
    std::error_code code;
    const std::filesystem::path folder =
        output == "-" ? std::filesystem::temp_directory_path(code) : std::filesystem::path(output).parent_path();
    // Only the lookup of the temporary folder sets the code. An output without a folder part has
    // an empty parent path, which puts the store in the current directory.
    if (code) return nullptr;
    const std::filesystem::path path = TemporaryBeside(folder / "kvdxi-mix");
#ifdef _WIN32
    return _wfopen(path.c_str(), L"w+bD");  // "D": removed when closed
#else
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    // Without a name it vanishes when closed, also when kvdxi is interrupted.
    if (file != nullptr) std::filesystem::remove(path, code);
    return file;
#endif
  }
  std::FILE* file_;
};

// WAV on standard output: the length is known before the first byte, so the
// header is written once and the stream never seeks.
class StdoutWav {
 public:
  // The header states the length, so the caller must afterwards write exactly `frames` frames;
  // CopyWithGain does so from the same count.
  bool Open(WavFormat format, int rate, uint64_t frames, std::string& error) {
#ifdef _WIN32
    // In text mode Windows would write every byte 0x0A as 0x0D 0x0A and so corrupt the samples.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    format_ = format;
    dataBytes_ = frames * 2 * static_cast<uint64_t>(WavBytesPerSample(format));
    const auto header = WavHeader(format, 2, rate, frames);
    return Put(header, error);
  }
  bool Write(const float* frames, int64_t count, std::string& error) {
    EncodeWavSamples(frames, static_cast<size_t>(count) * 2, format_, bytes_);
    return Put(bytes_, error);
  }
  bool Finish(std::string& error) {
    if ((dataBytes_ & 1) != 0 && std::fputc(0, stdout) == EOF) {
      error = "cannot write to standard output";
      return false;
    }
    // Bytes may still sit in the stream's buffer, so a full disk or a closed pipe may show up only
    // at this flush.
    if (std::fflush(stdout) != 0) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }

 private:
  bool Put(const std::vector<unsigned char>& bytes, std::string& error) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }
  WavFormat format_ = WavFormat::Float32;
  uint64_t dataBytes_ = 0;
  std::vector<unsigned char> bytes_;
};

// The parts of the song: one per channel in use, and on the percussion channel
// (when its sound is not chosen otherwise) one per drum kind it plays.
bool ChooseParts(const MidiSong& song, const Session& session, const std::map<int, int>& mapped,
                 const std::optional<PatchBytes>& instrument, const std::optional<int>& program,
                 std::vector<SongPart>& parts) {
  // Index is the General MIDI number, value the program number in the bank. All 128 names are
  // looked up first, so one missing name fails the choice whatever the song plays.
  std::vector<int> programForGm(128);
  for (int gm = 0; gm < 128; ++gm) {
    const auto found = FindProgram(session.names, GmProgramName(gm));
    if (!found) return false;
    programForGm[static_cast<size_t>(gm)] = *found;
  }
  for (int channel = 0; channel < 16; ++channel) {
    // Bit n stands for channel n: the percussion channel, index 9, is in use when the mask has
    // 0x200 set.
    if ((song.channelsUsed >> channel & 1) == 0) continue;
    SongPart part;
    part.channel = channel;
    const size_t index = static_cast<size_t>(channel);
    // The first match wins: --map for this channel, then the instrument file, then --program, and
    // after those what the song itself says. A mapped percussion channel is therefore one part and
    // is not split by drum kind.
    if (auto it = mapped.find(channel); it != mapped.end()) {
      part.program = it->second;
    } else if (instrument) {
      part.patch = instrument;
    } else if (program) {
      part.program = program;
    } else if (!song.instrumentName[index].empty() && FindProgram(session.names, song.instrumentName[index])) {
      part.program = FindProgram(session.names, song.instrumentName[index]);
    } else if (channel == kPercussionChannel) {
      // One Synth per drum kind, in the order of the kinds' lowest keys.
      std::array<bool, 128> played{};
      for (const MidiNote& note : song.notes) {
        if (note.channel == channel) played[note.key & 0x7F] = true;
      }
      // Runs parallel to the drum parts of this channel: kinds[i] belongs to the i-th part pushed
      // for it.
      std::vector<std::string> kinds;
      for (int key = 0; key < 128; ++key) {
        if (!played[static_cast<size_t>(key)]) continue;
        const DrumKey drum = GmDrum(key);
        auto kind = std::find(kinds.begin(), kinds.end(), drum.kind);
        if (kind == kinds.end()) {
          const auto drumProgram = FindProgram(session.names, drum.program);
          if (!drumProgram) return false;
          SongPart drums = part;
          drums.program = drumProgram;
          // A key of -1 makes ChannelSchedule skip the note, so each drum part plays just the keys
          // entered below and no note sounds in two parts.
          drums.keys.emplace();
          drums.keys->fill(-1);
          kinds.emplace_back(drum.kind);
          parts.push_back(drums);
          // Adding to the vector may move its elements and invalidate the iterator, so it is taken
          // anew.
          kind = kinds.end() - 1;
        }
        // The drum parts of this channel are the last kinds.size() entries. With 4 parts from
        // earlier channels and 3 kinds so far, the second kind is at 7 - 3 + 1 = 5.
        const size_t at = parts.size() - kinds.size() + static_cast<size_t>(kind - kinds.begin());
        (*parts[at].keys)[static_cast<size_t>(key)] = drum.playedKey;
      }
      // The drum parts are already in the list; going on would add one more part for the channel.
      if (!kinds.empty()) continue;
      part.program = FindProgram(session.names, PercussionProgramName());  // controllers only
    } else {
      // General MIDI programs, the first before the song and the others at
      // their time.
      part.program = programForGm[song.firstProgram[index].value_or(0)];
      // Only this branch fills the table, and RenderSong follows later program changes only for a
      // part with all 128 entries. A sound chosen in another branch thus stays for the whole song.
      part.programForGm = programForGm;
    }
    // Catches the percussion lookup above, whose result is stored without a test.
    if (!part.program && !part.patch) return false;
    parts.push_back(part);
  }
  return true;
}

// The output file, or WAV on standard output.
class SoundOutput {
 public:
  SoundOutput(const std::string& path, const SoundFormat& format, int rate)
      : path_(path), format_(format), rate_(rate) {}
  bool ToStdout() const { return path_ == "-"; }
  std::string Name() const { return ToStdout() ? "standard output" : path_; }
  bool Open(int64_t frames, std::string& error) {
    // Standard output needs the frame count up front for its header and uses only the sample type
    // of the format; the file writer gets the whole format and no count.
    return ToStdout() ? stream_.Open(format_.sample, rate_, static_cast<uint64_t>(frames), error)
                      : file_.Open(path_, rate_, 2, format_, error);
  }
  bool Write(const float* frames, int64_t count, std::string& error) {
    return ToStdout() ? stream_.Write(frames, count, error) : file_.Write(frames, count, error);
  }
  bool Finish(std::string& error) { return ToStdout() ? stream_.Finish(error) : file_.Commit(error); }

 private:
  std::string path_;
  SoundFormat format_;
  int rate_;
  WavWriter file_;
  StdoutWav stream_;
};

// The gain that gives the output its level: --gain as given, --normalize to
// its peak, and otherwise the mix as it is unless it goes above full scale.
double LevelGain(const RenderArguments& args, double mixPeak, std::string& note) {
  // A given gain applies as it is, whatever the peak: -6 dB is a factor of about 0.501, and 0 dB
  // keeps even a mix above full scale.
  if (args.gainDb) return std::pow(10.0, *args.gainDb / 20.0);
  if (!args.normalize.empty()) {
    const double target = std::pow(10.0, std::strtod(args.normalize.c_str(), nullptr) / 20.0);
    // A silent mix has no peak to scale and keeps its level, which also avoids a division by zero.
    // With a target of -1 dBFS (0.891) and a peak of 0.5 the gain is about 1.78.
    return mixPeak > 0 ? target / mixPeak : 1.0;
  }
  if (mixPeak <= 1.0) return 1.0;
  // A peak of 2.0 gives 0.891 / 2 = 0.446, reported as "lowered 7.0 dB". The note is set only
  // here, because only this gain was not asked for.
  const double gain = std::pow(10.0, kDefaultPeakDbfs / 20.0) / mixPeak;
  note = ", lowered " + Fixed(-Decibels(gain), 1) + " dB; --gain 0 keeps it";
  return gain;
}

// Measured after the gain and before the conversion to the output's sample type, so it still shows
// by how much the samples exceed full scale. The squares are summed over both channels for the RMS
// value.
struct OutputLevel {
  float peak = 0;
  double squares = 0;
  int64_t aboveFullScale = 0;  // samples
};

// The second pass: the stored mix times `gain` into the output.
bool CopyWithGain(MixStore& store, int64_t frames, double gain, SoundOutput& output, OutputLevel& level,
                  std::string& error) {
  // Render gets here only after the first pass has succeeded, so a failed render never opens this
  // output.
  if (!output.Open(frames, error)) return false;
  if (!store.Rewind()) {
    error = "cannot read the temporary file of the mix";
    return false;
  }
  const auto scale = static_cast<float>(gain);
  std::vector<float> buffer(static_cast<size_t>(kCopyFrames) * 2);
  for (int64_t copied = 0; copied < frames;) {
    // The last read is cut to what is left: 40000 frames are read as 16384, 16384 and 7232.
    const int64_t want = std::min(kCopyFrames, frames - copied);
    // `frames` is the number RenderSong handed to the store, so a shorter read is an error and not
    // the normal end.
    if (store.Read(buffer.data(), want) != want) {
      error = "cannot read the temporary file of the mix";
      return false;
    }
    for (int64_t i = 0; i < want * 2; ++i) {
      float& x = buffer[static_cast<size_t>(i)];
      if (gain != 1.0) x *= scale;
      const float magnitude = std::fabs(x);
      level.peak = std::max(level.peak, magnitude);
      level.squares += static_cast<double>(x) * x;
      // Exactly 1.0 is not counted. Left and right count separately, so one frame can add two.
      if (magnitude > 1.0f) ++level.aboveFullScale;
    }
    if (!output.Write(buffer.data(), want, error)) return false;
    copied += want;
  }
  return output.Finish(error);
}

// The parts of the song from --program, --map and --kvi and the song itself.
// Returns 0, or the exit code after reporting the problem.
int ChooseSounds(const RenderArguments& args, Session& session, const MidiSong& song,
                 std::vector<SongPart>& parts) {
  const std::string& command = args.command;
  int exitCode = kExitFailure;
  std::optional<int> program;
  if (args.program) {
    program = ProgramArgument(session, command, "--program " + *args.program, *args.program, exitCode);
    if (!program) return exitCode;
  }
  std::map<int, int> mapped;  // channel 0..15 -> program
  for (const std::string& map : args.maps) {
    const std::string subject = "--map " + map;
    const size_t equals = map.find('=');
    char* end = nullptr;
    const long channel = equals == std::string::npos ? 0 : std::strtol(map.c_str(), &end, 10);
    // The number has to end right at the equals sign: "10=75" passes, "1x=5" stops at the x and
    // fails. In "=5" nothing is parsed and the end does lie on the sign, hence the test for
    // position 0.
    if (equals == std::string::npos || end != map.c_str() + equals || equals == 0) {
      return Usage(command, subject, "expected CHANNEL=PROGRAM, for example 10=75");
    }
    if (channel < 1 || channel > 16) return Usage(command, subject, "the channel must be 1 to 16");
    // Everything after the first equals sign is the program, so a name may contain one itself.
    const auto chosen = ProgramArgument(session, command, subject, map.substr(equals + 1), exitCode);
    if (!chosen) return exitCode;
    // Channels count from 1 for the user and from 0 inside: "10=75" is stored under 9. When a
    // channel is given twice, the last one stays.
    mapped[static_cast<int>(channel) - 1] = *chosen;
  }
  std::optional<PatchBytes> instrument;
  if (!args.kvi.empty()) {
    // The probe's own state is the base that LoadInstrument receives, so this must run before
    // Render lets go of the probe.
    const auto base = session.probe->CopyStateOut();
    if (!base) return Fail("", "the Synth does not give out its Patch");
    PatchBytes patch;
    if (!LoadInstrument(args.kvi, *base, patch, exitCode)) return exitCode;
    instrument = patch;
  }
  if (!ChooseParts(song, session, mapped, instrument, program, parts)) {
    return Fail("", "the module's program list lacks the default programs");
  }
  return 0;
}

int Render(const RenderArguments& args) {
  const std::string& command = args.command;
  if (args.output.empty()) return Usage(command, "", "no output file (-o FILE, or -o - for standard output)");
  const bool toStdout = args.output == "-";
  // Checked before anything is read or written: an output that is the input
  // would replace the song.
  if (!toStdout && SameFile(args.input, args.output)) {
    return Usage(command, args.output, "is the input file; choose another output file");
  }
  SoundFormat format;
  std::string error;
  // The format and the destination are checked before the song is read, so a bad output name fails
  // at once and not after a long render.
  if (!ChooseSoundFormat(args.output, args.format, format, error)) return Usage(command, args.output, error);
  if (!toStdout && !CheckDestination(args.output, error)) return Fail(args.output, error);

  auto song = ReadMidiFile(args.input, error);
  if (!song) return Fail(args.input, error);
  Session session;
  int exitCode = kExitFailure;
  if (!OpenSession(args.modulePath, session, exitCode)) return exitCode;
  std::vector<SongPart> parts;
  if (const int chosen = ChooseSounds(args, session, *song, parts); chosen != 0) return chosen;
  // ChooseSounds was the last user of the probe; RenderSong creates its own Synths from the
  // module.
  session.probe.reset();
  if (!song->damage.empty()) Warn(args.input, song->damage);
  if (song->notes.empty()) Warn(args.input, "no notes; the output is silent");

  SongRenderOptions options;
  options.sampleRate = args.rate;
  options.blockFrames = args.block;
  options.tailSeconds = args.tail;
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. RenderSong
  // also limits the threads to the number of parts.
  options.jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.songName = args.input;
  ProgressBar progress(ProgressBar::StderrIsTerminal(),
                       "rendering " + std::filesystem::path(args.input).filename().string());
  // Without --tail the fraction is measured against the song's end and passes 1 while the sound
  // rings out; ProgressLine clamps it.
  options.progress = [&progress](double fraction) { progress.Update(fraction); };

  // First pass: the mix into a temporary file, so its peak is known.
  MixStore store(args.output);
  if (!store.ok()) return Fail(args.output, "cannot create a temporary file for the mix beside it");
  // The clock covers both passes, but not reading the song or opening the module.
  const auto started = std::chrono::steady_clock::now();
  SongRenderReport report;
  const MixSink sink = [&store](const float* frames, int64_t count, std::string& why) {
    return store.Append(frames, count, why);
  };
  const bool rendered = RenderSong(*song, *session.module, parts, options, sink, report, error);
  // Clears the bar before any message is printed, so the two do not share a line.
  progress.Finish();
  if (!rendered) return Fail("", error);

  // Second pass: the mix at its level into the output.
  std::string levelNote;
  const double gain = LevelGain(args, report.peak, levelNote);
  SoundOutput output(args.output, format, args.rate);
  OutputLevel level;
  if (!CopyWithGain(store, report.frames, gain, output, level, error)) return Fail(output.Name(), error);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const double seconds = static_cast<double>(report.frames) / args.rate;
  // Two samples per frame; the floor of 1 keeps the RMS division defined when there are no frames.
  const double samples = std::max<double>(1.0, 2.0 * static_cast<double>(report.frames));
  // The summary goes to standard error when the sound goes to standard output, where text would
  // end up inside the WAV data.
  std::ostringstream line;
  line << output.Name() << ": " << Fixed(seconds, 1) << " s, " << args.rate << " Hz, " << SoundFormatName(format)
       << ", " << report.instances << (report.instances == 1 ? " Synth" : " Synths") << "; peak "
       << Dbfs(level.peak) << ", RMS " << Dbfs(std::sqrt(level.squares / samples));
  if (gain != 1.0) line << " (the mix peaked at " << Dbfs(report.peak) << levelNote << ")";
  line << "; rendered in " << Fixed(elapsed, 1) << " s";
  // Seconds of sound per second of work: 180 s rendered in 6 s prints "30x real time".
  if (elapsed > 0) line << ", " << Fixed(seconds / elapsed, 0) << "x real time";
  (toStdout ? std::cerr : std::cout) << line.str() << "\n";

  if (level.aboveFullScale > 0) {
    // Decides only the wording of the warning. Ogg and MP3 count as clipping even when the sample
    // type is float; other float output is reported as merely above full scale.
    const bool integer = format.sample != WavFormat::Float32 || format.container == SoundContainer::Ogg ||
                         format.container == SoundContainer::Mp3;
    Warn(output.Name(), std::to_string(level.aboveFullScale) +
                            (integer ? " samples clipped at full scale" : " float samples above full scale") +
                            " (peak " + Dbfs(level.peak) + "); use --normalize or a lower --gain");
  }
  if (report.fadedOut) {
    Warn(args.input, "still sounding " + Fixed(kMaxRingSeconds, 0) + " s after the song's end; faded out over " +
                         Fixed(kFadeSeconds, 1) + " s (--tail sets the length)");
  }
  if (report.droppedEvents > 0) {
    Warn(args.input, std::to_string(report.droppedEvents) + " events dropped (more than a Synth's queue holds at once)");
  }
  return 0;
}

// A copy beside the executable wins over the path built in. The error code overload keeps an
// unreadable folder from throwing and simply leads to the fallback.
std::string DemoSongPath() {
  const std::string folder = ExecutableFolder();
  std::error_code code;
  if (!folder.empty()) {
    const std::string beside = folder + "/" + kDemoFileName;
    if (std::filesystem::is_regular_file(beside, code)) return beside;
  }
  return KV_DEMO_SONG;
}

void AddOutputOptions(CLI::App* command, RenderArguments& args) {
  command->add_option("--rate", args.rate, "sample rate, 8000 to 192000 (default 44100)")
      ->type_name("HZ")
      ->check(NumberFrom(8000, 192000, true));
  command->add_option("--block", args.block, "frames per render call, 1 to 65536 (default 512)")
      ->type_name("FRAMES")
      ->check(NumberFrom(1, kMaxBlockFrames, true));
  command->add_option("--format", args.format,
                      "sample type of WAV, AIFF and FLAC files: float, 24 or 16 (default float; FLAC 24)")
      ->type_name("TYPE");
  command->add_option("--tail", args.tail,
                      "seconds rendered after the song's end (default: until 0.25 s of silence, at most 10 s, "
                      "then a 0.5 s fade)")
      ->type_name("SECONDS")
      ->check(NumberFrom(0, 600));
  auto* gain = command->add_option("--gain", args.gainDb, "gain of the mix in dB, -120 to 60")
                   ->type_name("DB")
                   ->check(NumberFrom(-120, 60));
  // A flag with an optional value: "--normalize" alone reads as "true".
  const CLI::Validator peak = NumberFrom(-120, 0);
  command
      ->add_flag("--normalize", args.normalize,
                 "scale the mix to this peak in dBFS (default -1). Without --gain or --normalize the mix is kept "
                 "as it is unless it peaks above full scale; then it is lowered to a -1 dBFS peak")
      ->option_text("[=DBFS]")
      ->excludes(gain)
      ->transform(CLI::Validator(
          [peak](std::string& text) {
            // The default is put in as text, "-1.000000", and then passes the same range check as
            // a typed value. Only a transform may change the text, and LevelGain later relies on
            // it being a number.
            if (text == "true") text = std::to_string(kDefaultPeakDbfs);
            return peak(text);
          },
          ""));
  command->add_option("--jobs", args.jobs, "threads rendering the channels (default: one per core)")
      ->type_name("N")
      ->check(NumberFrom(1, 256, true));
  command->add_option("--module", args.modulePath, "the plug-in module (default: beside kvdxi)")->type_name("PATH");
}

}  // namespace

void AddRenderCommands(CLI::App& app, Commands& commands) {
  // The options write into this object after the function has returned; the shared pointer
  // captured by the callback keeps it alive until the command has run.
  auto render = std::make_shared<RenderArguments>();
  auto* renderCommand = app.add_subcommand(
      "render", "render a MIDI file to a sound file (format by extension: .wav, .flac, .ogg, .aiff, .mp3)");
  renderCommand->add_option("song", render->input, "the MIDI file (.mid)")->required()->type_name("FILE");
  renderCommand->add_option("-o,--output", render->output, "the sound file to write, or - for WAV on standard output")
      ->required()
      ->type_name("FILE");
  auto* programOption = renderCommand->add_option(
      "--program", render->program, "factory program (number or name) for every channel; see kvdxi programs")
      ->type_name("N");
  renderCommand->add_option("--kvi", render->kvi, "instrument file for every channel")
      ->type_name("FILE")
      ->excludes(programOption);
  // One value per use keeps "--map 10=75 song.mid" from taking the song as a second map, and
  // TakeAll collects the repeated uses.
  renderCommand
      ->add_option("--map", render->maps,
                   "the program (number or name) of one MIDI channel (1-16); one per use, "
                   "repeat it for more channels")
      ->type_name("CHANNEL=N")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  AddOutputOptions(renderCommand, *render);
  commands.push_back({renderCommand, [render] { return Render(*render); }});

  // The demo has no options for sounds, so its parts follow the instrument names and programs of
  // the song.
  auto demo = std::make_shared<RenderArguments>();
  demo->command = "demo";
  demo->output = "demo.wav";
  auto* demoCommand = app.add_subcommand("demo", "render the demo song with the factory sounds");
  demoCommand->add_option("-o,--output", demo->output, "the sound file to write (default demo.wav)");
  AddOutputOptions(demoCommand, *demo);
  commands.push_back({demoCommand, [demo] {
                        // Looked up when the command runs, not while the options are being
                        // registered.
                        demo->input = DemoSongPath();
                        if (demo->input.empty()) return Fail(kDemoFileName, "the demo song is missing beside kvdxi");
                        return Render(*demo);
                      }});
}

}  // namespace kv
