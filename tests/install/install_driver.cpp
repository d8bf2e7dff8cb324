// SetupKVDXi.exe and kvdxirmv.exe end to end, driven like a user: the driver
// starts the installer, finds its dialogs by caption, fills and presses their
// controls, reads and dismisses every message box, then checks the files,
// the registry and the component runtime; and removes the installation again
// through the uninstall command it registered.
//
// Runs under Wine in a prefix of its own (scripts/test-install), never in a
// shared one: every case installs into the real Windows folder and registry.
// The lane script maps two drives: KV_SPARE_DRIVE (with a folder WINDOWS that
// holds FONTS and SYSTEM) and KV_FULL_DRIVE (a small filesystem, full before
// the proxy library is written).
//
// `kv_install_driver --render` is the fresh process that creates a Synth
// through CoCreateInstance and renders a note: exit code 0 when it sounds,
// 2 when the class is not registered, 1 otherwise.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instruments/factory_bank.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth_interfaces.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

const char* const kCaption = "Korvane DXi INSTALLER";
const char* const kRemoveCaption = "Add/Remove Programs";
const char* const kDestination = "c:\\program files\\Korvane DXi";
const char* const kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane DXi";
const char* const kPresetRoot = "Software\\Brennock Music Software";
const char* const kPresetKey = "Software\\Brennock Music Software\\ActiveMovie\\Presets";
// The preset key ends in the same class id as kSynthClass, so the two must be changed together.
const char* const kSynthPresets =
    "Software\\Brennock Music Software\\ActiveMovie\\Presets\\"
    "{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}";
const char* const kSynthClass = "CLSID\\{5C1E9A40-3B2D-4F6A-9D18-2E7B4C6A0F51}";
const char* const kPageClass = "CLSID\\{5C1E9A41-3B2D-4F6A-9D18-2E7B4C6A0F51}";
// The confirmation is compared as a whole, so this text has to match the program's letter for
// letter.
const char* const kConfirmation =
    "WARNING!\nYour are about to remove Korvane DXi from your system!\n"
    "Be sure to exit any running applications before proceeding.\nUninstall now?";

// A build output's path as Wine sees it: the Unix root is drive z.
std::string BuildFile(const char* unixPath) {
  // With backslashes in place of slashes, /build/bin becomes Z:\build\bin.
  std::string path = std::string("Z:") + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string BinFile(const char* name) { return BuildFile(KV_BIN_DIR) + "\\" + name; }

std::optional<std::string> Environment(const char* name) {
  char value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
  // An unset or empty variable gives 0, and one too long for the buffer gives the size it would
  // need. Both count as not set, which makes the drive cases skip.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::string(value, n);
}

std::string WindowsFolder() {
  char folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder, n);
}

// Inside this namespace the name hides the Win32 function of the same name. Binary mode leaves
// line ends alone, so contents can be compared byte for byte.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // ASSERT leaves only this helper. The calling test goes on with the failure recorded.
  ASSERT_TRUE(out.good()) << path;
}

// True for folders as well as files.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a folder with everything in it.
void DeleteTree(const std::string& path) {
  if (!Exists(path)) return;
  // The shell takes a list of paths that ends with an empty one. The added zero and the string's
  // own terminator together make that end.
  std::string from = path + std::string(1, '\0');  // double zero-terminated
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  // No prompt or error window may open, since nobody is there to answer it.
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationA(&operation);
  // The outcome is judged by whether the path is gone, not by the shell's return value.
  ASSERT_FALSE(Exists(path)) << path;
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::string> StringValue(HKEY root, const std::string& path, const char* name) {
  char text[2048];
  DWORD size = sizeof text;
  DWORD type = 0;
  // An empty name reads the key's default value. A missing value, one of another type than REG_SZ
  // and one that does not fit in the buffer all come back as nullopt.
  if (RegGetValueA(root, path.c_str(), name, RRF_RT_ANY, &type, text, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return std::string(text);
}

// Missing parent keys are created on the way, and an existing key is just opened. With a null
// value the key is made without a default value.
void CreateKeyWithDefault(HKEY root, const std::string& path, const char* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  if (value) {
    // The size of a registry string includes its terminating zero, hence the + 1.
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
  }
  RegCloseKey(key);
}

// ---- windows of another process ------------------------------------------------

std::string Text(HWND window) {
  char text[4096] = {};
  // GetWindowText cannot read a control of another process, so the text is asked for by message. A
  // window that does not answer within 5 seconds gives an empty string, and a text longer than
  // 4095 characters comes back cut.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Carries the search terms into the EnumWindows callback and the result out of it, because a
// callback without captures gets nothing but one LPARAM.
struct Search {
  DWORD process;
  const char* caption;
  HWND found;
};

// A visible top-level window of `process` with that caption (any caption for
// nullptr), or nullptr.
HWND FindWindowOf(DWORD process, const char* caption) {
  Search search{process, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->process || !IsWindowVisible(window)) return TRUE;
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        // TRUE goes on to the next window and FALSE below stops at the first match. When any
        // caption will do, windows without a title are passed over.
        if (s->caption ? std::strcmp(text, s->caption) != 0 : text[0] == '\0') return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What a top-level window of the programs is, told by its controls.
enum class Kind { Licence, Destination, MessageBox };
Kind KindOf(HWND window) {
  // The order matters: both dialogs have a control 1000, but only the destination dialog has 1004.
  // Tested the other way round, it would be taken for the licence.
  if (GetDlgItem(window, 1004)) return Kind::Destination;
  if (GetDlgItem(window, 1000)) return Kind::Licence;
  return Kind::MessageBox;
}

// Presses a button the way a click does, without waiting for what follows
// (a dialog that ends may open a message box at once).
void Press(HWND dialog, int button) {
  HWND control = GetDlgItem(dialog, button);
  // A missing button ends only this helper, so the caller then runs into its own time limits.
  ASSERT_NE(control, nullptr) << "button " << button;
  PostMessageA(control, BM_CLICK, 0, 0);
}

// Tells the dialog that a control changed, as the control itself would.
void Notify(HWND dialog, int control, int code) {
  // Selecting an entry by message does not make a list or combo box notify its dialog, so the
  // tests send the notification themselves. Unlike Press this waits for the dialog to handle it,
  // up to 5 seconds, so the new texts can be read straight after.
  SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(control, code),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)), SMTO_ABORTIFHUNG,
                      5000, nullptr);
}

// The entries of another process's list box. Read through the wide message:
// Wine hands the narrow one's text across processes as wide characters.
std::vector<std::string> ListEntries(HWND list) {
  std::vector<std::string> entries;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t wide[MAX_PATH] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
    char text[MAX_PATH * 2] = {};
    // The entries are turned into the ANSI code page so that they compare with plain strings.
    // Twice MAX_PATH leaves room for two bytes a character.
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    entries.push_back(text);
  }
  return entries;
}

// One message box as the user sees it.
struct Box {
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;  // texts, in the order of their ids
  bool icon = false;
  // Caption and text in one string let a test compare a whole sequence of boxes with one vector
  // and see any difference in the failure message.
  std::string Line() const { return caption + ": " + text; }
};

Box ReadBox(HWND box) {
  Box read;
  read.caption = Text(box);
  read.text = Text(GetDlgItem(box, 0xFFFF));
  // A message box has only the buttons it was asked for, so every standard id is tried and the
  // visible ones are kept. The order here is the order of the texts in the result.
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = GetDlgItem(box, id);
    if (button && IsWindowVisible(button)) read.buttons.push_back(Text(button));
  }
  HWND icon = GetDlgItem(box, 0x0440);
  // The box counts as having an icon only when the control exists, is visible and really holds an
  // image.
  read.icon = icon && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
  return read;
}

// A program under test, ended at the latest when this goes.
class Program {
 public:
  Program(const std::string& commandLine, const std::string& folder) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // CreateProcess may write into the command line, so it gets a copy that can be changed.
    std::string line = commandLine;
    started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &process_);
    EXPECT_TRUE(started_) << commandLine << ": error " << GetLastError();
  }
  // A program still running at this point is a failure of the test. It is then ended by force, so
  // that its windows and open files do not disturb the next case.
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ADD_FAILURE() << "the program was still running";
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  // The next window with `caption` (with any for nullptr), or nullptr when
  // the program ended first or none came within the time.
  HWND Next(const char* caption, std::chrono::milliseconds within = 20s) {
    // The search does not remember which windows it has returned. A caller that has dismissed one
    // must use WaitGone before asking again, or it may get the same window a second time.
    const auto end = std::chrono::steady_clock::now() + within;
    while (started_ && std::chrono::steady_clock::now() < end) {
      if (HWND window = FindWindowOf(process_.dwProcessId, caption)) {
        std::this_thread::sleep_for(100ms);  // let it finish painting its controls
        return window;
      }
      // This is both the pause between two searches and the check for the end: it lasts at most 50
      // ms and returns at once when the process ends.
      if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  // Reads and dismisses (OK) every message box until the program ends,
  // whatever its caption.
  std::vector<Box> BoxesUntilEnd() {
    std::vector<Box> boxes;
    while (HWND box = Next(nullptr)) {
      // A dialog turning up here means that the program did not follow the expected path.
      EXPECT_EQ(KindOf(box), Kind::MessageBox);
      boxes.push_back(ReadBox(box));
      Press(box, IDOK);
      // Without this wait the loop could find the same box again and list it twice.
      WaitGone(box);
    }
    // Next also returns nullptr when its time runs out, so the end of the process is checked
    // separately. The exit code has to be 0 even after a refusal or a reported error.
    EXPECT_TRUE(Ended());
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    EXPECT_EQ(code, 0u) << "exit code";
    return boxes;
  }

  bool Ended(std::chrono::milliseconds within = 20s) {
    return started_ && WaitForSingleObject(process_.hProcess,
                                           static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
  }

  // Hidden counts as gone. After 200 rounds of 25 ms, 5 seconds, this returns without a word, and
  // a window that stayed shows up in the checks that follow.
  void WaitGone(HWND window) {
    for (int i = 0; i < 200 && IsWindow(window) && IsWindowVisible(window); ++i) {
      std::this_thread::sleep_for(25ms);
    }
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// Waits until no process of that name runs (the registration tool, started
// without waiting by both programs).
void WaitForNoProcess(const char* name) {
  // 600 rounds with pauses of 50 ms give the process at least 30 seconds. Each round takes a new
  // snapshot, because a snapshot does not change once taken.
  for (int i = 0; i < 600; ++i) {
    bool running = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      // The comparison ignores case, so the spelling of the file name does not matter.
      if (lstrcmpiA(entry.szExeFile, name) == 0) running = true;
    }
    CloseHandle(snapshot);
    if (!running) return;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << name << " still runs";
}

// Runs the driver's own render mode in a new process: its exit code.
DWORD RenderInFreshProcess() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The quotes keep a path with spaces together as the program name.
  std::string line = std::string("\"") + self + "\" --render";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    // This value is none of the codes that RenderNote returns, so a failed start cannot pass for a
    // result.
    return ~0u;
  }
  // If the minute runs out, the exit code read below is the system's mark for a running process,
  // 259, which no test expects either.
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// ---- the cases -----------------------------------------------------------------

class Installation : public testing::Test {
 protected:
  // Every case starts from a system without the product, with the host's
  // preset store in place.
  void SetUp() override {
    DeleteTree(kDestination);
    // The uninstaller lives in the Windows folder, so removing the destination folder does not
    // remove it.
    DeleteFileA(Uninstaller().c_str());
    for (const char* key : {kUninstallKey, kPresetRoot, "Software\\Quillfen"}) {
      // Only the uninstall key is under the machine's root, the other two are the user's.
      // Comparing pointers works because the list holds the constant itself.
      RegDeleteTreeA(key == kUninstallKey ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key);
    }
    for (const char* key : {".kvi", "Korvane Instrument", kSynthClass, kPageClass}) {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
    }
    // This comes after the deletions, since kPresetRoot above contains this key. The installation
    // cases need it because presets are expected only where the store exists.
    CreateKeyWithDefault(HKEY_CURRENT_USER, kPresetKey, nullptr);
  }

  static std::string Uninstaller() { return WindowsFolder() + "\\kvdxirmv.exe"; }
  static std::string Installed(const char* name) { return std::string(kDestination) + "\\" + name; }

  // Runs the installer with the licence accepted (or not) and `destination`
  // typed into the path edit (nullopt keeps the proposal), pressing Install
  // (or Abort); returns the message boxes shown until it ended.
  static std::vector<Box> Install(std::optional<std::string> destination, bool accept = true,
                                  bool install = true) {
    Program setup("\"" + BinFile("SetupKVDXi.exe") + "\"", "c:\\");
    HWND licence = setup.Next(kCaption);
    // ASSERT needs a function that returns nothing. A missing dialog is therefore recorded with
    // ADD_FAILURE, and the caller gets an empty list.
    if (!licence) {
      ADD_FAILURE() << "no licence dialog";
      return {};
    }
    EXPECT_EQ(KindOf(licence), Kind::Licence);
    Press(licence, accept ? IDOK : IDCANCEL);
    // Both dialogs carry the same caption, so the search for the second could return the first
    // again if it were still open.
    setup.WaitGone(licence);
    if (accept) {
      HWND dialog = setup.Next(kCaption);
      if (!dialog) {
        ADD_FAILURE() << "no destination dialog";
        return {};
      }
      EXPECT_EQ(KindOf(dialog), Kind::Destination);
      if (destination) {
        // The text is sent and not posted, so the edit holds it before the button is pressed.
        SendMessageA(GetDlgItem(dialog, 1000), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(destination->c_str()));
      }
      Press(dialog, install ? IDOK : IDCANCEL);
      setup.WaitGone(dialog);
    }
    std::vector<Box> boxes = setup.BoxesUntilEnd();
    // The registration may go on after the installer has ended. Checks of the classes would come
    // too early without this wait.
    WaitForNoProcess("regsvr32.exe");
    return boxes;
  }

  static std::vector<std::string> Lines(const std::vector<Box>& boxes) {
    std::vector<std::string> lines;
    for (const Box& box : boxes) lines.push_back(box.Line());
    return lines;
  }

  static void ExpectCompleted(const std::vector<Box>& boxes) {
    // ASSERT stops here unless there is exactly one box, which makes the uses of boxes[0] below
    // valid.
    ASSERT_EQ(Lines(boxes),
              std::vector<std::string>{std::string(kCaption) +
                                       ": Installation completed, no restart required."});
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(boxes[0].icon);
  }

  // Nothing of the product anywhere.
  static void ExpectNothingWritten() {
    EXPECT_FALSE(Exists(kDestination));
    EXPECT_FALSE(Exists(Uninstaller()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".kvi"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kSynthClass));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSynthPresets));
  }

  static void ExpectFilesInstalled() {
    struct File {
      std::string installed, built;
    };
    const File files[] = {
        {Installed("KVDXi.dll"), BinFile("KVDXi.dll")},
        {Installed("BKDXPX1.dll"), BinFile("BKDXPX1.dll")},
        {Installed("KVDXi.hlp"), BuildFile(KV_HELP_FILE)},
        {Uninstaller(), BinFile("kvdxirmv.exe")},
    };
    for (const File& file : files) {
      SCOPED_TRACE(file.installed);
      const auto installed = ReadFile(file.installed);
      const auto built = ReadFile(file.built);
      ASSERT_TRUE(installed.has_value());
      ASSERT_TRUE(built.has_value()) << file.built;
      // Two empty files would compare equal, so the built file must have content.
      EXPECT_GT(built->size(), 0u);
      // Comparing inside EXPECT_TRUE keeps whole binaries out of a failure message; the two sizes
      // are printed instead.
      EXPECT_TRUE(*installed == *built) << installed->size() << " bytes, built " << built->size();
    }
  }

  static std::string ShortForm(const std::string& path) {
    char shortForm[1024];
    // The result is the length without the terminator. A path that does not exist gives 0 and so
    // an empty string.
    const DWORD n = GetShortPathNameA(path.c_str(), shortForm, sizeof shortForm);
    return std::string(shortForm, n);
  }

  static void ExpectFileType() {
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ".kvi", ""), "Korvane Instrument");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Korvane Instrument", ""), "Korvane Instrument");
    const auto icon = StringValue(HKEY_CLASSES_ROOT, "Korvane Instrument\\DefaultIcon", "");
    ASSERT_TRUE(icon.has_value());
    // The registered icon path uses the short form of the folder name, and the 1 after the comma
    // is an index counted from 0.
    EXPECT_EQ(*icon, ShortForm(kDestination) + "\\KVDXi.dll,1");
    // It names the plug-in's second icon, which the system can show.
    const std::string file = icon->substr(0, icon->rfind(','));
    // Index -1 without arrays asks for the number of icons in the file and extracts none.
    EXPECT_EQ(ExtractIconExA(file.c_str(), -1, nullptr, nullptr, 0), 2u);
    HICON large = nullptr;
    ASSERT_EQ(ExtractIconExA(file.c_str(), 1, &large, nullptr, 1), 1u);
    DestroyIcon(large);
  }

  static void ExpectPresets() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSynthPresets, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    // The right number of values here and every factory name found below together show that no
    // preset is missing and none is extra.
    EXPECT_EQ(values, static_cast<DWORD>(FactoryBank::kCount));
    for (int program = 0; program < FactoryBank::kCount; ++program) {
      SCOPED_TRACE(FactoryBank::Name(program));
      // The buffer is larger than the 84 bytes expected, so a value that is somewhat too long is
      // reported by its size.
      uint8_t data[128];
      DWORD size = sizeof data;
      DWORD type = 0;
      ASSERT_EQ(RegQueryValueExA(key, FactoryBank::Name(program), nullptr, &type, data, &size),
                ERROR_SUCCESS);
      EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
      ASSERT_EQ(size, 84u);
      EXPECT_EQ(std::memcmp(data, &FactoryBank::Record(program), 84), 0);
    }
    RegCloseKey(key);
  }

  // Starts the registered uninstall command as the program list does,
  // answers its question, and returns the boxes after it.
  static std::vector<Box> Uninstall(bool yes) {
    // The command is run exactly as it was registered, so a wrong path or missing argument in the
    // registry fails the uninstall cases.
    const auto command = StringValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
    if (!command) {
      ADD_FAILURE() << "no uninstall command";
      return {};
    }
    Program remove(*command, "c:\\");
    HWND question = remove.Next(kRemoveCaption);
    if (!question) {
      ADD_FAILURE() << "no confirmation";
      return {};
    }
    const Box asked = ReadBox(question);
    EXPECT_EQ(asked.text, kConfirmation);
    // The & marks the letter that works as the keyboard shortcut and is part of the button's text.
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"&Yes", "&No"}));
    EXPECT_TRUE(asked.icon);
    Press(question, yes ? IDYES : IDNO);
    remove.WaitGone(question);
    std::vector<Box> boxes = remove.BoxesUntilEnd();
    WaitForNoProcess("regsvr32.exe");
    return boxes;
  }
};

// The resources of a program file, read without running it.
class ProgramFile {
 public:
  // Loading as a data file maps the resources without running any code of the program. The raw
  // bytes are kept as well, because Subsystem reads the headers at their places in the file; an
  // unreadable file leaves them empty.
  explicit ProgramFile(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)),
        image_(ReadFile(path).value_or(std::string())) {
    EXPECT_NE(module_, nullptr) << path;
  }
  ~ProgramFile() {
    if (module_) FreeLibrary(module_);
  }
  std::optional<std::string> Resource(int number, const char* type) const {
    HRSRC found = module_ ? FindResourceA(module_, MAKEINTRESOURCEA(number), type) : nullptr;
    if (!found) return std::nullopt;
    const void* data = LockResource(LoadResource(module_, found));
    // The bytes are copied, so the result stays valid after the destructor has freed the library.
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }
  // The subsystem the image asks for (IMAGE_SUBSYSTEM_WINDOWS_GUI: no console).
  int Subsystem() const {
    // The 32-bit number at 0x3C says where the PE header starts, so the file must reach to 0x40
    // before it can be read.
    if (image_.size() < 0x40) return -1;
    uint32_t header = 0;
    std::memcpy(&header, image_.data() + 0x3C, 4);
    // After the 4 bytes of signature come the file header's 20, and the field lies 68 bytes into
    // the optional header. With a header at 128 it is at 128 + 4 + 20 + 68 = 220.
    const size_t at = header + 4 + sizeof(IMAGE_FILE_HEADER) +
                      offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
    if (at + 2 > image_.size()) return -1;
    uint16_t subsystem = 0;
    // The position need not be aligned for a 16-bit number, so the bytes are copied out.
    std::memcpy(&subsystem, image_.data() + at, 2);
    return subsystem;
  }

 private:
  HMODULE module_;
  std::string image_;
};

// The installer carries each file byte for byte; both programs are window
// programs without a console.
TEST(ProgramFiles, CarryTheirResources) {
  const ProgramFile setup(BinFile("SetupKVDXi.exe"));
  struct Embedded {
    int number;
    std::string file;
  };
  const Embedded embedded[] = {
      {130, BinFile("kvdxirmv.exe")},      {131, BinFile("BKDXPX1.dll")},
      {132, BinFile("KVDXi.dll")},         {133, BuildFile(KV_HELP_FILE)},
      {137, BuildFile(KV_LICENCE_FILE)},
  };
  for (const Embedded& e : embedded) {
    SCOPED_TRACE(e.number);
    const auto resource = setup.Resource(e.number, "BIN");
    const auto file = ReadFile(e.file);
    ASSERT_TRUE(resource.has_value());
    ASSERT_TRUE(file.has_value()) << e.file;
    EXPECT_TRUE(*resource == *file) << resource->size() << " bytes, file " << file->size();
  }
  const auto licence = setup.Resource(137, "BIN");
  ASSERT_TRUE(licence.has_value());
  // Each LF must follow a CR, because a multi-line edit control breaks lines only at the pair.
  // Testing at > 0 first keeps an LF at the very start from reading before the text.
  for (size_t at = licence->find('\n'); at != std::string::npos; at = licence->find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && (*licence)[at - 1] == '\r') << "a line end without CR at " << at;
  }
  EXPECT_EQ(setup.Subsystem(), IMAGE_SUBSYSTEM_WINDOWS_GUI);

  const ProgramFile remove(BinFile("kvdxirmv.exe"));
  for (int number : {129, 130}) {
    const auto text = remove.Resource(number, "TEXT");
    ASSERT_TRUE(text.has_value()) << number;
    EXPECT_GT(text->size(), 16u);
    EXPECT_EQ(text->find("Korvane"), std::string::npos) << "scrambled, not plain";
  }
  EXPECT_EQ(remove.Subsystem(), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The licence dialog's and the destination dialog's controls, texts and
// places (in dialog units, measured against the dialog's own size).
TEST_F(Installation, DialogsShowTheirControls) {
  struct Control {
    int id;  // -1: a static text, found by its text
    const char* className;
    std::optional<std::string> text;  // what it shows, when checked here
    int x, y, width, height;          // height -1: a combo box's closed height, not checked
  };
  auto check = [](HWND dialog, int width, int height, const std::vector<Control>& controls) {
    RECT client;
    GetClientRect(dialog, &client);
    // Pixels in one dialog unit. A dialog 274 units wide with a client area of 411 pixels gives
    // 1.5, so a control at pixel 174 lies at unit 116. This keeps the check independent of the
    // font size.
    const double unitX = client.right / static_cast<double>(width);
    const double unitY = client.bottom / static_cast<double>(height);
    EXPECT_GT(unitX, 1.0);
    EXPECT_GT(unitY, 1.0);
    for (const Control& c : controls) {
      SCOPED_TRACE(c.id >= 0 ? std::to_string(c.id) : *c.text);
      // A control with an id is fetched directly. The static texts have none to go by, so the
      // children are walked and compared by text, which is why such an entry must have one.
      HWND control = c.id >= 0 ? GetDlgItem(dialog, c.id) : nullptr;
      for (HWND child = GetWindow(dialog, GW_CHILD); c.id < 0 && child;
           child = GetWindow(child, GW_HWNDNEXT)) {
        if (Text(child) == *c.text) control = child;
      }
      ASSERT_NE(control, nullptr);
      EXPECT_STRCASEEQ(ClassName(control).c_str(), c.className);
      if (c.text) {
        EXPECT_EQ(Text(control), *c.text);
      }
      RECT r;
      GetWindowRect(control, &r);
      // The rectangle comes in screen coordinates. Mapping it as two points makes it relative to
      // the dialog's client area, as the expected places are.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_NEAR(r.left / unitX, c.x, 1.0);
      EXPECT_NEAR(r.top / unitY, c.y, 1.0);
      EXPECT_NEAR((r.right - r.left) / unitX, c.width, 1.0);
      const double shown = (r.bottom - r.top) / unitY;
      if (ClassName(control) == "ListBox") {
        // A list box shows whole lines only: up to one line less than asked.
        EXPECT_LE(shown, c.height + 1.0);
        // For the list of 112 units, heights above 102 and up to 113 pass.
        EXPECT_GT(shown, c.height - 10.0);
      } else if (c.height >= 0) {
        EXPECT_NEAR(shown, c.height, 1.0);
      }
    }
  };
  const auto licenceText = ReadFile(BuildFile(KV_LICENCE_FILE));
  ASSERT_TRUE(licenceText.has_value());

  Program setup("\"" + BinFile("SetupKVDXi.exe") + "\"", "c:\\");
  HWND licence = setup.Next(kCaption);
  ASSERT_NE(licence, nullptr);
  EXPECT_TRUE(GetWindowLongA(licence, GWL_STYLE) & WS_SYSMENU);
  check(licence, 274, 237,
        {{-1, "Static", "Please read this Software License Agreement very carefully!!!", 39, 3, 195, 8},
         {1000, "Edit", *licenceText, 5, 15, 262, 180},
         {-1, "Static",
          "By proceeding, you are accepting all the terms and conditions of installing, "
          "evaluating and using Korvane!",
          5, 200, 105, 35},
         {IDOK, "Button", "Yes, I accept it!", 116, 205, 71, 25},
         {IDCANCEL, "Button", "Cancel installation!", 195, 205, 71, 25}});
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(licence, 1000), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(licence, 1000), GWL_STYLE) & ES_MULTILINE);
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(licence, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
  Press(licence, IDOK);
  setup.WaitGone(licence);

  HWND dialog = setup.Next(kCaption);
  ASSERT_NE(dialog, nullptr);
  check(dialog, 182, 165,
        {{-1, "Static", "Select destination drive && directory", 5, 2, 109, 8},  // shows one "&"
         {1000, "Edit", kDestination, 5, 12, 171, 13},
         {1004, "ListBox", std::nullopt, 5, 29, 171, 112},
         {-1, "Static", "Drive", 6, 149, 19, 8},
         {1002, "ComboBox", "[-c-]", 28, 146, 34, -1},
         {IDOK, "Button", "Install", 70, 146, 50, 14},
         {IDCANCEL, "Button", "Abort", 126, 146, 50, 14}});
  // Opening: drive c chosen, its "program files" folder selected and proposed.
  EXPECT_EQ(Text(GetDlgItem(dialog, 1000)), kDestination);
  HWND drives = GetDlgItem(dialog, 1002);
  EXPECT_EQ(Text(drives), "[-c-]");
  HWND list = GetDlgItem(dialog, 1004);
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  ASSERT_NE(selected, LB_ERR);
  EXPECT_EQ(ListEntries(list)[static_cast<size_t>(selected)], "PROGRAM FILES");
  for (const std::string& entry : ListEntries(list)) {
    // CharUpperA changes its argument in place, so it works on a copy that lives until the
    // comparison is done.
    EXPECT_EQ(entry, CharUpperA(std::string(entry).data())) << "shown in upper case";
  }
  // Starting at -1 searches the whole list. Drive z is the Unix root that BuildFile uses, so it
  // must be offered too.
  EXPECT_NE(SendMessageA(drives, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("[-z-]")),
            CB_ERR);
  EXPECT_TRUE(GetWindowLongA(list, GWL_STYLE) & LBS_SORT);
  // The lowest two bits of the style hold the kind of combo box, so they are compared as one
  // number and not tested as separate flags.
  EXPECT_EQ(GetWindowLongA(drives, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  Press(dialog, IDCANCEL);
  setup.WaitGone(dialog);
  EXPECT_TRUE(setup.BoxesUntilEnd().empty());
  ExpectNothingWritten();
}

// Drive d proposes d:\Korvane; its folder WINDOWS, clicked, proposes
// d:\WINDOWS\Korvane DXi, and double-clicked proposes the same and lists the
// sub-folders of d:\WINDOWS.
TEST_F(Installation, DriveAndFolderProposals) {
  const auto drive = Environment("KV_SPARE_DRIVE");
  if (!drive) GTEST_SKIP() << "no spare drive mapped";
  // The drive box lists letters in lower case, so a variable set to D: must lead to the entry
  // [-d-].
  const std::string letter(1, static_cast<char>(std::tolower((*drive)[0])));
  Program setup("\"" + BinFile("SetupKVDXi.exe") + "\"", "c:\\");
  HWND licence = setup.Next(kCaption);
  ASSERT_NE(licence, nullptr);
  Press(licence, IDOK);
  setup.WaitGone(licence);
  HWND dialog = setup.Next(kCaption);
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, 1000);
  HWND list = GetDlgItem(dialog, 1004);
  HWND drives = GetDlgItem(dialog, 1002);

  const std::string entry = "[-" + letter + "-]";
  ASSERT_NE(SendMessageA(drives, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(entry.c_str())),
            CB_ERR);
  Notify(dialog, 1002, CBN_SELCHANGE);
  EXPECT_EQ(Text(edit), letter + ":\\Korvane");
  // Kept to compare with the list after going into WINDOWS and back.
  const auto root = ListEntries(list);
  EXPECT_NE(std::find(root.begin(), root.end(), "WINDOWS"), root.end());

  ASSERT_NE(SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("WINDOWS")),
            LB_ERR);
  Notify(dialog, 1004, LBN_SELCHANGE);
  EXPECT_EQ(Text(edit), letter + ":\\WINDOWS\\Korvane DXi");
  Notify(dialog, 1004, LBN_DBLCLK);
  EXPECT_EQ(Text(edit), letter + ":\\WINDOWS\\Korvane DXi");
  auto inside = ListEntries(list);
  // The entry for going up is not a sub-folder, so it is taken out before the comparison.
  inside.erase(std::remove(inside.begin(), inside.end(), ".."), inside.end());
  EXPECT_EQ(inside, (std::vector<std::string>{"FONTS", "SYSTEM"}));

  // ".." selected proposes nothing new; double-clicked goes back up.
  ASSERT_NE(SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("..")),
            LB_ERR);
  Notify(dialog, 1004, LBN_SELCHANGE);
  EXPECT_EQ(Text(edit), letter + ":\\WINDOWS\\Korvane DXi");
  Notify(dialog, 1004, LBN_DBLCLK);
  // Going up keeps the last part of the proposal, "Korvane DXi". Choosing the drive above gave
  // "Korvane" for the same folder, so the two ways must stay distinct.
  EXPECT_EQ(Text(edit), letter + ":\\Korvane DXi");
  EXPECT_EQ(ListEntries(list), root);

  Press(dialog, IDCANCEL);
  setup.WaitGone(dialog);
  EXPECT_TRUE(setup.BoxesUntilEnd().empty());
  ExpectNothingWritten();
}

TEST_F(Installation, InstallsRegistersAndRenders) {
  ExpectCompleted(Install(std::nullopt));  // the proposal c:\program files\Korvane DXi
  ExpectFilesInstalled();
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Korvane DXi");
  std::string command = Uninstaller() + " " + kDestination;
  CharUpperA(command.data());
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"), command);
  // The comparison above follows the actual Windows folder. This one pins the whole command as
  // text and so requires the prefix to have its Windows folder at c:\windows.
  EXPECT_EQ(command, "C:\\WINDOWS\\KVDXIRMV.EXE C:\\PROGRAM FILES\\KORVANE DXI");
  ExpectFileType();
  ExpectPresets();
  EXPECT_EQ(RenderInFreshProcess(), 0u) << "a fresh process creates and plays a Synth";
}

TEST_F(Installation, WithoutTheHostNoPresets) {
  // SetUp has just created this store. Without it the installer must still complete, and it must
  // not create the store itself.
  RegDeleteTreeA(HKEY_CURRENT_USER, kPresetRoot);
  ExpectCompleted(Install(std::nullopt));
  ExpectFilesInstalled();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPresetRoot));
}

TEST_F(Installation, AnotherProgramsFileTypeStays) {
  // With the extension taken, the installer must neither change its owner nor register a type of
  // its own. The presets do not depend on it and are still expected.
  CreateKeyWithDefault(HKEY_CLASSES_ROOT, ".kvi", "OtherApp.Document");
  ExpectCompleted(Install(std::nullopt));
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ".kvi", ""), "OtherApp.Document");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".kvi\\DefaultIcon"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Korvane Instrument"));
  ExpectPresets();
}

TEST_F(Installation, OlderFilesAreReplaced) {
  ASSERT_TRUE(CreateDirectoryA(kDestination, nullptr));
  // Three million bytes are longer than the new files, so a copy that did not cut the old file
  // short would leave a tail and fail the byte comparison.
  for (const char* name : {"KVDXi.dll", "BKDXPX1.dll", "KVDXi.hlp"}) {
    WriteFile(Installed(name), std::string(3'000'000, 'o'));  // longer than the new ones
  }
  WriteFile(Uninstaller(), "an older uninstaller");
  ExpectCompleted(Install(std::nullopt));
  ExpectFilesInstalled();
}

TEST_F(Installation, RefusedOrAbortedWritesNothing) {
  EXPECT_TRUE(Install(std::nullopt, /*accept=*/false).empty());
  ExpectNothingWritten();
  EXPECT_TRUE(Install(std::nullopt, true, /*install=*/false).empty());
  ExpectNothingWritten();
}

TEST_F(Installation, MissingParentOrEmptyPathWritesNothing) {
  // The installer is expected to end without a message box and without creating the missing parent
  // folder.
  EXPECT_TRUE(Install("c:\\no such folder\\Korvane DXi").empty());
  EXPECT_FALSE(Exists("c:\\no such folder"));
  ExpectNothingWritten();
  // An empty path would put the files at the root of the current drive.
  EXPECT_TRUE(Install("").empty());
  EXPECT_FALSE(Exists("c:\\KVDXi.dll"));
  EXPECT_FALSE(Exists("c:\\BKDXPX1.dll"));
  ExpectNothingWritten();
}

// Without the registration tool the installer reports it under its own name
// and ends before the uninstaller and the registry entries.
TEST_F(Installation, MissingRegistrationToolIsReported) {
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  const std::string tool = std::string(system, n) + "\\regsvr32.exe";
  const std::string away = tool + ".away";
  ASSERT_TRUE(MoveFileA(tool.c_str(), away.c_str())) << GetLastError();
  const auto boxes = Install(std::nullopt);
  // The tool is put back before any ASSERT can leave the test, since the later cases need it for
  // their registration.
  EXPECT_TRUE(MoveFileA(away.c_str(), tool.c_str())) << GetLastError();
  ASSERT_EQ(Lines(boxes), std::vector<std::string>{"SetupKVDXi: SUX"});
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(boxes[0].icon);
  // The library has been copied by the time the registration is tried, so it stays while
  // everything after that step is absent.
  EXPECT_TRUE(Exists(Installed("KVDXi.dll")));
  EXPECT_FALSE(Exists(Uninstaller()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kSynthClass));
}

TEST_F(Installation, DiskFullIsToldApart) {
  const auto drive = Environment("KV_FULL_DRIVE");
  if (!drive) GTEST_SKIP() << "no full drive mapped";
  const auto boxes = Install(*drive + "\\Korvane DXi");
  ASSERT_EQ(Lines(boxes),
            std::vector<std::string>{std::string(kCaption) + ": Installation aborted. Disk full!"});
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(boxes[0].icon);
  // The file that did not fit must not remain as a fragment. ExpectNothingWritten then shows that
  // the installer stopped before the uninstaller and the registry.
  EXPECT_FALSE(Exists(*drive + "\\Korvane DXi\\KVDXi.dll"));
  ExpectNothingWritten();
}

TEST_F(Installation, UninstallAnsweredNoRemovesNothing) {
  ExpectCompleted(Install(std::nullopt));
  WriteFile(Installed("song.kvi"), "instrument");
  EXPECT_TRUE(Uninstall(/*yes=*/false).empty());
  ExpectFilesInstalled();
  EXPECT_TRUE(Exists(Installed("song.kvi")));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  ExpectFileType();
  ExpectPresets();
  EXPECT_EQ(RenderInFreshProcess(), 0u);
}

TEST_F(Installation, UninstallRemovesEverything) {
  ExpectCompleted(Install(std::nullopt));
  // The installer wrote none of these three files, yet the folder is expected to go with them. The
  // next case has a file that makes it stay.
  WriteFile(Installed("song.kvi"), "instrument");
  WriteFile(Installed("read me.txt"), "notes");
  WriteFile(Installed("KVDXi.gid"), "help index");
  CreateKeyWithDefault(HKEY_CURRENT_USER, "Software\\Quillfen\\KVDXi\\Settings", nullptr);
  const auto boxes = Uninstall(/*yes=*/true);
  EXPECT_EQ(Lines(boxes), std::vector<std::string>{std::string(kRemoveCaption) +
                                                   ": Korvane DXi has been removed from your system!"});
  // The comparison above only records a failure, so the count is asserted before boxes[0] is used.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(boxes[0].icon);

  EXPECT_FALSE(Exists(kDestination));
  EXPECT_TRUE(Exists("c:\\program files"));
  EXPECT_TRUE(Exists(Uninstaller())) << "it never removes its own file";
  for (const char* key : {".kvi", "Korvane Instrument", kSynthClass, kPageClass}) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Quillfen\\KVDXi"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSynthPresets));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kPresetKey)) << "the host's own key stays";
  EXPECT_EQ(RenderInFreshProcess(), 2u) << "CoCreateInstance fails: the class is gone";
}

TEST_F(Installation, UninstallKeepsAFolderWithTheUsersFiles) {
  ExpectCompleted(Install(std::nullopt));
  WriteFile(Installed("song.kvi"), "instrument");
  WriteFile(Installed("my song.mid"), "MThd");
  // Files that stay behind do not change the course: there is still one closing box and the exit
  // code is 0.
  ASSERT_EQ(Uninstall(/*yes=*/true).size(), 1u);
  EXPECT_TRUE(Exists(Installed("my song.mid")));
  EXPECT_FALSE(Exists(Installed("song.kvi")));
  for (const char* name : {"KVDXi.dll", "BKDXPX1.dll", "KVDXi.hlp"}) {
    EXPECT_FALSE(Exists(Installed(name))) << name;
  }
}

TEST_F(Installation, UninstallerWithoutCommandLineEndsSilently) {
  ExpectCompleted(Install(std::nullopt));
  // The quoted path is the whole command, without the folder that the registered one passes.
  Program remove("\"" + Uninstaller() + "\"", "c:\\");
  EXPECT_TRUE(remove.BoxesUntilEnd().empty());
  ExpectFilesInstalled();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// The fresh process: a Synth through the component runtime, one note.
int RenderNote() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  ISynthPlugin* plugin = nullptr;
  const HRESULT created = CoCreateInstance(CLSID_KorvaneSynth, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IHostSynthPlugin, reinterpret_cast<void**>(&plugin));
  // A class that is not registered gets its own code, so the uninstall case can tell it from a
  // class that exists but fails to start.
  if (created == REGDB_E_CLASSNOTREG) return 2;
  if (FAILED(created) || plugin == nullptr) return 1;
  const auto format = test::FloatStereo(44100);
  ISynthSequencing* sequencing = nullptr;
  test::FakeHostContext context;
  test::FakeEventList events;  // A 440 for half a second from 10 ms on
  events.records.push_back(test::MakeEvent(10, host_event::kNote, 69, 100, 64, 500));
  float peak = 0.0f;
  // Each step needs the one before it, and && stops at the first that fails. Nothing is rendered
  // then, the peak stays 0 and the process returns 1.
  if (plugin->SetOutputFormat(format.data()) == 1 && plugin->Reset() == 1 &&
      plugin->QueryInterface(IID_IHostSequencing, reinterpret_cast<void**>(&sequencing)) == S_OK &&
      sequencing->Connect(&context) == S_OK && sequencing->TransportStart(0) == S_OK &&
      sequencing->EventBatch(0, 0, 0, &events) == S_OK) {
    // 4410 stereo frames are a tenth of a second. The four blocks cover 0.4 seconds, so the note
    // starts inside the first, at frame 441, and still sounds at the end.
    std::vector<float> out(2 * 4410);
    for (int block = 0; block < 4; ++block) {
      std::fill(out.begin(), out.end(), 0.0f);
      if (plugin->Render(static_cast<uint32_t>(block * 4410), 0, out.data(), 4410) != 1) break;
      // A NaN would slip through std::max unnoticed. Counting it, or an infinity, as 100 pushes
      // the peak over the limit of 4 and makes the run fail.
      for (float f : out) peak = std::max(peak, std::isfinite(f) ? std::fabs(f) : 100.0f);
    }
  }
  // The interfaces are released before CoUninitialize, which may unload the library that holds
  // their code.
  if (sequencing) {
    sequencing->Disconnect();
    sequencing->Release();
  }
  plugin->Release();
  CoUninitialize();
  return peak > 0.01f && peak <= 4.0f ? 0 : 1;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  // This comes before the test framework starts, so the child process renders its note and runs no
  // tests, which would otherwise start further children.
  if (argc > 1 && std::strcmp(argv[1], "--render") == 0) return kv::RenderNote();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
