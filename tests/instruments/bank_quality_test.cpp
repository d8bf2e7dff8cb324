// Quality gate of the factory bank: every program is played through the engine
// with one fixed phrase at 44100 Hz and measured, and the measurements are held
// against what its name promises. Set KV_BANK_REPORT=1 to print the table.
//
// The phrase, per program (key K = 36 for basses, 48 for percussion, else 60):
//   note A: key K, velocity 100, held from 0.05 s to 1.25 s
//   chord:  keys K, K+4, K+7, velocity 100, held from 1.5 s to 2.3 s
//   chord:  the same an octave up, held from 2.4 s to 3.2 s
// then silence until the output has died away (at most 6 s more).
// Note A gives attack, hold level, spectrum; the chords give the peak with
// the program's polyphony (all their oscillators start in phase, the worst
// case); the end gives the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "instruments/factory_bank.h"

namespace kv {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kNoteOn = 0.05, kNoteOff = 1.25;
constexpr double kChordOn = 1.5, kChordOff = 2.3;
constexpr double kHighChordOn = 2.4, kHighChordOff = 3.2;
constexpr double kMaxTail = 6.0;
constexpr float kSilence = 1e-4f;           // -80 dB of full scale
constexpr double kSilentStretch = 0.2;      // seconds below kSilence that end the render

int64_t At(double seconds) { return static_cast<int64_t>(seconds * kRate); }

int BaseKey(int program) {
  switch (FactoryBank::Group(program)) {
    case ProgramGroup::Bass: return 36;
    case ProgramGroup::Percussion: return 48;
    default: return 60;
  }
}

struct Note {
  int key;
  double on, off;
};

struct Output {
  std::vector<float> left;   // the signal analysed (Pan is centred in every program)
  std::vector<float> level;  // per frame the larger magnitude of both channels
  bool finite = true;
};

// Renders `notes` with `program`, each at velocity 100. Stops once the output
// has stayed below kSilence for kSilentStretch after the last note-off, or at
// `end` seconds.
Output Play(int program, const std::vector<Note>& notes, double end) {
  auto synth = std::make_unique<SynthEngine>();
  std::lock_guard<std::mutex> lock(synth->mutex());
  const WaveFormat format{3, 2, kRate, kRate * 8, 8, 32, 0};
  synth->SetFormat(format);
  synth->Reset();
  synth->TransportStart();
  synth->CopyIn(FactoryBank::Record(program).patch, kPatchSize);
  double lastOff = 0;
  for (const Note& n : notes) {
    synth->QueueNote(0, static_cast<uint8_t>(n.key), 100, 64, At(n.on), At(n.off));
    lastOff = std::max(lastOff, n.off);
  }

  Output out;
  std::vector<float> block(2 * kBlock);
  int64_t quiet = 0;
  for (int64_t position = 0; position < At(end); position += kBlock) {
    std::fill(block.begin(), block.end(), 0.0f);
    synth->Render(position, block.data(), kBlock);
    for (int i = 0; i < kBlock; ++i) {
      const float l = block[2 * i], r = block[2 * i + 1];
      out.finite = out.finite && std::isfinite(l) && std::isfinite(r);
      out.left.push_back(l);
      out.level.push_back(std::max(std::fabs(l), std::fabs(r)));
      quiet = out.level.back() < kSilence ? quiet + 1 : 0;
    }
    if (position > At(lastOff) && quiet >= At(kSilentStretch)) break;
  }
  return out;
}

float PeakOf(const Output& out, double from, double to) {
  const auto begin = out.level.begin() + std::min<size_t>(At(from), out.level.size());
  const auto end = out.level.begin() + std::min<size_t>(At(to), out.level.size());
  return begin < end ? *std::max_element(begin, end) : 0.0f;
}

double Rms(const std::vector<float>& x, int64_t from, int64_t to) {
  from = std::clamp<int64_t>(from, 0, x.size());
  to = std::clamp<int64_t>(to, from, x.size());
  double sum = 0;
  for (int64_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

struct Spectrum {
  double centroid = 0;  // Hz, magnitude-weighted
  double lowShare = 0;  // share of the energy below 400 Hz
};

constexpr int64_t kSpectrumSize = 8192;  // 186 ms

// Spectrum of kSpectrumSize samples from `from`, Hann-windowed.
Spectrum SpectrumAt(const std::vector<float>& x, int64_t from) {
  constexpr size_t n = kSpectrumSize;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = from + i;
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
    a[i] = k < x.size() ? x[k] * w : 0.0;
  }
  Fft(a);
  double magnitude = 0, weighted = 0, energy = 0, low = 0;
  for (size_t i = 1; i < n / 2; ++i) {
    const double f = double(i) * kRate / double(n);
    const double m = std::abs(a[i]);
    magnitude += m;
    weighted += m * f;
    energy += m * m;
    if (f < 400) low += m * m;
  }
  Spectrum s;
  if (magnitude > 0) s.centroid = weighted / magnitude;
  if (energy > 0) s.lowShare = low / energy;
  return s;
}

// Fundamental of 2048 samples from `from` by normalised autocorrelation, Hz:
// the shortest lag whose correlation comes close to the best one, so that a
// multiple of the period does not pass for it.
double PitchAt(const std::vector<float>& x, int64_t from, double lowest, double highest) {
  constexpr int n = 2048;
  const int minLag = static_cast<int>(kRate / highest), maxLag = static_cast<int>(kRate / lowest);
  if (from + n + maxLag + 1 > static_cast<int64_t>(x.size())) return 0;
  std::vector<double> r(maxLag + 2, 0.0);
  for (int lag = minLag; lag <= maxLag + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < n; ++i) {
      const double a = x[from + i], b = x[from + i + lag];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r[lag] = xy / std::sqrt(xx * yy + 1e-30);
  }
  const double best = *std::max_element(r.begin() + minLag, r.end());
  for (int lag = minLag + 1; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      return double(kRate) / lag;
    }
  }
  return 0;
}

struct Measurement {
  float notePeak = 0;      // largest magnitude of note A
  float lowPeak = 0;       // ... of note A and the first chord
  float highPeak = 0;      // ... of the chord an octave up
  double rms = 0;          // of note A over its first 0.5 s
  double attack = 0;       // s from note A's start to 90 % of its loudest 10 ms
  double holdRatio = 0;    // loudness at the end of note A's hold / its loudest
  double release = 0;      // s from the last note-off until -60 dB of the peak
  bool diedAway = false;   // the render ended in silence before its time limit
  bool finite = true;      // no NaN or infinity anywhere
  Spectrum spectrum;       // of note A, from its loudest point
  double earlyCentroid = 0, lateCentroid = 0;  // of note A's first and last 186 ms
};

Measurement Measure(int program) {
  const int k = BaseKey(program);
  const std::vector<Note> phrase = {{k, kNoteOn, kNoteOff},
                                    {k, kChordOn, kChordOff},
                                    {k + 4, kChordOn, kChordOff},
                                    {k + 7, kChordOn, kChordOff},
                                    {k + 12, kHighChordOn, kHighChordOff},
                                    {k + 16, kHighChordOn, kHighChordOff},
                                    {k + 19, kHighChordOn, kHighChordOff}};
  const Output out = Play(program, phrase, kHighChordOff + kMaxTail);
  const std::vector<float>& x = out.left;
  Measurement m;
  m.finite = out.finite;
  m.notePeak = PeakOf(out, kNoteOn, kChordOn);
  m.lowPeak = PeakOf(out, 0, kHighChordOn);
  m.highPeak = PeakOf(out, kHighChordOn, kHighChordOff + kMaxTail);

  // Loudness of note A in 10 ms windows.
  const int64_t window = At(0.01);
  const int64_t start = At(kNoteOn);
  double loudest = 0;
  int64_t loudestAt = start;
  for (int64_t t = start; t + window <= At(kNoteOff); t += window) {
    const double r = Rms(x, t, t + window);
    if (r > loudest) {
      loudest = r;
      loudestAt = t;
    }
  }
  for (int64_t t = start; t + window <= At(kNoteOff); t += window) {
    if (Rms(x, t, t + window) >= 0.9 * loudest) {
      m.attack = double(t + window - start) / kRate;
      break;
    }
  }
  m.rms = Rms(x, start, start + At(0.5));
  m.holdRatio = loudest > 0 ? Rms(x, At(kNoteOff) - 2 * window, At(kNoteOff)) / loudest : 0;
  m.spectrum = SpectrumAt(x, std::min(loudestAt, At(kNoteOff) - kSpectrumSize));
  m.earlyCentroid = SpectrumAt(x, start).centroid;
  m.lateCentroid = SpectrumAt(x, At(kNoteOff) - kSpectrumSize).centroid;

  const float threshold = std::max(m.lowPeak, m.highPeak) * 1e-3f;
  int64_t last = At(kHighChordOff);
  for (int64_t i = At(kHighChordOff); i < static_cast<int64_t>(x.size()); ++i) {
    if (out.level[i] > threshold) last = i;
  }
  m.release = double(last - At(kHighChordOff)) / kRate;
  m.diedAway = static_cast<int64_t>(x.size()) < At(kHighChordOff + kMaxTail);
  return m;
}

// The programs whose bytes are fixed as the system ships them (the six plain
// ones and the five others given in full); all the rest are designed here.
bool IsFixedRow(int program) {
  return program <= 6 || program == 40 || program == 65 || program == 75 || program == 90;
}

// What the names promise beyond their group, by program number.
enum Promise : unsigned {
  kDecaysWhileHeld = 1,  // struck or plucked: fades with the key held
  kSlowAttack = 2,       // bowed, blown or swelling: takes at least 50 ms to speak
  kBright = 4,           // noise-like: most of the spectrum high
  kDeep = 8,             // a drum's low thump
  kOpensUp = 16,         // a filter that opens while the key is held
};

unsigned PromisesOf(int program) {
  switch (program) {
    case 5: return kBright;                         // 06-Noise
    case 38: case 39: case 40: return kSlowAttack;  // Brass, Ensemble, Strings
    case 44: case 47: case 55: case 58: case 59:    // Marimba, Plucked, Vibra, Harpsi, Hit
      return kDecaysWhileHeld;
    case 67: return kOpensUp;                       // Pad: 03-Sweep
    case 75: case 76: case 77: return kDeep;        // bass drum and kicks
    case 82: case 83: return kBright;               // Shaker, Hihats
    case 93: return kOpensUp;                       // Effect: 09-Filter
    default: return 0;
  }
}

const char* GroupName(ProgramGroup g) {
  static const char* const names[] = {"plain", "bass", "synth", "organ", "pad", "perc", "effect"};
  return names[static_cast<int>(g)];
}

class BankQuality : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    measurements_.resize(FactoryBank::kCount);
    for (int i = 0; i < FactoryBank::kCount; ++i) measurements_[i] = Measure(i);
    const char* report = std::getenv("KV_BANK_REPORT");
    if (report && *report && *report != '0') PrintReport();
  }

  static void PrintReport() {
    std::printf("%-3s %-31s %-6s %6s %6s %6s %6s %7s %5s %8s %8s %5s\n", "#", "program", "group",
                "note", "chord", "high", "rms", "attack", "hold", "release", "centroid", "low");
    for (int i = 0; i < FactoryBank::kCount; ++i) {
      const Measurement& m = measurements_[i];
      std::printf("%-3d %-31s %-6s %6.3f %6.3f %6.3f %6.3f %7.3f %5.2f %7.2f%s %8.0f %5.2f\n", i,
                  FactoryBank::Name(i), GroupName(FactoryBank::Group(i)), m.notePeak, m.lowPeak,
                  m.highPeak, m.rms, m.attack, m.holdRatio, m.release, m.diedAway ? " " : "+",
                  m.spectrum.centroid, m.spectrum.lowShare);
    }
  }

  static std::vector<Measurement> measurements_;
};
std::vector<Measurement> BankQuality::measurements_;

TEST_F(BankQuality, EveryProgramSoundsWithinFullScaleAndDiesAway) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    SCOPED_TRACE(FactoryBank::Name(i));
    const Measurement& m = measurements_[i];
    EXPECT_TRUE(m.finite);
    EXPECT_GT(m.rms, 0.01) << "too quiet to be heard";
    EXPECT_LT(m.lowPeak, 1.0f) << "clips the float output";
    // "Pad: 01-Shaking", as shipped, reaches 1.05 with the chord an octave up.
    if (!IsFixedRow(i)) {
      EXPECT_LT(m.highPeak, 1.0f) << "clips the float output an octave up";
    }
    EXPECT_TRUE(m.diedAway) << "still sounding " << kMaxTail << " s after the last note-off";
    EXPECT_LT(m.release, 4.0) << "release tail";
  }
}

TEST_F(BankQuality, GroupsKeepTheirCharacter) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    SCOPED_TRACE(FactoryBank::Name(i));
    const Measurement& m = measurements_[i];
    switch (FactoryBank::Group(i)) {
      case ProgramGroup::Bass:
        EXPECT_GT(m.spectrum.lowShare, 0.5) << "a bass keeps most of its energy low";
        EXPECT_LT(m.attack, 0.05) << "a bass speaks at once";
        break;
      case ProgramGroup::Organ:
        EXPECT_LT(m.attack, 0.05) << "an organ speaks at once";
        EXPECT_GT(m.holdRatio, 0.6) << "an organ holds its level while the key is down";
        EXPECT_LT(m.release, 1.5);
        break;
      case ProgramGroup::Pad:
        EXPECT_TRUE(m.attack >= 0.1 || m.release >= 0.5) << "a pad swells or lingers";
        break;
      case ProgramGroup::Percussion:
        EXPECT_LT(m.attack, 0.03) << "a drum hits at once";
        EXPECT_LT(m.holdRatio, 0.01) << "a drum dies away with the key held";
        break;
      default: break;
    }
  }
}

TEST_F(BankQuality, NamesKeepTheirPromises) {
  for (int i = 0; i < FactoryBank::kCount; ++i) {
    SCOPED_TRACE(FactoryBank::Name(i));
    const Measurement& m = measurements_[i];
    const unsigned promises = PromisesOf(i);
    if (promises & kDecaysWhileHeld) {
      EXPECT_LT(m.holdRatio, 0.1);
    }
    if (promises & kSlowAttack) {
      EXPECT_GE(m.attack, 0.05);
    }
    if (promises & kBright) {
      EXPECT_GT(m.spectrum.centroid, 4000);
    }
    if (promises & kDeep) {
      EXPECT_LT(m.spectrum.centroid, 400);
    }
    if (promises & kOpensUp) {
      EXPECT_GT(m.lateCentroid, 1.5 * m.earlyCentroid);
    }
  }
}

TEST(BankQualityGlide, PortamentoProgramsSlideBetweenNotes) {
  for (const int program : {18, 51}) {  // Bass: 13-Portamento Bass, Synth: 22-Portamento
    SCOPED_TRACE(FactoryBank::Name(program));
    const int k = BaseKey(program);
    const double key = 440.0 * std::pow(2.0, (k - 69) / 12.0);
    // The second note, an octave up, follows the first at 0.8 s (the first
    // note of a new engine glides up from the lowest key, so it gets time to
    // settle). The program's own tuning may put its fundamental off the key.
    const Output out = Play(program, {{k, 0.05, 0.8}, {k + 12, 0.8, 1.5}}, 1.5);
    const double first = PitchAt(out.left, At(0.7), key * 0.4, key * 4.5);
    const double early = PitchAt(out.left, At(0.805), key * 0.4, key * 4.5);
    const double settled = PitchAt(out.left, At(1.35), key * 0.4, key * 4.5);
    EXPECT_NEAR(settled, 2 * first, 0.05 * first) << "settles an octave above the first note";
    EXPECT_LT(early, 0.9 * settled) << "starts below the new note";
    EXPECT_GT(early, 1.1 * first) << "already on its way up";
  }
}

}  // namespace
}  // namespace kv
