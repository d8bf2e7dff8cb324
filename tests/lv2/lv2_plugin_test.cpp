// The LV2 instrument through lilv: the same MIDI as kvdxi renders gives the
// same samples at any block size (after the reported latency), presets give
// the factory programs' parameters, a saved state restores the sound, port
// changes reach the sound in their block, instrument files load through the
// path parameter, and run() allocates nothing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/patch.h"
#include "host/midi_builder.h"
#include "host/synth_module.h"
#include "instruments/factory_bank.h"
#include "instruments/instrument_file.h"
#include "lv2/lv2_host.h"
#include "lv2/plugin.h"
#include "support/counting_allocator.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Lv2Instance;
using test::Lv2World;
using test::StereoAudio;

// The rate for tests that do not name one; FrameOf and Play default to it.
constexpr int kRate = 44100;

// Built on first use and then shared, so the bundle is read once per process and the tests and
// plug-in instances agree on one set of URIDs.
Lv2World& World() {
  static Lv2World world(KV_LV2_DIR);
  return world;
}

// One MIDI message of a phrase, at a whole millisecond.
struct TimedMessage {
  // Phrases are listed with rising times: PhraseFile subtracts neighbouring times as unsigned
  // numbers, and Play walks the list once without going back.
  uint32_t ms;
  // Holds three bytes, since PhraseFile and Play read indexes 0 to 2 unchecked.
  std::vector<uint8_t> bytes;
};

// Overlapping notes, sustain, pitch wheel, modulation wheel and a sound
// controller, none of them sharing a millisecond with another.
const std::vector<TimedMessage> kPhrase = {
    {10, {0x90, 60, 100}},  {30, {0x90, 64, 90}},   {50, {0x90, 67, 80}},   {200, {0xB0, 37, 50}},
    {300, {0xE0, 0x10, 0x50}}, {400, {0xB0, 1, 100}}, {500, {0xB0, 64, 127}}, {600, {0x80, 60, 0}},
    {700, {0x80, 64, 0}},   {800, {0xB0, 64, 0}},   {900, {0x90, 72, 110}}, {1000, {0xE0, 0x00, 0x40}},
    {1200, {0x80, 72, 0}},  {1210, {0x90, 67, 0}},  {1300, {0xB0, 37, 20}}, {1350, {0x90, 48, 120}},
    {1600, {0x80, 48, 64}},
};

// Rounds down to a whole frame: 10 ms at 44100 Hz is frame 441, while 5 ms is 220.5 and becomes
// 220. The product is taken in 64 bits so that long times do not overflow before the division.
uint32_t FrameOf(uint32_t ms, int rate = kRate) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) * static_cast<uint64_t>(rate) / 1000);
}

// The phrase as a MIDI file: 500 ticks per quarter at 500000 us per quarter, one tick per millisecond.
test::Bytes PhraseFile(const std::vector<TimedMessage>& phrase) {
  test::TrackBody track;
  // 500000 us per quarter over 500 ticks makes a tick 1000 us, so milliseconds can be used as
  // ticks unchanged.
  track.Tempo(0, 500000);
  uint32_t now = 0;
  for (const TimedMessage& m : phrase) {
    std::initializer_list<uint8_t> bytes = {m.bytes[0], m.bytes[1], m.bytes[2]};
    // A track stores the time since the previous message: the messages at 10 and 30 ms get deltas
    // of 10 and 20.
    track.At(m.ms - now, bytes);
    now = m.ms;
  }
  track.End(0);
  return test::Smf(0, 500, {track});
}

// Gives the tests a scratch folder and a reference rendering from the kvdxi program. The folder's
// name holds the process id, so test processes running side by side do not overwrite one another's
// files.
class Lv2PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin()
    // without checking it for null.
    ASSERT_NE(World().plugin(), nullptr) << "korvane.lv2 not found in " << KV_LV2_DIR;
    folder_ = fs::temp_directory_path() / ("kv_lv2_test_" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // kvdxi's rendering of `phrase` with factory program `program`.
  StereoAudio Kvdxi(const std::vector<TimedMessage>& phrase, int program, int rate) {
    const fs::path midi = folder_ / "phrase.mid", wav = folder_ / "phrase.wav";
    const test::Bytes bytes = PhraseFile(phrase);
    // The stream is a temporary that is destroyed at the end of this statement; the file is
    // therefore flushed and closed before kvdxi opens it.
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Float output matters here: integer samples would be rounded and could not be compared
    // exactly with the plug-in's.
    const std::string command = std::string("'") + KV_KVDXI_PATH + "' render '" + midi.string() + "' -o '" +
                                wav.string() + "' --program " + std::to_string(program) + " --rate " + std::to_string(rate) +
                                " --tail 1 --gain 0 --format float >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // EXPECT and ADD_FAILURE are used because ASSERT cannot be used in a function that returns a
    // value. On a failure the caller gets whatever audio there is, possibly none, and has to check
    // its length.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    StereoAudio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr) {
      ADD_FAILURE() << "no WAV from kvdxi";
      return audio;
    }
    // Room for two interleaved channels, so the rendering has to be stereo. The loop below splits
    // it into the planar form that Run produces.
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (size_t i = 0; i < frames.size(); i += 2) {
      audio.left.push_back(frames[i]);
      audio.right.push_back(frames[i + 1]);
    }
    return audio;
  }

  fs::path folder_;
};

// Sets the parameter ports to factory program `program`, as its preset does.
void SelectProgram(Lv2Instance& plugin, int program) {
  const PresetRecord& record = FactoryBank::Record(program);
  // The modulation wheel's target is left alone, because selecting a program keeps it.
  for (const lv2::ParameterPort& port : lv2::ParameterPorts())
    if (port.byte != ModWheelTarget) plugin.Parameter(port.byte) = record.patch[port.byte];
}

// Renders `phrase` through `plugin` in blocks of `block` frames, each message
// at its frame, for `frames` frames in all.
StereoAudio Play(Lv2Instance& plugin, const std::vector<TimedMessage>& phrase, uint32_t block, size_t frames,
                 int rate = kRate) {
  StereoAudio out;
  size_t next = 0;
  for (size_t position = 0; position < frames; position += block) {
    // The last block is shortened so that the output has exactly `frames` frames.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - position));
    // Sends the messages that fall in this block, with frames relative to its start. With blocks
    // of 256, the message at 10 ms (frame 441) goes out in the second block at 441 - 256 = 185.
    // Messages at or after `frames` are not sent.
    for (; next < phrase.size() && FrameOf(phrase[next].ms, rate) < position + n; ++next) {
      const auto& b = phrase[next].bytes;
      plugin.Midi(static_cast<uint32_t>(FrameOf(phrase[next].ms, rate) - position), {b[0], b[1], b[2]});
    }
    plugin.Run(n, &out);
  }
  return out;
}

// Returns the offset of the first unequal sample, or `count` when the stretches match, so a failed
// comparison shows where the sound parts. Values are compared exactly, without a tolerance. Both
// vectors must hold `count` samples from their starting points.
size_t FirstDifference(const std::vector<float>& a, size_t fromA, const std::vector<float>& b, size_t fromB,
                       size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (a[fromA + i] != b[fromB + i]) return i;
  return count;
}

// Used beside the exact comparisons to show that there is sound at all: two silent renderings
// would match too.
double Energy(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return sum;
}

// What a host reads from the bundle matches the Patch: one integer control
// per editable byte with its range and default, switches toggled, every
// enumeration with a label for each of its values, and the modulation wheel's
// 56 targets in the controller table's order.
TEST_F(Lv2PluginTest, TheDescriptionGivesEveryParameterItsRangeDefaultAndLabels) {
  LilvWorld* world = World().world();
  const LilvPlugin* plugin = World().plugin();
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), lv2::kPortCount);
  LilvNode* integer = lilv_new_uri(world, LV2_CORE__integer);
  LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
  LilvNode* enumeration = lilv_new_uri(world, LV2_CORE__enumeration);
  // 0 is put in once by hand and skipped in the table, so it appears a single time however many
  // entries have controller 0.
  std::vector<int> wheelTargets = {0};
  for (const ControllerTarget& t : kControllerMap)
    if (t.controller != 0) wheelTargets.push_back(t.controller);
  std::sort(wheelTargets.begin(), wheelTargets.end());
  // Records which Patch bytes have a port, so that the check after the loop finds missing ones;
  // the loop by itself sees just the entries that exist.
  std::vector<bool> covered(kPatchSize, false);
  for (const lv2::ParameterPort& entry : lv2::ParameterPorts()) {
    const ParameterRow& parameter = kParameterRows[entry.byte];
    SCOPED_TRACE(parameter.field);
    covered[entry.byte] = true;
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(lv2::PortOfByte(entry.byte)));
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), entry.symbol);
    // lilv hands over new nodes for the range, which have to be freed here.
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
    EXPECT_EQ(lilv_node_as_float(def), parameter.defaultValue);
    EXPECT_EQ(lilv_node_as_float(min), parameter.minimum);
    // The wheel target's upper limit in the bundle is 70, apart from what its row in the table
    // says; its allowed values are the labelled ones checked below.
    EXPECT_EQ(lilv_node_as_float(max), entry.byte == ModWheelTarget ? 70 : parameter.maximum);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    EXPECT_TRUE(lilv_port_has_property(plugin, port, integer));
    EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), parameter.kind == ControllerKind::Switch);
    const bool isEnumeration = lilv_port_has_property(plugin, port, enumeration);
    std::vector<int> values;
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, i, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, i);
      values.push_back(static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(point))));
      EXPECT_GT(std::strlen(lilv_node_as_string(lilv_scale_point_get_label(point))), 0u);
    }
    lilv_scale_points_free(points);
    // Sorted because the order in which lilv returns scale points carries no meaning.
    std::sort(values.begin(), values.end());
    if (entry.byte == ModWheelTarget) {
      EXPECT_TRUE(isEnumeration);
      EXPECT_EQ(values, wheelTargets);
    } else if (isEnumeration) {
      // An ordinary enumeration needs a label for each integer from minimum to maximum, with no
      // gaps and no extras.
      std::vector<int> range;
      for (int v = parameter.minimum; v <= parameter.maximum; ++v) range.push_back(v);
      EXPECT_EQ(values, range);
    } else {
      EXPECT_TRUE(values.empty());
    }
    // The parameter's kind decides whether it is an enumeration, so a selector without labels
    // fails here even though its empty value list passed above.
    const bool selector = parameter.kind == ControllerKind::Select5 || parameter.kind == ControllerKind::Select4 ||
                          parameter.kind == ControllerKind::Destination6;
    EXPECT_EQ(isEnumeration, selector || entry.byte == ModWheelTarget);
  }
  // The reserved byte and the two meters must have no parameter port, and the remaining bytes must
  // have one.
  for (int b = 0; b < kPatchSize; ++b)
    EXPECT_EQ(covered[static_cast<size_t>(b)], b != Reserved19 && b != MeterLeft && b != MeterRight) << b;
  lilv_node_free(enumeration);
  lilv_node_free(toggled);
  lilv_node_free(integer);
}

// Renders the same phrase with kvdxi and with the plug-in and compares the samples exactly. The
// block size must not show in the result, which holds only if events act at their own frame and
// not at the start of a block.
TEST_F(Lv2PluginTest, RendersTheSamplesOfKvdxiAfterTheLatencyAtEveryBlockSize) {
  struct Case {
    int program, rate;
  };
  for (const Case c : {Case{6, 44100}, Case{65, 44100}, Case{65, 48000}, Case{30, 22050}}) {
    const StereoAudio reference = Kvdxi(kPhrase, c.program, c.rate);
    // Stops when kvdxi delivered nothing or ended before the phrase's last message at 1600 ms,
    // frame 70560 at 44100 Hz.
    ASSERT_GT(reference.left.size(), static_cast<size_t>(FrameOf(1600, c.rate)));
    ASSERT_GT(Energy(reference.left), 1.0);
    const uint32_t latency = lv2::LatencyFrames(static_cast<uint32_t>(c.rate));
    // With blocks of 1 frame, messages arrive at offset 0; 37 does not divide evenly into the
    // larger sizes; 4096 frames at 44100 Hz last about 93 ms, so the messages at 10, 30 and 50 ms
    // share the first block.
    for (const uint32_t block : {1u, 37u, 256u, 4096u}) {
      SCOPED_TRACE("program " + std::to_string(c.program) + ", " + std::to_string(c.rate) + " Hz, block " +
                   std::to_string(block));
      // A fresh instance per block size, so that no voice or controller is left over from the
      // previous rendering.
      Lv2Instance plugin(World(), c.rate);
      ASSERT_TRUE(plugin.ok());
      SelectProgram(plugin, c.program);
      const size_t n = reference.left.size();
      // The plug-in's output is late by `latency` frames, so it runs that much longer to cover the
      // whole reference.
      const StereoAudio out = Play(plugin, kPhrase, block, n + latency, c.rate);
      EXPECT_EQ(plugin.Control(lv2::kPortLatency), static_cast<float>(latency));
      // Nothing sounds before the latency; after it, kvdxi's samples exactly.
      EXPECT_EQ(FirstDifference(out.left, 0, std::vector<float>(latency, 0.0f), 0, latency), latency);
      EXPECT_EQ(FirstDifference(out.left, latency, reference.left, 0, n), n);
      EXPECT_EQ(FirstDifference(out.right, latency, reference.right, 0, n), n);
    }
  }
}

// Bytes 0..57 of a Patch (the meters change as the plug-in plays).
std::vector<uint8_t> SoundBytes(std::vector<uint8_t> bytes) {
  // Cuts off the meters, which are the last bytes and depend on what has been played.
  bytes.resize(MeterLeft);
  return bytes;
}

// Applies the presets one after another to a disturbed plug-in and compares the saved Patch with
// that of a synth on which the same program was selected directly. The programs found are
// collected and checked at the end.
TEST_F(Lv2PluginTest, EveryPresetGivesTheParametersOfSelectingItsFactoryProgram) {
  std::string error;
  auto module = SynthModule::Load(KV_MODULE_PATH, error);
  ASSERT_TRUE(module) << error;
  LilvWorld* world = World().world();
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
  LilvNode* bankProperty = lilv_new_uri(world, LV2_PRESETS__bank);
  LilvNodes* presets = lilv_plugin_get_related(World().plugin(), presetClass);
  std::vector<int> found;
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    // The preset's own data has to be loaded before a state can be made from it; finding it as
    // related to the plug-in gives no more than its node.
    lilv_world_load_resource(world, preset);
    LilvState* state = lilv_state_new_from_world(world, World().urids().map(), preset);
    ASSERT_NE(state, nullptr);
    const std::string name = lilv_state_get_label(state);
    // The label is what ties a preset to its program; -1 remains when no factory program has that
    // name.
    int program = -1;
    for (int p = 0; p < FactoryBank::kCount; ++p)
      if (name == FactoryBank::Name(p)) program = p;
    ASSERT_GE(program, 0) << name;
    found.push_back(program);
    SCOPED_TRACE(name);
    LilvNode* bank = lilv_world_get(world, preset, bankProperty, nullptr);
    ASSERT_NE(bank, nullptr);
    LilvNode* bankLabel = lilv_world_get(world, bank, label, nullptr);
    ASSERT_NE(bankLabel, nullptr);
    const std::string bankName = lilv_node_as_string(bankLabel);
    // Every name but the six plain waveforms begins with its bank's name.
    if (FactoryBank::Group(program) != ProgramGroup::Plain) {
      // rfind with position 0 can match just at the beginning, which makes this a test for the
      // prefix.
      EXPECT_EQ(name.rfind(bankName + ": ", 0), 0u);
    }
    lilv_node_free(bankLabel);
    lilv_node_free(bank);

    // A plug-in whose modulation wheel drives a controller (selecting a
    // program keeps that), and whose cutoff a MIDI controller closed behind
    // its port (selecting a program sets it all the same).
    Lv2Instance plugin(World(), kRate);
    plugin.Parameter(ModWheelTarget) = 37;
    plugin.Midi(0, {0xB0, 37, 0});
    // A controller acts about 4 ms after it arrives, some 176 frames at this rate; two blocks of
    // 256 let it change the Patch before the preset is restored.
    plugin.Run(256);
    plugin.Run(256);
    plugin.RestoreState(state);
    // Restoring puts the preset's values in the port buffers; the plug-in takes them up when it
    // runs.
    plugin.Run(16);
    lilv_state_free(state);

    auto synth = module->Create(error);
    ASSERT_TRUE(synth) << error;
    ASSERT_TRUE(synth->SetFloatStereoFormat(kRate, error));
    // The reference synth gets the same wheel target of 37 before the program is selected, so that
    // both sides have to keep it.
    PatchBytes wheel = *synth->CopyStateOut();
    wheel[ModWheelTarget] = 37;
    ASSERT_TRUE(synth->CopyStateIn(wheel));
    ASSERT_TRUE(synth->SelectProgram(program));
    const PatchBytes selected = *synth->CopyStateOut();
    EXPECT_EQ(SoundBytes(plugin.SavedPatch()), SoundBytes({selected.begin(), selected.end()}));
  }
  lilv_nodes_free(presets);
  lilv_node_free(bankProperty);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  // Once sorted, the list must read 0, 1, 2 and so on up to kCount - 1. This catches a missing
  // preset as well as two presets for one program.
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found.size(), static_cast<size_t>(FactoryBank::kCount));
  for (int p = 0; p < FactoryBank::kCount; ++p) EXPECT_EQ(found[static_cast<size_t>(p)], p);
}

TEST_F(Lv2PluginTest, StateSavedFromOneInstanceRestoresTheSameSoundInANewOne) {
  // A sound made of ports, a MIDI controller that changed the Patch behind the
  // ports, and a modulation wheel that drives the filter cutoff.
  Lv2Instance first(World(), kRate);
  SelectProgram(first, 6);
  first.Parameter(ModWheelTarget) = 37;
  first.Parameter(Distortion) = 30;
  first.Midi(0, {0xB0, 38, 110});  // resonance
  // Lets the plug-in take in the ports and the controller before its state is saved.
  first.Run(512);
  const std::vector<TimedMessage> phrase = {{5, {0x90, 45, 100}}, {100, {0xB0, 1, 90}}, {400, {0x80, 45, 0}}};
  // Through Turtle text, as a host writes a session to disk and reads it back.
  LilvState* saved = first.SaveState();
  ASSERT_NE(saved, nullptr);
  auto& urids = World().urids();
  // The text and the states are separate allocations: lilv_free is for the string, lilv_state_free
  // for the states.
  char* text = lilv_state_to_string(World().world(), urids.map(), urids.unmap(), saved, "urn:korvane:test-session",
                                    nullptr);
  lilv_state_free(saved);
  ASSERT_NE(text, nullptr);
  LilvState* state = lilv_state_new_from_string(World().world(), urids.map(), text);
  lilv_free(text);
  ASSERT_NE(state, nullptr);

  Lv2Instance second(World(), kRate);
  second.RestoreState(state);
  lilv_state_free(state);
  // Read before the second instance has run, so the value comes from the restored state itself and
  // not from a controller message.
  EXPECT_EQ(second.SavedPatch()[FilterResonance], 69);  // 110 * 80 / 127

  // The first instance has already run 512 frames; reactivating it lets both start the phrase from
  // the same point.
  first.Reactivate();
  const size_t frames = FrameOf(600);
  const StereoAudio a = Play(first, phrase, 256, frames);
  const StereoAudio b = Play(second, phrase, 256, frames);
  EXPECT_GT(Energy(a.left), 1.0);
  EXPECT_EQ(FirstDifference(a.left, 0, b.left, 0, frames), frames);
  EXPECT_EQ(FirstDifference(a.right, 0, b.right, 0, frames), frames);

  // Without the state the same ports and phrase sound otherwise.
  Lv2Instance plain(World(), kRate);
  SelectProgram(plain, 6);
  plain.Parameter(Distortion) = 30;
  const StereoAudio c = Play(plain, phrase, 256, frames);
  EXPECT_LT(FirstDifference(a.left, 0, c.left, 0, frames), frames);
}

TEST_F(Lv2PluginTest, PortChangesReachTheSoundInTheBlockWhereTheyChange) {
  struct Case {
    int byte;
    float value;
  };
  const Case cases[] = {{FilterCutoff, 10}, {Osc1Waveform, 2}, {Osc1Tune, 52}, {Distortion, 80}};
  // The change comes at the start of block 20, frame 20 * 256 = 5120. The outputs have to be equal
  // up to there and differ before frame 5376, where the next block begins.
  constexpr uint32_t kBlock = 256, kChangeBlock = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(kParameterRows[c.byte].field);
    Lv2Instance steady(World(), kRate), changed(World(), kRate);
    StereoAudio a, b;
    // Both instances get the same program and a note that is not released, so a voice is sounding
    // when the port changes.
    for (Lv2Instance* p : {&steady, &changed}) {
      SelectProgram(*p, 6);
      p->Midi(10, {0x90, 57, 100});
    }
    // Both run in step with identical input, so the one changed port is the sole cause of a
    // difference.
    for (uint32_t k = 0; k < 40; ++k) {
      if (k == kChangeBlock) changed.Parameter(c.byte) = c.value;
      steady.Run(kBlock, &a);
      changed.Run(kBlock, &b);
    }
    const size_t first = FirstDifference(a.left, 0, b.left, 0, a.left.size());
    EXPECT_GE(first, kChangeBlock * kBlock);
    EXPECT_LT(first, (kChangeBlock + 1) * kBlock);
  }
}

// MIDI that is not a plain note or sound controller: each phrase against the
// one it must sound like (or unlike).
TEST_F(Lv2PluginTest, ChannelMessagesActLikeTheirPlainEquivalents) {
  struct Case {
    const char* what;
    std::vector<TimedMessage> phrase, reference;
    // Whether phrase and reference must give identical samples; when false, they must differ
    // somewhere.
    bool same;
  };
  // The plain phrase, a note-on and its note-off 145 ms later, that several cases must reproduce
  // sample for sample.
  const std::vector<TimedMessage> held = {{5, {0x90, 57, 100}}, {150, {0x80, 57, 0}}};
  const Case cases[] = {
      {"note-on with velocity 0 ends the note", {{5, {0x90, 57, 100}}, {150, {0x90, 57, 0}}}, held, true},
      {"All Notes Off ends the channel's notes", {{5, {0x90, 57, 100}}, {150, {0xB0, 123, 0}}}, held, true},
      {"All Sound Off ends the channel's notes", {{5, {0x90, 57, 100}}, {150, {0xB0, 120, 0}}}, held, true},
      {"a note on another channel is its own note",
       {{5, {0x90, 57, 100}}, {6, {0x91, 57, 100}}, {150, {0x80, 57, 0}}, {151, {0x81, 57, 0}}},
       {{5, {0x90, 57, 100}}, {6, {0x90, 57, 100}}, {150, {0x80, 57, 0}}, {151, {0x80, 57, 0}}}, true},
      {"bank select is not a sound controller",
       {{1, {0xB0, 0, 1}}, {2, {0xB0, 32, 70}}, {5, {0x90, 57, 100}}, {150, {0x80, 57, 0}}}, held, true},
      {"registered parameter 0 sets the bend range",
       {{1, {0xB0, 101, 0}}, {2, {0xB0, 100, 0}}, {3, {0xB0, 6, 12}}, {4, {0xE0, 0x7F, 0x7F}},
        {5, {0x90, 57, 100}}, {150, {0x80, 57, 0}}},
       {{4, {0xE0, 0x7F, 0x7F}}, {5, {0x90, 57, 100}}, {150, {0x80, 57, 0}}}, false},
  };
  // 400 ms leaves 250 ms after the note's end at 150 ms, enough to hear a note that failed to
  // stop.
  const size_t frames = FrameOf(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Instance a(World(), kRate), b(World(), kRate);
    SelectProgram(a, 6);
    SelectProgram(b, 6);
    // Several voices are needed for the case with the same key on two channels, where two notes
    // sound together.
    a.Parameter(Voices) = b.Parameter(Voices) = 4;
    a.Parameter(AmpSustain) = b.Parameter(AmpSustain) = 20;  // so the decay (controller 32) is heard
    const StereoAudio x = Play(a, c.phrase, 256, frames), y = Play(b, c.reference, 256, frames);
    EXPECT_GT(Energy(x.left), 1.0);
    // Compares the outcome with `same`, so one line serves both the cases that must match and the
    // one that must not.
    EXPECT_EQ(FirstDifference(x.left, 0, y.left, 0, frames) == frames, c.same);
  }
}

// Sends a broken file and then a good one as patch:Set messages. The first must leave the Patch
// alone and announce nothing; the second must change the Patch and be announced.
TEST_F(Lv2PluginTest, InstrumentFileLoadsThroughThePathParameterAndIsAnnounced) {
  const PresetRecord& record = FactoryBank::Record(40);
  const fs::path file = folder_ / "strings.kvi";
  const std::vector<uint8_t> bytes = EncodeInstrument(record.patch, file.string());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const fs::path broken = folder_ / "broken.kvi";
  std::ofstream(broken, std::ios::binary) << "not an instrument";

  Lv2Instance plugin(World(), kRate);
  // The wheel target and the level are moved off the values that the good file brings, 0 and 60,
  // so that the load shows in both.
  plugin.Parameter(ModWheelTarget) = 12;
  plugin.Parameter(Level) = 20;
  plugin.Run(16);
  auto& urids = World().urids();
  // Builds a patch:Set object whose property is the instrument's URI and whose value is the path,
  // then runs the plug-in until the result can be seen.
  auto send = [&](const fs::path& path) {
    uint8_t buffer[1024];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.map());
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    // With a plain buffer set, the forge's reference is a pointer into that buffer, so it can be
    // used as the atom itself.
    auto* set = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &frame, 0, urids.Map(LV2_PATCH__Set)));
    lv2_atom_forge_key(&forge, urids.Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, urids.Map(lv2::kInstrumentPropertyUri));
    lv2_atom_forge_key(&forge, urids.Map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.string().size()));
    lv2_atom_forge_pop(&forge, &frame);
    // Atom copies the object into the input buffer, so the local `buffer` may go when the lambda
    // returns.
    plugin.Atom(0, set);
    plugin.Run(16);  // the worker answers after this run; the plug-in applies it
    plugin.Run(16);  // and announces it in the next
  };

  const std::vector<uint8_t> before = plugin.SavedPatch();
  send(broken);
  EXPECT_EQ(SoundBytes(plugin.SavedPatch()), SoundBytes(before));
  EXPECT_TRUE(plugin.Notifications().empty());

  send(file);
  // One job per message: the broken file was handed to the worker as well and was turned down
  // there or later.
  EXPECT_EQ(plugin.jobs(), 2u);
  const InstrumentLoad load = DecodeInstrument(bytes);
  // What the good file should give is worked out by applying the decoded file to the Patch from
  // before, without using the plug-in.
  std::vector<uint8_t> expected = before;
  load.ApplyTo(expected.data(), kPatchSize);
  const std::vector<uint8_t> after = plugin.SavedPatch();
  EXPECT_EQ(SoundBytes(after), SoundBytes(expected));
  // Loading a file sets the wheel target, here from 12 to 0, whereas selecting a factory program
  // keeps it.
  EXPECT_EQ(after[ModWheelTarget], 0);
  EXPECT_EQ(after[Level], 60);

  // Announced: the Patch as a chunk and the file's path.
  bool patchSeen = false, pathSeen = false;
  for (const auto& message : plugin.Notifications()) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message.data());
    // Both start as null because lv2_atom_object_get leaves a pointer untouched when the object
    // lacks that key. The 0 ends its list of keys.
    const LV2_Atom *property = nullptr, *value = nullptr;
    lv2_atom_object_get(object, urids.Map(LV2_PATCH__property), &property, urids.Map(LV2_PATCH__value), &value, 0);
    ASSERT_NE(property, nullptr);
    ASSERT_NE(value, nullptr);
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (key == urids.Map(lv2::kPatchPropertyUri)) {
      patchSeen = true;
      ASSERT_EQ(value->size, static_cast<uint32_t>(kPatchSize));
      const auto* chunk = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value));
      EXPECT_EQ(SoundBytes({chunk, chunk + kPatchSize}), SoundBytes(expected));
    } else if (key == urids.Map(lv2::kInstrumentPropertyUri)) {
      pathSeen = true;
      // A path atom's body ends in a null character, so it can be read as a C string.
      EXPECT_EQ(std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(value))), file.string());
    }
  }
  EXPECT_TRUE(patchSeen);
  EXPECT_TRUE(pathSeen);
}

// The Patch chunks among the plug-in's notifications of its last run.
std::vector<std::vector<uint8_t>> AnnouncedPatches(const Lv2Instance& plugin) {
  auto& urids = World().urids();
  std::vector<std::vector<uint8_t>> patches;
  for (const auto& message : plugin.Notifications()) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message.data());
    const LV2_Atom *property = nullptr, *value = nullptr;
    lv2_atom_object_get(object, urids.Map(LV2_PATCH__property), &property, urids.Map(LV2_PATCH__value), &value, 0);
    // Messages about other properties, such as the instrument path, are skipped without a failure;
    // callers count what is left.
    if (property == nullptr || value == nullptr || value->size != kPatchSize) continue;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != urids.Map(lv2::kPatchPropertyUri)) continue;
    const auto* chunk = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value));
    patches.emplace_back(chunk, chunk + kPatchSize);
  }
  return patches;
}

// Looks at the notifications after single runs: one after the first run, none while nothing
// changes, and one more after a port change. A controller's change is looked for over two runs.
TEST_F(Lv2PluginTest, EveryChangeOfThePatchIsAnnouncedOnce) {
  Lv2Instance plugin(World(), kRate);
  plugin.Run(256);
  ASSERT_EQ(AnnouncedPatches(plugin).size(), 1u);  // the first run tells the sound
  EXPECT_EQ(AnnouncedPatches(plugin)[0][Level], 60);
  // Nothing has changed since the first run, so a Patch announced here would be a repetition.
  plugin.Run(256);
  EXPECT_TRUE(AnnouncedPatches(plugin).empty());

  plugin.Parameter(Osc2Volume) = 12;  // a port
  plugin.Run(256);
  ASSERT_EQ(AnnouncedPatches(plugin).size(), 1u);
  EXPECT_EQ(AnnouncedPatches(plugin)[0][Osc2Volume], 12);

  plugin.Midi(0, {0xB0, 37, 0});  // a controller, heard 4 ms later
  // The later announcement wins, so the test does not depend on which of the two blocks brings the
  // change.
  std::vector<uint8_t> last;
  for (int k = 0; k < 2; ++k) {
    plugin.Run(256);
    for (auto& p : AnnouncedPatches(plugin)) last = p;
  }
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last[FilterCutoff], 0);
  // The controller changed the cutoff alone; the value set earlier through the port has to survive
  // it.
  EXPECT_EQ(last[Osc2Volume], 12);
}

TEST_F(Lv2PluginTest, RunAllocatesNothingWhilePlaying) {
  Lv2Instance plugin(World(), kRate);
  SelectProgram(plugin, 65);
  plugin.Parameter(Voices) = 16;
  // The first run, which announces the sound, is kept out of the counted part.
  plugin.Run(256);
  StereoAudio out;
  // Run appends to these vectors on the counted thread, so they get their room beforehand. The
  // loop makes 100 * 256 + 100 * 37 = 29300 frames, far below the 1048576 reserved.
  out.left.reserve(1 << 20);
  out.right.reserve(1 << 20);
  int allocations = 0;
  {
    AllocationCounter counter;
    for (uint32_t k = 0; k < 200; ++k) {
      // Twelve keys from 40 to 95 in steps of 5, moved up by k % 3. The note-offs below use the
      // same sum, so they name the same keys.
      for (uint8_t key = 40; key < 100; key += 5) plugin.Midi(k % 37, {0x90, static_cast<uint8_t>(key + k % 3), 100});
      plugin.Midi(100, {0xB0, 37, static_cast<uint8_t>(k % 128)});
      plugin.Midi(150, {0xE0, 0, static_cast<uint8_t>(k % 128)});
      for (uint8_t key = 40; key < 100; key += 5) plugin.Midi(200, {0x80, static_cast<uint8_t>(key + k % 3), 0});
      // Runs through 0 to 80, so the port changes from one block to the next while notes and
      // controllers arrive.
      plugin.Parameter(FilterCutoff) = static_cast<float>(k % 81);
      plugin.Run(k % 2 == 0 ? 256 : 37, &out);
    }
    // Read while the counter is still in scope and checked after it is gone, so that the test
    // macros add nothing to the count.
    allocations = counter.Count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(Energy(out.left), 1.0);
  EXPECT_GT(plugin.Control(lv2::kPortMeterLeft), 0.0f);
  // The counter sees the allocations of this thread, the plug-in's included.
  {
    // Shows that the counter does count: without this, the 0 above could come from a counter that
    // sees nothing.
    AllocationCounter counter;
    std::vector<int> probe(16);
    EXPECT_GT(counter.Count(), 0);
  }
}

}  // namespace
}  // namespace kv
