// Event delivery and the render call must not allocate: the host calls them
// on its audio and MIDI threads. This file replaces the global allocation
// functions of the test program with counting ones; they count only while a
// thread has armed them around the calls under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/synth_engine.h"
#include "support/counting_allocator.h"

namespace kv {
namespace {

int* volatile g_sink = nullptr;

TEST(Realtime, TheCounterSeesAllocations) {
  AllocationCounter counter;
  g_sink = new int(1);
  delete g_sink;
  EXPECT_EQ(counter.Count(), 1);
}

// Delivers a dense sequence (sequenced notes, controllers, wheels, programs,
// mute updates, live notes and registered parameters, channel settings) and
// renders it with the real voice render in block sizes from 1 to 65536.
TEST(Realtime, EventDeliveryAndRenderingDoNotAllocate) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, 44100, 352800, 8, 32, 0});
  synth->Reset();
  synth->TransportStart();
  synth->SetByte(Voices, 16);
  synth->SetByte(Osc2State, 1);
  synth->SetByte(FilterState, 1);
  synth->SetByte(LfoState, 1);
  synth->SetByte(ModWheelTarget, 37);
  std::vector<float> buffer(2 * kMaxFrames);
  const int32_t sizes[] = {1, 3, 4, 16384, 16385, 65533, 65536, 256, 7, 60, 1024, 2};

  uint32_t fullest = 0;
  AllocationCounter counter;
  int64_t position = 0;
  for (int round = 0; round < 3; ++round) {
    for (int32_t frames : sizes) {
      const int64_t end = position + frames;
      for (int64_t t = position; t < end; t += 37) {
        const uint8_t key = static_cast<uint8_t>(24 + (t / 37) % 96);
        synth->QueueNote(0, key, 100, 40, t + 300, t + 300 + (t % 5000));
        synth->QueueController(1, t + 11, static_cast<uint8_t>(1 + t % 70),
                               static_cast<uint8_t>(t % 128));
        if (t % 3 == 0) synth->QueuePitchWheel(0, t + 5, static_cast<int32_t>(t % 16384) - 8192);
        if (t % 7 == 0) synth->QueueController(0, t + 13, 64, t % 14 == 0 ? 127 : 0);
        if (t % 11 == 0) synth->QueueProgram(0, t, 3, 0, 1);
        if (t % 13 == 0) synth->QueueMute(2, t, 0x01, (t / 13) % 2 == 0 ? 1 : 0);
      }
      const int64_t offset = synth->LiveOffset();
      for (uint8_t k = 40; k < 44; ++k) {
        synth->QueueLiveMessage(0, 0x90, k, 90, offset);
        synth->QueueLiveMessage(0, 0xB0, 1, k, offset);
        synth->QueueLiveMessage(0, 0xE0, 0, k, offset);
        synth->QueueLiveMessage(0, 0x80, static_cast<uint8_t>(k - 1), 0, offset);
      }
      synth->QueueLiveMessage(0, 0xB0, 101, 0, offset);
      synth->QueueLiveMessage(0, 0xB0, 100, 0, offset);
      synth->QueueLiveMessage(0, 0xB0, 6, 2, offset);
      synth->ChannelSettings(4, 1, static_cast<int8_t>(round - 1), 0);
      fullest = std::max(fullest, synth->sequenced.count);
      EXPECT_TRUE(synth->Render(position, buffer.data(), frames));
      position = end;
    }
  }
  EXPECT_EQ(counter.Count(), 0);
  EXPECT_GT(fullest, 4000u);  // dense, and still within the queue
  EXPECT_LT(fullest, static_cast<uint32_t>(kQueueCapacity - 1));
}

// Between notes the render call skips the walk of the voices; that path, and
// the way into and out of it, allocates nothing either.
TEST(Realtime, RenderingBetweenNotesDoesNotAllocate) {
  auto synth = std::make_unique<SynthEngine>();
  synth->SetFormat(WaveFormat{3, 2, 44100, 352800, 8, 32, 0});
  synth->Reset();
  synth->TransportStart();
  synth->SetByte(Voices, 16);
  std::vector<float> buffer(2 * 256);
  AllocationCounter counter;
  int64_t position = 0;
  for (int note = 0; note < 4; ++note) {
    synth->QueueNote(0, static_cast<uint8_t>(60 + note), 100, 64, position + 100, position + 4410);
    for (int block = 0; block < 1000; ++block, position += 256) {
      EXPECT_TRUE(synth->Render(position, buffer.data(), 256));
    }
  }
  EXPECT_EQ(counter.Count(), 0);
  EXPECT_GT(synth->restStretches, 2000u);  // the shortcut was taken
}

}  // namespace
}  // namespace kv
