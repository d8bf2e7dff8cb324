// The LV2 UI's parameter table over the plug-in's ports: what the editor core
// writes reaches the host as port writes, once per change, and what the host
// and the plug-in report comes back to the core's getters.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "editor/x11/port_parameters.h"

namespace kv::x11 {
namespace {

class PortParametersTest : public ::testing::Test {
 protected:
  std::vector<std::pair<uint32_t, float>> writes_;
  PortParameters parameters_{[this](uint32_t port, float value) { writes_.emplace_back(port, value); }};

  static uint32_t Port(int byte) { return static_cast<uint32_t>(lv2::PortOfByte(byte)); }
};

TEST_F(PortParametersTest, SettersWriteTheirPortOncePerChange) {
  ASSERT_EQ(parameters_.SetFilterCutoff(33), S_OK);
  parameters_.SetFilterCutoff(33);
  parameters_.SetFilterCutoff(34);
  const std::vector<std::pair<uint32_t, float>> expected = {{Port(FilterCutoff), 33.0f},
                                                            {Port(FilterCutoff), 34.0f}};
  EXPECT_EQ(writes_, expected);
  uint8_t value = 0;
  parameters_.GetFilterCutoff(&value);
  EXPECT_EQ(value, 34);

  // Bytes without a port are kept but never written: the meters (the
  // editor's decay), Reserved19.
  writes_.clear();
  parameters_.SetMeterLeft(5);
  parameters_.SetReserved19(7);
  EXPECT_TRUE(writes_.empty());
  parameters_.GetMeterLeft(&value);
  EXPECT_EQ(value, 5);
}

TEST_F(PortParametersTest, ValuesTheHostReportedAreNotWrittenBack) {
  parameters_.PortEvent(Port(Level), 21.0f);
  uint8_t value = 0;
  parameters_.GetLevel(&value);
  EXPECT_EQ(value, 21);
  parameters_.SetLevel(21);  // a push of the whole copy after a paint
  EXPECT_TRUE(writes_.empty());
  parameters_.SetLevel(22);
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0], std::make_pair(Port(Level), 22.0f));
}

TEST_F(PortParametersTest, AnnouncedPatchMovesThePortsThatDifferAndLeavesTheMeters) {
  for (const lv2::ParameterPort& port : lv2::ParameterPorts()) {
    parameters_.PortEvent(lv2::kFirstParameterPort + static_cast<uint32_t>(&port - lv2::ParameterPorts().data()),
                          static_cast<float>(parameters_.byte(port.byte)));
  }
  parameters_.PortEvent(lv2::kPortMeterLeft, 4.0f);
  uint8_t patch[kPatchSize];
  for (int i = 0; i < kPatchSize; ++i) patch[i] = parameters_.byte(i);
  patch[AmpAttack] = static_cast<uint8_t>(patch[AmpAttack] + 3);
  patch[ModWheelTarget] = 33;
  patch[MeterLeft] = 0;
  parameters_.PatchAnnounced(patch, kPatchSize);

  std::vector<uint32_t> written;
  for (const auto& w : writes_) written.push_back(w.first);
  EXPECT_EQ(written, (std::vector<uint32_t>{Port(AmpAttack), Port(ModWheelTarget)}));
  EXPECT_EQ(parameters_.byte(ModWheelTarget), 33);
  EXPECT_EQ(parameters_.byte(MeterLeft), 4);
}

TEST_F(PortParametersTest, MeterReportsRaiseTheMeterWithinItsSteps) {
  struct Case {
    float report;
    uint8_t before, after;
  };
  const Case cases[] = {
      {3.0f, 0, 3}, {2.0f, 5, 5}, {9.0f, 0, 6}, {-1.0f, 2, 2}, {NAN, 1, 1}, {5.6f, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    parameters_.SetMeterRight(c.before);
    parameters_.PortEvent(lv2::kPortMeterRight, c.report);
    EXPECT_EQ(parameters_.byte(MeterRight), c.after);
  }
  EXPECT_TRUE(writes_.empty());
}

}  // namespace
}  // namespace kv::x11
