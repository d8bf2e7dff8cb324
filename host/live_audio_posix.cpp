// JACK and ALSA back ends of kvdxi play.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/live_audio.h"

namespace kv {
namespace {

// JACK passes its error and info texts here and they go nowhere. JackAudio::Open installs this
// before its first client call, so a probe that finds no server prints nothing of JACK's own.
void Quiet(const char*) {}

// ALSA's library reports to standard error itself; kvdxi says what failed in
// one line of its own instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Real-time priority for an audio thread where the system grants it; without
// it the thread still runs, only with more risk of underruns.
void TryRealtimePriority(std::thread& thread) {
  sched_param parameter{};
  parameter.sched_priority = 70;
  // The result is not looked at: a refused request leaves the thread with its normal scheduling.
  // The thread must already have been started, because its native handle is what the call works
  // on.
  pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameter);
}

// --- ALSA sequencer: MIDI in from any ALSA client ----------------------------------

class AlsaSequencer {
 public:
  ~AlsaSequencer() { Close(); }

  // A sequencer client "kvdxi" with one input port; connected from `from`
  // (an address such as "20:0" or "Keystation:0") when it is not empty.
  bool Open(const std::string& from, std::string& error) {
    // Run depends on the non-blocking mode: it reads until the call fails on an empty queue and
    // then returns to poll. A blocking handle would hold the thread inside the read, and Stop
    // would hang in join.
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      error = "cannot open the ALSA sequencer";
      return false;
    }
    snd_seq_set_client_name(seq_, "kvdxi");
    // The capabilities are seen from other clients: WRITE lets them send to this port and
    // SUBS_WRITE lets them subscribe to it, which is what makes it an input.
    port_ = snd_seq_create_simple_port(seq_, "MIDI in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // From here on a failure returns with seq_ still open; Close, or the destructor through it,
    // releases the handle.
    if (port_ < 0) {
      error = "cannot create an ALSA sequencer port";
      return false;
    }
    if (snd_midi_event_new(64, &decoder_) < 0) {
      decoder_ = nullptr;
      error = "cannot create an ALSA MIDI decoder";
      return false;
    }
    // Without this the decoder leaves out a status byte equal to the one before, and
    // LiveRack::Deliver drops a message that starts below 0x80.
    snd_midi_event_no_status(decoder_, 1);  // every message with its status byte
    if (!from.empty()) {
      snd_seq_addr_t address{};
      if (snd_seq_parse_address(seq_, &address, from.c_str()) < 0) {
        error = "--midi " + from + ": no such JACK or ALSA MIDI port";
        return false;
      }
      if (snd_seq_connect_from(seq_, port_, address.client, address.port) < 0) {
        error = "--midi " + from + ": cannot connect from that ALSA port";
        return false;
      }
    }
    return true;
  }

  // Client 128 with port 0 gives "128:0". The empty string means that no sequencer is open, and
  // AlsaAudio::Name relies on that.
  std::string Address() const {
    return seq_ == nullptr ? "" : std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
  }

  // Does nothing without an open sequencer, so callers need not check. `rack` must live until Stop
  // has returned, since the thread keeps a reference to it. running_ is set before the thread
  // exists, or its loop could end at once.
  void Start(LiveRack& rack) {
    if (seq_ == nullptr) return;
    running_ = true;
    thread_ = std::thread([this, &rack] { Run(rack); });
  }

  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* decoder_ = nullptr;
  int port_ = -1;
  std::atomic<bool> running_{false};
  std::thread thread_;

 public:
  // The thread has to be joined before the handles are freed, because Run uses both. Setting them
  // to null lets a second call, such as the one from the destructor, pass without effect.
  void Close() {
    Stop();
    if (decoder_ != nullptr) snd_midi_event_free(decoder_);
    if (seq_ != nullptr) snd_seq_close(seq_);
    decoder_ = nullptr;
    seq_ = nullptr;
  }

 private:

  // MIDI thread: delivers each message the moment it arrives.
  void Run(LiveRack& rack) {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(count));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
    while (running_) {
      // A timeout and an interrupted wait both lead back to the test of running_, so Stop waits
      // about 100 ms at most for an idle thread.
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      snd_seq_event_t* event = nullptr;
      // One wake-up can bring several events, and the library may already hold more in its own
      // buffer, where poll does not see them. So the queue is read until it is empty.
      while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
        unsigned char bytes[16];
        const long size = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
        // A note-on decodes to 3 bytes and a program change to 2. Events with no MIDI form give a
        // negative size, and system exclusive data of more than 3 bytes is dropped.
        if (size >= 1 && size <= 3) rack.Deliver(bytes, static_cast<int>(size));
        event = nullptr;
      }
    }
  }
};

// --- JACK -----------------------------------------------------------------------

// A MIDI message of a JACK period with the moment, on JACK's clock, at which
// it is handed to the Synths: as far into the period that starts now as it
// lay in the period it came with. The Synth places live input at the distance
// from the last render call at which it arrives, so every message keeps its
// place within the period, one period late.
struct TimedMessage {
  // The struct crosses the ring buffer as raw bytes, so its members must stay trivially copyable.
  jack_time_t due;  // microseconds
  uint8_t size;
  uint8_t bytes[3];
};

// The owner's thread opens, starts and stops; JACK's process thread runs Process; midiThread_ runs
// DeliverDue. Process is the one writer of queue_ and DeliverDue its one reader, as a lock-free
// ring buffer requires. With a sequencer_ there is no midiThread_, and the sequencer's own thread
// calls LiveRack::Deliver.
class JackAudio final : public LiveAudio {
 public:
  ~JackAudio() override {
    // Process writes to queue_, so the client is stopped and closed before the queue is freed.
    Stop();
    if (client_ != nullptr) jack_client_close(client_);
    if (queue_ != nullptr) jack_ringbuffer_free(queue_);
  }

  // False with `noServer` set when no JACK server runs.
  bool Open(const LiveAudioOptions& options, bool& noServer, std::string& error) {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    // JackNoStartServer keeps JACK from launching a server by itself; the call then fails, and
    // OpenLiveAudio can go on to ALSA.
    client_ = jack_client_open("kvdxi", JackNoStartServer, &status);
    if (client_ == nullptr) {
      noServer = (status & JackServerFailed) != 0;
      error = noServer ? "no JACK server is running" : "the JACK server refused a new client";
      return false;
    }
    midiIn_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    left_ = jack_port_register(client_, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right_ = jack_port_register(client_, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // At the usual 16 bytes per message this is 65536 bytes. The ring buffer keeps one byte free,
    // so 4095 whole messages fit.
    queue_ = jack_ringbuffer_create(sizeof(TimedMessage) * 4096);
    if (midiIn_ == nullptr || left_ == nullptr || right_ == nullptr || queue_ == nullptr) {
      error = "cannot register the JACK ports";
      return false;
    }
    // Locked into memory so that the process thread does not meet a page fault when it writes.
    jack_ringbuffer_mlock(queue_);
    // Callbacks have to be set before jack_activate. They receive `this`, so the object must stay
    // at its address while the client is open.
    jack_set_process_callback(client_, &JackAudio::Process, this);
    jack_set_xrun_callback(client_, &JackAudio::Xrun, this);
    jack_on_shutdown(client_, &JackAudio::Shutdown, this);
    midiPort_ = options.midiPort;
    // A port name that JACK does not know is taken for an ALSA sequencer address.
    if (!midiPort_.empty() && jack_port_by_name(client_, midiPort_.c_str()) == nullptr) {
      // A non-null sequencer_ also steers Start, which then runs the sequencer's thread in place
      // of DeliverDue and connects no JACK MIDI port.
      sequencer_ = std::make_unique<AlsaSequencer>();
      if (!sequencer_->Open(midiPort_, error)) return false;
    }
    return true;
  }

  // The client name is asked for because the server may change "kvdxi" when another client already
  // has it.
  std::string Name() const override {
    return std::string("JACK as ") + jack_get_client_name(client_) + " (MIDI in " +
           jack_port_name(midiIn_) + ")";
  }
  int SampleRate() const override { return static_cast<int>(jack_get_sample_rate(client_)); }

  bool Start(LiveRack& rack, std::string& error) override {
    // Process uses rack_ without a check, so it must be set before the client is activated.
    rack_ = &rack;
    running_ = true;
    if (sequencer_) {
      sequencer_->Start(rack);
    } else {
      midiThread_ = std::thread([this] { DeliverDue(); });
    }
    if (jack_activate(client_) != 0) {
      error = "cannot activate the JACK client";
      // The MIDI thread already runs at this point. Stop joins it, and skips jack_deactivate
      // because active_ is still false.
      Stop();
      return false;
    }
    active_ = true;
    // JACK connects ports of active clients only, so this has to follow jack_activate.
    ConnectOutputs();
    if (!sequencer_) {
      if (!midiPort_.empty()) {
        // A port that the user named must connect or the start fails. The playback and hardware
        // MIDI connections made elsewhere are attempted without a check.
        if (jack_connect(client_, midiPort_.c_str(), jack_port_name(midiIn_)) != 0) {
          error = "--midi " + midiPort_ + ": cannot connect that JACK port to " + jack_port_name(midiIn_);
          Stop();
          return false;
        }
      } else {
        ConnectPhysicalMidi();
      }
    }
    return true;
  }

  // Once jack_deactivate returns, Process is no longer called, so nothing new is queued while the
  // MIDI thread ends. Messages not yet due stay undelivered. Repeated calls do no harm: active_ is
  // false and no thread is joinable.
  void Stop() override {
    if (active_) jack_deactivate(client_);
    active_ = false;
    running_ = false;
    if (midiThread_.joinable()) midiThread_.join();
    if (sequencer_) sequencer_->Stop();
  }

  uint64_t Underruns() const override { return xruns_.load(); }
  bool Failed(std::string& why) const override {
    if (!shutdown_.load()) return false;
    why = "the JACK server shut down";
    return true;
  }

 private:
  jack_client_t* client_ = nullptr;
  jack_port_t* midiIn_ = nullptr;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;
  jack_ringbuffer_t* queue_ = nullptr;
  std::unique_ptr<AlsaSequencer> sequencer_;
  std::string midiPort_;
  LiveRack* rack_ = nullptr;
  std::thread midiThread_;
  std::atomic<bool> running_{false};
  // A plain bool is enough because Start and Stop alone touch it; running_ is atomic because the
  // MIDI thread reads it too.
  bool active_ = false;
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> shutdown_{false};

  // The system's playback ports, when there are any, receive left and right.
  void ConnectOutputs() {
    // Playback hardware takes data in, so JACK lists it under JackPortIsInput.
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr) return;
    if (ports[0] != nullptr) {
      jack_connect(client_, jack_port_name(left_), ports[0]);
      // The list ends with a null entry. With two or more ports right goes to the second; with a
      // single port both channels go there and JACK mixes them.
      jack_connect(client_, jack_port_name(right_), ports[ports[1] != nullptr ? 1 : 0]);
    }
    jack_free(ports);
  }

  // Every hardware MIDI input of the system plays the Synths.
  void ConnectPhysicalMidi() {
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                        JackPortIsPhysical | JackPortIsOutput);
    if (ports == nullptr) return;
    for (int i = 0; ports[i] != nullptr; ++i) jack_connect(client_, ports[i], jack_port_name(midiIn_));
    jack_free(ports);
  }

  // JACK's process thread: queues the period's MIDI for the MIDI thread and
  // renders the period. No allocation, no lock but the Synths'.
  static int Process(jack_nframes_t frames, void* argument) {
    auto* self = static_cast<JackAudio*>(argument);
    void* midi = jack_port_get_buffer(self->midiIn_, frames);
    jack_nframes_t frameTime = 0;
    jack_time_t now = 0, next = 0;
    float periodUsecs = 0;
    // `now` becomes the start of this cycle in microseconds. If the cycle times cannot be had, the
    // present moment takes its place.
    if (jack_get_cycle_times(self->client_, &frameTime, &now, &next, &periodUsecs) != 0) now = jack_get_time();
    const double usecsPerFrame = 1e6 / jack_get_sample_rate(self->client_);
    const jack_nframes_t count = jack_midi_get_event_count(midi);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      // The size test also protects the copy below, as `bytes` holds 3. Longer messages, such as
      // system exclusive, are dropped.
      if (jack_midi_event_get(&event, midi, i) != 0 || event.size < 1 || event.size > 3) continue;
      TimedMessage message{};
      // event.time counts frames from the start of the period. At 48000 Hz frame 100 lies 2083
      // microseconds in, so with `now` at 1000000 the message is due at 1002083.
      message.due = now + static_cast<jack_time_t>(event.time * usecsPerFrame);
      message.size = static_cast<uint8_t>(event.size);
      std::memcpy(message.bytes, event.buffer, event.size);
      // A message is written whole or dropped. A partial write would shift the bytes of each
      // message read after it.
      if (jack_ringbuffer_write_space(self->queue_) >= sizeof message) {
        jack_ringbuffer_write(self->queue_, reinterpret_cast<const char*>(&message), sizeof message);
      }
    }
    auto* left = static_cast<float*>(jack_port_get_buffer(self->left_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(self->right_, frames));
    self->rack_->Render(left, right, static_cast<int>(frames));
    return 0;
  }

  static int Xrun(void* argument) {
    static_cast<JackAudio*>(argument)->xruns_.fetch_add(1);
    return 0;
  }

  // JACK wants this callback to do no more than a signal handler may, so it raises a flag and
  // Failed reports it later.
  static void Shutdown(void* argument) { static_cast<JackAudio*>(argument)->shutdown_.store(true); }

  // MIDI thread: hands each queued message to the Synths when it is due.
  void DeliverDue() {
    while (running_) {
      TimedMessage message;
      // Peeking leaves the message in the queue, so one that is not yet due is simply looked at
      // again on the next pass.
      if (jack_ringbuffer_peek(queue_, reinterpret_cast<char*>(&message), sizeof message) < sizeof message) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const jack_time_t now = jack_get_time();
      if (message.due > now) {
        const jack_time_t wait = message.due - now;
        // Sleeps are cut to 1 ms so that Stop is noticed soon. A message due in 2500 microseconds
        // takes about three of them: 1000, 1000 and 500.
        std::this_thread::sleep_for(std::chrono::microseconds(wait < 1000 ? wait : 1000));
        continue;
      }
      jack_ringbuffer_read_advance(queue_, sizeof message);
      rack_->Deliver(message.bytes, message.size);
    }
  }
};

// --- ALSA -----------------------------------------------------------------------

class AlsaAudio final : public LiveAudio {
 public:
  ~AlsaAudio() override {
    Stop();
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  bool Open(const LiveAudioOptions& options, std::string& error) {
    device_ = options.alsaDevice;
    const std::string subject = "ALSA device \"" + device_ + "\": ";
    // Mode 0 opens the device in blocking mode, and Run relies on the blocking write for its pace.
    int result = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
      pcm_ = nullptr;
      error = subject + "cannot open it for playback (" + snd_strerror(result) + ")";
      return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm_, hw);
    snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    // A refused format leaves the configuration as it was, so 16-bit can be tried next. floats_
    // then tells Run which output buffer to fill.
    floats_ = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT_LE) == 0;
    if (!floats_ && snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) < 0) {
      error = subject + "takes neither 32-bit float nor 16-bit samples";
      return false;
    }
    if (snd_pcm_hw_params_set_channels(pcm_, hw, 2) < 0) {
      error = subject + "has no stereo output";
      return false;
    }
    unsigned rate = static_cast<unsigned>(options.alsaRate);
    // The device may settle on another rate: a request for 44100 can come back as 48000.
    // SampleRate reports the rate that resulted.
    snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(options.alsaPeriod);
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
    // Run assumes the same three periods in `buffered`. A period of 256 frames asks for 768, which
    // is 16 ms at 48000 Hz.
    snd_pcm_uframes_t buffer = period * 3;
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    result = snd_pcm_hw_params(pcm_, hw);
    if (result < 0) {
      error = subject + "refuses stereo at " + std::to_string(rate) + " Hz (" + snd_strerror(result) + ")";
      return false;
    }
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    rate_ = static_cast<int>(rate);
    period_ = static_cast<int>(period);
    std::string reason;
    if (!sequencer_.Open(options.midiPort, reason)) {
      if (!options.midiPort.empty()) {
        error = reason;
        return false;
      }
      // Without a sequencer (no /dev/snd/seq) the panel still plays nothing
      // but is there to edit; say so, and go on.
      std::fprintf(stderr, "kvdxi: %s; playing without MIDI input\n", reason.c_str());
      // Open may have failed with seq_ already set. After Close, Start does nothing and Address is
      // empty, so Name says that there is no MIDI in.
      sequencer_.Close();
    }
    return true;
  }

  std::string Name() const override {
    const std::string midi = sequencer_.Address();
    return "ALSA device \"" + device_ + "\" (" + (midi.empty() ? "no MIDI in" : "MIDI in ALSA sequencer port " + midi) + ")";
  }
  int SampleRate() const override { return rate_; }

  bool Start(LiveRack& rack, std::string&) override {
    // The buffers get their full size before the audio thread starts, so Run never has to grow
    // them. A period of 256 frames needs 512 interleaved samples.
    left_.assign(static_cast<size_t>(period_), 0.0f);
    right_.assign(static_cast<size_t>(period_), 0.0f);
    floatOut_.assign(static_cast<size_t>(period_) * 2, 0.0f);
    shortOut_.assign(static_cast<size_t>(period_) * 2, 0);
    running_ = true;
    sequencer_.Start(rack);
    thread_ = std::thread([this, &rack] { Run(rack); });
    TryRealtimePriority(thread_);
    return true;
  }

  void Stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    sequencer_.Stop();
  }

  uint64_t Underruns() const override { return underruns_.load(); }
  bool Failed(std::string& why) const override {
    // Run stores the text under the mutex before it raises failed_, so a caller that sees true
    // also finds the reason.
    if (!failed_.load()) return false;
    std::lock_guard<std::mutex> lock(failureMutex_);
    why = failure_;
    return true;
  }

 private:
  snd_pcm_t* pcm_ = nullptr;
  std::string device_;
  AlsaSequencer sequencer_;
  int rate_ = 0;
  int period_ = 0;
  bool floats_ = true;
  std::vector<float> left_, right_, floatOut_;
  std::vector<int16_t> shortOut_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<bool> failed_{false};
  mutable std::mutex failureMutex_;
  std::string failure_;

  // Audio thread: renders one period at a time and writes it to the device,
  // which blocks until there is room. A device that never blocks (ALSA's
  // null device) is held to the clock, so the session runs in real time.
  void Run(LiveRack& rack) {
    const auto start = std::chrono::steady_clock::now();
    int64_t framesQueued = 0;
    const double buffered = 3.0 * period_ / rate_;  // seconds the device may hold
    while (running_) {
      // `ahead` is the audio handed over, in seconds, minus the time passed. With 256-frame
      // periods at 48000 Hz the limit is 0.016 s; four periods queued after 2 ms make 0.0193 s, so
      // the thread sleeps about 3.3 ms.
      const double ahead = static_cast<double>(framesQueued) / rate_ -
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (ahead > buffered) std::this_thread::sleep_for(std::chrono::duration<double>(ahead - buffered));
      framesQueued += period_;
      rack.Render(left_.data(), right_.data(), period_);
      for (int i = 0; i < period_; ++i) {
        const size_t l = static_cast<size_t>(2 * i), r = l + 1;
        if (floats_) {
          floatOut_[l] = left_[static_cast<size_t>(i)];
          floatOut_[r] = right_[static_cast<size_t>(i)];
        } else {
          const auto convert = [](float v) {
            // Without the clip a loud mix would leave the range of int16_t, where the cast is
            // undefined. 1.5 becomes 32767 and -1.0 becomes -32767.
            const float clipped = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
            return static_cast<int16_t>(clipped * 32767.0f);
          };
          shortOut_[l] = convert(left_[static_cast<size_t>(i)]);
          shortOut_[r] = convert(right_[static_cast<size_t>(i)]);
        }
      }
      int written = 0;
      // The device may take fewer frames than offered. After 100 of 256 frames the data pointer
      // moves on by 200 samples and 156 frames remain.
      while (written < period_ && running_) {
        const void* data = floats_ ? static_cast<const void*>(floatOut_.data() + 2 * written)
                                   : static_cast<const void*>(shortOut_.data() + 2 * written);
        const snd_pcm_sframes_t result =
            snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(period_ - written));
        if (result >= 0) {
          written += static_cast<int>(result);
          continue;
        }
        // -EPIPE is ALSA's code for an underrun. Other errors, such as a suspend, go through the
        // same recovery uncounted, and after a recovery the remaining frames are written again.
        if (result == -EPIPE) underruns_.fetch_add(1);
        if (snd_pcm_recover(pcm_, static_cast<int>(result), 1) < 0) {
          std::lock_guard<std::mutex> lock(failureMutex_);
          failure_ = "ALSA device \"" + device_ + "\": " + snd_strerror(static_cast<int>(result));
          failed_.store(true);
          return;
        }
      }
    }
    // Drops what the device still holds instead of playing it out, so Stop need not wait for it.
    snd_pcm_drop(pcm_);
  }
};

}  // namespace

std::unique_ptr<LiveAudio> OpenLiveAudio(const LiveAudioOptions& options, std::string& error) {
  if (options.backend != LiveBackendChoice::Alsa) {
    auto jack = std::make_unique<JackAudio>();
    bool noServer = false;
    if (jack->Open(options, noServer, error)) return jack;
    // ALSA is tried after JACK only when the choice was left open and no server runs. If a server
    // runs but JACK fails for another reason, such as an unknown --midi port, that error stands.
    if (options.backend == LiveBackendChoice::Jack || !noServer) return nullptr;
  }
  snd_lib_error_set_handler(QuietAlsa);
  auto alsa = std::make_unique<AlsaAudio>();
  std::string reason;
  if (alsa->Open(options, reason)) return alsa;
  error = options.backend == LiveBackendChoice::Alsa ? reason : "no JACK server is running, and " + reason;
  return nullptr;
}

}  // namespace kv
