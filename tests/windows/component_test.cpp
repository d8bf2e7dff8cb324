// KVDXi.dll as Windows meets it: registered by regsvr32, created by the
// component runtime through CoCreateInstance, driven through its interface
// tables, and unregistered again; and the resources the system reads from it.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "instruments/messages.h"
#include "platform/registry.h"
#include "plugin/frame_test_support.h"
#include "plugin/module.h"
#include "plugin/synth_interfaces.h"

namespace kv {
namespace {

// These paths are relative to HKEY_CLASSES_ROOT, where the tests look for them after a
// registration and expect them gone after an uninstall.
const char* const kSynthKey = "CLSID\\{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}";
const char* const kPageKey = "CLSID\\{5C1E9A41-3B2D-4F6A-9D18-2E7B4C6A0F51}";

// The length -1 makes the API count the terminator, so the result is cut to n - 1 characters: "A"
// gives n = 2 and a string of length 1. UTF-8 never takes fewer bytes than UTF-16 takes units, so
// size + 1 is always room enough. A failed conversion returns 0 and gives an empty string.
std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  // One UTF-16 unit becomes at most three UTF-8 bytes, so three per unit plus the terminator
  // cannot overflow.
  std::string text(wide.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(),
                                    static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return text;
}

// The module's full Windows path ("Z:\..." under Wine).
std::wstring ModulePath() {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(Widen(KV_MODULE_FILE).c_str(), MAX_PATH, full, nullptr);
  // GetFullPathNameW returns the length without the terminator when the path fits, but the size it
  // needs when it does not. A result of MAX_PATH or more therefore means that the buffer holds no
  // path, and the answer is empty, as it is on failure.
  return n > 0 && n < MAX_PATH ? std::wstring(full, n) : std::wstring();
}

// Runs the system's regsvr32 with `switches` on the module; its exit code.
DWORD Regsvr32(const std::wstring& switches) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring program = std::wstring(system, length) + L"\\regsvr32.exe";
  // Both paths are quoted because either may contain spaces. The string is not const because
  // CreateProcessW may write into its command line buffer.
  std::wstring command = L"\"" + program + L"\" " + switches + L" \"" + ModulePath() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start regsvr32: error " << GetLastError();
    // Any value but 0 would do, since callers compare the code with 0; the test then fails at its
    // own check as well.
    return ~0u;
  }
  // The exit code exists only once the process has ended; asked earlier, GetExitCodeProcess would
  // answer STILL_ACTIVE.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  // CreateProcessW hands over two handles, and each must be closed by the caller.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Each test starts with the module registered by regsvr32, inside a
// single-threaded apartment of the component runtime.
class RegisteredModule : public testing::Test {
 protected:
  void SetUp() override {
    // A second initialization on the same thread would answer S_FALSE and fail here, so every test
    // must balance it with CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
  }
  void TearDown() override {
    // This check does not stop the function, so the apartment is closed even when unregistering
    // fails. Unregistering after each test keeps the registration from leaking into the next one.
    EXPECT_EQ(Regsvr32(L"/s /u"), 0u);
    CoUninitialize();
  }

  // A new Synth through the component runtime, as the interface `iid`.
  template <typename T>
  T* Create(REFIID iid) {
    // The caller owns the one reference returned. T must be the very interface that iid names,
    // because a cast from void* adjusts no pointer. On failure the test is marked failed but goes
    // on with a null pointer, so callers assert on it before use.
    void* object = nullptr;
    const HRESULT hr =
        CoCreateInstance(CLSID_KorvaneSynth, nullptr, CLSCTX_INPROC_SERVER, iid, &object);
    EXPECT_EQ(hr, S_OK);
    return static_cast<T*>(object);
  }
};

TEST_F(RegisteredModule, Regsvr32WritesWhatTheComponentRuntimeNeeds) {
  const std::string modulePath = Narrow(ModulePath());
  for (const char* key : {kSynthKey, kPageKey}) {
    const auto server =
        RegistryKey::Open(RegistryHive::ClassesRoot, std::string(key) + "\\InprocServer32");
    ASSERT_TRUE(server.has_value()) << key;
    const auto path = server->GetString("");
    ASSERT_TRUE(path.has_value()) << key;
    // Windows paths do not depend on case, so the comparison ignores it (the TRUE argument);
    // regsvr32 may have passed on a different spelling of the same file.
    EXPECT_EQ(CompareStringOrdinal(Widen(*path).c_str(), -1, ModulePath().c_str(), -1, TRUE),
              CSTR_EQUAL)
        << *path << " is not " << modulePath;
    // "Both" lets the runtime create the object directly in a single-threaded or a multithreaded
    // apartment, without a proxy. A proxy would also defeat the pointer arithmetic of the table
    // test below.
    EXPECT_EQ(server->GetString("ThreadingModel"), "Both") << key;
  }
  // The names come from the module's string table.
  EXPECT_EQ(RegistryKey::Open(RegistryHive::ClassesRoot, kSynthKey)->GetString(""), "Korvane DXi");
  EXPECT_EQ(RegistryKey::Open(RegistryHive::ClassesRoot, kPageKey)->GetString(""), "Settings");
  const auto instrument =
      RegistryKey::Open(RegistryHive::ClassesRoot, std::string(kSynthKey) + "\\Instrument");
  ASSERT_TRUE(instrument.has_value());
  EXPECT_EQ(instrument->GetString("Name"), "Korvane DXi");
  EXPECT_EQ(instrument->GetString("HelpFile"), "KVDXi.hlp");
}

TEST_F(RegisteredModule, QueryInterfaceWalksTheSixTables) {
  IUnknown* identity = Create<IUnknown>(IID_IUnknown);
  ASSERT_NE(identity, nullptr);
  // ISynthPlugin, the identity, is the fourth of the six table pointers at
  // the start of the object.
  auto* const start = reinterpret_cast<char*>(identity) - 3 * sizeof(void*);
  struct Expected {
    const IID* iid;
    int table;  // 0 ISynthParameters ... 5 IProgramNames
  };
  const Expected expected[] = {
      {&IID_IUnknown, 3},          {&IID_IHostSynthPlugin, 3},  {&IID_IHostSynthPlugin2, 3},
      {&IID_IHostSynthPlugin3, 3}, {&IID_IHostSequencing, 1},   {&IID_IHostChannelFilter, 2},
      {&IID_ISpecifyPropertyPages, 3}, {&IID_IDispatch, 0},     {&IID_ISynthParameters, 0},
      {&IID_IHostStateFlag, 4},    {&IID_IHostProgramNames, 5},
  };
  for (const Expected& e : expected) {
    void* table = nullptr;
    ASSERT_EQ(identity->QueryInterface(*e.iid, &table), S_OK) << "table " << e.table;
    EXPECT_EQ(table, start + e.table * sizeof(void*)) << "table " << e.table;
    // Each successful query added a reference. Giving it back here leaves the count at 1, on which
    // the exact counts at the end of the test depend.
    static_cast<IUnknown*>(table)->Release();
  }
  // Starting from a non-null value shows that the failed query itself cleared the pointer.
  void* none = &none;
  EXPECT_EQ(identity->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  // One count for the whole object, whichever table counts.
  IProgramNames* programs = nullptr;
  // The count goes from 1 to 2 here, then through 3, 2, 1 and 0 below, although the calls
  // alternate between two tables. A count kept per table would give other numbers.
  ASSERT_EQ(identity->QueryInterface(IID_IHostProgramNames, reinterpret_cast<void**>(&programs)),
            S_OK);
  EXPECT_EQ(programs->AddRef(), 3u);
  EXPECT_EQ(identity->Release(), 2u);
  EXPECT_EQ(programs->Release(), 1u);
  EXPECT_EQ(programs->Release(), 0u);  // the last reference: the Synth is gone
}

TEST_F(RegisteredModule, DispatchSlotsFindNoRegisteredTypeLibrary) {
  ITypeLib* library = nullptr;
  // This is the precondition for the answers below: the system knows no type library under this
  // identifier, so the dispatch slots have none to offer.
  ASSERT_TRUE(FAILED(LoadRegTypeLib(LIBID_KorvaneParameters, 1, 0, LANG_NEUTRAL, &library)));

  ISynthParameters* parameters = Create<ISynthParameters>(IID_IDispatch);
  ASSERT_NE(parameters, nullptr);
  // The odd start value proves that the call writes the 0 and does not merely leave the variable
  // alone.
  UINT count = 7;
  EXPECT_EQ(parameters->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  // Only index 0 can be valid for type information, so index 1 is refused as an argument before
  // the question of support arises.
  EXPECT_EQ(parameters->GetTypeInfo(1, 0, &info), E_INVALIDARG);
  EXPECT_EQ(parameters->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  wchar_t name[] = L"SetFilterCutoff";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(parameters->GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_NOTIMPL);
  DISPPARAMS none{};
  // The interface argument of Invoke is reserved and must be IID_NULL. Another value is reported
  // first, and only a correct call reaches E_NOTIMPL.
  EXPECT_EQ(parameters->Invoke(1, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                               nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(parameters->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                               nullptr),
            E_NOTIMPL);
  // The parameter slots work all the same.
  EXPECT_EQ(parameters->SetFilterCutoff(33), S_OK);
  uint8_t cutoff = 0;
  EXPECT_EQ(parameters->GetFilterCutoff(&cutoff), S_OK);
  EXPECT_EQ(cutoff, 33);
  EXPECT_EQ(parameters->Release(), 0u);
}

TEST_F(RegisteredModule, RendersANoteAndReleases) {
  ISynthPlugin* plugin = Create<ISynthPlugin>(IID_IHostSynthPlugin);
  ASSERT_NE(plugin, nullptr);
  const auto format = test::FloatStereo(44100);
  // The setup order matters: format first, then reset, connection and transport start, and only
  // then the events and the rendering.
  ASSERT_EQ(plugin->SetOutputFormat(format.data()), 1);
  ASSERT_EQ(plugin->Reset(), 1);
  ISynthSequencing* sequencing = nullptr;
  ASSERT_EQ(plugin->QueryInterface(IID_IHostSequencing, reinterpret_cast<void**>(&sequencing)),
            S_OK);
  test::FakeHostContext context;
  ASSERT_EQ(sequencing->Connect(&context), S_OK);
  ASSERT_EQ(sequencing->TransportStart(0), S_OK);
  test::FakeEventList events;  // A 440 (key 69) for half a second from 10 ms on
  // The note sounds from 10 ms to 510 ms, so the ten blocks of 100 ms cover its start, its hold
  // and its release.
  events.records.push_back(test::MakeEvent(10, host_event::kNote, 69, 100, 64, 500));
  ASSERT_EQ(sequencing->EventBatch(0, 0, 0, &events), S_OK);

  // Blocks of 100 ms: sound while the note is held, never out of bounds.
  std::vector<float> out(2 * 4410);
  std::vector<float> peaks;
  for (int block = 0; block < 10; ++block) {
    // The buffer is cleared before each call, so a peak cannot be left over from the block before.
    std::fill(out.begin(), out.end(), 0.0f);
    ASSERT_EQ(plugin->Render(static_cast<uint32_t>(block * 4410), 0, out.data(), 4410), 1);
    float peak = 0.0f;
    for (float f : out) {
      ASSERT_TRUE(std::isfinite(f));
      peak = std::max(peak, std::fabs(f));
    }
    peaks.push_back(peak);
  }
  // Block 2 covers 200 to 300 ms, well inside the held note and clear of its attack at 10 ms.
  EXPECT_GT(peaks[2], 0.01f);
  EXPECT_LE(*std::max_element(peaks.begin(), peaks.end()), 4.0f);

  EXPECT_EQ(sequencing->Disconnect(), S_OK);
  // Two references are held, one from the creation and one from the query. Their exact counts show
  // that the sequencing and rendering calls left none behind.
  EXPECT_EQ(sequencing->Release(), 1u);
  EXPECT_EQ(plugin->Release(), 0u);
}

TEST(UnregisteredModule, CoCreateInstanceFailsAfterRegsvr32Uninstall) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // Registering first makes sure that there is something to remove, so the failures below come
  // from the uninstall. The test uses no fixture because the fixture's teardown would unregister a
  // second time.
  ASSERT_EQ(Regsvr32(L"/s"), 0u);
  ASSERT_EQ(Regsvr32(L"/s /u"), 0u);
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, kSynthKey).has_value());
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::ClassesRoot, kPageKey).has_value());
  for (const CLSID* clsid : {&CLSID_KorvaneSynth, &CLSID_KorvanePropertyPage}) {
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
  }
  CoUninitialize();
}

// The resources, as the system reads them from the file without running it.
class ModuleResources : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded as a data file, the module runs no entry point and needs none of its dependencies.
    module = LoadLibraryExW(ModulePath().c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }
  HMODULE module = nullptr;
};

TEST_F(ModuleResources, StringTableHoldsTheModuleAndMessageTexts) {
  char text[256];
  for (const ModuleString& entry : kStringTable) {
    // LoadStringA returns the characters copied without the terminator. A text longer than the
    // buffer would be cut to 255 and fail this length check.
    EXPECT_EQ(LoadStringA(module, entry.id, text, sizeof text),
              static_cast<int>(std::strlen(entry.text)));
    EXPECT_STREQ(text, entry.text) << "string " << entry.id;
  }
  for (int id : {kStringSampleReplaced, kStringOpenFailed, kStringUnsupported,
                 kStringWriteFailed, kStringCreateFailed}) {
    ASSERT_GT(LoadStringA(module, static_cast<UINT>(id), text, sizeof text), 0) << "string " << id;
    EXPECT_STREQ(text, MessageText(id)) << "string " << id;
  }
  EXPECT_EQ(LoadStringA(module, 10, text, sizeof text), 0);
}

TEST_F(ModuleResources, TwoIconsAndTheVersion) {
  // Two icons: the instrument files' is "KVDXi.dll,1".
  EXPECT_EQ(ExtractIconExW(ModulePath().c_str(), -1, nullptr, nullptr, 0), 2u);
  HICON large = nullptr;
  ASSERT_EQ(ExtractIconExW(ModulePath().c_str(), 1, &large, nullptr, 1), 1u);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(large, &info));
  BITMAP bitmap{};
  ASSERT_NE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
  EXPECT_EQ(bitmap.bmWidth, 32);
  EXPECT_EQ(bitmap.bmHeight, 32);
  // GetIconInfo creates new bitmaps that belong to the caller, so both are deleted besides the
  // icon.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(large);

  const std::wstring path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // The pointers that VerQueryValueW returns below point into this block, so it must outlive their
  // use.
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  wchar_t* product = nullptr;
  // The block name is a language and a code page in hexadecimal: 0000 is language neutral and 04B0
  // is 1200, Unicode.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\000004B0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_EQ(std::wstring(product), L"Korvane DXi");
}

// An extended dialog template as the resource holds it.
struct DialogTemplate {
  DWORD style = 0;
  int items = 0;
  int cx = 0, cy = 0;
  int fontSize = 0;
  std::wstring font;
  struct Item {
    DWORD style;
    int x, y, cx, cy;
    DWORD id;
    std::wstring className;  // "#128" for a predefined class by number
    std::wstring text;
  };
  std::vector<Item> controls;
};

// Reads a name-or-number field: 0xFFFF then a number, or a terminated string.
std::wstring NameOrNumber(const WORD*& at) {
  if (*at == 0xFFFF) {
    const std::wstring number = L"#" + std::to_wstring(at[1]);
    at += 2;
    return number;
  }
  std::wstring text(reinterpret_cast<const wchar_t*>(at));
  at += text.size() + 1;
  return text;
}

// Walks the packed template word by word, since its strings have no fixed length and each field is
// found only by reading those before it. The answer is empty for a missing resource or one that is
// not an extended template.
std::optional<DialogTemplate> ReadDialog(HMODULE module, int number) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(5));  // RT_DIALOG
  if (found == nullptr) return std::nullopt;
  const auto* at = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
  if (at == nullptr || at[0] != 1 || at[1] != 0xFFFF) return std::nullopt;  // DLGTEMPLATEEX
  DialogTemplate dialog;
  // Joins two words, low word first: 0000 0080 becomes 0x00800000.
  auto dword = [](const WORD* p) { return static_cast<DWORD>(p[0] | (p[1] << 16)); };
  // Words 0 to 5 hold the version, signature, help identifier and extended style; words 9 and 10
  // hold the position, which is not kept.
  dialog.style = dword(at + 6);
  dialog.items = at[8];
  dialog.cx = static_cast<short>(at[11]);
  dialog.cy = static_cast<short>(at[12]);
  at += 13;
  // These three calls are made only to move the cursor; without them the font would be read from
  // the menu field.
  NameOrNumber(at);  // menu
  NameOrNumber(at);  // class
  NameOrNumber(at);  // title
  // The font fields exist in the template only when this style bit is set.
  if (dialog.style & DS_SETFONT) {
    dialog.fontSize = at[0];
    at += 3;  // size, weight, italic and character set
    dialog.font = NameOrNumber(at);
  }
  for (int i = 0; i < dialog.items; ++i) {
    // Each item starts on a 4-byte boundary, while the strings before it may end on any word. An
    // address ending in 6 moves up to 8, and one ending in 8 stays.
    at = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(at) + 3) & ~uintptr_t{3});
    DialogTemplate::Item item{};
    item.style = dword(at + 4);
    // Coordinates are signed 16-bit values, so the cast keeps a negative one negative.
    item.x = static_cast<short>(at[6]);
    item.y = static_cast<short>(at[7]);
    item.cx = static_cast<short>(at[8]);
    item.cy = static_cast<short>(at[9]);
    item.id = dword(at + 10);
    at += 12;
    item.className = NameOrNumber(at);
    item.text = NameOrNumber(at);
    // The first word is the size of the creation data in bytes; a size of 0 moves the cursor past
    // that word alone.
    at += 1 + *at / sizeof(WORD);  // creation data
    dialog.controls.push_back(item);
  }
  return dialog;
}

TEST_F(ModuleResources, EditorDialogTemplatesAndMenu) {
  struct Expected {
    int number;
    DWORD style;  // window kind and frame bits
    int cx, cy;
    const wchar_t* font;
    int items;
  };
  // The mask also holds bits that no row expects, such as WS_THICKFRAME, so a dialog that gained a
  // sizing frame would fail the comparison.
  constexpr DWORD kFrame = WS_POPUP | WS_CHILD | WS_BORDER | WS_CAPTION | WS_THICKFRAME | DS_MODALFRAME;
  const Expected expected[] = {
      {200, WS_CHILD, 420, 119, L"MS Sans Serif", 0},              // the editor
      {214, WS_POPUP | WS_BORDER, 20, 8, L"MS Sans Serif", 1},     // the value window
      {215, WS_POPUP | WS_BORDER, 137, 29, L"Arial", 2},           // the mapping dialog
      {235, WS_POPUP, 197, 102, L"MS Sans Serif", 0},              // the About box
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.number);
    const auto dialog = ReadDialog(module, e.number);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->style & kFrame, e.style);
    EXPECT_EQ(dialog->cx, e.cx);
    EXPECT_EQ(dialog->cy, e.cy);
    EXPECT_EQ(dialog->font, e.font);
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_EQ(dialog->items, e.items);
  }
  const auto value = ReadDialog(module, 214);
  // The size is asserted before controls[0] is read, because indexing an empty vector is
  // undefined.
  ASSERT_TRUE(value && value->controls.size() == 1);
  EXPECT_EQ(value->controls[0].id, 1000u);
  EXPECT_EQ(value->controls[0].className, L"#130");  // static
  // The static type is a number in the low bits and not a set of flags, so it is masked out and
  // compared whole.
  EXPECT_EQ(value->controls[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_CENTER));
  EXPECT_EQ(value->controls[0].text, L"Static");

  const auto mapping = ReadDialog(module, 215);
  ASSERT_TRUE(mapping && mapping->controls.size() == 2);
  const DialogTemplate::Item& group = mapping->controls[0];
  EXPECT_EQ(group.className, L"#128");  // button
  EXPECT_EQ(group.style & BS_TYPEMASK, static_cast<DWORD>(BS_GROUPBOX));
  EXPECT_EQ(group.text, L"Map modulation wheel to");
  EXPECT_EQ((std::array<int, 4>{group.x, group.y, group.cx, group.cy}), (std::array<int, 4>{3, 0, 131, 26}));
  const DialogTemplate::Item& list = mapping->controls[1];
  EXPECT_EQ(list.id, 1001u);
  EXPECT_EQ(list.className, L"#133");  // combo box
  // CBS_DROPDOWNLIST consists of two bits, one of which is CBS_DROPDOWN. Comparing with the full
  // value rules out an editable combo box, which a test for non-zero would let through.
  EXPECT_EQ(list.style & (CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL),
            static_cast<DWORD>(CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL));
  // The height of a combo box includes its opened list, which is why 83 exceeds the dialog's own
  // 29.
  EXPECT_EQ((std::array<int, 4>{list.x, list.y, list.cx, list.cy}), (std::array<int, 4>{7, 9, 123, 83}));

  HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(217));
  ASSERT_NE(menu, nullptr);
  wchar_t text[64];
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Menu");
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_EQ(GetMenuItemCount(popup), 2);
  EXPECT_EQ(GetMenuItemID(popup, 0), 32768u);
  EXPECT_EQ(GetMenuItemID(popup, 1), 32769u);
  GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Help...");
  GetMenuStringW(popup, 1, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&About...");
  // A menu attached to no window is not freed by the system; destroying it takes its popup along.
  DestroyMenu(menu);
}

// The ten skin bitmaps, 8-bit, at their sizes.
TEST_F(ModuleResources, SkinBitmapsUnderTheirNumbers) {
  struct Size {
    int number, width, height;
  };
  const Size sizes[] = {{201, 630, 193}, {202, 605, 157}, {203, 30, 2430}, {204, 30, 2430},
                        {205, 30, 2430}, {206, 30, 2430}, {208, 34, 19},   {209, 597, 24},
                        {213, 131, 48},  {236, 339, 186}};
  for (const Size& s : sizes) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(s.number), MAKEINTRESOURCEW(2));
    ASSERT_NE(found, nullptr) << s.number;
    // A bitmap resource starts directly with the info header, without the file header that a .bmp
    // file has.
    const auto* header =
        static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
    EXPECT_EQ(header->biWidth, s.width) << s.number;
    // A negative height marks a bitmap stored from the top row down, so only its size is compared.
    EXPECT_EQ(std::abs(header->biHeight), s.height) << s.number;
    EXPECT_EQ(header->biBitCount, 8) << s.number;
  }
}

}  // namespace
}  // namespace kv
