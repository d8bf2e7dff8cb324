/*
 * Turns user input into checked values and failures into one line on standard error plus an exit
 * code. Functions that can fail report the problem themselves and hand the code back through
 * `exitCode`, so a caller only returns it and prints nothing more. Program lookup relies on a
 * session that was opened first, because it searches the names collected there.
 */
#include "host/cli_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "instruments/instrument_file.h"
#include "instruments/messages.h"

namespace kv {
namespace {

// Default stream formatting gives "600" where std::to_string would give "600.000000". It keeps six
// significant digits, so longer limits would be shown rounded.
std::string Plain(double x) {
  std::ostringstream text;
  text << x;  // 600, 0.5, 192000: no trailing zeros
  return text.str();
}

// Changes ASCII letters only, whatever the locale; bytes of other characters pass through
// unchanged.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code code;
  if (!std::filesystem::exists(path, code)) {
    error = "no such file";
    return false;
  }
  // On Linux a folder can be opened as a stream, so it is ruled out before the open to get a clear
  // message. The error_code overloads report trouble through `code` instead of throwing.
  if (std::filesystem::is_directory(path, code)) {
    error = "is a folder";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open the file";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

}  // namespace

// Returning the code lets callers write `return Fail(...)`. An empty subject drops its colon too.
int Fail(const std::string& subject, const std::string& problem) {
  std::cerr << "kvdxi: " << (subject.empty() ? "" : subject + ": ") << problem << "\n";
  return kExitFailure;
}

// With command "patch" and subject "--program 999" the line starts "kvdxi: --program 999: " and
// ends "(see kvdxi patch --help)"; an empty command points to the general help.
int Usage(const std::string& command, const std::string& subject, const std::string& problem) {
  std::cerr << "kvdxi: " << (subject.empty() ? "" : subject + ": ") << problem << " (see kvdxi "
            << (command.empty() ? "" : command + " ") << "--help)\n";
  return kExitUsage;
}

void Warn(const std::string& subject, const std::string& problem) { Fail(subject, problem); }

CLI::Validator NumberFrom(double low, double high, bool whole) {
  const std::string range = (whole ? "a whole number from " : "a number from ") + Plain(low) + " to " + Plain(high);
  // CLI11 takes an empty result as accepted and other text as the error. The lambda outlives this
  // call, so it captures the limits and the range text by value.
  return CLI::Validator(
      [low, high, whole, range](std::string& text) -> std::string {
        const char* begin = text.c_str();
        char* end = nullptr;
        const double value = std::strtod(begin, &end);
        // Whole numbers are plain digits, as the option's integer reads them.
        const bool digits = text.find_first_not_of("-+0123456789") == std::string::npos;
        // The end pointer rejects trailing text such as "12x", and isfinite is needed because NaN
        // would pass both range comparisons. For whole numbers from 1 to 100, "1e2" has the value
        // 100 but is refused for its 'e'.
        if (text.empty() || end == begin || *end != '\0' || !std::isfinite(value) || (whole && !digits) ||
            value < low || value > high) {
          return "\"" + text + "\" is not " + range;
        }
        return "";
      },
      "");
}

// Expects a fresh Session, since names are appended and their index must equal the program number.
// The module is stored before the Synth is created from it; members are destroyed in reverse
// order, so the Synth goes first.
bool OpenSession(const std::string& modulePath, Session& session, int& exitCode) {
  const std::string path = modulePath.empty() ? DefaultModulePath() : modulePath;
  std::string error;
  session.module = SynthModule::Load(path, error);
  if (!session.module) {
    exitCode = Fail(path, error);
    return false;
  }
  session.probe = session.module->Create(error);
  if (!session.probe) {
    exitCode = Fail(path, error);
    return false;
  }
  const int count = session.probe->ProgramCount();
  for (int i = 0; i < count; ++i) session.names.push_back(session.probe->ProgramName(i));
  return true;
}

std::optional<int> ProgramArgument(const Session& session, const std::string& command,
                                   const std::string& subject, const std::string& text, int& exitCode) {
  const int count = static_cast<int>(session.names.size());
  const std::string range = "the factory programs are 0 to " + std::to_string(count - 1) + ", or their names";
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol also stops at the terminator of an empty text. Text
  // that is a number throughout is never tried as a name, while "02-Kick 1" stops at the dash and
  // goes on to the name search.
  if (!text.empty() && *end == '\0') {
    // Compared as long before narrowing to int; strtol clamps overflowing input to the limits of
    // long, which this range check refuses.
    if (number < 0 || number >= count) {
      exitCode = Usage(command, subject, "no such program (" + range + ")");
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  const std::string wanted = Lower(text);
  std::optional<int> found;
  int matches = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = Lower(session.names[static_cast<size_t>(i)]);
    // A full name wins at once, even if shorter forms matched earlier programs.
    if (name == wanted) return i;
    // "Percussion: 02-Kick 1" is also "02-Kick 1" and "Kick 1".
    const size_t colon = name.find(": ");
    // In "percussion: 02-kick 1" the colon is at 10, so the text from 12 is "02-kick 1"; its dash
    // is at 2, so the text from 3 is "kick 1".
    const std::string numbered = colon == std::string::npos ? name : name.substr(colon + 2);
    const size_t dash = numbered.find('-');
    const std::string plain = dash == std::string::npos ? numbered : numbered.substr(dash + 1);
    // One test for both forms counts a program once, even when it has no dash and the two are
    // equal.
    if (numbered == wanted || plain == wanted) {
      found = i;
      ++matches;
    }
  }
  if (matches == 1) return found;
  exitCode = Usage(command, subject,
                   matches > 1 ? "more than one program has that name; give the whole name"
                               : "no such program (" + range + "; kvdxi programs lists them)");
  return std::nullopt;
}

bool LoadInstrument(const std::string& path, const PatchBytes& base, PatchBytes& patch, int& exitCode) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBytes(path, bytes, error)) {
    exitCode = Fail(path, error);
    return false;
  }
  const InstrumentLoad load = DecodeInstrument(bytes);
  if (load.status != InstrumentStatus::Loaded) {
    exitCode = Fail(path, "not a supported instrument file (no KVIns1 signature, or cut short)");
    return false;
  }
  // Starting from `base` means that bytes ApplyTo leaves alone keep the Synth's values. `patch` is
  // first written here, so a failed load does not change it.
  patch = base;
  load.ApplyTo(patch.data(), static_cast<int>(patch.size()));
  // A message accompanying a loaded file is only a warning and the result stays true. Zero and
  // kStringUnsupported print nothing, nor does a code without a text.
  if (load.message != 0 && load.message != kStringUnsupported) {
    if (const char* text = MessageText(load.message)) Warn(path, text);
  }
  return true;
}

}  // namespace kv
