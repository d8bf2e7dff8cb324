// Prints a digest of every lookup table, so that two builds (Linux and Windows
// under Wine) can be shown to compute the same tables bit for bit.
//
//   kv_table_digest                 one line per rate and table: "RATE NAME HASH"
//   kv_table_digest RATE NAME       every entry of one table: "INDEX HEX"
//
// The rates include some that none of the fixed shifts covers, so the rate
// formula's logarithm is exercised as well. Float tables print their bits.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/tables.h"

namespace {

using namespace kv;

// The listing follows this order and has 9 * 33 = 297 lines, so two builds can be compared line by
// line only if they share this list.
constexpr uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};

// Refers to a table without owning or copying it. Only the address is fixed at compile time, so a
// view shows whatever the build functions wrote there last.
struct TableView {
  const char* name;
  const void* data;
  std::size_t bytes;
  std::size_t entryBytes;  // 1 or 4
};

// The sizes come from sizeof on the objects themselves; a table turned into a pointer would
// silently yield the pointer's size. FilterSetA and FilterSetB are passed by address and read as
// one run of 4-byte words, so a single index range covers all their members.
constexpr TableView kTables[] = {
    {"SineTable", SineTable, sizeof SineTable, 4},
    {"SoftSineTable", SoftSineTable, sizeof SoftSineTable, 4},
    {"TriangleTable", TriangleTable, sizeof TriangleTable, 4},
    {"LfoSineTable", LfoSineTable, sizeof LfoSineTable, 4},
    {"LfoSawTable", LfoSawTable, sizeof LfoSawTable, 4},
    {"LfoSquareTable", LfoSquareTable, sizeof LfoSquareTable, 4},
    {"IncrementTable", IncrementTable, sizeof IncrementTable, 4},
    {"FmScaleTable", FmScaleTable, sizeof FmScaleTable, 4},
    {"TriangleBlendTable", TriangleBlendTable, sizeof TriangleBlendTable, 4},
    {"SineBlendTable", SineBlendTable, sizeof SineBlendTable, 4},
    {"PulseFeedbackTable", PulseFeedbackTable, sizeof PulseFeedbackTable, 4},
    {"SawFeedbackTable", SawFeedbackTable, sizeof SawFeedbackTable, 4},
    {"SawOffsetTable", SawOffsetTable, sizeof SawOffsetTable, 4},
    {"AttackShapeTable", AttackShapeTable, sizeof AttackShapeTable, 4},
    {"RiseShapeTable", RiseShapeTable, sizeof RiseShapeTable, 4},
    {"DecayShape", DecayShape, sizeof DecayShape, 4},
    {"FallShape", FallShape, sizeof FallShape, 4},
    {"SustainLevelTable", SustainLevelTable, sizeof SustainLevelTable, 4},
    {"AttackRateTable", AttackRateTable, sizeof AttackRateTable, 4},
    {"DecayRateTable", DecayRateTable, sizeof DecayRateTable, 4},
    {"LfoRateTable", LfoRateTable, sizeof LfoRateTable, 4},
    {"VibratoRateTable", VibratoRateTable, sizeof VibratoRateTable, 4},
    {"VibratoDelayTable", VibratoDelayTable, sizeof VibratoDelayTable, 4},
    {"KeyoffTimeTable", KeyoffTimeTable, sizeof KeyoffTimeTable, 4},
    {"GlideTable", GlideTable, sizeof GlideTable, 4},
    {"FilterSetA", &FilterSetA, sizeof FilterSetA, 4},
    {"FilterSetB", &FilterSetB, sizeof FilterSetB, 4},
    {"HighPassGainTable", HighPassGainTable, sizeof HighPassGainTable, 4},
    {"LevelTable", LevelTable, sizeof LevelTable, 4},
    {"PanTable", PanTable, sizeof PanTable, 4},
    {"MeterTable", MeterTable, sizeof MeterTable, 1},
    {"StealCountdown", &StealCountdown, sizeof StealCountdown, 4},
    {"StealFadeStep", &StealFadeStep, sizeof StealFadeStep, 4},
};

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. Bytes
// are taken in memory order, so equal digests on two machines also need equal byte order. An empty
// input returns the starting value.
uint64_t Fnv1a(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The index counts entries, not bytes, and must stay below bytes / entryBytes. Any width other
// than 1 is read as four bytes; memcpy keeps a float's bit pattern without breaking the aliasing
// rules, so 1.0f comes out as 3f800000.
uint32_t Entry(const TableView& table, std::size_t index) {
  const auto* p = static_cast<const unsigned char*>(table.data) + index * table.entryBytes;
  if (table.entryBytes == 1) return *p;
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  BuildFixedTables();
  if (argc == 3) {
    // The rate may be any decimal number, not just one from kRates.
    BuildRateTables(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    for (const TableView& table : kTables) {
      if (std::string_view(argv[2]) != table.name) continue;
      for (std::size_t i = 0; i < table.bytes / table.entryBytes; ++i) {
        std::printf("%zu %08" PRIx32 "\n", i, Entry(table, i));
      }
      return 0;
    }
    std::fprintf(stderr, "no table named %s\n", argv[2]);
    return 2;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: kv_table_digest [RATE NAME]\n");
    return 2;
  }
  for (uint32_t rate : kRates) {
    // Every build overwrites the same tables, so the digests of one rate must be printed before
    // the next rate is built.
    BuildRateTables(rate);
    for (const TableView& table : kTables) {
      std::printf("%" PRIu32 " %s %016" PRIx64 "\n", rate, table.name,
                  Fnv1a(table.data, table.bytes));
    }
  }
  return 0;
}
