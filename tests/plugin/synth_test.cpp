// The Synth component object: identity and counting, programs, connect, and
// the decoding of the host's event records and live input into queue entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "plugin/frame_test_support.h"
#include "plugin/module.h"
#include "plugin/synth.h"

namespace kv {
namespace {

// Exercises a Synth through its interfaces and checks the effect in its public state: the
// reference count, the patch bytes and the engine's two event queues. Event batches and live input
// both need a time base, so those tests first call ConnectAt44100, which sets the format and
// connects the fixture's context at two host units per millisecond. Sequenced events then land in
// one queue and live messages in the other, with times converted to samples. Nothing is rendered
// here, so queued entries stay in place to be inspected until TransportStop empties them.
class SynthTest : public testing::Test {
 protected:
  // Create hands out the object at count 0. This reference belongs to the fixture, so the counts
  // seen in the tests start at 1.
  SynthTest() : synth(Synth::Create()) { synth->AddRef(); }
  // The destructor body runs before the members are destroyed, so context still exists when the
  // Synth, possibly still connected to it, is released.
  ~SynthTest() override { synth->Release(); }

  // Sets the format and connects a host context whose time unit is 1/2 ms.
  void ConnectAt44100() {
    const auto format = test::FloatStereo(44100);
    ASSERT_EQ(synth->SetOutputFormat(format.data()), 1);
    ASSERT_EQ(synth->Connect(&context), S_OK);
  }
  const EventQueue& sequenced() const { return synth->engine.sequenced; }
  const EventQueue& live() const { return synth->engine.live; }

  Synth* synth;
  test::FakeHostContext context{2};
};

// --- Identity and counting -------------------------------------------------------------

TEST_F(SynthTest, QueryInterfaceAnswersEachIdentifierWithItsTable) {
  struct Case {
    const IID* iid;
    void* table;
  };
  // Synth has several interface bases, and a cast to one of them can yield a different address
  // inside the object. IUnknown has to answer with one fixed address, here that of the plug-in
  // table.
  void* plugin = static_cast<ISynthPlugin*>(synth);
  void* parameters = static_cast<ISynthParameters*>(synth);
  const Case cases[] = {
      {&IID_IUnknown, plugin},
      {&IID_IHostSynthPlugin, plugin},
      {&IID_IHostSynthPlugin2, plugin},
      {&IID_IHostSynthPlugin3, plugin},
      {&IID_IHostSequencing, static_cast<ISynthSequencing*>(synth)},
      {&IID_IHostChannelFilter, static_cast<IChannelFilter*>(synth)},
      {&IID_ISpecifyPropertyPages, plugin},
      {&IID_IDispatch, parameters},
      {&IID_ISynthParameters, parameters},
      {&IID_IHostStateFlag, static_cast<IStateFlag*>(synth)},
      {&IID_IHostProgramNames, static_cast<IProgramNames*>(synth)},
  };
  for (const Case& c : cases) {
    void* got = nullptr;
    EXPECT_EQ(synth->QueryInterface(*c.iid, &got), S_OK);
    EXPECT_EQ(got, c.table);
    // Each successful query added a reference, whichever table it returned. Without this Release
    // the count after the eleven cases would be 12 instead of 1.
    synth->Release();
  }
  EXPECT_NE(plugin, parameters);
  EXPECT_EQ(synth->references, 1u);

  // Non-null on purpose: the refused query must set it to null, and must not add a reference.
  void* got = &got;
  EXPECT_EQ(synth->QueryInterface(IID_IHostContext, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(synth->references, 1u);
}

TEST_F(SynthTest, OneCountAcrossAllTables) {
  ISynthSequencing* sequencing = synth;
  IProgramNames* programs = synth;
  IStateFlag* flag = synth;
  // References taken through one table are given back through another, and the shared count runs
  // 1, 2, 3, 2, 1.
  EXPECT_EQ(sequencing->AddRef(), 2u);
  EXPECT_EQ(programs->AddRef(), 3u);
  EXPECT_EQ(flag->Release(), 2u);
  EXPECT_EQ(static_cast<ISynthParameters*>(synth)->Release(), 1u);
}

TEST(SynthFactoryCreate, StartsAtZeroAndTheFirstQueryCountsOne) {
  IUnknown* identity = TheSynthFactory().Create();
  ASSERT_NE(identity, nullptr);
  // IUnknown is a base of Synth along several paths, so the downcast must go through ISynthPlugin,
  // the base whose table serves as the identity.
  Synth* synth = static_cast<Synth*>(static_cast<ISynthPlugin*>(identity));
  EXPECT_EQ(synth->references, 0u);
  void* sequencing = nullptr;
  ASSERT_EQ(identity->QueryInterface(IID_IHostSequencing, &sequencing), S_OK);
  EXPECT_EQ(synth->references, 1u);
  // The answer 0 shows that the query's reference was the only one; synth must not be used after
  // this line.
  EXPECT_EQ(static_cast<ISynthSequencing*>(sequencing)->Release(), 0u);
}

// --- Programs ---------------------------------------------------------------------------

TEST_F(SynthTest, ProgramNamesAndRanges) {
  int32_t count = 0;
  EXPECT_EQ(synth->GetProgramCount(&count), S_OK);
  EXPECT_EQ(count, FactoryBank::kCount);
  // The first and the last valid index; -1 and 95 below are their neighbours outside the range.
  for (int32_t index : {0, 94}) {
    WCHAR name[64];
    ASSERT_EQ(synth->GetProgramName(index, name, 64), S_OK);
    const std::string expected = FactoryBank::Name(index);
    std::string got;
    // Reading up to the zero relies on a buffer longer than the name; only then is the name
    // terminated.
    for (int i = 0; name[i] != 0; ++i) got += static_cast<char>(name[i]);
    EXPECT_EQ(got, expected);
  }
  // Prefilled to show that a refused index leaves the caller's buffer alone.
  WCHAR untouched[4] = {'x', 'x', 'x', 'x'};
  for (int32_t index : {-1, 95}) {
    EXPECT_EQ(synth->GetProgramName(index, untouched, 4), E_INVALIDARG);
    EXPECT_EQ(synth->SelectProgram(index), E_INVALIDARG);
  }
  EXPECT_EQ(untouched[0], 'x');
  // A buffer too short for the name gets its first characters, unterminated.
  const std::string name0 = FactoryBank::Name(0);
  // Guarantees that three characters are too few for the name, so the call below really cuts it.
  // S_OK therefore does not promise a terminated string.
  ASSERT_GT(name0.size(), 3u);
  WCHAR shortBuffer[3] = {};
  EXPECT_EQ(synth->GetProgramName(0, shortBuffer, 3), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shortBuffer[i], static_cast<WCHAR>(name0[i]));
}

TEST_F(SynthTest, SelectProgramWritesTheSoundBytesOnly) {
  // These four bytes are not part of a program's sound. They get recognisable values here and must
  // keep them through all three selections, while the other bytes must equal the factory record.
  synth->SetReserved19(9);
  synth->SetModWheelTarget(37);
  synth->SetMeterLeft(5);
  synth->SetMeterRight(6);
  for (int32_t index : {0, 47, 94}) {
    ASSERT_EQ(synth->SelectProgram(index), S_OK);
    uint8_t bytes[kPatchSize];
    ASSERT_EQ(synth->CopyStateOut(bytes, kPatchSize), 1);
    const uint8_t* record = FactoryBank::Record(index).patch;
    for (int b = 0; b < kPatchSize; ++b) {
      switch (b) {
        case Reserved19: EXPECT_EQ(bytes[b], 9); break;
        case ModWheelTarget: EXPECT_EQ(bytes[b], 37); break;
        case MeterLeft: EXPECT_EQ(bytes[b], 5); break;
        case MeterRight: EXPECT_EQ(bytes[b], 6); break;
        default: EXPECT_EQ(bytes[b], record[b]) << "program " << index << " byte " << b;
      }
    }
  }
  ASSERT_EQ(synth->SelectProgram(0), S_OK);
  uint8_t waveform = 0;
  // Reads a selected byte through the interface getter as well, so the getter and the state block
  // are known to agree on the program just loaded.
  EXPECT_EQ(synth->GetOsc1Waveform(&waveform), S_OK);
  EXPECT_EQ(waveform, 1);
}

// --- Connect ----------------------------------------------------------------------------

TEST_F(SynthTest, ConnectKeepsTheQueriedContextAndTakesOverTheHostsReference) {
  // The fake starts with one reference. The query makes it 2, and releasing the pointer passed in
  // brings it back to 1, now held by the Synth.
  ASSERT_EQ(synth->Connect(&context), S_OK);
  EXPECT_EQ(context.references, 1u);  // queried (+1), the one passed in released (-1)
  EXPECT_EQ(synth->hostContext, &context);

  test::FakeHostContext second;
  // A second Connect without a Disconnect is refused. The refused context keeps its count of 1, so
  // that reference stays with the caller.
  EXPECT_EQ(synth->Connect(&second), E_UNEXPECTED);
  EXPECT_EQ(second.references, 1u);
  EXPECT_EQ(synth->hostContext, &context);

  EXPECT_EQ(synth->Disconnect(), S_OK);
  EXPECT_EQ(context.references, 0u);
  EXPECT_EQ(synth->hostContext, nullptr);
  EXPECT_EQ(synth->Connect(&second), S_OK);
  // The context named second is local and is destroyed before the fixture releases the Synth, so
  // it has to be disconnected here.
  EXPECT_EQ(synth->Disconnect(), S_OK);
}

TEST_F(SynthTest, FailedQueryAtConnectHoldsNothing) {
  test::FakeHostContext refusing;
  refusing.queryResult = E_NOINTERFACE;
  EXPECT_EQ(synth->Connect(&refusing), E_NOINTERFACE);
  // On failure the reference passed in is not taken over: the count stays 1 and remains the
  // caller's to release.
  EXPECT_EQ(refusing.references, 1u);
  EXPECT_EQ(synth->hostContext, nullptr);
  EXPECT_EQ(synth->Connect(nullptr), E_POINTER);
}

// --- Event batches ----------------------------------------------------------------------

// Host time is in 1/2 ms; 44100 Hz: 1000 ms = 44100 samples, 4 ms = 176.
TEST_F(SynthTest, NoteWithDurationQueuesAnEarlyNoteOnAndANoteOff) {
  ConnectAt44100();
  test::FakeEventList events;
  // Time 2000 is 1000 ms, key 60, velocity 100, release velocity 30, and duration 1000 is 500 ms
  // or 22050 samples.
  events.records.push_back(test::MakeEvent(2000, host_event::kNote, 60, 100, 30, 1000));
  ASSERT_EQ(synth->EventBatch(0, 0, 5, &events), S_OK);
  ASSERT_EQ(sequenced().count, 2u);
  const QueuedEvent& on = sequenced().entries[0];
  const QueuedEvent& off = sequenced().entries[1];
  EXPECT_EQ(on.type, kQueuedNoteOn);
  // The note-on is queued 4 ms ahead, at 44100 - 176 = 43924.
  EXPECT_EQ(on.time, 44100 - 176);
  // Host key 60 is queued as 48, twelve lower; live notes get the same shift.
  EXPECT_EQ(on.key, 48);
  EXPECT_EQ(on.value, 100);
  EXPECT_EQ(on.channel, 5);
  EXPECT_EQ(off.type, kQueuedNoteOff);
  // Counted from the written start, not from the early note-on: 44100 + 22050 = 66150.
  EXPECT_EQ(off.time, 44100 + 22050);
  EXPECT_EQ(off.value, 30);
  // Both entries of a note carry the same word, which ties the note-off to its note-on.
  EXPECT_EQ(off.word, on.word);
}

TEST_F(SynthTest, EventRecordsDecodeIntoQueueEntries) {
  ConnectAt44100();
  struct Case {
    test::EventRecord record;
    QueuedType type;
    uint8_t key, value;
    int16_t word;
  };
  test::EventRecord wheel = test::MakeEvent(200, host_event::kPitchWheel);
  // The low byte comes first. The signed host value is moved to a range centred on 8192, so -4096
  // is queued as 4096.
  wheel[host_event::kWheel] = 0x00;  // int16 0xF000 = -4096
  wheel[host_event::kWheel + 1] = 0xF0;
  test::EventRecord program = test::MakeEvent(200, host_event::kProgram, 7, 9);
  // Low byte first again: 0x34 and 0x12 make bank 0x1234, which travels in the entry's word.
  program[host_event::kBank] = 0x34;
  program[host_event::kBank + 1] = 0x12;
  test::EventRecord mute = test::MakeEvent(200, host_event::kMuteBits);
  // The two bytes change places on the way: the mask from byte B becomes the key and the bits from
  // byte A the value.
  mute[host_event::kByteA] = 0x05;  // bits
  mute[host_event::kByteB] = 0x0F;  // mask
  const Case cases[] = {
      {test::MakeEvent(200, host_event::kController, 37, 99), kQueuedController, 37, 99, 0},
      {wheel, kQueuedPitchWheel, 0, 0, 8192 - 4096},
      {program, kQueuedProgram, 7, 9, 0x1234},
      {mute, kQueuedMute, 0x0F, 0x05, 0},
  };
  for (const Case& c : cases) {
    // Without this the entries of earlier cases would remain, and both the count of 1 and
    // entries[0] would be wrong from the second case on.
    synth->TransportStop(0);  // empties the queues
    test::FakeEventList events;
    events.records.push_back(c.record);
    ASSERT_EQ(synth->EventBatch(0, 0, 1, &events), S_OK);
    ASSERT_EQ(sequenced().count, 1u) << int(c.type);
    const QueuedEvent& e = sequenced().entries[0];
    EXPECT_EQ(e.type, c.type);
    // Exactly 100 ms of samples: these event types do not get the 4 ms lead that notes have.
    EXPECT_EQ(e.time, 4410);  // 200 host units = 100 ms
    EXPECT_EQ(e.key, c.key) << int(c.type);
    EXPECT_EQ(e.value, c.value) << int(c.type);
    EXPECT_EQ(e.word, c.word) << int(c.type);
  }
}

TEST_F(SynthTest, DroppedTypesAndFailedReadsAreSkipped) {
  ConnectAt44100();
  test::FakeEventList events;
  events.records = {
      test::MakeEvent(10, 6, 1, 2),                                 // type 6: dropped
      test::MakeEvent(20, host_event::kController, 40, 1),          // read fails
      test::MakeEvent(30, 99, 1, 2),                                // unknown: dropped
      test::MakeEvent(40, host_event::kController, 41, 2),          // queued
      test::MakeEvent(50, -1, 1, 2),                                // unknown: dropped
  };
  // Index 1 is a controller that would otherwise be queued, so its absence comes from the failed
  // read alone. The batch goes on past it and still answers S_OK, whereas LiveInput stops at a
  // failure.
  events.failing = {1};
  ASSERT_EQ(synth->EventBatch(0, 0, 0, &events), S_OK);
  ASSERT_EQ(sequenced().count, 1u);
  EXPECT_EQ(sequenced().entries[0].key, 41);
}

// Bytes A and B are cleared before every read, so a host that does not write
// them never passes on the previous record's bytes.
TEST_F(SynthTest, BytesAAndBAreClearedBeforeEachRead) {
  ConnectAt44100();
  test::EventRecord first = test::MakeEvent(10, host_event::kMuteBits);
  first[host_event::kByteA] = 0x11;
  first[host_event::kByteB] = 0x22;
  test::FakeEventList events;
  events.records = {first, first};
  // The read of record 1 leaves bytes A and B unwritten. Without the clearing, the second entry
  // would repeat value 0x11 and key 0x22 from the first.
  events.keepAB = {1};
  ASSERT_EQ(synth->EventBatch(0, 0, 0, &events), S_OK);
  ASSERT_EQ(sequenced().count, 2u);
  EXPECT_EQ(sequenced().entries[0].value, 0x11);
  EXPECT_EQ(sequenced().entries[1].key, 0);
  EXPECT_EQ(sequenced().entries[1].value, 0);
}

TEST_F(SynthTest, BatchesThatCannotBeReadOrPlacedQueueNothing) {
  test::FakeEventList events;
  events.records.push_back(test::MakeEvent(10, host_event::kController, 40, 1));
  // Not connected: no time base.
  EXPECT_EQ(synth->EventBatch(0, 0, 0, &events), S_OK);
  EXPECT_EQ(sequenced().count, 0u);
  // Connected from here on, so the second empty queue is due to the failed count and no longer to
  // the missing time base.
  ConnectAt44100();
  events.countResult = E_FAIL;
  EXPECT_EQ(synth->EventBatch(0, 0, 0, &events), S_OK);
  EXPECT_EQ(sequenced().count, 0u);
  EXPECT_EQ(synth->EventBatch(0, 0, 0, nullptr), S_OK);
}

TEST_F(SynthTest, TransportLoopConvertsThroughTheHostContext) {
  ConnectAt44100();
  // Loop points go through the same conversion as event times: 4000 units are 2000 ms, or 88200
  // samples.
  ASSERT_EQ(synth->TransportLoop(2000, 4000), S_OK);  // 1 s and 2 s
  EXPECT_EQ(synth->engine.loopActive, 1u);
  EXPECT_EQ(synth->engine.loopStart, 44100);
  EXPECT_EQ(synth->engine.loopEnd, 88200);
}

// --- Live input ---------------------------------------------------------------------------

TEST_F(SynthTest, LiveInputDecodesMessagesAndReportsTheLastListResult) {
  ConnectAt44100();
  EXPECT_EQ(synth->LiveInput(0, nullptr), E_POINTER);

  test::FakeLiveList list;
  // Status 0x93 names channel 3 in its low four bits, yet the entry gets channel 4, the one passed
  // to LiveInput.
  list.SetMessages({{0x93, 60, 100}, {0xB0, 7, 99}});
  // S_FALSE is a success code: the second message is still queued, and the code is handed back as
  // the call's result.
  list.results = {S_OK, S_FALSE};
  EXPECT_EQ(synth->LiveInput(4, &list), S_FALSE);
  ASSERT_EQ(live().count, 2u);
  EXPECT_EQ(live().entries[0].type, kQueuedNoteOn);
  EXPECT_EQ(live().entries[0].key, 48);
  EXPECT_EQ(live().entries[0].channel, 4);
  EXPECT_EQ(live().entries[1].type, kQueuedController);
  EXPECT_EQ(live().entries[1].value, 99);
}

TEST_F(SynthTest, LiveInputStopsAtTheFirstFailedListAccess) {
  ConnectAt44100();
  test::FakeLiveList list;
  list.SetMessages({{0xB0, 7, 1}, {0xB0, 7, 2}, {0xB0, 7, 3}});
  // The failure at index 1 ends the loop, so the third message is not queued although its own read
  // would succeed. The first one stays queued.
  list.results = {S_OK, E_FAIL, S_OK};
  EXPECT_EQ(synth->LiveInput(0, &list), E_FAIL);
  ASSERT_EQ(live().count, 1u);
  EXPECT_EQ(live().entries[0].value, 1);

  list.countResult = E_UNEXPECTED;
  EXPECT_EQ(synth->LiveInput(0, &list), E_UNEXPECTED);
  // Still the one entry from the call before; a failed count adds nothing.
  EXPECT_EQ(live().count, 1u);
}

// --- Constant answers -----------------------------------------------------------------------

TEST_F(SynthTest, BankAndProgramQueriesCheckTheirRanges) {
  int32_t out = 0;
  // Each pair breaks one limit by a single step. Banks run from -1 to 16383 and programs from -1
  // to 127, with -1 accepted in both.
  for (auto [bank, program] : {std::pair{-2, 0}, {16384, 0}, {0, -2}, {0, 128}}) {
    EXPECT_EQ(synth->HasProgram(bank, program), E_INVALIDARG) << bank << "/" << program;
    EXPECT_EQ(synth->CheckProgram(bank, program), E_INVALIDARG) << bank << "/" << program;
  }
  // For arguments in range the two calls differ: HasProgram answers S_FALSE and CheckProgram S_OK.
  EXPECT_EQ(synth->HasProgram(-1, -1), S_FALSE);
  EXPECT_EQ(synth->CheckProgram(16383, 127), S_OK);
  EXPECT_EQ(synth->BankName(16384, &out), E_INVALIDARG);
  EXPECT_EQ(synth->BankName(0, nullptr), E_POINTER);
  EXPECT_EQ(synth->ProgramName(-2, 0, &out), E_INVALIDARG);
  // The null pointer decides the answer, even with a program number as high as 1000.
  EXPECT_EQ(synth->ProgramName(0, 1000, nullptr), E_POINTER);
  EXPECT_EQ(synth->InstrumentName(nullptr), E_POINTER);
  EXPECT_EQ(synth->InstrumentInfo(nullptr), E_POINTER);
  int32_t count = 0;
  EXPECT_EQ(synth->EmptyList(nullptr, &count), E_POINTER);
}

TEST_F(SynthTest, StateBlockOnlyInSixtyBytes) {
  // One byte more than a state block, so that the largest size tried below still lies inside the
  // array.
  uint8_t bytes[61] = {};
  // The size must match exactly: a longer buffer is refused like a shorter one, and -60 shows that
  // the sign counts.
  for (int32_t size : {59, 61, 0, -60}) {
    EXPECT_EQ(synth->CopyStateOut(bytes, size), 0) << size;
    EXPECT_EQ(synth->CopyStateIn(bytes, size), 0) << size;
  }
  EXPECT_EQ(bytes[Osc1Waveform], 0);  // nothing copied out
  EXPECT_EQ(synth->CopyStateOut(nullptr, 60), 0);
  EXPECT_EQ(synth->CopyStateIn(nullptr, 60), 0);
}

}  // namespace
}  // namespace kv
