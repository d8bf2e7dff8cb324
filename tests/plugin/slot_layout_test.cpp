// The six tables of a Synth as a host sees them: raw table pointers at the
// start of the object and slots called by position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/patch.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth.h"

namespace kv {
namespace {

using test::CallSlot;

// Holds one reference on a Synth and hands out the address of each of its tables. Each static_cast
// moves the pointer to the matching base inside the object; casting the Synth pointer itself to
// void* would give the first table every time.
struct OwnedSynth {
  Synth* synth = Synth::Create();
  OwnedSynth() { synth->AddRef(); }
  ~OwnedSynth() { synth->Release(); }
  OwnedSynth(const OwnedSynth&) = delete;
  OwnedSynth& operator=(const OwnedSynth&) = delete;

  void* parameters() { return static_cast<ISynthParameters*>(synth); }
  void* sequencing() { return static_cast<ISynthSequencing*>(synth); }
  void* channelFilter() { return static_cast<IChannelFilter*>(synth); }
  void* plugin() { return static_cast<ISynthPlugin*>(synth); }
  void* stateFlag() { return static_cast<IStateFlag*>(synth); }
  void* programs() { return static_cast<IProgramNames*>(synth); }
};

// Reads the whole patch through slot 7 of the plug-in table, which answers 1 only for a buffer of
// exactly kPatchSize bytes.
std::vector<uint8_t> StateOf(OwnedSynth& s) {
  std::vector<uint8_t> bytes(kPatchSize);
  EXPECT_EQ(CallSlot<int32_t>(s.plugin(), 7, bytes.data(), int32_t{kPatchSize}), 1);
  return bytes;
}

// Table i must lie i pointers from the start, so the order of the base classes is part of the
// contract with the host. Reordering them, or adding one with virtual methods, would move the
// tables.
TEST(SlotLayout, SixTablePointersThenTheEngine) {
  OwnedSynth s;
  auto* start = reinterpret_cast<char*>(s.synth);
  const void* tables[] = {s.parameters(), s.sequencing(), s.channelFilter(),
                          s.plugin(),     s.stateFlag(),  s.programs()};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(static_cast<const char*>(tables[i]), start + i * sizeof(void*)) << "table " << i;
  // The engine follows directly, 48 bytes in with 8-byte pointers, so no further table pointer or
  // member may come before it.
  EXPECT_EQ(reinterpret_cast<char*>(&s.synth->engine), start + 6 * sizeof(void*));
}

// Pair p is slots 7 + 2p (getter) and 8 + 2p (setter) and reaches byte
// PairToByte(p); the setter keeps the low byte of its argument.
TEST(SlotLayout, ParameterPairsReachTheirBytes) {
  OwnedSynth s;
  for (int pair = 0; pair < kPatchSize; ++pair) {
    // Each pair gets its own value, so exchanged bytes are noticed. Pair 0 sends 0x7764 and must
    // read back 0x64, which is 100; pair 59 ends at 159, still within a byte. The 0x77 above it
    // has to be dropped.
    const int32_t value = 0x7700 + 100 + pair;
    // The last pair, 59, uses slots 125 and 126, so the destructor at slot 127 follows the pairs
    // directly.
    ASSERT_EQ(CallSlot<HRESULT>(s.parameters(), 8 + 2 * pair, value), S_OK) << pair;
  }
  // Reading starts only after all pairs are written, so a setter that overwrites another pair's
  // byte is caught.
  const std::vector<uint8_t> bytes = StateOf(s);
  for (int pair = 0; pair < kPatchSize; ++pair) {
    const auto expected = static_cast<uint8_t>(100 + pair);
    EXPECT_EQ(bytes[PairToByte(pair)], expected) << "pair " << pair;
    uint8_t got = 0;
    EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 7 + 2 * pair, &got), S_OK);
    EXPECT_EQ(got, expected) << "pair " << pair;
  }
  EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 7, static_cast<uint8_t*>(nullptr)), E_POINTER);
}

// Slots 3 to 6 are the four IDispatch methods, after the three of IUnknown. They must hold their
// places although the object offers no type information, or the parameter slots behind them would
// shift.
TEST(SlotLayout, DispatchSlotsWithoutTypeLibrary) {
  OwnedSynth s;
  // Starts at 7 so that the 0 below can only have been written by the call.
  UINT count = 7;
  EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 3, &count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 4, UINT{0}, LCID{0}, &info), E_NOTIMPL);
  // The index is checked first: 0 is a valid index that isn't implemented, while 1 is an argument
  // error.
  EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 4, UINT{1}, LCID{0}, &info), E_INVALIDARG);
  LPOLESTR names[1] = {nullptr};
  DISPID ids[1] = {};
  EXPECT_EQ(CallSlot<HRESULT>(s.parameters(), 5, &IID_NULL, names, UINT{1}, LCID{0}, ids),
            E_NOTIMPL);
  // The interface identifier of Invoke is reserved and must be IID_NULL; a different one gets its
  // own error code, ahead of E_NOTIMPL.
  auto invoke = [&](const IID* iid) {
    return CallSlot<HRESULT>(s.parameters(), 6, DISPID{1}, iid, LCID{0}, WORD{1},
                             static_cast<DISPPARAMS*>(nullptr), static_cast<VARIANT*>(nullptr),
                             static_cast<EXCEPINFO*>(nullptr), static_cast<UINT*>(nullptr));
  };
  EXPECT_EQ(invoke(&IID_NULL), E_NOTIMPL);
  EXPECT_EQ(invoke(&IID_ISynthParameters), DISP_E_UNKNOWNINTERFACE);
}

// Slot 127 destroys the object: its destructor gives back the Synth's
// reference on the controller list.
TEST(SlotLayout, Slot127IsTheDeletingDestructor) {
  // A bare pointer instead of OwnedSynth, because the slot call below ends the object and a later
  // Release would touch freed memory.
  Synth* synth = Synth::Create();
  IControllerNameList* list = nullptr;
  ASSERT_EQ(synth->GetControllerList(&list), S_OK);
  EXPECT_EQ(list->AddRef(), 3u);  // the Synth's, ours, this one
  EXPECT_EQ(list->Release(), 2u);
  CallSlot<void*>(static_cast<ISynthParameters*>(synth), 127, uint32_t{1});
  // Ours is the last reference only if the destructor gave back the Synth's; otherwise this would
  // return 1.
  EXPECT_EQ(list->Release(), 0u);
}

TEST(SlotLayout, SequencingSlots) {
  OwnedSynth s;
  test::FakeHostContext context;
  void* q = s.sequencing();
  EXPECT_EQ(CallSlot<HRESULT>(q, 3, static_cast<IUnknown*>(&context)), S_OK);
  // A second Connect is refused even with the same context, until slot 4 has disconnected it.
  EXPECT_EQ(CallSlot<HRESULT>(q, 3, static_cast<IUnknown*>(&context)), E_UNEXPECTED);
  EXPECT_EQ(CallSlot<HRESULT>(q, 5, int32_t{0}), S_OK);
  // The loop flag is set here and cleared by the call to slot 7 below.
  EXPECT_EQ(CallSlot<HRESULT>(q, 6, int32_t{1000}, int32_t{5000}), S_OK);
  EXPECT_EQ(s.synth->engine.loopActive, 1u);
  EXPECT_EQ(CallSlot<HRESULT>(q, 7, int32_t{0}), S_OK);
  EXPECT_EQ(s.synth->engine.loopActive, 0u);

  test::FakeEventList events;
  events.records.push_back(test::MakeEvent(10, host_event::kController, 37, 64));
  EXPECT_EQ(CallSlot<HRESULT>(q, 8, int32_t{0}, int32_t{0}, int32_t{2},
                              static_cast<IHostEventList*>(&events)),
            S_OK);
  EXPECT_EQ(s.synth->engine.sequenced.count, 1u);
  // The list pointer is checked before use, so null gives an error and not a crash.
  EXPECT_EQ(CallSlot<HRESULT>(q, 9, int32_t{0}, static_cast<IHostLiveInputList*>(nullptr)),
            E_POINTER);

  int32_t* array = nullptr;
  // Starts at 9 to show that the call writes the 0.
  int32_t count = 9;
  ASSERT_EQ(CallSlot<HRESULT>(q, 10, &array, &count), S_OK);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[0], 0);
  EXPECT_EQ(count, 0);
  // The array is allocated although the count is 0, and it belongs to the caller, who must free it
  // with the COM task allocator.
  CoTaskMemFree(array);

  int32_t out = 0;
  // S_FALSE is a success code: the query was valid and the answer is no. A caller that tests only
  // SUCCEEDED can't tell it from S_OK.
  EXPECT_EQ(CallSlot<HRESULT>(q, 11, int32_t{0}, int32_t{0}), S_FALSE);
  EXPECT_EQ(CallSlot<HRESULT>(q, 12, int32_t{0}, int32_t{0}), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(q, 13, int32_t{0}, static_cast<void*>(&out)), S_FALSE);
  EXPECT_EQ(CallSlot<HRESULT>(q, 14, int32_t{0}, int32_t{0}, static_cast<void*>(&out)), S_FALSE);
  IControllerNameList* list = nullptr;
  EXPECT_EQ(CallSlot<HRESULT>(q, 15, &list), S_OK);
  ASSERT_NE(list, nullptr);
  list->Release();
  EXPECT_EQ(CallSlot<HRESULT>(q, 16, static_cast<void*>(&out)), S_FALSE);
  EXPECT_EQ(CallSlot<HRESULT>(q, 17, static_cast<void*>(&out)), S_FALSE);

  // The context is declared after the synth and so is destroyed before it. Without this call the
  // synth would still hold a pointer to a dead object when it goes.
  EXPECT_EQ(CallSlot<HRESULT>(q, 4), S_OK);
  EXPECT_EQ(s.synth->hostContext, nullptr);
}

TEST(SlotLayout, ChannelFilterSlot) {
  OwnedSynth s;
  uint8_t record[channel_settings::kSize] = {};
  test::Put32(record + channel_settings::kKind, 4);
  test::Put32(record + channel_settings::kChannel, 3);
  // The value is a signed byte: -12 is stored as 0xF4 and must reach the engine as -12, not as
  // 244.
  record[channel_settings::kValue] = static_cast<uint8_t>(-12);
  EXPECT_EQ(CallSlot<HRESULT>(s.channelFilter(), 3, static_cast<const uint8_t*>(record)), S_OK);
  EXPECT_EQ(s.synth->engine.channels[3].keyOffsetA, -12);
}

TEST(SlotLayout, PluginSlots) {
  OwnedSynth s;
  void* p = s.plugin();
  CAUUID pages{};
  ASSERT_EQ(CallSlot<HRESULT>(p, 3, &pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], CLSID_KorvanePropertyPage);
  // The callee allocates the identifier array and the caller frees it, as COM requires for a
  // CAUUID.
  CoTaskMemFree(pages.pElems);

  EXPECT_EQ(CallSlot<HRESULT>(p, 4), S_FALSE);
  EXPECT_EQ(CallSlot<HRESULT>(p, 5, nullptr, nullptr, nullptr), S_FALSE);
  // The size of the state block in bytes, the same 60 that slots 7 and 8 insist on.
  EXPECT_EQ(CallSlot<int32_t>(p, 6), 60);

  // A round trip: copy the state out, change one byte, copy it back in, and read it again through
  // a fresh copy.
  std::vector<uint8_t> state = StateOf(s);  // slot 7
  state[Osc1Tune] = 77;
  EXPECT_EQ(CallSlot<int32_t>(p, 8, static_cast<const uint8_t*>(state.data()), int32_t{60}), 1);
  EXPECT_EQ(StateOf(s)[Osc1Tune], 77);

  const auto format = test::FloatStereo(44100);
  const auto* record = format.data();
  EXPECT_EQ(CallSlot<int32_t>(p, 9, record), 1);
  // Slot 9 only judges the format; this one takes it over, which the engine's sample rate then
  // shows.
  EXPECT_EQ(CallSlot<int32_t>(p, 10, record), 1);
  EXPECT_EQ(s.synth->engine.SampleRate(), 44100u);
  EXPECT_EQ(CallSlot<int32_t>(p, 11), 1);

  int32_t value = 5;
  EXPECT_EQ(CallSlot<HRESULT>(p, 12, nullptr, nullptr, &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(CallSlot<HRESULT>(p, 13), S_FALSE);
  EXPECT_EQ(CallSlot<HRESULT>(p, 14, nullptr, nullptr), S_FALSE);

  // Render: the position arrives as two 32-bit halves.
  std::vector<float> out(2 * 64, 0.0f);
  // The low half comes first: 5 and 1 stand for 1 * 2^32 + 5 = 4294967301. Exchanged halves would
  // give 5 * 2^32 + 1.
  EXPECT_EQ(CallSlot<int32_t>(p, 15, uint32_t{5}, int32_t{1}, out.data(), int32_t{64}), 1);
  EXPECT_EQ(s.synth->engine.previousPosition, (int64_t{1} << 32) + 5);
  for (float f : out) EXPECT_TRUE(std::isfinite(f));
  // A call for zero frames answers 0 although its buffer is valid.
  EXPECT_EQ(CallSlot<int32_t>(p, 15, uint32_t{0}, int32_t{0}, out.data(), int32_t{0}), 0);
}

TEST(SlotLayout, StateFlagSlots) {
  OwnedSynth s;
  EXPECT_EQ(CallSlot<HRESULT>(s.stateFlag(), 3, nullptr), S_OK);
  EXPECT_EQ(s.synth->stateFlag, 1);
  EXPECT_EQ(CallSlot<HRESULT>(s.stateFlag(), 4, nullptr), S_OK);
  EXPECT_EQ(s.synth->stateFlag, 0);
}

TEST(SlotLayout, ProgramNamesSlots) {
  OwnedSynth s;
  int32_t count = 0;
  EXPECT_EQ(CallSlot<HRESULT>(s.programs(), 3, &count), S_OK);
  EXPECT_EQ(count, 95);
  WCHAR name[64] = {};
  // The size counts characters, not bytes: 64 for an array of 64 WCHAR.
  EXPECT_EQ(CallSlot<HRESULT>(s.programs(), 4, int32_t{0}, name, int32_t{64}), S_OK);
  EXPECT_NE(name[0], 0);
  // Moves the byte away from the value program 0 holds, so that the 1 below can only come from the
  // selection.
  s.synth->SetOsc1Waveform(3);
  EXPECT_EQ(CallSlot<HRESULT>(s.programs(), 5, int32_t{0}), S_OK);
  EXPECT_EQ(StateOf(s)[Osc1Waveform], 1);
}

}  // namespace
}  // namespace kv
