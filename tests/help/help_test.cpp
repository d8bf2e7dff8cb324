// The built help file: every factory program, every MIDI controller and every
// kvdxi command is documented in the HTML and the man page, the HTML has an
// index page that reaches every page, and KVDXi.hlp is a WinHelp file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/patch.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs of white space become one blank, so text wrapped across lines matches.
std::string Squeeze(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Replaces every `from` in `text` by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The reader's text of an HTML page: tags dropped, the entities Halibut
// writes decoded.
std::string HtmlText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') {
      inTag = false;
      text += ' ';  // a tag ends a word; the names looked for here sit between tags
    }
  }
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "},
      {"&#160;", " "}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) text = ReplaceAll(text, entity, character);
  return Squeeze(text);
}

// The reader's text of a man page: font changes and escapes resolved.
std::string ManText(std::string text) {
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) text = ReplaceAll(text, font, "");
  text = ReplaceAll(text, "\\-", "-");
  text = ReplaceAll(text, "\\ ", " ");
  text = ReplaceAll(text, "\\*(Aq", "'");
  return ReplaceAll(text, "\\(aq", "'");
}

struct Help {
  std::string html;           // the text of every page, one after the other
  std::string programs;       // the text of the factory program chapter
  std::string midi;           // the text of the MIDI chapter
  std::string man;            // the man page's text
  std::string manSource;      // the man page as troff
};

const Help& BuiltHelp() {
  static const Help help = [] {
    Help h;
    for (const auto& entry : fs::directory_iterator(KV_HELP_HTML_DIR)) {
      if (entry.path().extension() == ".html") h.html += HtmlText(ReadFile(entry.path())) + " ";
    }
    // One page per chapter, named after the chapter.
    h.programs = HtmlText(ReadFile(fs::path(KV_HELP_HTML_DIR) / "programs.html"));
    h.midi = HtmlText(ReadFile(fs::path(KV_HELP_HTML_DIR) / "midi.html"));
    h.manSource = ReadFile(KV_HELP_MAN);
    h.man = Squeeze(ManText(h.manSource));
    return h;
  }();
  return help;
}

TEST(HelpFile, ListsEveryFactoryProgramWithItsNumber) {
  const std::string& html = BuiltHelp().programs;
  ASSERT_FALSE(html.empty()) << "no programs.html in " << KV_HELP_HTML_DIR;
  for (int n = 0; n < FactoryBank::kCount; ++n) {
    const std::string entry = std::to_string(n) + " " + FactoryBank::Name(n);
    EXPECT_NE(html.find(" " + entry + " "), std::string::npos) << "program not documented: " << entry;
  }
}

TEST(HelpFile, ChartsEveryControllerTheSynthesizerAnswers) {
  const std::string& html = BuiltHelp().midi;
  ASSERT_FALSE(html.empty()) << "no midi.html in " << KV_HELP_HTML_DIR;
  std::vector<std::pair<int, std::string>> controllers = {{1, "Modulation wheel"}, {64, "Sustain pedal"}};
  for (const ParameterRow& parameter : kParameterRows) {
    if (parameter.controller == 0) continue;
    const std::string text = parameter.controllerText;  // "37 - Filter - Cutoff"
    controllers.emplace_back(parameter.controller, text.substr(text.find(" - ") + 3));
  }
  for (const auto& [number, name] : controllers) {
    const std::string row = " " + std::to_string(number) + " " + name + " ";
    EXPECT_NE(html.find(row), std::string::npos) << "controller missing from the chart: " << number << " " << name;
  }
  // The mechanisms around the controllers are explained, not only charted.
  for (const char* topic : {"Sustain pedal (controller 64)", "Modulation wheel (controller 1)", "Pitch wheel",
                            "registered parameter 0", "controller 101 = 0, controller 100 = 0"}) {
    EXPECT_NE(html.find(topic), std::string::npos) << topic;
  }
}

// The subcommands that `kvdxi --help` lists (CLI11's "Subcommands:" block).
std::set<std::string> KvdxiCommands() {
  std::set<std::string> commands;
  FILE* pipe = popen(KV_KVDXI_PATH " --help", "r");
  if (!pipe) return commands;
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  std::istringstream lines(out.substr(out.find("Subcommands:") == std::string::npos ? out.size()
                                                                                      : out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty() && line[0] == ' ') {
    std::istringstream words(line);
    std::string word;
    if (words >> word) commands.insert(word);
  }
  return commands;
}

TEST(HelpFile, DocumentsEveryKvdxiCommandInTheManualAndTheManPage) {
  std::set<std::string> commands = KvdxiCommands();
  ASSERT_TRUE(commands.count("render")) << "cannot read the command list of " KV_KVDXI_PATH " --help";
  // Documented whether or not this build of kvdxi has them yet.
  for (const char* command : {"render", "demo", "programs", "patch", "kvi-save", "panel", "play"}) {
    commands.insert(command);
  }
  const Help& help = BuiltHelp();
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // A section of its own in the man page, and its synopsis line.
    const std::string title = " \"kvdxi " + command + "\"\n";
    EXPECT_TRUE(help.manSource.find(".SS" + title) != std::string::npos ||
                help.manSource.find(".SH" + title) != std::string::npos)
        << "no man page section for kvdxi " << command;
    EXPECT_NE(help.man.find("kvdxi " + command + " "), std::string::npos);
    EXPECT_NE(help.html.find("kvdxi " + command + " "), std::string::npos);
  }
  EXPECT_NE(help.manSource.find(".TH \"kvdxi\" \"1\""), std::string::npos) << "not a section 1 page for kvdxi";
  EXPECT_NE(help.manSource.find(".SH \"NAME\""), std::string::npos);
}

// The output of `kvdxi ARGUMENTS`.
std::string KvdxiOutput(const std::string& arguments) {
  std::string out;
  FILE* pipe = popen((std::string(KV_KVDXI_PATH " ") + arguments).c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// The option names a subcommand's --help lists ("-o", "--output", ...), but
// --help itself.
std::vector<std::string> KvdxiOptions(const std::string& command) {
  std::vector<std::string> options;
  std::istringstream lines(KvdxiOutput(command + " --help"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] != '-') continue;
    std::istringstream names(first);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "-h" && name != "--help") options.push_back(name);
    }
  }
  return options;
}

// The synopsis entry of `kvdxi COMMAND` in the man page: its first line and
// the indented lines that continue it.
std::string ManSynopsis(const std::string& source, const std::string& command) {
  const size_t start = source.find(".SH \"SYNOPSIS\"");
  if (start == std::string::npos) return "";
  std::istringstream lines(ManText(source.substr(start, source.find("\n.SH", start + 1) - start)));
  std::string entry, line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (line.rfind("kvdxi ", 0) == 0) inEntry = line.rfind("kvdxi " + command + " ", 0) == 0;
    if (inEntry) entry += line + " ";
  }
  return Squeeze(entry);
}

TEST(HelpFile, DocumentsEveryRenderOptionInTheSynopsisAndUnderRender) {
  const std::string& source = BuiltHelp().manSource;
  const size_t renderStart = source.find(".SS \"kvdxi render\"");
  ASSERT_NE(renderStart, std::string::npos);
  // The render section describes the options; demo's refers to it.
  const std::string render =
      Squeeze(ManText(source.substr(renderStart, source.find("\n.SS", renderStart + 1) - renderStart)));
  for (const char* command : {"render", "demo"}) {
    SCOPED_TRACE(command);
    const std::vector<std::string> options = KvdxiOptions(command);
    ASSERT_FALSE(options.empty()) << "cannot read the options of " KV_KVDXI_PATH " " << command << " --help";
    const std::string synopsis = ManSynopsis(source, command);
    ASSERT_FALSE(synopsis.empty()) << "no synopsis of kvdxi " << command;
    for (const std::string& option : options) {
      // The synopsis gives -o for -o,--output.
      const std::string shown = option == "--output" ? "-o " : option;
      EXPECT_NE(synopsis.find(shown), std::string::npos) << "kvdxi " << command << " " << option
                                                         << " missing from the synopsis";
      EXPECT_NE(render.find(option), std::string::npos) << option << " not described under kvdxi render";
    }
  }
}

TEST(HelpFile, IndexPageReachesEveryPage) {
  const fs::path folder = KV_HELP_HTML_DIR;
  const std::string index = ReadFile(folder / "index.html");
  ASSERT_FALSE(index.empty());
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "index.html" || entry.path().extension() != ".html") continue;
    EXPECT_NE(index.find("href=\"" + name), std::string::npos) << "index.html does not link " << name;
  }
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

TEST(HelpFile, WinHelpFileHasItsHeader) {
  const std::string hlp = ReadFile(KV_HELP_HLP);
  ASSERT_GE(hlp.size(), 16u);
  // Magic 0x00035F3F, then the directory's offset, the first free block
  // (none: -1) and the size of the whole file.
  EXPECT_EQ(LittleEndian32(hlp, 0), 0x00035F3Fu);
  EXPECT_LT(LittleEndian32(hlp, 4), hlp.size());
  EXPECT_EQ(LittleEndian32(hlp, 12), hlp.size());
  // The contents file beside it gives the viewer its Contents tab.
  const std::string contents = ReadFile(fs::path(KV_HELP_HLP).replace_extension(".cnt"));
  EXPECT_EQ(contents.rfind(":Title Korvane DXi", 0), 0u) << contents.substr(0, 200);
}

}  // namespace
}  // namespace kv
