// Three host threads on one Synth through its interface tables, for a few
// seconds, under ThreadSanitizer (built only in that lane):
//   the user interface: parameter setters, the block copy-out and program
//     selection, none of which takes the lock;
//   the sequencer and audio side: event batches, live input and render calls;
//   a second user interface: the block copy-in and the parameter getters.
// The Patch bytes are shared between them without the lock on purpose; every
// such access must be atomic, so TSan reports nothing. The output stays finite
// and the object stays usable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "plugin/frame_test_support.h"
#include "plugin/module.h"
#include "plugin/synth.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
using test::CallSlot;

constexpr auto kDuration = std::chrono::seconds(4);
constexpr uint32_t kRate = 44100;

// A small deterministic generator per thread.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
};

int32_t SetterSlot(int pair) { return kFirstPairSlot + 1 + 2 * pair; }
int32_t GetterSlot(int pair) { return kFirstPairSlot + 2 * pair; }

struct Results {
  std::atomic<int> failures{0};
  std::atomic<uint64_t> setterCalls{0}, renderCalls{0}, getterCalls{0};
  std::atomic<bool> nonFinite{false};
  std::atomic<bool> sounded{false};
};

TEST(Stress, ThreeThreadsShareOneSynth) {
  IUnknown* identity = TheSynthFactory().Create();
  ASSERT_NE(identity, nullptr);
  void* parameters = nullptr;
  ISynthSequencing* sequencing = nullptr;
  ISynthPlugin* plugin = nullptr;
  IProgramNames* programs = nullptr;
  ASSERT_EQ(identity->QueryInterface(IID_ISynthParameters, &parameters), S_OK);
  ASSERT_EQ(identity->QueryInterface(IID_IHostSequencing, reinterpret_cast<void**>(&sequencing)),
            S_OK);
  ASSERT_EQ(identity->QueryInterface(IID_IHostSynthPlugin, reinterpret_cast<void**>(&plugin)),
            S_OK);
  ASSERT_EQ(identity->QueryInterface(IID_IHostProgramNames, reinterpret_cast<void**>(&programs)),
            S_OK);

  // The format (and with it the rate tables) is settled before the threads start.
  const auto format = test::FloatStereo(kRate);
  ASSERT_EQ(plugin->SetOutputFormat(format.data()), 1);
  test::FakeHostContext context;
  ASSERT_EQ(sequencing->Connect(&context), S_OK);
  ASSERT_EQ(sequencing->TransportStart(0), S_OK);
  ASSERT_EQ(programs->SelectProgram(30), S_OK);
  CallSlot<HRESULT>(parameters, SetterSlot(55), int32_t{16});  // Voices

  Results results;
  std::atomic<bool> stop{false};
  const auto deadline = Clock::now() + kDuration;

  // Thread 1: setters on every pair with any byte, copy-out, program selection.
  std::thread interface([&] {
    Random random{0x9E3779B9u};
    uint8_t block[kPatchSize];
    for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      const int pair = random.Next() % kPatchSize;
      // Keep the polyphony up and the level audible most of the time.
      const int32_t value = pair == 55 || pair == Level ? 8 + random.Byte() % 9 : random.Byte();
      if (CallSlot<HRESULT>(parameters, SetterSlot(pair), value) != S_OK) ++results.failures;
      if (n % 8 == 0 && plugin->CopyStateOut(block, kPatchSize) != 1) ++results.failures;
      if (n % 64 == 0 && programs->SelectProgram(static_cast<int32_t>(random.Next() % 95)) != S_OK)
        ++results.failures;
      ++results.setterCalls;
    }
  });

  // Thread 2: what the sequencer and the audio thread do, block after block.
  std::thread audio([&] {
    Random random{0x85EBCA6Bu};
    std::vector<float> out(2 * 1024);
    int64_t position = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const int32_t frames = 64 + static_cast<int32_t>(random.Next() % 961);
      const auto ms = static_cast<int32_t>(position * 1000 / kRate);
      test::FakeEventList events;
      const uint8_t key = static_cast<uint8_t>(36 + random.Byte() % 48);
      events.records = {
          test::MakeEvent(ms + 2, host_event::kNote, key, 100, 64, 30 + random.Byte() % 200),
          test::MakeEvent(ms + 5, host_event::kNote, static_cast<uint8_t>(key + 7), 90, 64, 80),
          // Controllers on Patch bytes: the render call commits them while the
          // setters write the same bytes.
          test::MakeEvent(ms + 1, host_event::kController, static_cast<uint8_t>(12 + random.Byte() % 52),
                          random.Byte() & 0x7F),
          test::MakeEvent(ms + 3, host_event::kController, 37, random.Byte() & 0x7F),
          test::MakeEvent(ms + 4, host_event::kController, 1, random.Byte() & 0x7F),
      };
      if (sequencing->EventBatch(0, 0, 0, &events) != S_OK) ++results.failures;

      test::FakeLiveList live;
      const uint8_t liveKey = static_cast<uint8_t>(48 + random.Byte() % 24);
      live.SetMessages({{0x90, liveKey, 100},
                        {0xB0, static_cast<uint8_t>(12 + random.Byte() % 52), random.Byte()},
                        {0xE0, random.Byte(), random.Byte()},
                        {0x80, static_cast<uint8_t>(liveKey ^ 1), 0}});
      if (sequencing->LiveInput(0, &live) != S_OK) ++results.failures;

      std::fill(out.begin(), out.end(), 0.0f);
      if (plugin->Render(static_cast<uint32_t>(position), 0, out.data(), frames) != 1)
        ++results.failures;
      for (int32_t i = 0; i < 2 * frames; ++i) {
        if (!std::isfinite(out[static_cast<size_t>(i)])) results.nonFinite = true;
        if (out[static_cast<size_t>(i)] != 0.0f) results.sounded = true;
      }
      position += frames;
      ++results.renderCalls;
    }
  });

  // Thread 3: copy-in of factory sounds and any bytes, getters of every pair.
  std::thread restore([&] {
    Random random{0xC2B2AE35u};
    uint8_t block[kPatchSize];
    for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      if (n % 16 == 0) {
        const uint8_t* record = FactoryBank::Record(static_cast<int>(random.Next() % 95)).patch;
        for (int i = 0; i < kPatchSize; ++i) block[i] = n % 32 == 0 ? record[i] : random.Byte();
        block[Voices] = 16;
        block[Level] = 60;
        if (plugin->CopyStateIn(block, kPatchSize) != 1) ++results.failures;
      }
      uint8_t value = 0;
      if (CallSlot<HRESULT>(parameters, GetterSlot(random.Next() % kPatchSize), &value) != S_OK)
        ++results.failures;
      ++results.getterCalls;
    }
  });

  while (Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  interface.join();
  audio.join();
  restore.join();

  EXPECT_EQ(results.failures.load(), 0);
  EXPECT_FALSE(results.nonFinite.load());
  EXPECT_TRUE(results.sounded.load());
  // All three really ran side by side, many times over.
  EXPECT_GT(results.setterCalls.load(), 1000u);
  EXPECT_GT(results.renderCalls.load(), 100u);
  EXPECT_GT(results.getterCalls.load(), 1000u);

  // Afterwards the object is whole: the block read out is what the getters say.
  uint8_t bytes[kPatchSize];
  ASSERT_EQ(plugin->CopyStateOut(bytes, kPatchSize), 1);
  for (int pair = 0; pair < kPatchSize; ++pair) {
    uint8_t value = 0;
    ASSERT_EQ(CallSlot<HRESULT>(parameters, GetterSlot(pair), &value), S_OK);
    EXPECT_EQ(value, bytes[PairToByte(pair)]) << "pair " << pair;
  }

  EXPECT_EQ(sequencing->Disconnect(), S_OK);
  static_cast<IUnknown*>(programs)->Release();
  static_cast<IUnknown*>(parameters)->Release();
  sequencing->Release();
  EXPECT_EQ(plugin->Release(), 0u);
}

}  // namespace
}  // namespace kv
