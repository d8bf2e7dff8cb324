/*
 * Turns a plug-in library into Synth objects that a host can drive, and translates between host
 * types and the raw interface calls. SynthModule::Load finds the class object, Create asks it for
 * one object and takes three interface tables from it, and SynthInstance owns those tables until
 * it closes. Two success conventions meet here: the plug-in table answers 1 for success, while the
 * sequencing and program tables return HRESULT codes, where success is not negative. Failures come
 * back as false, an empty optional or an empty value, with a reason where the method has an error
 * argument. An instance holds no reference to its module, so it must be destroyed before the
 * module is.
 */
#include "host/synth_module.h"

#include <cstdio>
#include <utility>

namespace kv {
namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Writes the low `bytes` bytes of `value`, lowest first, whatever the byte order of the machine.
// `bytes` may be at most 4, since a shift by 32 or more is undefined for a 32-bit value.
void PutLE(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 18-byte wave format record of 32-bit float stereo.
std::array<uint8_t, wave_format::kSize> FloatStereoFormat(int sampleRate) {
  std::array<uint8_t, wave_format::kSize> record{};
  constexpr uint32_t kFloatTag = 3, kChannels = 2, kBits = 32;
  // 2 channels of 32 bits give 8 bytes per frame, so 44100 Hz yields 352800 bytes per second in
  // the field at offset 8.
  const uint32_t blockAlign = kChannels * kBits / 8;
  PutLE(&record[0], kFloatTag, 2);
  PutLE(&record[2], kChannels, 2);
  PutLE(&record[4], static_cast<uint32_t>(sampleRate), 4);
  PutLE(&record[8], static_cast<uint32_t>(sampleRate) * blockAlign, 4);
  PutLE(&record[12], blockAlign, 2);
  PutLE(&record[14], kBits, 2);
  // The last field is the size of any extension after the record; zero says that nothing follows
  // these 18 bytes.
  PutLE(&record[16], 0, 2);
  return record;
}

}  // namespace

// Always eight digits, zero padded, so the text takes 10 characters and its terminator and fits
// the buffer.
std::string ResultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

SynthInstance::SynthInstance(ComRef<ISynthPlugin> plugin, ComRef<ISynthSequencing> sequencing,
                             ComRef<IProgramNames> programs)
    : plugin_(std::move(plugin)), sequencing_(std::move(sequencing)), programs_(std::move(programs)) {}

// Clearing the source's flag moves the duty to disconnect along with the tables: the destructor of
// the emptied source then makes no Disconnect call.
SynthInstance::SynthInstance(SynthInstance&& other) noexcept
    : plugin_(std::move(other.plugin_)),
      sequencing_(std::move(other.sequencing_)),
      programs_(std::move(other.programs_)),
      connected_(std::exchange(other.connected_, false)) {}

SynthInstance& SynthInstance::operator=(SynthInstance&& other) noexcept {
  // Without this test a self-assignment would close the instance and lose its own tables.
  if (this != &other) {
    // The Synth held so far is disconnected and released first; overwriting the tables directly
    // would skip its Disconnect.
    Close();
    plugin_ = std::move(other.plugin_);
    sequencing_ = std::move(other.sequencing_);
    programs_ = std::move(other.programs_);
    connected_ = std::exchange(other.connected_, false);
  }
  return *this;
}

SynthInstance::~SynthInstance() { Close(); }

// Disconnect has to come while the sequencing table is still held. Clearing the flag and the
// references makes a second call harmless, so both the destructor and the move assignment can use
// it, and an instance that never connected is just released.
void SynthInstance::Close() {
  if (connected_ && sequencing_) sequencing_->Disconnect();
  connected_ = false;
  programs_.Reset();
  sequencing_.Reset();
  plugin_.Reset();
}

bool SynthInstance::SetFloatStereoFormat(int sampleRate, std::string& error) {
  const auto format = FloatStereoFormat(sampleRate);
  // The answer is compared with 1 and not tested with SUCCEEDED: a refusal of 0 would count as
  // success if read as an HRESULT.
  if (plugin_->CheckOutputFormat(format.data()) != 1) {
    error = "the Synth refuses 32-bit float stereo output";
    return false;
  }
  if (plugin_->SetOutputFormat(format.data()) != 1) {
    error = "the Synth did not take the output format";
    return false;
  }
  return true;
}

bool SynthInstance::Reset() { return plugin_->Reset() == 1; }

bool SynthInstance::Connect(std::string& error) {
  auto* context = new HostContext;  // one reference: ours, handed over below
  const HRESULT result = sequencing_->Connect(context);
  if (FAILED(result)) {
    // On failure our reference is still ours, so it is dropped here, and connected_ stays false so
    // that Close does not disconnect what never connected.
    context->Release();
    error = "connecting the host context failed (" + ResultText(result) + ")";
    return false;
  }
  // The Synth keeps the interface it queried and released the reference that
  // came with the call, so the context now lives exactly as long as the Synth
  // holds it.
  connected_ = true;
  return true;
}

bool SynthInstance::TransportStart(std::string& error) {
  const HRESULT result = sequencing_->TransportStart(0);
  if (FAILED(result)) {
    error = "transport start failed (" + ResultText(result) + ")";
    return false;
  }
  return true;
}

// A failed query reads as 0 programs, so a loop over the count simply does nothing.
int SynthInstance::ProgramCount() {
  int32_t count = 0;
  if (FAILED(programs_->GetProgramCount(&count))) return 0;
  return count;
}

std::string SynthInstance::ProgramName(int index) {
  WCHAR wide[64] = {};
  if (FAILED(programs_->GetProgramName(index, wide, 64))) return {};
  // Ends the text even if all 64 units were filled, which bounds the loop below to 63 characters.
  wide[63] = 0;
  std::string name;
  for (const WCHAR* c = wide; *c != 0; ++c) {
    const auto unit = static_cast<uint32_t>(*c);
    if (unit < 0x80) {
      name.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      // Two-byte UTF-8: the upper bits go into the lead byte and the low six into the second, so
      // U+00E9 becomes C3 A9.
      name.push_back(static_cast<char>(0xC0 | unit >> 6));
      name.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {  // names are 8-bit text, so no surrogate pairs occur
      // Three-byte UTF-8 splits the unit into 4, 6 and 6 bits: U+2019 becomes E2 80 99.
      name.push_back(static_cast<char>(0xE0 | unit >> 12));
      name.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
      name.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return name;
}

bool SynthInstance::SelectProgram(int index) { return SUCCEEDED(programs_->SelectProgram(index)); }

std::optional<PatchBytes> SynthInstance::CopyStateOut() {
  PatchBytes patch{};
  // The size must match exactly before anything is copied, because the Synth writes into a fixed
  // 60-byte array.
  if (plugin_->StateSize() != static_cast<int32_t>(patch.size())) return std::nullopt;
  if (plugin_->CopyStateOut(patch.data(), static_cast<int32_t>(patch.size())) != 1) return std::nullopt;
  return patch;
}

bool SynthInstance::CopyStateIn(const PatchBytes& patch) {
  return plugin_->CopyStateIn(patch.data(), static_cast<int32_t>(patch.size())) == 1;
}

// The result is handed back unjudged, so the caller tests it with FAILED or SUCCEEDED.
HRESULT SynthInstance::DeliverEvents(int32_t fromMs, int32_t toMs, int32_t channel,
                                     HostEventList& events) {
  return sequencing_->EventBatch(fromMs, toMs, channel, &events);
}

HRESULT SynthInstance::DeliverLive(int32_t channel, IHostLiveInputList& items) {
  return sequencing_->LiveInput(channel, &items);
}

// Gives an empty reference when the Synth does not offer this table, so the caller must test it
// before use.
ComRef<ISynthParameters> SynthInstance::Parameters() {
  ComRef<ISynthParameters> parameters;
  if (FAILED(plugin_->QueryInterface(IID_ISynthParameters, parameters.Out()))) parameters.Reset();
  return parameters;
}

bool SynthInstance::Render(int64_t position, float* output, int32_t frames) {
  // The interface takes the 64-bit position as a low and a high half: frame 5000000000 goes over
  // as low 705032704 and high 1.
  const auto bits = static_cast<uint64_t>(position);
  return plugin_->Render(static_cast<uint32_t>(bits), static_cast<int32_t>(bits >> 32), output, frames) == 1;
}

std::unique_ptr<SynthModule> SynthModule::Load(const std::string& path, std::string& error) {
  // The constructor is private, so std::make_unique could not reach it. Owning the module from
  // here on also cleans up on each early return below.
  std::unique_ptr<SynthModule> module(new SynthModule);
  std::string reason;
  module->library_ = Module::Load(path, reason);
  if (!module->library_) {
    error = "cannot load the module: " + reason;
    return nullptr;
  }
  auto getClassObject = module->library_.Symbol<GetClassObjectFunction>("DllGetClassObject");
  if (getClassObject == nullptr) {
    error = "not a plug-in module (no DllGetClassObject)";
    return nullptr;
  }
  const HRESULT result = getClassObject(CLSID_KorvaneSynth, IID_IClassFactory, module->factory_.Out());
  // A success code with a null pointer counts as a failure too, so a module that is returned
  // always has a class object for Create.
  if (FAILED(result) || !module->factory_) {
    error = "the module has no Korvane DXi synthesizer class (" + ResultText(result) + ")";
    module->factory_ = ComRef<IClassFactory>();
    return nullptr;
  }
  return module;
}

SynthModule::~SynthModule() { factory_.Reset(); }

std::optional<SynthInstance> SynthModule::Create(std::string& error) {
  ComRef<IUnknown> object;
  const HRESULT created = factory_->CreateInstance(nullptr, IID_IUnknown, object.Out());
  if (FAILED(created) || !object) {
    error = "creating a Synth failed (" + ResultText(created) + ")";
    return std::nullopt;
  }
  ComRef<ISynthPlugin> plugin;
  ComRef<ISynthSequencing> sequencing;
  ComRef<IProgramNames> programs;
  // All three tables are requested before any result is judged; if one is missing, the references
  // already obtained are released as the locals go out of scope.
  const HRESULT a = object->QueryInterface(IID_IHostSynthPlugin, plugin.Out());
  const HRESULT b = object->QueryInterface(IID_IHostSequencing, sequencing.Out());
  const HRESULT c = object->QueryInterface(IID_IHostProgramNames, programs.Out());
  if (FAILED(a) || FAILED(b) || FAILED(c) || !plugin || !sequencing || !programs) {
    error = "the Synth lacks an interface a host needs";
    return std::nullopt;
  }
  // The instance takes over the three table references, and these keep the Synth alive once
  // `object` drops its own on return.
  return SynthInstance(std::move(plugin), std::move(sequencing), std::move(programs));
}

std::string DefaultModulePath() {
  const std::string folder = ExecutableFolder();
  // When the executable's folder is unknown, the module is looked for in the current directory.
  return (folder.empty() ? std::string(".") : folder) + "/" + ModuleFileName();
}

}  // namespace kv
