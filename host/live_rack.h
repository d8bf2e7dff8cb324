// The Synths of a live session: one per MIDI channel, created through the
// module, fed with live MIDI input through the live-input interface and
// rendered together into one stereo output. kvdxi play drives it from an audio
// thread (JACK or ALSA) and one MIDI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/synth_module.h"

namespace kv {

// A live input list of one MIDI short message, in fixed storage, so handing it
// to a Synth allocates nothing. Lives on the stack of the delivering thread.
class LiveMessageList final : public IHostLiveInputList {
 public:
  LiveMessageList(uint8_t status, uint8_t data1, uint8_t data2);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // owned by its scope
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetCount(int32_t* count) override;
  // E_INVALIDARG for any index but 0, E_POINTER for a null item.
  HRESULT STDMETHODCALLTYPE GetItem(int32_t index, uint8_t* item) override;

 private:
  std::array<uint8_t, live_item::kSize> item_{};
};

class LiveRack {
 public:
  static constexpr int kChannels = 16;
  // Frames per render call; longer host periods are rendered in pieces.
  static constexpr int kChunkFrames = 1024;

  // Creates the 16 Synths at `sampleRate`, each with factory program `program`
  // when given (else the sound of a new Synth), streaming from position 0.
  bool Open(SynthModule& module, int sampleRate, std::optional<int> program, std::string& error);

  // MIDI thread. One MIDI message (1 to 3 bytes, running status resolved by the
  // caller). Channel messages go to the Synth of their channel through its live
  // input; a program change selects that factory program; system messages are
  // ignored. Allocates nothing.
  void Deliver(const uint8_t* bytes, int size);

  // Audio thread. Renders `frames` frames of all Synths into `left` and `right`
  // (overwritten). Waits only on the Synths' locks; allocates nothing.
  void Render(float* left, float* right, int frames);

  // Frames rendered so far (any thread).
  int64_t framesRendered() const { return rendered_.load(std::memory_order_relaxed); }
  int sampleRate() const { return sampleRate_; }
  int programCount() const { return programCount_; }
  // The Synth of MIDI channel `channel` (0 to 15).
  SynthInstance& synth(int channel) { return synths_[static_cast<size_t>(channel)]; }

 private:
  std::vector<SynthInstance> synths_;
  std::vector<float> mix_;  // kChunkFrames interleaved stereo frames
  int64_t position_ = 0;    // audio thread only
  std::atomic<int64_t> rendered_{0};
  int sampleRate_ = 0;
  int programCount_ = 0;
};

}  // namespace kv
