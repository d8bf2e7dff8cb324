// The plug-in module as a host sees it: the library is loaded, its class object
// is obtained through DllGetClassObject, and every Synth is created through that
// class object and driven only through its interface tables.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/com_ref.h"
#include "host/host_objects.h"
#include "plugin/synth_interfaces.h"
#include "platform/module.h"

namespace kv {

using PatchBytes = std::array<uint8_t, 60>;

// One Synth instance with the tables the host uses. Single-threaded use.
class SynthInstance {
 public:
  SynthInstance(ComRef<ISynthPlugin> plugin, ComRef<ISynthSequencing> sequencing,
                ComRef<IProgramNames> programs);
  SynthInstance(SynthInstance&& other) noexcept;
  SynthInstance& operator=(SynthInstance&& other) noexcept;
  ~SynthInstance();  // disconnects, then releases the tables

  // Checks and then sets 32-bit float stereo at `sampleRate`.
  bool SetFloatStereoFormat(int sampleRate, std::string& error);
  // Readies the voices for streaming: the Synth's voice counters start a new
  // cycle at the first sample, and live notes are forgotten. Needed before the
  // first render call.
  bool Reset();
  // Connects a new host context (handing one reference over to the Synth).
  bool Connect(std::string& error);
  bool TransportStart(std::string& error);

  int ProgramCount();
  // The name of program `index` as UTF-8, empty when the Synth refuses it.
  std::string ProgramName(int index);
  bool SelectProgram(int index);

  std::optional<PatchBytes> CopyStateOut();
  bool CopyStateIn(const PatchBytes& patch);

  // Delivers one event batch for `channel`; `fromMs`/`toMs` describe its window.
  HRESULT DeliverEvents(int32_t fromMs, int32_t toMs, int32_t channel, HostEventList& events);
  // Hands live MIDI input for `channel` to the Synth (ISynthSequencing::LiveInput).
  HRESULT DeliverLive(int32_t channel, IHostLiveInputList& items);
  // Adds `frames` interleaved stereo frames at `position` to `output`.
  bool Render(int64_t position, float* output, int32_t frames);
  // The parameter table of the Synth (a new reference), for an editor.
  ComRef<ISynthParameters> Parameters();

 private:
  ComRef<ISynthPlugin> plugin_;
  ComRef<ISynthSequencing> sequencing_;
  ComRef<IProgramNames> programs_;
  bool connected_ = false;

  void Close();
};

class SynthModule {
 public:
  // Loads the module at `path` and gets the Synth class object from it.
  static std::unique_ptr<SynthModule> Load(const std::string& path, std::string& error);
  ~SynthModule();  // releases the class object before the library is unloaded

  // A new Synth through the class object.
  std::optional<SynthInstance> Create(std::string& error);

 private:
  SynthModule() = default;
  Module library_;
  ComRef<IClassFactory> factory_;
};

// The module beside the running executable.
std::string DefaultModulePath();

// A hexadecimal result code such as "0x80004002".
std::string ResultText(HRESULT result);

}  // namespace kv
