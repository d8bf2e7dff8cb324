// The host delivers events and asks for audio on its MIDI and audio threads,
// so neither may allocate, whatever sound is loaded. Every factory program is
// played through the component object's interface tables: event batches and
// live input through the sequencing slots, the render call (with the voice
// render) through the plug-in slot, in the edge block sizes of the event slots
// and the mix buffer. This file replaces the global allocation functions of
// the test program with counting ones; they count only while a thread has
// armed them around the calls under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "instruments/factory_bank.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth.h"
#include "support/counting_allocator.h"

namespace kv {
namespace {

constexpr uint32_t kRate = 44100;

// What the host hands over for one block: a batch of sequenced events inside
// the block (a three-note chord, controllers, the wheel and the sustain pedal),
// and live input (notes, the modulation wheel, the pitch wheel and the
// pitch-bend range through registered parameter 0/0).
struct BlockInput {
  int32_t frames = 0;
  int64_t position = 0;
  test::FakeEventList events;
  test::FakeLiveList live;
};

std::vector<BlockInput> MakeBlocks(const std::vector<int32_t>& sizes) {
  std::vector<BlockInput> blocks(sizes.size());
  int64_t position = 0;
  for (size_t b = 0; b < sizes.size(); ++b) {
    BlockInput& block = blocks[b];
    block.frames = sizes[b];
    block.position = position;
    // Host time is in milliseconds.
    const auto ms = [](int64_t samples) { return static_cast<int32_t>(samples * 1000 / kRate); };
    const int32_t start = ms(position);
    const int32_t middle = ms(position + sizes[b] / 2);
    auto& records = block.events.records;
    const uint8_t key = static_cast<uint8_t>(48 + b % 12);
    for (uint8_t k : {key, static_cast<uint8_t>(key + 4), static_cast<uint8_t>(key + 7)})
      records.push_back(test::MakeEvent(middle, host_event::kNote, k, 100, 64, 40));
    records.push_back(test::MakeEvent(start, host_event::kController, 37, 20));  // cutoff
    records.push_back(test::MakeEvent(middle, host_event::kController, 1, 90));  // wheel
    records.push_back(test::MakeEvent(start, host_event::kController, 64, b % 2 ? 0 : 127));
    test::EventRecord wheel = test::MakeEvent(middle, host_event::kPitchWheel);
    wheel[host_event::kWheel] = 0x00;
    wheel[host_event::kWheel + 1] = 0x10;  // +4096
    records.push_back(wheel);
    records.push_back(test::MakeEvent(start, host_event::kProgram, 3));
    records.push_back(test::MakeEvent(start, host_event::kMuteBits));

    const uint8_t liveKey = static_cast<uint8_t>(60 + b % 5);
    block.live.SetMessages({{0x90, liveKey, 90},
                            {0xB0, 1, 70},
                            {0xE0, 0x00, 0x30},
                            {0xB0, 101, 0},
                            {0xB0, 100, 0},
                            {0xB0, 6, 5},
                            {0x80, static_cast<uint8_t>(liveKey - 1), 0}});
    position += sizes[b];
  }
  return blocks;
}

// Every program, every edge size of the render call: 1, 3 and 4 frames (less
// than, and exactly, one audio block), 16384 and 16385 (one voice event-slot
// stretch and one frame more), 65533 and 65536 (a rounded length that fills the
// mix buffer, and the largest call). The large sizes come one per program in
// turn, which keeps the test short and still plays each of them with about a
// dozen different programs.
TEST(RealtimePrograms, EventDeliveryAndRenderingAllocateNothingInAnyFactoryProgram) {
  // The counter sees allocations made inside the plug-in frame.
  Synth* probe = Synth::Create();
  probe->AddRef();
  {
    IControllerNameList* list = nullptr;
    AllocationCounter counter;
    ASSERT_EQ(probe->GetControllerList(&list), S_OK);
    ASSERT_GE(counter.Count(), 1);
    list->Release();
  }
  probe->Release();

  const int32_t large[] = {16384, 16385, 65533, 65536};
  const auto format = test::FloatStereo(kRate);
  std::vector<float> out(2 * kMaxFrames);
  for (int program = 0; program < FactoryBank::kCount; ++program) {
    SCOPED_TRACE(FactoryBank::Name(program));
    std::vector<BlockInput> blocks =
        MakeBlocks({1, 3, 4, 256, large[program % 4], 1, 3, 4, 1024, 4, 3, 1});

    Synth* synth = Synth::Create();
    ASSERT_NE(synth, nullptr);
    synth->AddRef();
    ISynthSequencing* sequencing = synth;
    ISynthPlugin* plugin = synth;
    test::FakeHostContext context;
    ASSERT_EQ(plugin->SetOutputFormat(format.data()), 1);
    ASSERT_EQ(sequencing->Connect(&context), S_OK);
    ASSERT_EQ(sequencing->TransportStart(0), S_OK);
    ASSERT_EQ(synth->SelectProgram(program), S_OK);

    bool finite = true;
    float peak = 0.0f;
    int allocations = 0;
    int rendered = 0;
    for (BlockInput& block : blocks) {
      const auto low = static_cast<uint32_t>(block.position);
      {
        AllocationCounter counter;
        EXPECT_EQ(sequencing->EventBatch(0, 0, 0, &block.events), S_OK);
        EXPECT_EQ(sequencing->LiveInput(0, &block.live), S_OK);
        rendered += plugin->Render(low, 0, out.data(), block.frames);
        allocations += counter.Count();
      }
      for (int32_t i = 0; i < 2 * block.frames; ++i) {
        finite = finite && std::isfinite(out[static_cast<size_t>(i)]);
        peak = std::max(peak, std::fabs(out[static_cast<size_t>(i)]));
        out[static_cast<size_t>(i)] = 0.0f;
      }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(rendered, static_cast<int>(blocks.size()));
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.0f);  // the voices did sound

    EXPECT_EQ(sequencing->Disconnect(), S_OK);
    EXPECT_EQ(synth->Release(), 0u);
  }
}

}  // namespace
}  // namespace kv
