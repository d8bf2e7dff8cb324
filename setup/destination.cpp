/*
 * Turns folder entries, drive texts and list choices into the names to show and the paths to
 * propose, without touching a window or the disk. DestinationState carries the current folder from
 * call to call: ChooseDrive and EnterFolder change it, SelectFolder only reads it. Names are
 * appended directly to that folder, so both writers must leave it ending in a backslash.
 */
#include "setup/destination.h"

#include <algorithm>

namespace kv::setup {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

// The order of a sorted list box: without regard to case.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

std::vector<std::string> FolderListNames(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) {
    // ".." passes on purpose: it is the entry with which EnterFolder goes up.
    if (entry.isFolder && entry.name != ".") names.push_back(UpperCase(entry.name));
  }
  return names;
}

std::optional<std::string> OpeningSelection(const std::vector<std::string>& names) {
  std::optional<std::string> first;
  for (const std::string& name : names) {
    // Keeps the smallest match so far. A prefix sorts first, so "PROGRAM FILES" wins over "PROGRAM
    // FILES (X86)" in whichever order they come.
    if (StartsWithNoCase(name, "program files") && (!first || LessNoCase(name, *first))) {
      first = name;
    }
  }
  return first;
}

std::optional<std::string> ChooseDrive(DestinationState& state, std::string_view comboText) {
  if (comboText.size() < 3) return std::nullopt;
  state.currentDrive = std::string(comboText);
  state.currentFolder = std::string(1, comboText[2]) + ":\\";
  return state.currentFolder + kDriveProposalFolder;
}

std::optional<std::string> SelectFolder(const DestinationState& state, std::string_view entry) {
  if (entry == "..") return std::nullopt;
  return state.currentFolder + std::string(entry) + "\\" + kProductFolder;
}

std::string EnterFolder(DestinationState& state, std::string_view entry) {
  std::string& folder = state.currentFolder;
  if (entry == "..") {
    // Drop the last folder: cut the trailing backslash, then at the last one
    // left. A drive root has no last folder to drop and stays as it is.
    std::string parent = folder;
    // "c:\a\b\" becomes "c:\a\b", is cut at index 4 and gives "c:\a\". The root "c:\" becomes
    // "c:", where no backslash is found, so the folder is left alone.
    if (!parent.empty() && parent.back() == '\\') parent.pop_back();
    const size_t cut = parent.rfind('\\');
    if (cut != std::string::npos) folder = parent.substr(0, cut + 1);
  } else {
    folder += std::string(entry) + "\\";
  }
  return folder + kProductFolder;
}

}  // namespace kv::setup
