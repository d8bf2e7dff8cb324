/*
 * Runs the editor core on an X11 surface. Mouse, key and tick events enter the core with the
 * editor's state, and the core calls back for dialogs, menus, the value window and repaints. A
 * repaint request only sets a flag, which is checked once the core returns; painting then pulls
 * the parameters, composes a frame of palette indices and shows it. The file chooser and the help
 * viewer are separate programs looked up in PATH. Open must succeed before Pump is called, and the
 * first Pump initialises the core.
 */
#include "editor/x11/x11_editor.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "editor/controls.h"

// POSIX leaves this declaration to the program; both spawns pass it on, so the children see the
// same display and session.
extern char** environ;

#ifndef KV_HELP_BUILD_DIR
#define KV_HELP_BUILD_DIR ""
#endif
#ifndef KV_HELP_INSTALL_DIR
#define KV_HELP_INSTALL_DIR ""
#endif

namespace kv::x11 {
namespace {

namespace fs = std::filesystem;

// The full path of `program` in $PATH, empty when it is not installed.
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty entries, as in "/usr/bin::/bin", are skipped, although a shell would read them as the
    // current directory.
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Runs `argv` without waiting for it: a shell starts it in the background and
// ends at once, so no child is left for this process to collect.
bool StartDetached(const std::vector<std::string>& argv) {
  // The last "sh" becomes $0 and `argv` becomes $1 onwards. "$@" expands each argument to one
  // word, so a path with spaces needs no quoting.
  std::vector<std::string> shell = {"/bin/sh", "-c", "\"$@\" >/dev/null 2>&1 &", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : shell) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // Success means that the shell ran and put the program in the background; how the program itself
  // ends is not known here.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "&Help" becomes "Help"; every ampersand is dropped, doubled ones too.
std::string StripAccelerator(const char* text) {
  std::string out;
  for (const char* c = text; *c != 0; ++c)
    if (*c != '&') out.push_back(*c);
  return out;
}

}  // namespace

// KVDXI_HELP wins and is returned without a check that it exists. A folder that cannot be read
// counts as having no help, since the error_code overload does not throw.
std::string FindHelpContents() {
  if (const char* help = std::getenv("KVDXI_HELP"); help != nullptr && *help != 0) return help;
  for (const std::string folder : {KV_HELP_BUILD_DIR, KV_HELP_INSTALL_DIR}) {
    std::error_code code;
    if (!folder.empty() && fs::is_regular_file(folder + "/index.html", code)) return folder + "/index.html";
  }
  return {};
}

// `missing` is true only when zenity is not installed; an empty result with `missing` false means
// a cancelled dialog or one that failed to run. `wait` is called on each turn of the loop until
// the chooser closes its output.
std::optional<std::string> RunZenityFileChooser(const editor::FileDialogRequest& request, const std::string& folder,
                                                const std::function<void()>& wait, bool& missing) {
  const std::string zenity = FindProgram("zenity");
  missing = zenity.empty();
  if (missing) return std::nullopt;
  std::vector<std::string> argv = {zenity, "--file-selection", "--modal"};
  argv.push_back(request.save ? "--title=Save instrument" : "--title=Load instrument");
  if (request.save) {
    argv.push_back("--save");
    if (request.confirmOverwrite) argv.push_back("--confirm-overwrite");
  }
  // "Description|pattern|Description|pattern|": zenity's "Description | pattern".
  if (request.filter != nullptr) {
    const std::string filter = request.filter;
    // For "Patches|*.abc|" the bars are at 7 and 13: the argument becomes "Patches | *.abc", `at`
    // moves to 14, the length, and the loop ends. A description without a bar after it is left
    // out.
    size_t at = 0;
    while (at < filter.size()) {
      const size_t bar = filter.find('|', at);
      if (bar == std::string::npos) break;
      const size_t next = filter.find('|', bar + 1);
      const std::string pattern = filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      argv.push_back("--file-filter=" + filter.substr(at, bar - at) + " | " + pattern);
      if (next == std::string::npos) break;
      at = next + 1;
    }
    argv.push_back("--file-filter=All files | *");
  }
  // The trailing slash marks a folder to open in rather than a file to select.
  std::string initial = folder.empty() ? "" : folder + "/";
  if (request.save && request.initialName != nullptr) initial += request.initialName;
  if (!initial.empty()) argv.push_back("--filename=" + initial);

  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end: while one is open, read never reports the
  // end of the output and the loop below would not finish.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string answer;
  for (;;) {
    pollfd fd{out[0], POLLIN, 0};
    // The 10 ms limit lets `wait` run even while zenity is silent, so the panel stays alive while
    // the user chooses.
    if (poll(&fd, 1, 10) > 0) {
      char buffer[512];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    wait();
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  // zenity exits with a nonzero status when the user cancels.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return std::nullopt;
  return answer;
}

std::unique_ptr<X11Editor> X11Editor::Open(const Options& options, ISynthParameters* synth, std::string& error) {
  std::unique_ptr<X11Editor> editor(new X11Editor);
  editor->options_ = options;
  editor->synth_ = synth;
  editor->skin_ = editor::BuiltInSkin(options.scale);
  if (editor->skin_ == nullptr) {
    error = "the editor has no skin at scale " + std::to_string(options.scale);
    return nullptr;
  }
  for (size_t i = 0; i < editor->palette_.size(); ++i) {
    const editor::Rgb c = editor->skin_->palette[i];
    // Packed as 0xRRGGBB: r 16, g 32, b 48 gives 0x102030.
    editor->palette_[i] = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
  }
  editor->surface_ = Surface::Open(options.parent, editor::kWindowWidth, editor::kWindowHeight, options.scale,
                                   options.title, error);
  if (!editor->surface_) return nullptr;
  editor->surface_->SetListener(editor.get());
  editor->surface_->SetInterrupt(options.interrupted);
  editor->Paint();
  return editor;
}

// The surface outlives this body as a member, so it is detached first and cannot call into an
// editor that is being destroyed.
X11Editor::~X11Editor() {
  if (surface_) surface_->SetListener(nullptr);
}

void X11Editor::Pump(int milliseconds) {
  if (!initialised_) {
    // On the first turn of the event loop, when the host shows the window:
    // the initialisation may open the help or a message.
    initialised_ = true;
    // The flag is already set, so a Pump that arrives while this call is still running does not
    // initialise twice.
    editor::InitialiseEditor(state_, Context());
  }
  surface_->Pump(milliseconds);
  PaintIfAsked();
}

void X11Editor::Paint() {
  // Cleared before the work, so a request made while painting stays set for the next check.
  repaint_ = false;
  editor::PullParameters(state_, synth_);
  const editor::Meters meters = editor::ReadMeters(synth_);
  editor::ComposeFrame(*skin_, state_, meters, frame_);
  PaletteFrame picture{frame_.width, frame_.height, frame_.pixels.data(), palette_.data(), 256};
  surface_->Show(picture);
}

void X11Editor::PaintIfAsked() {
  if (repaint_ && !surface_->closed()) Paint();
}

// While busy_ is set, the core is still inside the action that opened the file chooser. Letting
// another press in would start a second action on the same state, so the input handlers return at
// once.
void X11Editor::Press(int x, int y) {
  if (busy_) return;
  editor::Press(state_, Context(), x, y);
  PaintIfAsked();
}

void X11Editor::Drag(int x, int y) {
  if (busy_) return;
  editor::Drag(state_, Context(), x, y, true);
  PaintIfAsked();
}

void X11Editor::Release(int x, int y) {
  if (busy_) return;
  editor::Release(state_, Context(), x, y);
  PaintIfAsked();
}

void X11Editor::RightPress(int x, int y) {
  if (busy_) return;
  editor::RightPress(state_, Context(), x, y);
  PaintIfAsked();
}

void X11Editor::KeyDown(unsigned long keysym) {
  if (busy_) return;
  editor::KeyDown(state_, Context(), keysym == XK_F1 ? editor::Key::F1 : editor::Key::Other);
  PaintIfAsked();
}

// Has no busy_ test, so ticks go on while the file chooser is open.
void X11Editor::Tick() {
  editor::Tick(state_, Context());
  PaintIfAsked();
}

std::optional<std::string> X11Editor::RunFileDialog(const editor::FileDialogRequest& request) {
  if (!request.save && options_.hostLoadRequest) {
    // The host shows its file chooser and hands the file to the plug-in,
    // whose new sound then reaches the panel through the ports.
    if (options_.hostLoadRequest()) return std::nullopt;
  }
  bool missing = false;
  busy_ = true;  // the panel only repaints and ticks while the chooser is open
  // The callback pumps the surface, not the editor; events from there still reach the handlers
  // above, which busy_ holds back.
  auto path = RunZenityFileChooser(request, CurrentDirectory(), [this] { surface_->Pump(0); }, missing);
  busy_ = false;
  if (missing) {
    surface_->ShowMessage(request.save ? "Saving an instrument needs a file chooser:\ninstall zenity."
                                       : "Loading an instrument needs a file chooser:\ninstall zenity.");
    return std::nullopt;
  }
  if (!path) return std::nullopt;
  fs::path chosen(*path);
  if (request.save && request.defaultExtension != nullptr && !chosen.has_extension()) {
    chosen += std::string(".") + request.defaultExtension;
  }
  // As a system file dialog does, the chosen file's folder becomes current.
  ChangeCurrentDirectory(chosen.parent_path().string());
  return chosen.string();
}

void X11Editor::ShowMessage(const std::string& text, const std::string& caption, editor::MessageButtons,
                            editor::MessageBoxIcon) {
  surface_->ShowMessage(caption.empty() ? text : caption + "\n\n" + text);
}

bool X11Editor::OpenHelpContents() {
  const std::string contents = FindHelpContents();
  const std::string opener = FindProgram("xdg-open");
  if (contents.empty() || opener.empty()) return false;
  return StartDetached({opener, contents});
}

void X11Editor::RunAboutDialog() {
  const editor::Bitmap& about = skin_->about;
  PaletteFrame picture{about.width, about.height, about.pixels.data(), palette_.data(), 256};
  surface_->ShowPicture(picture);
}

int X11Editor::RunMappingDialog(int selected, editor::Point position) {
  std::vector<std::string> items;
  for (const auto& item : editor::kMappingItems) items.emplace_back(item.text);
  const editor::Point at = ToPanel(position);
  const int chosen = surface_->List(at.x, at.y, 208, "Map modulation wheel to", items, selected);
  // -2 keeps the current selection; any other answer is returned as it is.
  return chosen == -2 ? selected : chosen;
}

int X11Editor::RunPopupMenu(editor::Point position) {
  const editor::Point at = ToPanel(position);
  const int chosen =
      surface_->Menu(at.x, at.y, {StripAccelerator(editor::kHelpItemText), StripAccelerator(editor::kAboutItemText)});
  return chosen == 0 ? editor::kHelpCommand : chosen == 1 ? editor::kAboutCommand : 0;
}

bool X11Editor::IsShiftHeld() { return surface_->ShiftHeld(); }

std::string X11Editor::CurrentDirectory() {
  // With the error code, a current folder that has been deleted gives an empty string instead of
  // an exception, and the chooser then gets no folder.
  std::error_code code;
  const auto current = fs::current_path(code);
  return code ? std::string() : current.string();
}

bool X11Editor::ChangeCurrentDirectory(const std::string& folder) {
  // A path without a folder part leaves the current directory as it is.
  if (folder.empty()) return false;
  return chdir(folder.c_str()) == 0;
}

uint32_t X11Editor::ClockSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

editor::Point X11Editor::WindowScreenPosition() {
  editor::Point p;
  surface_->ScreenOrigin(p.x, p.y);
  return p;
}

// With the window's origin at (300, 200), the screen point (340, 260) becomes (40, 60).
editor::Point X11Editor::ToPanel(editor::Point screen) const {
  int x = 0, y = 0;
  surface_->ScreenOrigin(x, y);
  return {screen.x - x, screen.y - y};
}

// Several requests within one action lead to a single paint. The erase flag has no use here, as a
// paint composes the whole frame.
void X11Editor::RequestRepaint(bool) { repaint_ = true; }

// The position and size are kept so that SetValueWindowText can show a new text in the same place.
void X11Editor::ShowValueWindow(editor::Point position, int width, int height) {
  valuePosition_ = ToPanel(position);
  valueWidth_ = width;
  valueHeight_ = height;
  valueShown_ = true;
  surface_->ShowValue(valuePosition_.x, valuePosition_.y, width, height, valueText_);
}

// A text set while the window is hidden is stored and appears with the next ShowValueWindow.
void X11Editor::SetValueWindowText(const std::string& text) {
  valueText_ = text;
  if (valueShown_) surface_->ShowValue(valuePosition_.x, valuePosition_.y, valueWidth_, valueHeight_, text);
}

void X11Editor::HideValueWindow() {
  valueShown_ = false;
  surface_->HideValue();
}

}  // namespace kv::x11
