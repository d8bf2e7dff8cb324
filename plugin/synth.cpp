/*
 * Carries the host's calls on a Synth over to its engine: event batches and live input become
 * queue entries, Render fetches the sound, and the parameter, state and program calls work on the
 * patch bytes. Calls that use the host context or the engine's queues run under engine.mutex(), so
 * neither changes halfway through a batch. Connect has to succeed before event batches and loops
 * take effect, because the host context converts their times; live input and Render do without it.
 * Lifetime follows the reference count: the Release that reaches zero destroys the object.
 */
#include "plugin/synth.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "plugin/frame_platform.h"
#include "platform/live_objects.h"

namespace kv {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Little-endian fields of host records, read byte by byte.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Reading bytes avoids unaligned access, as host events hold 32-bit fields at offsets 6 and 13.
// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int. Bytes 10 27 00 00 give 10000.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
// Reinterprets the 16 bits as signed: bytes 00 E0 give 0xE000, which is -8192, the lowest pitch
// wheel position.
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }

// Takes the fields at their fixed record offsets, independent of how the compiler lays out
// WaveFormat. No size comes with the pointer, so the caller must supply all 18 bytes.
WaveFormat ReadWaveFormat(const uint8_t* record) {
  WaveFormat f;
  f.formatTag = ReadU16(record + 0);
  f.channels = ReadU16(record + 2);
  f.samplesPerSecond = ReadU32(record + 4);
  f.bytesPerSecond = ReadU32(record + 8);
  f.blockAlign = ReadU16(record + 12);
  f.bitsPerSample = ReadU16(record + 14);
  f.extraSize = ReadU16(record + 16);
  return f;
}

// Must list the same types as the switch in EventBatch; a type added only there would be dropped
// before it reaches its case.
bool IsAcceptedHostEvent(int32_t type) {
  switch (type) {
    case host_event::kNote:
    case host_event::kController:
    case host_event::kProgram:
    case host_event::kPitchWheel:
    case host_event::kMuteBits:
      return true;
    default:
      return false;  // type 6 and everything unknown is read and dropped
  }
}

// Besides the 14-bit bank numbers 0 to 16383, -1 passes, as it does for programs below.
bool BankInRange(int32_t bank) { return bank >= -1 && bank <= 16383; }
bool ProgramInRange(int32_t program) { return program >= -1 && program <= 127; }
// Here -1 is refused, since the index goes straight into the factory bank.
bool FactoryProgramInRange(int32_t index) { return index >= 0 && index < FactoryBank::kCount; }

// The setters of ISynthParameters by pair, each a call through the table.
using Setter = HRESULT (*)(ISynthParameters* parameters, int32_t value);
// Each entry is a lambda without captures, which converts to a plain function pointer.
// SelectProgram indexes the table by pair number, so KV_PARAMETER_PAIRS has to list the pairs in
// ascending order.
#define KV_SETTER_ENTRY(Name, pair) \
  [](ISynthParameters* parameters, int32_t value) { return parameters->Set##Name(value); },
constexpr Setter kSetters[] = {KV_PARAMETER_PAIRS(KV_SETTER_ENTRY)};
#undef KV_SETTER_ENTRY
// Catches a missing or extra pair at compile time, but not two pairs in swapped order.
static_assert(sizeof kSetters / sizeof kSetters[0] == kPatchSize);

// The pairs that program selection writes, in order: the sound bytes, then
// MasterTune and Voices. Reserved19, ModWheelTarget and the meters are left.
constexpr auto kProgramPairs = [] {
  // The size is 19 pairs (0 to 18) plus 35 (20 to 54) plus 2. Change it along with the loops: too
  // small fails to compile, while too large leaves zeros at the end, which would write pair 0
  // again.
  std::array<uint8_t, 56> pairs{};
  size_t n = 0;
  for (int pair = 0; pair <= 18; ++pair) pairs[n++] = static_cast<uint8_t>(pair);
  for (int pair = 20; pair <= 54; ++pair) pairs[n++] = static_cast<uint8_t>(pair);
  pairs[n++] = 58;
  pairs[n++] = 55;
  return pairs;
}();

}  // namespace

// --- Creation and destruction ---------------------------------------------------

Synth* Synth::Create() {
  // The nothrow form turns lack of memory into a null result, so no exception crosses into the
  // host.
  void* storage = ::operator new(sizeof(Synth), std::nothrow);
  if (storage == nullptr) return nullptr;
  // Every member the constructors leave alone starts at zero.
  std::memset(storage, 0, sizeof(Synth));
  // Counted only once storage exists; the destructor makes the matching ModuleObjectDestroyed
  // call.
  ModuleObjectCreated();
  return new (storage) Synth();
}

Synth::~Synth() {
  ModuleObjectDestroyed();
  // A host context still held here is the host's fault and is not released.
  if (controllerList != nullptr) controllerList->Release();
}

// Bit 0 of flags decides whether the storage is freed after destruction. Release passes 1, and the
// returned address must then not be used; with 0 the object is destroyed in place and the storage
// stays with the caller.
void* Synth::DeletingDestructor(uint32_t flags) {
  this->~Synth();
  if (flags & 1) ::operator delete(static_cast<void*>(this));
  return this;
}

// --- IUnknown ----------------------------------------------------------------------

HRESULT Synth::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  void* table = nullptr;
  // COM compares IUnknown pointers to tell objects apart, so this branch has to give the same
  // pointer every time. The casts matter: each base class has its own table at its own address
  // inside the object.
  if (iid == IID_IUnknown || iid == IID_IHostSynthPlugin || iid == IID_IHostSynthPlugin2 ||
      iid == IID_IHostSynthPlugin3) {
    table = static_cast<ISynthPlugin*>(this);
  } else if (iid == IID_IHostSequencing) {
    table = static_cast<ISynthSequencing*>(this);
  } else if (iid == IID_IHostChannelFilter) {
    table = static_cast<IChannelFilter*>(this);
  } else if (iid == IID_ISpecifyPropertyPages) {
    // GetPages belongs to ISynthPlugin, so the property page query is answered with the identity
    // table too.
    table = static_cast<ISynthPlugin*>(this);
  } else if (iid == IID_IDispatch || iid == IID_ISynthParameters) {
    // ISynthParameters carries the IDispatch methods itself, so one table serves both identifiers.
    table = static_cast<ISynthParameters*>(this);
  } else if (iid == IID_IHostStateFlag) {
    table = static_cast<IStateFlag*>(this);
  } else if (iid == IID_IHostProgramNames) {
    table = static_cast<IProgramNames*>(this);
  }
  *object = table;
  // An unknown identifier has by now stored null in the caller's pointer, as COM requires, and
  // takes no reference.
  if (table == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG Synth::AddRef() { return ++references; }

ULONG Synth::Release() {
  if (--references != 0) return references;
  DeletingDestructor(1);
  // A literal, because the member references went away with the object.
  return 0;
}

// --- ISynthParameters ----------------------------------------------------------------

HRESULT Synth::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  return ParameterTypeInfoCount(count);
}

HRESULT Synth::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
  // Index 0 is the only type description served.
  if (index != 0) return E_INVALIDARG;
  return ParameterTypeInfo(locale, info);
}

HRESULT Synth::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ParameterIdsOfNames(names, count, ids);
}

HRESULT Synth::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return ParameterInvoke(this, member, flags, parameters, result, exception, argumentError);
}

HRESULT Synth::GetParameter(int byte, uint8_t* value) {
  Lock lock(engine.mutex());
  if (value == nullptr) return E_POINTER;
  *value = engine.GetByte(byte);
  return S_OK;
}

HRESULT Synth::SetParameter(int byte, int32_t value) {
  // Only the low 8 bits are passed on: 300 arrives as 44.
  engine.SetByte(byte, static_cast<uint8_t>(value));
  return S_OK;
}

// --- ISynthSequencing --------------------------------------------------------------------

HRESULT Synth::Connect(IUnknown* context) {
  Lock lock(engine.mutex());
  // Refusing a second context until Disconnect keeps the held reference from being overwritten
  // without a Release.
  if (hostContext != nullptr) return E_UNEXPECTED;
  if (context == nullptr) return E_POINTER;
  IHostContext* queried = nullptr;
  const HRESULT hr = context->QueryInterface(IID_IHostContext, reinterpret_cast<void**>(&queried));
  // On this and the next failure the passed context is not released, so its reference stays with
  // the caller.
  if (FAILED(hr)) return hr;
  if (queried == nullptr) return E_NOINTERFACE;
  // The host hands its reference over with the object; the queried one is kept.
  context->Release();
  hostContext = queried;
  return S_OK;
}

HRESULT Synth::Disconnect() {
  Lock lock(engine.mutex());
  // Succeeds without a context as well, and clearing the pointer lets Connect be called again.
  if (hostContext != nullptr) hostContext->Release();
  hostContext = nullptr;
  return S_OK;
}

HRESULT Synth::TransportStart(int32_t) {
  Lock lock(engine.mutex());
  engine.TransportStart();
  return S_OK;
}

HRESULT Synth::TransportLoop(int32_t restartTime, int32_t stopTime) {
  Lock lock(engine.mutex());
  // Without a host context there is no time base to place the loop on.
  if (hostContext != nullptr) {
    // Loop limits go to the engine in milliseconds, unlike event times, which EventBatch converts
    // on to samples.
    engine.TransportLoop(hostContext->HostTimeToMilliseconds(restartTime),
                         hostContext->HostTimeToMilliseconds(stopTime));
  }
  return S_OK;
}

HRESULT Synth::TransportStop(int32_t) {
  Lock lock(engine.mutex());
  engine.TransportStop();
  return S_OK;
}

// Requires a non-null hostContext; EventBatch checks that under the lock before its loop.
int64_t Synth::HostTimeToSamples(int64_t hostTime) {
  return engine.MillisecondsToSamples(hostContext->HostTimeToMilliseconds(hostTime));
}

HRESULT Synth::EventBatch(int32_t, int32_t, int32_t channel, IHostEventList* events) {
  Lock lock(engine.mutex());
  if (events == nullptr) return S_OK;
  int32_t count = 0;
  // A null or unreadable list still answers S_OK, with nothing queued.
  if (FAILED(events->GetCount(&count))) return S_OK;
  // Without a host context no event time can be converted.
  if (hostContext == nullptr) return S_OK;

  // Queue entries carry the channel index in 8 bits.
  const auto ch = static_cast<uint8_t>(channel);
  uint8_t record[host_event::kSize] = {};
  for (int32_t index = 0; index < count; ++index) {
    // The record is reused for every event, so clearing the two mute bytes keeps one event's bits
    // out of the next when GetEvent leaves them unwritten.
    record[host_event::kByteA] = 0;
    record[host_event::kByteB] = 0;
    // One unreadable event is skipped and the rest of the batch still plays; LiveInput stops at
    // its first failure instead.
    if (FAILED(events->GetEvent(index, record))) continue;
    const int32_t type = ReadI32(record + host_event::kType);
    if (!IsAcceptedHostEvent(type)) continue;

    const int32_t time = ReadI32(record + host_event::kTime);
    const int64_t start = HostTimeToSamples(time);
    const uint8_t data1 = record[host_event::kData1];
    const uint8_t data2 = record[host_event::kData2];
    switch (type) {
      case host_event::kNote: {
        // The end is converted as a point in time, not the duration as a length, so it stays right
        // where host time runs unevenly against milliseconds. Time 960 with duration 480 converts
        // 960 and 1440. Adding in 64 bits keeps a late start from overflowing.
        const int64_t endTime =
            static_cast<int64_t>(time) + ReadI32(record + host_event::kDuration);
        engine.QueueNote(ch, data1, data2, record[host_event::kData3], start,
                         HostTimeToSamples(endTime));
        break;
      }
      case host_event::kController:
        engine.QueueController(ch, start, data1, data2);
        break;
      case host_event::kProgram:
        // The bank is read as signed, so bytes FF FF arrive as -1.
        engine.QueueProgram(ch, start, data1, data2, ReadI16(record + host_event::kBank));
        break;
      case host_event::kPitchWheel:
        // The position takes up the bytes of data 1 and data 2 together: FF 1F gives 8191, the
        // highest position.
        engine.QueuePitchWheel(ch, start, ReadI16(record + host_event::kWheel));
        break;
      case host_event::kMuteBits:
        // The mask in byte B goes first and the bits in byte A second, the reverse of their order
        // in the record.
        engine.QueueMute(ch, start, record[host_event::kByteB], record[host_event::kByteA]);
        break;
      default:
        break;
    }
  }
  return S_OK;
}

HRESULT Synth::LiveInput(int32_t channel, IHostLiveInputList* items) {
  if (items == nullptr) return E_POINTER;
  Lock lock(engine.mutex());
  // Read once, so all messages of this call are queued with the same offset.
  const int64_t offset = engine.LiveOffset();
  int32_t count = 0;
  HRESULT hr = items->GetCount(&count);
  if (FAILED(hr)) return hr;
  const auto ch = static_cast<uint8_t>(channel);
  uint8_t item[live_item::kSize];
  for (int32_t index = 0; index < count; ++index) {
    std::memset(item, 0, sizeof item);
    hr = items->GetItem(index, item);
    // Messages queued before the failing one stay queued; the host gets the error code.
    if (FAILED(hr)) return hr;
    engine.QueueLiveMessage(ch, item[live_item::kStatus], item[live_item::kData1],
                            item[live_item::kData2], offset);
  }
  return hr;
}

HRESULT Synth::EmptyList(int32_t** array, int32_t* count) {
  Lock lock(engine.mutex());
  if (array == nullptr || count == nullptr) return E_POINTER;
  // The count is reported as 0, yet one element is allocated, so the host receives a non-null
  // array. By COM convention the host frees it with CoTaskMemFree, which requires this allocator.
  auto* list = static_cast<int32_t*>(CoTaskMemAlloc(sizeof(int32_t)));
  *array = list;
  if (list == nullptr) return E_OUTOFMEMORY;
  list[0] = 0;
  *count = 0;
  return S_OK;
}

HRESULT Synth::HasProgram(int32_t bank, int32_t program) {
  Lock lock(engine.mutex());
  if (!BankInRange(bank) || !ProgramInRange(program)) return E_INVALIDARG;
  // S_FALSE is a success code, so a host must compare for S_OK to see that the answer is no.
  // CheckProgram gives S_OK for the same ranges.
  return S_FALSE;
}

HRESULT Synth::CheckProgram(int32_t bank, int32_t program) {
  Lock lock(engine.mutex());
  if (!BankInRange(bank) || !ProgramInRange(program)) return E_INVALIDARG;
  return S_OK;
}

HRESULT Synth::BankName(int32_t bank, void* out) {
  Lock lock(engine.mutex());
  // The range is tested before the pointer, so a bad bank with a null pointer yields E_INVALIDARG.
  // Nothing is written to out, here or in ProgramName.
  if (!BankInRange(bank)) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  return S_FALSE;
}

HRESULT Synth::ProgramName(int32_t bank, int32_t, void* out) {
  Lock lock(engine.mutex());
  if (!BankInRange(bank)) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  return S_FALSE;
}

HRESULT Synth::GetControllerList(IControllerNameList** list) {
  Lock lock(engine.mutex());
  if (list == nullptr) return E_POINTER;
  // Created on first request and kept, so later calls return the same object.
  if (controllerList == nullptr) {
    ControllerNameList* created = ControllerNameList::Create();
    if (created == nullptr) return E_OUTOFMEMORY;
    created->AddRef();  // the Synth's own reference, released by the destructor
    controllerList = created;
  }
  // This reference belongs to the caller, so a host that still holds the list can use it after the
  // Synth has let go of its own.
  controllerList->AddRef();
  *list = controllerList;
  return S_OK;
}

HRESULT Synth::InstrumentName(void* out) {
  Lock lock(engine.mutex());
  return out == nullptr ? E_POINTER : S_FALSE;
}

HRESULT Synth::InstrumentInfo(void* out) {
  Lock lock(engine.mutex());
  return out == nullptr ? E_POINTER : S_FALSE;
}

// --- IChannelFilter ---------------------------------------------------------------------

HRESULT Synth::ChannelSettings(const uint8_t* record) {
  Lock lock(engine.mutex());
  if (record != nullptr) {
    // The value byte is sign-extended, so FF arrives as -1, while the mask stays unsigned.
    engine.ChannelSettings(ReadI32(record + channel_settings::kKind),
                           ReadI32(record + channel_settings::kChannel),
                           static_cast<int8_t>(record[channel_settings::kValue]),
                           record[channel_settings::kMask]);
  }
  return S_OK;
}

// --- ISynthPlugin --------------------------------------------------------------------------

HRESULT Synth::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 1;
  // The host frees this array with CoTaskMemFree, hence the COM allocator.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->pElems[0] = CLSID_KorvanePropertyPage;
  return S_OK;
}

HRESULT Synth::Unused4() {
  Lock lock(engine.mutex());
  return S_FALSE;
}

HRESULT Synth::Unused5(void*, void*, void*) {
  Lock lock(engine.mutex());
  return S_FALSE;
}

int32_t Synth::StateSize() { return kPatchSize; }

// Answers 1 or 0, not a result code: SUCCEEDED would accept both values, so callers have to
// compare with 0.
int32_t Synth::CopyStateOut(uint8_t* destination, int32_t size) {
  if (destination == nullptr) return 0;
  return engine.CopyOut(destination, static_cast<uint32_t>(size)) ? 1 : 0;
}

int32_t Synth::CopyStateIn(const uint8_t* source, int32_t size) {
  Lock lock(engine.mutex());
  if (source == nullptr) return 0;
  return engine.CopyIn(source, static_cast<uint32_t>(size)) ? 1 : 0;
}

int32_t Synth::CheckOutputFormat(const uint8_t* format) {
  Lock lock(engine.mutex());
  if (format == nullptr) return 0;
  // A static check that leaves the engine's current format alone.
  return SynthEngine::CheckFormat(ReadWaveFormat(format)) ? 1 : 0;
}

int32_t Synth::SetOutputFormat(const uint8_t* format) {
  Lock lock(engine.mutex());
  // A null format changes nothing, and the answer is 1 either way; CheckOutputFormat is the call
  // that tells whether a format is accepted.
  if (format != nullptr) engine.SetFormat(ReadWaveFormat(format));
  return 1;
}

int32_t Synth::Reset() {
  Lock lock(engine.mutex());
  engine.Reset();
  return 1;
}

HRESULT Synth::Unused12(void*, void*, int32_t* value) {
  Lock lock(engine.mutex());
  if (value == nullptr) return E_POINTER;
  *value = 0;
  return S_OK;
}

HRESULT Synth::Unused13() {
  Lock lock(engine.mutex());
  return S_FALSE;
}

HRESULT Synth::Unused14(void*, void*) {
  Lock lock(engine.mutex());
  return S_FALSE;
}

int32_t Synth::Render(uint32_t positionLow, int32_t positionHigh, float* output,
                      int32_t frames) {
  Lock lock(engine.mutex());
  if (output == nullptr) return 0;
  // Joins the halves as unsigned values, so the low half is never sign-extended into the high one:
  // high 1 and low 5 give 4294967301.
  const auto position = static_cast<int64_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(positionHigh)) << 32) | positionLow);
  return engine.Render(position, output, frames) ? 1 : 0;
}

// --- IStateFlag -----------------------------------------------------------------------------

HRESULT Synth::SetFlag(void*) {
  // A plain flag, not a counter: a single ClearFlag undoes any number of SetFlag calls.
  stateFlag = 1;
  return S_OK;
}

HRESULT Synth::ClearFlag(void*) {
  stateFlag = 0;
  return S_OK;
}

// --- IProgramNames --------------------------------------------------------------------------

HRESULT Synth::GetProgramCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = FactoryBank::kCount;
  return S_OK;
}

HRESULT Synth::GetProgramName(int32_t index, WCHAR* buffer, int32_t length) {
  if (!FactoryProgramInRange(index)) return E_INVALIDARG;
  // A null buffer with length 0 is allowed and only tests whether the index exists.
  if (buffer == nullptr && length > 0) return E_POINTER;
  if (buffer != nullptr) AnsiToWide(FactoryBank::Name(index), buffer, length);
  return S_OK;
}

HRESULT Synth::SelectProgram(int32_t index) {
  if (!FactoryProgramInRange(index)) return E_INVALIDARG;
  const uint8_t* bytes = FactoryBank::Record(index).patch;
  // Values go through the parameter setters, not as a block copy, so pairs outside kProgramPairs
  // keep their settings. PairToByte finds each pair's byte in the stored record, since pair
  // numbers are not used as offsets directly.
  for (const uint8_t pair : kProgramPairs) kSetters[pair](this, bytes[PairToByte(pair)]);
  return S_OK;
}

}  // namespace kv
