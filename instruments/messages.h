// The texts that instrument loading and saving show to the user, with their
// numbers in the plug-in's string table. Each is shown in a message box owned
// by the editor window, captioned with string 1.
#pragma once

namespace kv {

enum MessageString : int {
  kStringCaption = 1,          // caption of every message box
  kStringSampleReplaced = 5,   // information: after a load whose sample flag is set
  kStringOpenFailed = 6,       // warning: the file to load cannot be opened
  kStringUnsupported = 7,      // warning: not an instrument file (or one cut short)
  kStringWriteFailed = 8,      // warning: a write fails while saving
  kStringCreateFailed = 9,     // warning: the file to save cannot be created
};

enum class MessageIcon { Information, Warning };

// The text of string `number` ("\n" is a line break), or nullptr for a
// number that is not one of the above.
const char* MessageText(int number);

// The icon its message box shows (Information for the caption and unknown numbers).
MessageIcon MessageIconOf(int number);

}  // namespace kv
