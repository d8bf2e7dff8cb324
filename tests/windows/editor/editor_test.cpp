// The editor in KVDXi.dll as a host meets it under Windows: the page reached
// through the proxy's class object, a Synth attached, the editor window inside
// a host window of the test's own, its pixels read back from the screen
// against the editor core's composer, mouse input, the dialogs and file
// dialogs driven like a user would, the stored settings, the help viewer,
// the meters, and the module's unloading.
//
// The module is loaded from copies in folders of the test's own (with and
// without a help file beside it), so each test decides what the module finds.
// These tests run in a process of their own (ctest "windows_editor").
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/composer.h"
#include "editor/controls.h"
#include "editor/editor.h"
#include "engine/patch.h"
#include "instruments/factory_bank.h"
#include "instruments/instrument_file.h"
#include "platform/registry.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth_interfaces.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using editor::Param;

const char* const kSettingsKey = "Software\\Quillfen\\KVDXi\\Settings";

// --- Waiting and finding windows ------------------------------------------------------

// Dispatches this thread's messages for `ms` milliseconds.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// The first visible top-level window for which `match` holds.
HWND FindTopLevel(const std::function<bool(HWND)>& match) {
  struct Search {
    const std::function<bool(HWND)>* match;
    HWND found = nullptr;
  } search{&match};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (!IsWindowVisible(window) || !(*s->match)(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool OwnDialog(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId() && ClassOf(window) == L"#32770";
}

HWND FindDialog(const std::wstring& caption) {
  return FindTopLevel([&](HWND w) { return OwnDialog(w) && TextOf(w) == caption; });
}

HWND FindHelpViewer() {
  return FindTopLevel([](HWND w) { return ClassOf(w) == L"MS_WINHELP"; });
}

// Runs `action` on this thread (it may run a modal loop) while a second thread
// calls `watch` every 20 ms until it returns true or `timeoutMs` pass. True
// when `watch` succeeded.
bool WhileWatching(const std::function<void()>& action, const std::function<bool()>& watch,
                   int timeoutMs = 10000) {
  std::atomic<bool> done{false};
  std::atomic<bool> succeeded{false};
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done && std::chrono::steady_clock::now() < end) {
      if (watch()) {
        succeeded = true;
        return;
      }
      Sleep(20);
    }
  });
  action();
  done = true;
  watcher.join();
  return succeeded;
}

// Message box of the module: its caption and text.
bool CloseMessageBox(const std::wstring& expectedText, std::wstring* seen = nullptr) {
  HWND box = FindDialog(L"Korvane DXi");
  if (box == nullptr) return false;
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  if (seen != nullptr) *seen = text;
  if (std::wstring(text).find(expectedText) == std::wstring::npos) return false;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return true;
}

// Types `path` into the open or save dialog captioned `caption` and presses OK.
// What a file dialog showed when it opened: its name field and its first filter.
struct FileDialogSeen {
  std::wstring name, filter;
};

bool ChooseFile(const std::wstring& caption, const std::wstring& path,
                std::wstring* directoryWhileOpen = nullptr, FileDialogSeen* seen = nullptr) {
  HWND dialog = FindDialog(caption);
  if (dialog == nullptr) return false;
  if (directoryWhileOpen != nullptr) {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    *directoryWhileOpen = folder;
  }
  if (path.empty()) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return true;
  }
  HWND name = GetDlgItem(dialog, 0x480);  // edt1
  if (name == nullptr) name = GetDlgItem(dialog, 0x47C);  // cmb13
  if (name == nullptr) return false;
  if (seen != nullptr) {
    seen->name = TextOf(name);
    wchar_t filter[128] = {};
    SendDlgItemMessageW(dialog, 0x470, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(filter));  // cmb1
    seen->filter = filter;
  }
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  return true;
}

// --- The module, from a folder of its own -------------------------------------------

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

fs::path BuiltModule() {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(Widen(KV_MODULE_FILE).c_str(), MAX_PATH, full, nullptr);
  return full;
}

// A fresh folder holding the module, the proxy and, when asked, a help file.
fs::path ModuleFolder(const wchar_t* name, bool withHelp) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path built = BuiltModule();
  fs::copy_file(built, folder / "KVDXi.dll");
  fs::copy_file(built.parent_path() / "BKDXPX1.dll", folder / "BKDXPX1.dll");
  if (withHelp) {
    const fs::path help = fs::path(Widen(KV_TEST_HELP_FILE));
    fs::copy_file(help, folder / "KVDXi.hlp");
    fs::path contents = help;
    contents.replace_extension(".cnt");
    if (fs::exists(contents)) fs::copy_file(contents, folder / "KVDXi.cnt");
  }
  return folder;
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

// An export of `module` as a function pointer of type T, or null.
template <typename T>
T Export(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The module loaded by hand, as a host without the component runtime does.
struct LoadedModule {
  explicit LoadedModule(const fs::path& folder) {
    handle = LoadLibraryW((folder / "KVDXi.dll").c_str());
    getClassObject =
        Export<GetClassObjectFn>(handle, "DllGetClassObject");
    canUnloadNow = Export<NoArgumentFn>(handle, "DllCanUnloadNow");
  }
  ~LoadedModule() { Unload(); }
  void Unload() {
    if (handle != nullptr) FreeLibrary(handle);
    handle = nullptr;
  }
  template <typename T>
  T* Create(REFCLSID clsid, REFIID iid) {
    IClassFactory* classObject = nullptr;
    if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&classObject))))
      return nullptr;
    void* object = nullptr;
    classObject->CreateInstance(nullptr, iid, &object);
    classObject->Release();
    return static_cast<T*>(object);
  }
  HMODULE handle = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  NoArgumentFn canUnloadNow = nullptr;
};

// --- The host window ---------------------------------------------------------------

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeHostWindow() {
  static const ATOM atom = [] {
    WNDCLASSW host{};
    host.lpfnWndProc = HostProc;
    host.hInstance = GetModuleHandleW(nullptr);
    host.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    host.lpszClassName = L"KvTestHost";
    host.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClassW(&host);
  }();
  if (atom == 0) return nullptr;
  // Room for the editor with a margin of 10 pixels around it.
  RECT size{0, 0, editor::kWindowWidth + 20, editor::kWindowHeight + 20};
  AdjustWindowRectEx(&size, WS_OVERLAPPED | WS_CAPTION, FALSE, WS_EX_TOPMOST);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"KvTestHost", L"Korvane DXi - Settings",
                                WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 200, 120,
                                size.right - size.left, size.bottom - size.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  Pump(50);
  return window;
}

// A page with its Synth and window inside a host window, in the host's order:
// create, attach, create the window, activate; undone in reverse.
struct OpenEditor {
  explicit OpenEditor(LoadedModule& module) {
    synthIdentity = module.Create<IUnknown>(CLSID_KorvaneSynth, IID_IUnknown);
    page = module.Create<IHostPropertyPage>(CLSID_KorvanePropertyPage, IID_IHostPropertyPage);
    if (synthIdentity == nullptr || page == nullptr) return;
    synthIdentity->QueryInterface(IID_ISynthParameters, reinterpret_cast<void**>(&parameters));
    host = MakeHostWindow();
    attached = page->AttachSynth(synthIdentity);
    window = page->CreateEditorWindow(host);
    if (window != nullptr) {
      SetWindowPos(window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      ShowWindow(window, SW_SHOW);
    }
    activated = page->Activate();
    Pump(150);
  }
  ~OpenEditor() { Close(); }
  void Close() {
    if (page != nullptr) {
      page->Deactivate();
      if (window != nullptr) page->DestroyEditorWindow();
      page->DetachSynth();
      page->Release();
    }
    if (parameters != nullptr) parameters->Release();
    if (synthIdentity != nullptr) synthIdentity->Release();
    if (host != nullptr) DestroyWindow(host);
    page = nullptr;
    parameters = nullptr;
    synthIdentity = nullptr;
    host = window = nullptr;
    Pump(20);
  }
  // The getter/setter pair of Patch byte `byte`.
  static int PairOf(int byte) {
    for (int pair = 0; pair < kPatchSize; ++pair)
      if (PairToByte(pair) == byte) return pair;
    return 0;
  }
  uint8_t Get(int byte) {
    const int pair = PairOf(byte);
    uint8_t value = 0;
    using Getter = HRESULT(STDMETHODCALLTYPE*)(ISynthParameters*, uint8_t*);
    auto** table = *reinterpret_cast<void***>(parameters);
    reinterpret_cast<Getter>(table[kFirstPairSlot + 2 * pair])(parameters, &value);
    return value;
  }
  // Sets a byte and waits for a paint to take it into the editor's copy (a
  // press acts on the copy of the last paint).
  void SetAndShow(int byte, int32_t value) {
    Set(byte, value);
    Pump(2 * 50 + 20);
  }
  void Set(int byte, int32_t value) {
    const int pair = PairOf(byte);
    using Setter = HRESULT(STDMETHODCALLTYPE*)(ISynthParameters*, int32_t);
    auto** table = *reinterpret_cast<void***>(parameters);
    reinterpret_cast<Setter>(table[kFirstPairSlot + 2 * pair + 1])(parameters, value);
  }
  void Send(UINT message, WPARAM wParam, int x, int y) {
    SendMessageW(window, message, wParam, MAKELPARAM(x, y));
  }
  void Click(int x, int y) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    Send(WM_LBUTTONUP, 0, x, y);
  }

  IUnknown* synthIdentity = nullptr;
  ISynthParameters* parameters = nullptr;
  IHostPropertyPage* page = nullptr;
  HWND host = nullptr, window = nullptr;
  BOOL attached = 0, activated = 0;
};

// The centre of control row `row` in window coordinates.
POINT CentreOf(int row) {
  const editor::Rect hit = editor::kControls[row].WindowHit();
  return {(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
}

// The window's client area as the screen shows it, 0x00RRGGBB per pixel.
std::vector<uint32_t> ReadBack(HWND window, int width, int height) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                               static_cast<const uint32_t*>(bits) + width * height);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Compares the window with the composer's frame of the Synth's present bytes;
// the number of differing pixels (the first one reported).
int DifferingPixels(OpenEditor& editor) {
  const editor::Skin* skin = editor::BuiltInSkin(1);
  if (skin == nullptr) {
    ADD_FAILURE() << "the editor library has no skin";
    return -1;
  }
  editor::EditorState state;
  editor::PullParameters(state, editor.parameters);
  editor::Frame frame;
  editor::ComposeFrame(*skin, state, editor::ReadMeters(editor.parameters), frame);
  const std::vector<uint32_t> shown = ReadBack(editor.window, frame.width, frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const editor::Rgb c = frame.palette[frame.At(x, y)];
      const uint32_t expected = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
      const uint32_t seen = shown[static_cast<size_t>(y) * frame.width + x];
      if (seen != expected && differing++ == 0)
        ADD_FAILURE() << "first differing pixel (" << x << ", " << y << "): " << std::hex << seen
                      << " instead of " << expected;
    }
  }
  return differing;
}

// Writes the host window as the screen shows it to a 24-bit BMP file.
void SaveScreenshot(HWND host, const std::string& file) {
  RECT area{};
  GetWindowRect(host, &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const DWORD size = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + size;
  std::ofstream out(fs::path(Widen(file)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), size);
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// --- Settings in the registry ---------------------------------------------------------

void ForgetSettings() { DeleteRegistryKey(RegistryHive::CurrentUser, kSettingsKey); }

std::optional<uint32_t> StoredNumber(const char* name) {
  const auto key = RegistryKey::Open(RegistryHive::CurrentUser, kSettingsKey);
  return key ? key->GetDword(name) : std::nullopt;
}

std::optional<std::string> StoredText(const char* name) {
  const auto key = RegistryKey::Open(RegistryHive::CurrentUser, kSettingsKey);
  return key ? key->GetString(name) : std::nullopt;
}

// Settings as a user who has seen the help already.
void SettingsWithoutHelp(const std::string& folder = "") {
  ForgetSettings();
  const auto key = RegistryKey::Create(RegistryHive::CurrentUser, kSettingsKey);
  ASSERT_TRUE(key.has_value());
  key->SetString("Instruments Folder", folder);
  key->SetDword("EULA Understood", 1);
  key->SetDword("Show Getting Started", 0);
}

void CloseHelpViewer() {
  for (int i = 0; i < 100; ++i) {
    HWND viewer = FindHelpViewer();
    if (viewer == nullptr) return;
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    Sleep(50);
  }
}

// === Tests ================================================================================

TEST(EditorWindow, FirstWindowOpensTheHelpAndUnloadingStoresTheFlags) {
  CloseHelpViewer();
  ForgetSettings();
  const fs::path folder = ModuleFolder(L"kvdxi-editor-help", true);
  {
    LoadedModule module(folder);
    ASSERT_NE(module.handle, nullptr);
    // First start: no key, so the defaults; loading creates no key.
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, kSettingsKey).has_value());

    HWND viewer = nullptr;
    {
      OpenEditor first(module);
      ASSERT_NE(first.window, nullptr);
      EXPECT_EQ(first.attached, 1);
      EXPECT_EQ(first.activated, 1);
      for (int i = 0; i < 100 && viewer == nullptr; ++i) {
        Pump(50);
        viewer = FindHelpViewer();
      }
      EXPECT_NE(viewer, nullptr) << "the first editor window opens the help viewer";
      CloseHelpViewer();
    }
    {
      OpenEditor second(module);
      ASSERT_NE(second.window, nullptr);
      Pump(1500);
      EXPECT_EQ(FindHelpViewer(), nullptr) << "a second editor window opens no help";
    }
    EXPECT_EQ(module.canUnloadNow(), S_OK);
  }
  EXPECT_EQ(StoredNumber("EULA Understood"), 1u);
  EXPECT_EQ(StoredNumber("Show Getting Started"), 0u);
  // Unchanged, so not written.
  EXPECT_EQ(StoredText("Instruments Folder"), std::nullopt);
  CloseHelpViewer();
}

TEST(EditorWindow, HelpFileMissingShowsItsMessage) {
  ForgetSettings();
  const fs::path folder = ModuleFolder(L"kvdxi-editor-nohelp", false);
  LoadedModule module(folder);
  ASSERT_NE(module.handle, nullptr);
  std::wstring seen;
  std::unique_ptr<OpenEditor> editor;
  EXPECT_TRUE(WhileWatching([&] { editor = std::make_unique<OpenEditor>(module); },
                            [&] { return CloseMessageBox(L"Failed to launch help.", &seen); }))
      << "message seen: " << std::string(seen.begin(), seen.end());
  ASSERT_NE(editor->window, nullptr);
  // F1 tries again.
  EXPECT_TRUE(WhileWatching([&] { editor->Send(WM_KEYDOWN, VK_F1, 0, 0); },
                            [&] { return CloseMessageBox(L"Failed to launch help."); }));
  editor.reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

// Everything that needs an open window of a module whose settings say the
// help was seen: one module and one editor for all of these tests.
class EditorSession : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CloseHelpViewer();
    SettingsWithoutHelp();
    folder_ = new fs::path(ModuleFolder(L"kvdxi-editor-session", true));
    module_ = new LoadedModule(*folder_);
    if (module_->handle != nullptr) open_ = new OpenEditor(*module_);
  }
  static void TearDownTestSuite() {
    delete open_;
    delete module_;
    delete folder_;
    open_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_->handle, nullptr);
    ASSERT_TRUE(open_ != nullptr && open_->window != nullptr);
    editor_ = open_;
  }

  static fs::path* folder_;
  static LoadedModule* module_;
  static OpenEditor* open_;
  OpenEditor* editor_ = nullptr;
};

fs::path* EditorSession::folder_ = nullptr;
LoadedModule* EditorSession::module_ = nullptr;
OpenEditor* EditorSession::open_ = nullptr;

TEST_F(EditorSession, WindowIsAChildOfTheHostWithTheEditorsSize) {
  OpenEditor& e = *editor_;
  EXPECT_EQ(GetParent(e.window), e.host);
  RECT client{};
  GetClientRect(e.window, &client);
  EXPECT_EQ(client.right, 630);
  EXPECT_EQ(client.bottom, 193);
  EXPECT_EQ(GetWindowLongW(e.window, GWL_STYLE) & (WS_CHILD | WS_BORDER | WS_CAPTION), WS_CHILD);
}

TEST_F(EditorSession, PixelsAreTheComposersFrameForFactoryPrograms) {
  OpenEditor& e = *editor_;
  IProgramNames* programs = nullptr;
  ASSERT_EQ(e.synthIdentity->QueryInterface(IID_IHostProgramNames,
                                            reinterpret_cast<void**>(&programs)),
            S_OK);
  EXPECT_EQ(DifferingPixels(e), 0) << "a new Synth";
  for (int32_t program : {0, 37, 94}) {
    ASSERT_EQ(programs->SelectProgram(program), S_OK);
    Pump(2 * 50 + 10);  // seen within two timer periods
    EXPECT_EQ(DifferingPixels(e), 0) << "program " << program;
  }
  programs->Release();
  // The documentation's picture of the editor in its host window.
  if (const char* file = std::getenv("KV_EDITOR_SCREENSHOT")) SaveScreenshot(e.host, file);
}

TEST_F(EditorSession, MouseInputChangesTheSynth) {
  OpenEditor& e = *editor_;
  // A knob (FilterCutoff, row 22) pressed and dragged up by 10 pixels.
  e.SetAndShow(FilterCutoff, 30);
  const POINT knob = CentreOf(22);
  e.Send(WM_LBUTTONDOWN, MK_LBUTTON, knob.x, knob.y);
  // The value window, 5 pixels left of and 19 above the knob's rectangle.
  HWND value = FindTopLevel([](HWND w) { return OwnDialog(w) && GetDlgItem(w, 1000) != nullptr; });
  ASSERT_NE(value, nullptr) << "the value window shows while the knob is held";
  RECT editorRect{}, valueRect{};
  GetWindowRect(e.window, &editorRect);
  GetWindowRect(value, &valueRect);
  const editor::Rect hit = editor::kControls[22].WindowHit();
  EXPECT_EQ(valueRect.left, editorRect.left + hit.left - 5);
  EXPECT_EQ(valueRect.top, editorRect.top + hit.top - 19);
  EXPECT_EQ(valueRect.right - valueRect.left, 32);
  EXPECT_EQ(valueRect.bottom - valueRect.top, 15);
  wchar_t text[16] = {};
  GetDlgItemTextW(value, 1000, text, 16);
  EXPECT_STREQ(text, L"37%");  // 30 x 1.25
  e.Send(WM_MOUSEMOVE, MK_LBUTTON, knob.x + 7, knob.y - 10);
  EXPECT_EQ(e.Get(FilterCutoff), 40);
  GetDlgItemTextW(value, 1000, text, 16);
  EXPECT_STREQ(text, L"50%");
  e.Send(WM_MOUSEMOVE, MK_LBUTTON, knob.x, knob.y + 200);
  EXPECT_EQ(e.Get(FilterCutoff), 0);
  EXPECT_EQ(GetCapture(), e.window);
  e.Send(WM_LBUTTONUP, 0, knob.x, knob.y + 200);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(IsWindowVisible(value));

  // Selector (Osc1Waveform, row 34): second column, top row is value 3.
  const editor::Rect selector = editor::kControls[34].WindowHit();
  e.Click(selector.left + 21 + 3, selector.top + 3);
  EXPECT_EQ(e.Get(Osc1Waveform), 3);
  // Toggle (Osc2Sync, row 43), twice.
  e.SetAndShow(Osc2Sync, 0);
  const POINT sync = CentreOf(43);
  e.Click(sync.x, sync.y);
  EXPECT_EQ(e.Get(Osc2Sync), 1);
  e.Click(sync.x, sync.y);
  EXPECT_EQ(e.Get(Osc2Sync), 0);

  // Spin arrows: a step at once, then auto-repeat while held.
  e.SetAndShow(Voices, 1);
  const POINT up = CentreOf(56);
  e.Send(WM_LBUTTONDOWN, MK_LBUTTON, up.x, up.y);
  EXPECT_EQ(e.Get(Voices), 2);
  Pump(250);  // within the repeat delay of six ticks
  EXPECT_EQ(e.Get(Voices), 2);
  Pump(700);
  e.Send(WM_LBUTTONUP, 0, up.x, up.y);
  const uint8_t raised = e.Get(Voices);
  EXPECT_GT(raised, 3);
  EXPECT_LE(raised, 16);
  Pump(200);
  EXPECT_EQ(e.Get(Voices), raised) << "released: no more steps";
  const POINT down = CentreOf(57);
  e.Click(down.x, down.y);
  EXPECT_EQ(e.Get(Voices), raised - 1);

  // CLR: the starting sound; with Shift held (the thread's key state), a
  // random one with its fixed values.
  const POINT clear = CentreOf(60);
  e.SetAndShow(Level, 20);
  e.Set(ModWheelTarget, 12);
  e.Click(clear.x, clear.y);
  EXPECT_EQ(e.Get(Level), 63);
  EXPECT_EQ(e.Get(Voices), 1);
  EXPECT_EQ(e.Get(ModWheelTarget), 0);
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  e.Click(clear.x, clear.y);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(e.Get(Level), 60);
  EXPECT_EQ(e.Get(Voices), 4);
  EXPECT_EQ(e.Get(AutoKeyoff), 0);

  // A press on LOAD released over SAVE runs nothing: no dialog opens.
  const POINT load = CentreOf(58), save = CentreOf(59);
  bool dialogSeen = false;
  WhileWatching(
      [&] {
        e.Send(WM_LBUTTONDOWN, MK_LBUTTON, load.x, load.y);
        e.Send(WM_LBUTTONUP, 0, save.x, save.y);
        Pump(300);
      },
      [&] {
        dialogSeen = FindDialog(L"Open") != nullptr || FindDialog(L"Save As") != nullptr;
        return dialogSeen;
      },
      400);
  EXPECT_FALSE(dialogSeen);
}

TEST_F(EditorSession, MappingDialogWritesTheChoiceAndEscapeKeepsTheTarget) {
  OpenEditor& e = *editor_;
  const POINT mod = CentreOf(61);
  auto mappingDialog = [] {
    return FindTopLevel([](HWND w) { return OwnDialog(w) && GetDlgItem(w, 1001) != nullptr; });
  };
  struct Case {
    int before;         // ModWheelTarget when MOD is pressed
    int shownSelected;  // the list's selection when the dialog opens
    int choose;         // item chosen, or -1 for Escape
    int after;
  };
  const Case cases[] = {
      {0, 0, 1, 7},      // "  7 - Level"
      {33, 24, -1, 33},  // Escape: written back unchanged
      {70, 55, 0, 0},    // "  1 - Modulation (default)" writes 0
      {64, -1, -1, 64},  // found nowhere: no selection, stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    e.SetAndShow(ModWheelTarget, c.before);
    int shown = -2;
    RECT placed{};
    const bool driven = WhileWatching([&] { e.Click(mod.x, mod.y); },
                                      [&] {
                                        HWND dialog = mappingDialog();
                                        if (dialog == nullptr) return false;
                                        HWND list = GetDlgItem(dialog, 1001);
                                        shown = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
                                        GetWindowRect(dialog, &placed);
                                        if (c.choose < 0) {
                                          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                                        } else {
                                          SendMessageW(list, CB_SETCURSEL, c.choose, 0);
                                          PostMessageW(dialog, WM_COMMAND,
                                                       MAKEWPARAM(1001, CBN_SELENDOK),
                                                       reinterpret_cast<LPARAM>(list));
                                        }
                                        return true;
                                      });
    EXPECT_TRUE(driven);
    EXPECT_EQ(shown, c.shownSelected);
    EXPECT_EQ(e.Get(ModWheelTarget), c.after);
    RECT editorRect{};
    GetWindowRect(e.window, &editorRect);
    EXPECT_EQ(placed.left, editorRect.left + 406);
    EXPECT_EQ(placed.top, editorRect.top + 30);
    EXPECT_EQ(placed.right - placed.left, 208);
    EXPECT_EQ(placed.bottom - placed.top, 52);
  }
}

TEST_F(EditorSession, MappingListHoldsTheEditorsItemsInOrder) {
  OpenEditor& e = *editor_;
  const POINT mod = CentreOf(61);
  std::vector<std::string> items;
  EXPECT_TRUE(WhileWatching([&] { e.Click(mod.x, mod.y); },
                            [&] {
                              HWND dialog = FindTopLevel([](HWND w) {
                                return OwnDialog(w) && GetDlgItem(w, 1001) != nullptr;
                              });
                              if (dialog == nullptr) return false;
                              HWND list = GetDlgItem(dialog, 1001);
                              const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
                              for (int i = 0; i < count; ++i) {
                                char text[128] = {};
                                SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                                items.push_back(text);
                              }
                              PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                              return true;
                            }));
  ASSERT_EQ(items.size(), static_cast<size_t>(editor::kMappingItemCount));
  for (int i = 0; i < editor::kMappingItemCount; ++i)
    EXPECT_EQ(items[i], editor::kMappingItems[i].text) << "item " << i;
}

TEST_F(EditorSession, AboutBoxClosesOnAClick) {
  OpenEditor& e = *editor_;
  RECT shown{};
  const bool closed = WhileWatching(
      [&] { SendMessageW(e.window, WM_COMMAND, 32769, 0); },
      [&] {
        HWND about = FindTopLevel([](HWND w) {
          return OwnDialog(w) && TextOf(w).empty() && GetDlgItem(w, 1000) == nullptr &&
                 GetDlgItem(w, 1001) == nullptr;
        });
        if (about == nullptr) return false;
        GetWindowRect(about, &shown);
        PostMessageW(about, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
        return true;
      });
  EXPECT_TRUE(closed);
  EXPECT_EQ(shown.right - shown.left, 339);
  EXPECT_EQ(shown.bottom - shown.top, 186);
}

// The right button opens the menu at the pointer; its second item opens the
// About box.
TEST_F(EditorSession, RightButtonMenuOpensTheAboutBox) {
  OpenEditor& e = *editor_;
  RECT menuRect{}, editorRect{};
  GetWindowRect(e.window, &editorRect);
  int step = 0;
  const bool driven = WhileWatching(
      [&] { e.Send(WM_RBUTTONDOWN, MK_RBUTTON, 100, 60); },
      [&] {
        if (step == 0) {
          HWND menu = FindTopLevel([](HWND w) { return ClassOf(w) == L"#32768"; });
          if (menu == nullptr) return false;
          GetWindowRect(menu, &menuRect);
          for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
          step = 1;
          return false;
        }
        HWND about = FindTopLevel([](HWND w) {
          return OwnDialog(w) && TextOf(w).empty() && GetDlgItem(w, 1000) == nullptr &&
                 GetDlgItem(w, 1001) == nullptr;
        });
        if (about == nullptr) return false;
        PostMessageW(about, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        return true;
      });
  EXPECT_TRUE(driven);
  EXPECT_EQ(menuRect.left, editorRect.left + 100);
  EXPECT_EQ(menuRect.top, editorRect.top + 60);
}

TEST_F(EditorSession, MetersFallOneStepPerTickAndRiseWhileANotePlays) {
  OpenEditor& e = *editor_;
  // Watched every 5 ms: each change is one step down, one step per tick.
  e.Set(MeterLeft, 9);
  e.Set(MeterRight, 4);
  std::vector<int> seen = {9};
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  long long reachedZero = -1;
  while (elapsed() < 1000 && reachedZero < 0) {
    Pump(5);
    const int left = e.Get(MeterLeft);
    if (left != seen.back()) seen.push_back(left);
    if (left == 0) reachedZero = elapsed();
  }
  EXPECT_EQ(seen, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_GE(reachedZero, 8 * 50 * 8 / 10) << "nine ticks of 50 ms, give or take";
  EXPECT_EQ(e.Get(MeterRight), 0);

  // A note, rendered while the editor runs.
  ISynthPlugin* plugin = nullptr;
  ISynthSequencing* sequencing = nullptr;
  ASSERT_EQ(e.synthIdentity->QueryInterface(IID_IHostSynthPlugin, reinterpret_cast<void**>(&plugin)), S_OK);
  ASSERT_EQ(e.synthIdentity->QueryInterface(IID_IHostSequencing, reinterpret_cast<void**>(&sequencing)), S_OK);
  const auto format = test::FloatStereo(44100);
  plugin->SetOutputFormat(format.data());
  plugin->Reset();
  test::FakeHostContext context;
  ASSERT_EQ(sequencing->Connect(&context), S_OK);
  sequencing->TransportStart(0);
  test::FakeEventList events;
  events.records.push_back(test::MakeEvent(0, host_event::kNote, 60, 127, 64, 2000));
  sequencing->EventBatch(0, 0, 0, &events);
  std::vector<float> out(2 * 441);
  int highest = 0;
  for (int block = 0; block < 20; ++block) {
    std::fill(out.begin(), out.end(), 0.0f);
    plugin->Render(static_cast<uint32_t>(block * 441), 0, out.data(), 441);
    highest = std::max(highest, static_cast<int>(e.Get(MeterLeft)));
    Pump(10);
  }
  EXPECT_GT(highest, 0) << "the meters rise while a note plays";
  sequencing->Disconnect();
  sequencing->Release();
  plugin->Release();
}

// LOAD and SAVE through the system's file dialogs, with the name typed in.
TEST_F(EditorSession, SaveAndLoadThroughTheFileDialogs) {
  OpenEditor& e = *editor_;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / L"kvdxi-instruments";
  fs::remove_all(folder);
  fs::create_directories(folder);
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);

  // SAVE: the file holds the editor's copy, byte for byte.
  IProgramNames* programs = nullptr;
  ASSERT_EQ(e.synthIdentity->QueryInterface(IID_IHostProgramNames, reinterpret_cast<void**>(&programs)), S_OK);
  programs->SelectProgram(12);
  programs->Release();
  Pump(120);
  const fs::path saved = folder / L"Saved Sound.kvi";
  const POINT save = CentreOf(59), load = CentreOf(58);
  FileDialogSeen saveSeen, openSeen;
  EXPECT_TRUE(WhileWatching([&] { e.Click(save.x, save.y); },
                            [&] { return ChooseFile(L"Save As", saved.wstring(), nullptr, &saveSeen); }));
  EXPECT_EQ(saveSeen.name, L"Untitled.kvi");
  EXPECT_EQ(saveSeen.filter, L"Korvane Instruments (*.kvi)");
  editor::EditorState state;
  editor::PullParameters(state, e.parameters);
  uint8_t patch[kPatchSize] = {};
  for (int byte = 0; byte < editor::kParamCount; ++byte)
    patch[byte] = static_cast<uint8_t>(state[editor::ParamOfPatchByte(byte)]);
  std::ifstream in(saved, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, EncodeInstrument(patch, "Saved Sound.kvi"));
  wchar_t after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(after, before) << "the current directory is restored";

  // LOAD of another program's file reaches the Synth.
  const PresetRecord& record = FactoryBank::Record(50);
  const fs::path other = folder / L"Other.kvi";
  {
    const std::vector<uint8_t> file = EncodeInstrument(record.patch, "Other.kvi");
    std::ofstream out(other, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  e.Set(ModWheelTarget, 33);
  EXPECT_TRUE(WhileWatching([&] { e.Click(load.x, load.y); },
                            [&] { return ChooseFile(L"Open", other.wstring(), nullptr, &openSeen); }));
  EXPECT_EQ(openSeen.name, L"*.kvi");
  EXPECT_EQ(openSeen.filter, L"Korvane Instruments (*.kvi)");
  for (int byte : {0, 1, 26, 27, 52, 56})
    EXPECT_EQ(e.Get(byte), record.patch[byte]) << "byte " << byte;
  EXPECT_EQ(e.Get(ModWheelTarget), 0);

  // A file that is no instrument: its message box, and nothing changes.
  const fs::path bad = folder / L"Bad.kvi";
  { std::ofstream(bad, std::ios::binary) << "not an instrument"; }
  const uint8_t cutoff = e.Get(FilterCutoff);
  bool typed = false;
  EXPECT_TRUE(WhileWatching([&] { e.Click(load.x, load.y); },
                            [&] {
                              if (!typed && ChooseFile(L"Open", bad.wstring())) typed = true;
                              return typed && CloseMessageBox(L"Not supported instrument file format!");
                            }));
  EXPECT_EQ(e.Get(FilterCutoff), cutoff);
}

// The folder of the last confirmed LOAD is stored when the module unloads and
// is where the next LOAD opens after the module is loaded again.
TEST(EditorFolder, RememberedAcrossAReload) {
  CloseHelpViewer();
  SettingsWithoutHelp();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path sounds = fs::path(temp) / L"kvdxi-remembered";
  fs::remove_all(sounds);
  fs::create_directories(sounds);
  const fs::path file = sounds / L"Pad.kvi";
  {
    const std::vector<uint8_t> bytes = EncodeInstrument(FactoryBank::Record(3).patch, "Pad.kvi");
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path folder = ModuleFolder(L"kvdxi-editor-reload", true);
  const POINT load = CentreOf(58);
  {
    LoadedModule module(folder);
    OpenEditor e(module);
    ASSERT_NE(e.window, nullptr);
    EXPECT_TRUE(WhileWatching([&] { e.Click(load.x, load.y); },
                              [&] { return ChooseFile(L"Open", file.wstring()); }));
    e.Close();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
  }
  const auto stored = StoredText("Instruments Folder");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(fs::equivalent(fs::path(Widen(*stored)), sounds)) << *stored;
  {
    LoadedModule module(folder);
    OpenEditor e(module);
    std::wstring openedIn;
    EXPECT_TRUE(WhileWatching([&] { e.Click(load.x, load.y); },
                              [&] { return ChooseFile(L"Open", L"", &openedIn); }));
    EXPECT_TRUE(fs::equivalent(fs::path(openedIn), sounds)) << std::string(openedIn.begin(), openedIn.end());
  }
}

// Through the component runtime: once every object is released the module
// says it can unload, and CoFreeUnusedLibraries unloads it.
TEST(EditorModule, ComponentRuntimeUnloadsTheModuleOnceAllIsReleased) {
  SettingsWithoutHelp();
  const fs::path folder = ModuleFolder(L"kvdxi-editor-com", true);
  const std::wstring dll = (folder / "KVDXi.dll").wstring();
  {
    LoadedModule module(folder);
    ASSERT_NE(module.handle, nullptr);
    auto registerServer =
        Export<NoArgumentFn>(module.handle, "DllRegisterServer");
    ASSERT_EQ(registerServer(), S_OK);
  }
  ASSERT_EQ(GetModuleHandleW(dll.c_str()), nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IUnknown* synth = nullptr;
  IHostPropertyPage* page = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KorvaneSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_KorvanePropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IHostPropertyPage, reinterpret_cast<void**>(&page)),
            S_OK);
  HMODULE loaded = GetModuleHandleW(dll.c_str());
  ASSERT_NE(loaded, nullptr);
  auto canUnloadNow = Export<NoArgumentFn>(loaded, "DllCanUnloadNow");
  HWND host = MakeHostWindow();
  EXPECT_EQ(page->AttachSynth(synth), 1);
  EXPECT_NE(page->CreateEditorWindow(host), nullptr);
  EXPECT_EQ(page->Activate(), 1);
  Pump(100);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  page->Deactivate();
  page->DestroyEditorWindow();
  page->DetachSynth();
  EXPECT_EQ(page->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "the Synth still lives";
  CoFreeUnusedLibraries();
  EXPECT_NE(GetModuleHandleW(dll.c_str()), nullptr);
  EXPECT_EQ(synth->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
  // Wine's CoFreeUnusedLibraries waits a while before it unloads a module
  // registered as "Both" that has become unloadable; without the wait it is
  // unloaded at once.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(dll.c_str()), nullptr) << "unloaded by the component runtime";
  DestroyWindow(host);
  CoUninitialize();
  // Unregister through a fresh load.
  LoadedModule module(folder);
  auto unregisterServer =
      Export<NoArgumentFn>(module.handle, "DllUnregisterServer");
  EXPECT_EQ(unregisterServer(), S_OK);
}

}  // namespace
}  // namespace kv
