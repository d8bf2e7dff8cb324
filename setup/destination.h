// The destination dialog's rules, without a window: which folder names the
// folder list shows, and which path the dialog proposes after each thing the
// user does. The Win32 dialog (setup/win32/) only moves these texts between
// its controls and the functions below.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::setup {

// The path tail every folder proposal ends in, and the shorter one a drive
// choice proposes.
inline constexpr const char* kProductFolder = "Korvane DXi";
inline constexpr const char* kDriveProposalFolder = "Korvane";
// The proposal made on opening when drive c has a folder "program files...".
inline constexpr const char* kOpeningProposal = "c:\\program files\\Korvane DXi";

// One entry of a folder as the system enumerates it.
struct FolderEntry {
  std::string name;
  bool isFolder = false;
};

// The two texts the dialog keeps: the folder whose sub-folders the list shows
// (always ending in a backslash) and the drive entry as the combo box shows it.
struct DestinationState {
  std::string currentFolder = "c:\\";
  std::string currentDrive = "[-c-]";
};

// The names the folder list shows for the entries of a folder: every folder,
// in upper case, except "."; ".." stays where the folder has one. The list
// box sorts them itself.
std::vector<std::string> FolderListNames(const std::vector<FolderEntry>& entries);

// The list entry the opening selects: of the names that begin with
// "program files" (any case), the one a sorted list shows first; nullopt when
// there is none, and the path edit stays empty.
std::optional<std::string> OpeningSelection(const std::vector<std::string>& names);

// A drive was chosen: the combo box text ("[-d-]") names the drive by its
// third character. Sets the current folder to that drive's root and returns
// the new path proposal ("d:\Korvane"); nullopt (nothing changes) for a text
// too short to name a drive.
std::optional<std::string> ChooseDrive(DestinationState& state, std::string_view comboText);

// The selection of the folder list moved to `entry`: the proposal current
// folder + entry + "\Korvane DXi", or nullopt for ".." (nothing changes).
std::optional<std::string> SelectFolder(const DestinationState& state, std::string_view entry);

// `entry` was double-clicked: moves the current folder into it (or up one
// level for "..") and returns the proposal current folder + "Korvane DXi".
// The list is to be refilled from the new current folder.
std::string EnterFolder(DestinationState& state, std::string_view entry);

// ASCII upper case, the way the folder list and the uninstall command show names.
std::string UpperCase(std::string_view text);

}  // namespace kv::setup
