/*
 * Plays one Synth per MIDI channel and sums them into a stereo output. Open has to succeed first:
 * it builds the Synths, sets their format and program and starts their transport. After that one
 * thread may call Deliver, which routes a message to a Synth by its channel, while another calls
 * Render. The two share the Synths, whose own locks keep them apart; position_ and mix_ belong to
 * the rendering side.
 */
#include "host/live_rack.h"

#include <algorithm>
#include <cstring>

namespace kv {

LiveMessageList::LiveMessageList(uint8_t status, uint8_t data1, uint8_t data2) {
  item_[live_item::kStatus] = status;
  item_[live_item::kData1] = data1;
  item_[live_item::kData2] = data2;
}

HRESULT LiveMessageList::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IHostLiveInputList*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT LiveMessageList::GetCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT LiveMessageList::GetItem(int32_t index, uint8_t* item) {
  if (item == nullptr) return E_POINTER;
  if (index != 0) return E_INVALIDARG;
  std::memcpy(item, item_.data(), item_.size());
  return S_OK;
}

bool LiveRack::Open(SynthModule& module, int sampleRate, std::optional<int> program,
                    std::string& error) {
  synths_.clear();
  synths_.reserve(kChannels);
  for (int channel = 0; channel < kChannels; ++channel) {
    auto synth = module.Create(error);
    if (!synth) return false;
    if (!synth->SetFloatStereoFormat(sampleRate, error) || !synth->Connect(error)) return false;
    if (!synth->Reset()) {
      error = "the Synth did not reset";
      return false;
    }
    // Read from the first Synth before the range check below, which needs it; the other channels
    // reuse the number.
    if (channel == 0) programCount_ = synth->ProgramCount();
    if (program) {
      if (*program < 0 || *program >= programCount_) {
        error = "no such program (the factory programs are 0 to " + std::to_string(programCount_ - 1) + ")";
        return false;
      }
      if (!synth->SelectProgram(*program)) {
        error = "program " + std::to_string(*program) + " does not exist";
        return false;
      }
    }
    // Transport start takes the level and pan of the sound just chosen.
    if (!synth->TransportStart(error)) return false;
    synths_.push_back(std::move(*synth));
  }
  mix_.assign(static_cast<size_t>(kChunkFrames) * 2, 0.0f);
  sampleRate_ = sampleRate;
  position_ = 0;
  rendered_.store(0);
  return true;
}

void LiveRack::Deliver(const uint8_t* bytes, int size) {
  if (size < 1 || synths_.empty()) return;
  const uint8_t status = bytes[0];
  // 0x93 passes as a note-on for channel index 3. 0x40 has no status bit and 0xF8 is a system
  // message, so both are dropped.
  if (status < 0x80 || status >= 0xF0) return;  // data without status, system messages
  const int channel = status & 0x0F;
  const uint8_t data1 = size > 1 ? static_cast<uint8_t>(bytes[1] & 0x7F) : 0;
  const uint8_t data2 = size > 2 ? static_cast<uint8_t>(bytes[2] & 0x7F) : 0;
  SynthInstance& target = synths_[static_cast<size_t>(channel)];
  if ((status & 0xF0) == 0xC0) {
    // The Synth's live input ignores program changes; the host answers them
    // with the factory programs, as a sequencer host selects programs.
    if (data1 < programCount_) target.SelectProgram(data1);
    // A program number beyond the factory set also ends here and leaves the sound as it was.
    return;
  }
  LiveMessageList list(status, data1, data2);
  target.DeliverLive(channel, list);
}

void LiveRack::Render(float* left, float* right, int frames) {
  int done = 0;
  while (done < frames) {
    // mix_ holds kChunkFrames frames and no more. A request for 2500 frames is rendered as 1024,
    // 1024 and 452.
    const int n = std::min(frames - done, kChunkFrames);
    float* mix = mix_.data();
    // The Synths render into this one buffer in turn, so it must start at silence for each piece.
    std::fill(mix, mix + 2 * n, 0.0f);
    for (SynthInstance& synth : synths_) synth.Render(position_, mix, n);
    for (int i = 0; i < n; ++i) {
      left[done + i] = mix[2 * i];
      right[done + i] = mix[2 * i + 1];
    }
    // Moves on only after the last Synth has rendered, so they all get the same position for a
    // piece.
    position_ += n;
    done += n;
  }
  rendered_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace kv
