// Fakes for the editor tests: a Synth parameter interface that records every
// getter and setter call, and window services that record what the core asks
// of the window system and answer as a test chooses.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/settings.h"
#include "engine/patch.h"
#include "plugin/synth_interfaces.h"

namespace kv::editor::test {

// Patch bytes behind ISynthParameters; `calls` lists "get P" / "set P=V" by pair.
class RecordingSynth final : public ISynthParameters {
 public:
  std::array<uint8_t, kPatchSize> bytes{};
  std::vector<std::string> calls;
  // Switching this off silences only the call list; getters and setters still work on the bytes.
  bool record = true;

  RecordingSynth() { Patch::Defaults().LoadAll(bytes.data()); }

  // Refuses every interface and leaves the output pointer untouched.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constant because the object is a plain member of its fixture: releasing it must
  // not free it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
// Each expansion defines one getter and one setter that reach their byte through PairToByte. A
// getter is recorded before its null check, so a call that fails with E_POINTER is listed too. A
// setter lists the full integer but stores only its low eight bits: 300 is listed as 300 and
// stored as 44.
#define KV_RECORDING_PAIR(Name, pair)                                              \
  HRESULT STDMETHODCALLTYPE Get##Name(uint8_t* value) override {                  \
    if (record) calls.push_back("get " #Name);                                    \
    if (!value) return E_POINTER;                                                 \
    *value = bytes[PairToByte(pair)];                                             \
    return S_OK;                                                                  \
  }                                                                               \
  HRESULT STDMETHODCALLTYPE Set##Name(int32_t value) override {                   \
    if (record) calls.push_back("set " #Name "=" + std::to_string(value));        \
    bytes[PairToByte(pair)] = static_cast<uint8_t>(value);                        \
    return S_OK;                                                                  \
  }
  KV_PARAMETER_PAIRS(KV_RECORDING_PAIR)
#undef KV_RECORDING_PAIR
  void* STDMETHODCALLTYPE DeletingDestructor(uint32_t) override { return nullptr; }

  // Only the calls whose text starts with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& c : calls) {
      // Searching backwards from position 0 can match only at the very start of the text, which
      // makes this a prefix test.
      if (c.rfind(prefix, 0) == 0) found.push_back(c);
    }
    return found;
  }
};

// A test sets the answers before it acts on the editor and reads the recorded fields afterwards.
// The log keeps the order of calls across different services, while the separate fields hold the
// arguments of the latest call or, for file requests and messages, of all of them.
class RecordingServices final : public EditorServices {
 public:
  std::vector<std::string> log;

  // Answers.
  std::deque<std::optional<std::string>> fileAnswers;  // one per dialog; empty deque: cancel
  // Moves with successful folder changes and with files chosen in a dialog, so later dialogs are
  // logged with the folder they would open in.
  std::string currentDirectory = "/start";
  bool folderExists = true;        // ChangeCurrentDirectory succeeds for non-empty folders
  int mappingAnswer = -2;          // -2: Escape (the dialog's index unchanged)
  int menuAnswer = 0;
  bool shift = false;
  bool helpStarts = true;
  bool valueWindow = true;
  // The clock stands still until a test changes this.
  uint32_t seconds = 1000;
  Point screen = {100, 200};

  // What was seen.
  std::vector<FileDialogRequest> fileRequests;
  std::vector<std::string> messages;  // "caption|text|icon"
  // Keeps this value until a mapping dialog runs, so a test can tell that none was opened.
  int mappingSelected = -99;
  Point mappingPosition;
  Point menuPosition;
  Point valuePosition;
  std::string valueText;
  // The first counts all requests, the second only those that erase, so an erasing request raises
  // both.
  int repaints = 0, erasingRepaints = 0;
  std::function<void()> duringMapping;     // runs while the mapping dialog is open
  std::function<void()> duringFileDialog;  // runs while a file dialog is open

  std::optional<std::string> RunFileDialog(const FileDialogRequest& request) override {
    fileRequests.push_back(request);
    // The callback runs before the log entry is written and before an answer is taken, so it sees
    // the editor in the middle of its command and can still change the answer or the folder.
    if (duringFileDialog) duringFileDialog();
    log.push_back(std::string(request.save ? "save" : "open") + " dialog in " + currentDirectory);
    if (fileAnswers.empty()) return std::nullopt;
    // The answer is copied out before the pop, which destroys the queue's element. A queued
    // nullopt cancels one dialog and lets later answers follow.
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    // Choosing a file moves the current directory to its folder, as \"/a/b.x\" gives \"/a\". A
    // cancelled dialog leaves it alone.
    if (answer) currentDirectory = std::filesystem::path(*answer).parent_path().string();
    return answer;
  }
  void ShowMessage(const std::string& text, const std::string& caption, MessageButtons,
                   MessageBoxIcon icon) override {
    // Any icon other than Warning is recorded as \"information\", and the set of buttons is not
    // recorded.
    messages.push_back(caption + "|" + text + "|" +
                       (icon == MessageBoxIcon::Warning ? "warning" : "information"));
  }
  bool OpenHelpContents() override {
    log.push_back("help");
    return helpStarts;
  }
  void RunAboutDialog() override { log.push_back("about"); }
  int RunMappingDialog(int selected, Point position) override {
    log.push_back("mapping");
    mappingSelected = selected;
    mappingPosition = position;
    // Called after the selection and position are stored and before the answer is read, so it can
    // inspect both and still set the answer.
    if (duringMapping) duringMapping();
    return mappingAnswer == -2 ? selected : mappingAnswer;
  }
  int RunPopupMenu(Point position) override {
    log.push_back("menu");
    menuPosition = position;
    return menuAnswer;
  }
  bool IsShiftHeld() override { return shift; }
  std::string CurrentDirectory() override { return currentDirectory; }
  bool ChangeCurrentDirectory(const std::string& folder) override {
    // Logged before the outcome is known, so a refused change appears in the log as well.
    log.push_back("cd " + folder);
    if (folder.empty() || !folderExists) return false;
    currentDirectory = folder;
    return true;
  }
  uint32_t ClockSeconds() override { return seconds; }
  Point WindowScreenPosition() override { return screen; }
  void RequestRepaint(bool erase) override {
    // Repaints are only counted and stay out of the log, so tests that compare the whole log are
    // not disturbed by them.
    ++repaints;
    if (erase) ++erasingRepaints;
  }
  void CaptureMouse() override { log.push_back("capture"); }
  void ReleaseMouse() override { log.push_back("release"); }
  bool HasValueWindow() override { return valueWindow; }
  void ShowValueWindow(Point position, int width, int height) override {
    log.push_back("show value " + std::to_string(width) + "x" + std::to_string(height));
    valuePosition = position;
  }
  void SetValueWindowText(const std::string& text) override { valueText = text; }
  void HideValueWindow() override { log.push_back("hide value"); }
};

// An editor with a recording Synth and services; the copy pulled from the
// Synth's defaults, and the module-wide settings at their defaults.
struct EditorFixture {
  // The context holds on to the services and the synth of this same object, so both are declared
  // before it. A copied fixture would have a context that still leads to the original's members.
  RecordingSynth synth;
  RecordingServices services;
  EditorState state;
  EditorContext context{services, &synth};

  EditorFixture() {
    // The settings outlive a single test, so they are reset here to keep one test from influencing
    // the next.
    Settings() = EditorSettings{};
    // Recording is off during the first pull, so a test's call list starts empty and holds only
    // what the test itself caused.
    synth.record = false;
    PullParameters(state, &synth);
    synth.record = true;
  }
  // Window coordinates of a panel point.
  static Point Panel(int x, int y) { return {x + kPanelX, y + kPanelY}; }
  void PressPanel(int x, int y) { Press(state, context, x + kPanelX, y + kPanelY); }
  // Takes window coordinates, unlike PressPanel, and releases at the point of the press.
  void Click(int x, int y) {
    Press(state, context, x, y);
    Release(state, context, x, y);
  }
};

}  // namespace kv::editor::test
