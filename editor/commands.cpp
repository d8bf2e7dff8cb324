// The editor's commands: LOAD and SAVE of instrument files, CLR with the
// starting sound or a random one, MOD with the mapping dialog, Help, About.
#include <fstream>
#include <iterator>
#include <vector>

#include "editor/editor.h"
#include "editor/settings.h"
#include "instruments/instrument_file.h"
#include "instruments/messages.h"
#include "plugin/synth_interfaces.h"

namespace kv::editor {

namespace {

// The extension kvi is spelled out here, in kInstrumentExtension and in both initial names in
// RunInstrumentDialog. A change to it has to reach all four, or the dialog filters on one
// extension and proposes another.
constexpr const char* kInstrumentFilter = "Korvane Instruments (*.kvi)|*.kvi|";
constexpr const char* kInstrumentExtension = "kvi";
// Help has no entry in the message table among the ids used here, so HelpCommand passes this
// literal straight to ShowMessage and bypasses Show.
constexpr const char* kHelpFailedText = "Failed to launch help.";

using P = Param;

// The icon is derived from the string id, so a caller picks the message and gets the icon with it.
// Anything other than a warning is shown as information.
void Show(const EditorContext& context, int string) {
  const MessageBoxIcon icon = MessageIconOf(string) == MessageIcon::Warning
                                  ? MessageBoxIcon::Warning
                                  : MessageBoxIcon::Information;
  context.services.ShowMessage(MessageText(string), MessageText(kStringCaption),
                               MessageButtons::Ok, icon);
}

// Zero is the controller stored in the first mapping item, the default modulation. LOAD and CLR
// call this after pushing the new values, so a wheel mapping chosen for the previous sound does
// not carry over. Without a synth there is no mapping to reset.
void ClearModWheelTarget(const EditorContext& context) {
  if (context.synth) context.synth->SetModWheelTarget(0);
}

// Patch bytes 0..56 from the copy, each the low 8 bits of its value.
std::array<uint8_t, kParamCount> PatchImage(const EditorState& state) {
  // The copy is in panel order and the image in patch byte order, so each value is placed through
  // PatchByteOf rather than at its own index. LOAD and SAVE both start from this image.
  std::array<uint8_t, kParamCount> image{};
  for (int i = 0; i < kParamCount; ++i) {
    image[PatchByteOf(static_cast<Param>(i))] = static_cast<uint8_t>(state.values[i]);
  }
  return image;
}

// The steps shared by LOAD and SAVE: the dialog opens in the remembered
// folder; a confirmed file is handed to `use` and its folder remembered; the
// current directory is restored afterwards either way.
template <typename Use>
void RunInstrumentDialog(const EditorContext& context, bool save, Use use) {
  EditorServices& services = context.services;
  // Taken before the first directory change, because both the call below and the dialog move the
  // current directory.
  const std::string saved = services.CurrentDirectory();
  // Held by reference, so the folder assigned after the dialog lands in the shared settings and is
  // where the next LOAD or SAVE opens.
  EditorSettings& settings = Settings();
  // An empty or missing folder is ignored: the dialog opens where it is.
  if (!settings.instrumentsFolder.empty()) services.ChangeCurrentDirectory(settings.instrumentsFolder);

  FileDialogRequest request;
  request.save = save;
  request.filter = kInstrumentFilter;
  request.defaultExtension = kInstrumentExtension;
  request.initialName = save ? "Untitled.kvi" : "*.kvi";
  // A cancelled dialog yields no path: `use` is not called and the remembered folder stays as it
  // was.
  if (const std::optional<std::string> path = services.RunFileDialog(request)) {
    // `use` reports its own failures and returns nothing, so the folder is remembered even when
    // the file could not be read or written.
    use(*path);
    // The dialog made the chosen file's folder current.
    settings.instrumentsFolder = services.CurrentDirectory();
  }
  services.ChangeCurrentDirectory(saved);
}

}  // namespace

// Bipolar knobs start at 40, the middle of the 0..80 range, and selectors at 1, because their
// cells are numbered from 1. Osc2State and Osc3State are not set, so both sections start switched
// off although their volumes are already at 80.
const std::array<int32_t, kParamCount> kStartingSound = [] {
  std::array<int32_t, kParamCount> v{};  // everything not named below is 0
  auto set = [&v](P p, int32_t value) { v[static_cast<int>(p)] = value; };
  set(P::Osc1Waveform, 1), set(P::Osc1KbdTracking, 1), set(P::Osc1Tune, 40);
  set(P::Osc1PulseWidth, 80);
  set(P::Osc2Waveform, 1), set(P::Osc2KbdTracking, 1), set(P::Osc2Tune, 40);
  set(P::Osc2Finetune, 40), set(P::Osc2Volume, 80);
  set(P::Osc3Waveform, 1), set(P::Osc3Tune, 40), set(P::Osc3Finetune, 40);
  set(P::Osc3Volume, 80);
  set(P::AmpSustain, 80), set(P::AmpGain, 80);
  set(P::FilterType, 1), set(P::FilterCutoff, 80);
  set(P::LfoDestination, 1), set(P::LfoWaveform, 1);
  set(P::EnvDestination, 1);
  set(P::Level, 63), set(P::Pan, 40), set(P::MasterTune, 40), set(P::Voices, 1);
  return v;
}();

// Writes every value of the copy except the reserved one at index 19, which keeps what it held.
// Each draw consumes one number from `random`, so adding, removing or moving a draw changes every
// value drawn after it for the same seed.
void DrawRandomSound(EditorState& state, SoundRandom& random) {
  // Draws in this order; fixed values take no draw.
  auto draw = [&](P p, int modulo, int offset = 0) { state[p] = random.Next() % modulo + offset; };
  // One draw per knob, in list order, with a remainder below 80: a drawn 163 gives 163 % 80 = 3.
  // The top knob position, 80, is therefore not reachable here.
  auto knobs = [&](std::initializer_list<P> params) {
    for (P p : params) draw(p, 80);
  };
  // The offset moves the remainder onto the selector's cell values, which start at 1: a drawn 12
  // gives 12 % 5 + 1 = 3.
  draw(P::Osc1Waveform, 5, 1);
  state[P::Osc1Tune] = 40;
  state[P::Osc1KbdTracking] = 1;
  knobs({P::Osc1PulseWidth, P::Osc1PulseWidthMod});

  draw(P::Osc2State, 2);
  draw(P::Osc2Waveform, 5, 1);
  knobs({P::Osc2Tune, P::Osc2Finetune});
  draw(P::Osc2KbdTracking, 2);
  draw(P::Osc2FmAmount, 80);
  draw(P::Osc2Sync, 2);
  draw(P::Osc2RingMod, 2);
  draw(P::Osc2Volume, 80);

  draw(P::Osc3State, 2);
  draw(P::Osc3Waveform, 5, 1);
  knobs({P::Osc3Tune, P::Osc3Finetune, P::Osc3Volume});

  knobs({P::AmpAttack, P::AmpDecay, P::AmpSustain, P::AmpRelease, P::AmpGain});

  draw(P::FilterState, 2);
  knobs({P::FilterCutoff, P::FilterResonance});
  draw(P::FilterType, 5, 1);
  knobs({P::FilterAttack, P::FilterDecay, P::FilterSustain, P::FilterRelease, P::FilterGain});
  draw(P::FilterKbdTracking, 2);

  draw(P::LfoState, 2);
  // The moduli of the selectors match the cell counts in kSelectors: four here and for the LFO
  // waveform, six for the envelope destination, five for the filter type and the oscillator
  // waveforms. A larger modulus would produce a value that lights no cell.
  draw(P::LfoDestination, 4, 1);
  draw(P::LfoWaveform, 4, 1);
  knobs({P::LfoRate, P::LfoDepth});

  draw(P::EnvState, 2);
  draw(P::EnvDestination, 6, 1);
  knobs({P::EnvAttack, P::EnvDecay, P::EnvSustain, P::EnvRelease, P::EnvGain});

  knobs({P::VibratoDelay, P::VibratoDepth, P::VibratoRate, P::Portamento});
  state[P::AutoKeyoff] = 0;
  draw(P::Distortion, 80);

  // Loudness, panning, master tune and voice count are fixed, so a random sound stays centred and
  // in tune overall whatever was drawn above.
  state[P::Level] = 60;
  state[P::Pan] = 40;
  state[P::MasterTune] = 40;
  state[P::Voices] = 4;

  // Oscillator 3 is left on only together with oscillator 2. This comes after all the draws, so
  // the number of draws does not depend on the outcome.
  if (state[P::Osc2State] == 0) state[P::Osc3State] = 0;
}

// The file is opened and decoded before the copy is touched, so either error return leaves both
// the editor and the synth with the sound they had.
void LoadInstrument(EditorState& state, const EditorContext& context, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Show(context, kStringOpenFailed);
    return;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  const InstrumentLoad load = DecodeInstrument(bytes);
  if (load.status != InstrumentStatus::Loaded) {
    Show(context, kStringUnsupported);
    return;
  }
  // Starting from the current image gives ApplyTo a full set of bytes to write over.
  std::array<uint8_t, kParamCount> image = PatchImage(state);
  load.ApplyTo(image.data(), kParamCount);
  for (int byte = 0; byte < kParamCount; ++byte) {
    // Bytes that an instrument does not set are skipped, so those values keep their full int32_t
    // content instead of being narrowed to the 8 bits held in the image.
    if (InstrumentLoad::Sets(byte)) state[ParamOfPatchByte(byte)] = image[byte];
  }
  PushParameters(state, context.synth);
  ClearModWheelTarget(context);
  // A nonzero message can accompany a successful load. It is shown last, when the new sound is
  // already in the copy and pushed to the synth.
  if (load.message != 0) Show(context, load.message);
}

void SaveInstrument(EditorState& state, const EditorContext& context, const std::string& path) {
  // The temporary image lives until the end of this statement, long enough for EncodeInstrument to
  // read it. Encoding comes before the open, which empties an existing file.
  const std::vector<uint8_t> bytes = EncodeInstrument(PatchImage(state).data(), path);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    Show(context, kStringCreateFailed);
    return;
  }
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes and sets the stream's fail state if that does not succeed.
  // The test below therefore covers both the write and the flush, which a close left to the
  // destructor would not report.
  file.close();
  if (!file) Show(context, kStringWriteFailed);
}

void LoadInstrumentCommand(EditorState& state, const EditorContext& context) {
  RunInstrumentDialog(context, false,
                      [&](const std::string& path) { LoadInstrument(state, context, path); });
}

void SaveInstrumentCommand(EditorState& state, const EditorContext& context) {
  RunInstrumentDialog(context, true,
                      [&](const std::string& path) { SaveInstrument(state, context, path); });
}

// Both branches only change the editor's copy; the shared steps after them bring the synth in
// line. The shift key selects the random sound, seeded from the clock.
void ClearCommand(EditorState& state, const EditorContext& context) {
  if (context.services.IsShiftHeld()) {
    SoundRandom random(context.services.ClockSeconds());
    DrawRandomSound(state, random);
  } else {
    state.values = kStartingSound;
  }
  PushParameters(state, context.synth);
  ClearModWheelTarget(context);
}

void ModWheelCommand(EditorState& state, const EditorContext& context) {
  // Set for as long as the mapping dialog is open and cleared on the way out, with the counter
  // restarted so each opening begins the blink at the same point.
  state.modBlink = 1;
  state.modBlinkCounter = 0;
  // Without a synth this stays 0, so the dialog opens on the first item.
  uint8_t target = 0;
  if (context.synth) context.synth->GetModWheelTarget(&target);
  // The synth stores a controller number while the dialog works with an index into kMappingItems.
  // A stored 10 is found at index 2; choosing index 3 then writes back controller 12.
  const int found = FindMappingItem(target);
  const int chosen =
      context.services.RunMappingDialog(found, context.ScreenPoint(kMappingDialogOffset));
  // A dialog closed without a choice writes back what was found; a value
  // found nowhere stays as it is.
  if (chosen >= 0 && chosen < kMappingItemCount && context.synth) {
    context.synth->SetModWheelTarget(kMappingItems[chosen].controller);
  }
  state.modBlink = 0;
}

void HelpCommand(EditorState& /*state*/, const EditorContext& context) {
  if (!context.services.OpenHelpContents()) {
    context.services.ShowMessage(kHelpFailedText, MessageText(kStringCaption), MessageButtons::Ok,
                                 MessageBoxIcon::Warning);
  }
}

void AboutCommand(EditorState& /*state*/, const EditorContext& context) {
  context.services.RunAboutDialog();
}

}  // namespace kv::editor
