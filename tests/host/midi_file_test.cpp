/*
 * Feeds MIDI files built in memory to ReadMidi and checks the notes, events, times and error texts
 * that come back. Most tests assemble TrackBody objects, wrap them with Smf and pass the bytes
 * through Parse, which turns a refusal into an empty optional plus a reason. Expected times are
 * worked out by hand from the division and tempo, so changing a delta means recalculating the
 * seconds below it. The last test goes through ReadMidiFile and the file system instead.
 */
#include "host/midi_file.h"

#include <gtest/gtest.h>

#include "midi_builder.h"

namespace kv {
namespace {

using test::Bytes;
using test::Smf;
using test::TrackBody;

// The error text is copied out on success as well as on refusal, so a caller's old reason never
// survives the call.
std::optional<MidiSong> Parse(const Bytes& bytes, std::string* reason = nullptr) {
  std::string error;
  auto song = ReadMidi(bytes, error);
  if (reason != nullptr) *reason = error;
  return song;
}

TEST(MidiReader, Format0WithRunningStatusPairsNotes) {
  // 480 ticks per quarter at the default 120 BPM: 960 ticks per second.
  TrackBody track;
  // The events fall on ticks 0, 480, 960 and 1920. Both ways of ending a note appear here, a
  // note-on with velocity 0 and a real note-off, and they must give the same kind of note.
  track.At(0, {0x90, 60, 100})
      .At(0, {64, 90})       // running status: a second note-on
      .At(480, {60, 0})      // running status note-on with velocity 0 ends key 60
      .At(480, {0x80, 64, 33})
      .At(0, {0x91, 67, 80})
      .At(960, {0x81, 67, 0})
      .End();
  auto song = Parse(Smf(0, 480, {track}));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->format, 0);
  ASSERT_EQ(song->notes.size(), 3u);
  EXPECT_EQ(song->notes[0].key, 60);
  EXPECT_DOUBLE_EQ(song->notes[0].start, 0.0);
  EXPECT_DOUBLE_EQ(song->notes[0].duration, 0.5);
  // A note ended by a note-on carries no release velocity of its own, so 0 is expected; the real
  // note-off below delivers its 33.
  EXPECT_EQ(song->notes[0].releaseVelocity, 0);
  EXPECT_EQ(song->notes[1].key, 64);
  EXPECT_EQ(song->notes[1].velocity, 90);
  EXPECT_DOUBLE_EQ(song->notes[1].duration, 1.0);
  EXPECT_EQ(song->notes[1].releaseVelocity, 33);
  EXPECT_EQ(song->notes[2].channel, 1);
  EXPECT_DOUBLE_EQ(song->notes[2].start, 1.0);
  EXPECT_DOUBLE_EQ(song->notes[2].duration, 1.0);
  // One bit per channel: channels 0 and 1 played, so bits 0 and 1 are set.
  EXPECT_EQ(song->channelsUsed, 0b11);
  EXPECT_DOUBLE_EQ(song->length, 2.0);
}

TEST(MidiReader, Format1TempoMapFromTheConductorTrack) {
  // 960 ticks per quarter: 120 BPM for the first 960 ticks (0.5 s), then 60 BPM.
  TrackBody conductor;
  conductor.Tempo(0, 500000).Tempo(960, 1000000).End();
  TrackBody notes;
  notes.At(480, {0x90, 69, 100})   // 0.25 s
      .At(960, {0x80, 69, 0})      // tick 1440: 0.5 s + half a quarter at 60 BPM = 1 s
      .At(480, {0x90, 72, 100})    // tick 1920: 1.5 s
      .At(240, {0x80, 72, 0})      // tick 2160: 1.75 s
      .End();
  auto song = Parse(Smf(1, 960, {conductor, notes}));
  ASSERT_TRUE(song);
  // The conductor track counts although it holds no notes.
  EXPECT_EQ(song->trackCount, 2);
  ASSERT_EQ(song->notes.size(), 2u);
  EXPECT_DOUBLE_EQ(song->notes[0].start, 0.25);
  // This note spans the tempo change: ticks 480 to 960 take 0.25 s at 120 BPM and ticks 960 to
  // 1440 take 0.5 s at 60 BPM. Applying one tempo to the whole note would give 0.5 or 1.0.
  EXPECT_DOUBLE_EQ(song->notes[0].duration, 0.75);
  EXPECT_DOUBLE_EQ(song->notes[1].start, 1.5);
  EXPECT_DOUBLE_EQ(song->notes[1].duration, 0.25);
  EXPECT_DOUBLE_EQ(song->length, 1.75);
}

TEST(MidiReader, SmpteDivisionIgnoresTempo) {
  // 25 frames of 40 ticks: 1000 ticks per second.
  TrackBody track;
  // If the tempo were applied to this division, the times below would shift; they must come from
  // the ticks alone, 250 / 1000 and 500 / 1000.
  track.Tempo(0, 1000000).At(250, {0x90, 60, 1}).At(500, {0x80, 60, 0}).End();
  // The high byte holds the frame rate as a negative two's complement number, so 25 becomes 0xE7,
  // and the low byte holds the ticks per frame.
  auto song = Parse(Smf(0, static_cast<uint16_t>((0x100 - 25) << 8 | 40), {track}));
  ASSERT_TRUE(song);
  ASSERT_EQ(song->notes.size(), 1u);
  EXPECT_DOUBLE_EQ(song->notes[0].start, 0.25);
  EXPECT_DOUBLE_EQ(song->notes[0].duration, 0.5);
}

TEST(MidiReader, ControllersWheelProgramsAndNamesSysexSkipped) {
  TrackBody track;
  track.Text(0, 0x03, "Lead track")
      .Text(0, 0x04, "Synth: 04-Lead 1")
      .At(0, {0xF0, 3, 0x7E, 0x01, 0xF7})  // sysex, skipped
      .At(0, {0xC2, 81})
      .At(96, {0xB2, 7, 100})
      .At(0, {10, 20})                     // running status controller
      .At(96, {0xE2, 0x00, 0x40})          // centre
      .At(0, {0x7F, 0x7F})                 // running status: highest position
      .At(0, {0xE2, 0x00, 0x00})           // lowest position
      .At(0, {0xC2, 5})                    // a later program change
      .At(0, {0xA2, 60, 10})               // key pressure: dropped
      .End();
  auto song = Parse(Smf(0, 96, {track}));
  ASSERT_TRUE(song);
  // Two program changes, two controllers and three wheel positions; the sysex, the names and the
  // key pressure add nothing to the list.
  ASSERT_EQ(song->events.size(), 7u);
  const auto& e = song->events;
  EXPECT_EQ(e[0].kind, MidiEventKind::ProgramChange);
  EXPECT_EQ(e[0].number, 81);
  EXPECT_EQ(e[1].kind, MidiEventKind::Controller);
  EXPECT_EQ(e[1].number, 7);
  EXPECT_EQ(e[1].value, 100);
  EXPECT_DOUBLE_EQ(e[1].time, 0.5);
  EXPECT_EQ(e[2].number, 10);
  EXPECT_EQ(e[2].value, 20);
  EXPECT_EQ(e[3].kind, MidiEventKind::PitchWheel);
  // The wheel sends its low seven bits first and is stored relative to the centre: 0x40 * 128 -
  // 8192 = 0, and 0x7F 0x7F gives 16383 - 8192 = 8191.
  EXPECT_EQ(e[3].wheel, 0);
  EXPECT_EQ(e[4].wheel, 8191);
  EXPECT_EQ(e[5].wheel, -8192);
  EXPECT_DOUBLE_EQ(e[5].time, 1.0);
  EXPECT_EQ(e[0].channel, 2);
  // The later change to program 5 stays in the events but must not replace the first one.
  EXPECT_EQ(song->firstProgram[2], 81);
  EXPECT_FALSE(song->firstProgram[0]);
  EXPECT_EQ(song->channelsUsed, 1 << 2);
  // The name comes before any channel message in the track, yet it has to end up on the channel
  // the track goes on to use. The text of type 0x03 must not take its place.
  EXPECT_EQ(song->instrumentName[2], "Synth: 04-Lead 1");
  EXPECT_TRUE(song->instrumentName[0].empty());
}

TEST(MidiReader, SameKeyNotesPairOldestFirstAndOpenNotesEndWithTheSong) {
  TrackBody track;
  track.At(0, {0x90, 60, 10})
      .At(96, {0x90, 60, 20})
      .At(96, {0x80, 60, 0})   // ends the first
      .At(96, {0x80, 60, 0})   // ends the second
      .At(0, {0x80, 60, 0})    // nothing open: ignored
      .At(0, {0x90, 62, 30})   // never ended
      .End(192);
  auto song = Parse(Smf(0, 96, {track}));
  ASSERT_TRUE(song);
  ASSERT_EQ(song->notes.size(), 3u);
  EXPECT_EQ(song->notes[0].velocity, 10);
  // At 192 ticks per second the first note runs from tick 0 to 192 and the second from 96 to 288,
  // 1.0 s each. Pairing the newest first would give 1.5 s and 0.5 s instead.
  EXPECT_DOUBLE_EQ(song->notes[0].duration, 1.0);
  EXPECT_EQ(song->notes[1].velocity, 20);
  EXPECT_DOUBLE_EQ(song->notes[1].duration, 1.0);
  EXPECT_DOUBLE_EQ(song->notes[2].start, 1.5);
  EXPECT_DOUBLE_EQ(song->notes[2].duration, 1.0);  // to the end of the track
  EXPECT_DOUBLE_EQ(song->length, 2.5);
}

TEST(MidiReader, EveryCutOfAValidFileIsRefusedAsTruncated) {
  TrackBody conductor;
  conductor.Tempo(0, 400000).End();
  TrackBody notes;
  // The delta of 200 needs two bytes and the sysex has its own length, so cuts also land inside a
  // variable-length number and inside a sysex body.
  notes.At(0, {0x90, 60, 100}).At(200, {0x80, 60, 0}).At(0, {0xF0, 2, 1, 0xF7}).End();
  const Bytes full = Smf(1, 96, {conductor, notes});
  // The whole file has to parse first, otherwise the refusals below would prove nothing about the
  // cuts.
  ASSERT_TRUE(Parse(full));
  for (size_t length = 0; length < full.size(); ++length) {
    std::string reason;
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(Parse(cut, &reason)) << "cut at " << length;
    // Very short cuts may not even hold the MThd mark, so either wording is accepted.
    const bool named = reason.find("truncated") != std::string::npos ||
                       reason.find("not a MIDI file") != std::string::npos;
    EXPECT_TRUE(named) << "cut at " << length << ": " << reason;
  }
}

TEST(MidiReader, MalformedFilesAreRefusedWithAReason) {
  // Writes a header with no track chunks behind it, so the expected reason must be reported before
  // the absence of the tracks is.
  auto header = [](int format, int tracks, int division) {
    Bytes out{'M', 'T', 'h', 'd'};
    test::PutU32(out, 6);
    test::PutU16(out, static_cast<uint32_t>(format));
    test::PutU16(out, static_cast<uint32_t>(tracks));
    test::PutU16(out, static_cast<uint32_t>(division));
    return out;
  };
  // Smf with one empty track ends in that chunk's four length bytes. Removing them and writing the
  // new length lets raw bytes stand as the track body, with no end of track added.
  auto withTrack = [](int format, Bytes body) {
    TrackBody none;
    Bytes out = Smf(format, 96, {none});
    out.resize(out.size() - 4);  // replace the empty chunk's length
    test::PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  // Each reason is a fragment searched for in the error text, so the wording around it may change
  // but the fragment may not.
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a MIDI file"},
      {"RIFF wave", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a MIDI file"},
      {"short header length", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}, "header shorter"},
      {"format 2", header(2, 1, 96), "format 2"},
      {"format 7", header(7, 1, 96), "unknown format 7"},
      {"no tracks", header(1, 0, 96), "no tracks"},
      {"division 0", header(0, 1, 0), "time division 0"},
      {"SMPTE 23 fps", header(0, 1, (0x100 - 23) << 8 | 10), "SMPTE"},
      {"data byte first", withTrack(0, {0, 60, 100}), "without a status"},
      {"system common status", withTrack(0, {0, 0xF4}), "unexpected status byte 0xF4"},
      {"five-byte delta", withTrack(0, {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), "longer than 4"},
      {"meta longer than track", withTrack(0, {0, 0xFF, 0x01, 10, 'a'}), "truncated"},
      {"sysex longer than track", withTrack(0, {0, 0xF0, 0x7F, 1}), "truncated"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(Parse(c.bytes, &reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

// Velocities of 0xFF and other data bytes above 127 are read as their low 7
// bits, and the song says once where the file is damaged.
TEST(MidiReader, DataBytesAbove127AreReadAsTheirLow7Bits) {
  TrackBody good, damaged;
  good.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0}).End();
  // 0x87 and 0x90 would be status bytes elsewhere; here they stand where the controller message
  // expects data, so they must be read as 7 and 0x10.
  damaged.At(0, {0x91, 62, 0xFF}).At(96, {0x81, 62, 0x80}).At(0, {0xB1, 0x87, 0x90}).End();
  std::string reason;
  const auto song = Parse(Smf(1, 96, {good, damaged}), &reason);
  ASSERT_TRUE(song) << reason;
  ASSERT_EQ(song->notes.size(), 2u);
  EXPECT_EQ(song->notes[1].velocity, 0x7F);
  ASSERT_EQ(song->events.size(), 1u);
  EXPECT_EQ(song->events[0].number, 7);
  EXPECT_EQ(song->events[0].value, 0x10);
  // Tracks are numbered from 1 in this text. The four bytes are 0xFF, 0x80, 0x87 and 0x90,
  // gathered into one message.
  EXPECT_NE(song->damage.find("track 2: 4 data bytes above 127"), std::string::npos) << song->damage;
  EXPECT_TRUE(Parse(Smf(0, 96, {good}), &reason)->damage.empty());
}

TEST(MidiReader, FileReadingNamesMissingFiles) {
  std::string error;
  EXPECT_FALSE(ReadMidiFile(testing::TempDir() + "/no-such-song.mid", error));
  EXPECT_EQ(error, "no such file");
  // A directory exists but cannot be read as a song, so it needs a different message from a
  // missing file.
  EXPECT_FALSE(ReadMidiFile(testing::TempDir(), error));
  EXPECT_NE(error.find("folder"), std::string::npos);
}

}  // namespace
}  // namespace kv
