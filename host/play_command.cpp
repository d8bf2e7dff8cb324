#include "host/play_command.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "host/live_audio.h"
#include "host/live_rack.h"
#include "host/live_window.h"
#include "host/synth_module.h"

#ifndef _WIN32
#include <pthread.h>
#include <time.h>
#endif

namespace kv {
namespace {

int Fail(const std::string& problem) {
  std::cerr << "kvdxi: " << problem << "\n";
  return 1;
}

#ifndef _WIN32
// Ctrl+C and SIGTERM end the session: they are blocked in every thread (the
// threads JACK and ALSA start inherit the mask) and collected by the main
// thread between the window's events.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  // Waits up to `milliseconds` for a stop signal.
  bool Wait(int milliseconds) {
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    return sigtimedwait(&set_, nullptr, &timeout) > 0;
  }

 private:
  sigset_t set_{}, previous_{};
};
#else
class StopSignals {
 public:
  bool Wait(int) { return true; }
};
#endif

}  // namespace

CLI::App* AddPlayCommand(CLI::App& app, PlayArguments& args) {
  auto* command = app.add_subcommand("play", "play live from MIDI through JACK or ALSA, with the editor window");
  auto* jack = command->add_flag("--jack", args.jack, "play through JACK (the default when a JACK server runs)");
  command->add_flag("--alsa", args.alsa, "play through ALSA (the default without a JACK server)")->excludes(jack);
  command->add_option("--program", args.program, "factory program for every channel");
  command->add_option("--midi", args.midiPort,
                      "MIDI input to connect: a JACK port (system:midi_capture_1) or an ALSA "
                      "sequencer address (20:0)");
  command->add_flag("--no-gui", args.noGui, "no editor window");
  command->add_option("--scale", args.scale, "editor scale, 1 or 2 (default: from the screen)")
      ->check(CLI::Range(1, 2));
  command->add_option("--device", args.device, "ALSA playback device (default \"default\")");
  command->add_option("--rate", args.rate, "ALSA sample rate in Hz (default 48000)")->check(CLI::Range(8000, 192000));
  command->add_option("--period", args.period, "ALSA frames per period (default 256)")->check(CLI::Range(16, 8192));
  command->add_option("--module", args.modulePath, "the plug-in module (default: beside kvdxi)");
  return command;
}

int RunPlay(const PlayArguments& args) {
  StopSignals signals;  // before any thread starts

  const std::string path = args.modulePath.empty() ? DefaultModulePath() : args.modulePath;
  std::string error;
  auto module = SynthModule::Load(path, error);
  if (!module) return Fail(path + ": " + error);
  if (args.program) {
    // Checked before the sound system is touched.
    auto probe = module->Create(error);
    if (!probe) return Fail(path + ": " + error);
    const int count = probe->ProgramCount();
    if (*args.program < 0 || *args.program >= count) {
      return Fail("--program " + std::to_string(*args.program) + ": no such program (the factory programs are 0 to " +
                  std::to_string(count - 1) + ")");
    }
  }

  LiveAudioOptions options;
  options.backend = args.jack ? LiveBackendChoice::Jack : args.alsa ? LiveBackendChoice::Alsa : LiveBackendChoice::Automatic;
  options.midiPort = args.midiPort;
  options.alsaDevice = args.device;
  options.alsaRate = args.rate;
  options.alsaPeriod = args.period;
  auto audio = OpenLiveAudio(options, error);
  if (!audio) return Fail(error);

  LiveRack rack;
  if (!rack.Open(*module, audio->SampleRate(), args.program, error)) {
    return Fail(args.program ? "--program " + std::to_string(*args.program) + ": " + error : error);
  }

  if (!audio->Start(rack, error)) return Fail(error);
  std::cout << "kvdxi: playing through " << audio->Name() << " at " << audio->SampleRate()
            << " Hz; Ctrl+C ends" << std::endl;

  // The window opens once the sound runs: its first opening may show a
  // message (the help) that waits for the user.
  std::unique_ptr<LiveWindow> window;
  ComRef<ISynthParameters> parameters;
  bool stop = false;
  if (!args.noGui) {
    parameters = rack.synth(0).Parameters();
    window = OpenLiveWindow(parameters.get(), args.scale, [&] { return stop = stop || signals.Wait(0); }, error);
    if (!window) std::cerr << "kvdxi: " << error << "; playing without the editor window\n";
  }

  std::string ending;
  while (!stop) {
    if (window) {
      if (!window->Pump(20)) break;
      if (signals.Wait(0)) break;
    } else if (signals.Wait(50)) {
      break;
    }
    if (audio->Failed(ending)) break;
  }
  audio->Stop();
  window.reset();

  const double seconds = static_cast<double>(rack.framesRendered()) / rack.sampleRate();
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(1);
  const uint64_t underruns = audio->Underruns();
  line << "kvdxi: played " << seconds << " s, " << underruns << (underruns == 1 ? " underrun" : " underruns");
  std::cout << line.str() << std::endl;
  if (!ending.empty()) return Fail(ending);
  return 0;
}

}  // namespace kv
