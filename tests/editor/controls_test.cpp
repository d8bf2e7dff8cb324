// The editor's constant tables, checked where their shape matters.
#include <gtest/gtest.h>

#include <set>

#include "editor/controls.h"
#include "engine/patch.h"

namespace kv::editor {
namespace {

// Checks the constant tables against each other and against the Patch byte order. Each test walks
// a whole table, collects what it finds in a set or vector, and compares that with the one
// permitted result, so a changed row shows up as a difference in content or size. The tests share
// no state and call no editor action, so they can run in any order.
TEST(ControlTable, OnlyRowsThirtySevenAndFiftyTwoOverlap) {
  std::vector<std::pair<int, int>> overlaps;
  for (int a = 0; a < kControlCount; ++a) {
    for (int b = a + 1; b < kControlCount; ++b) {
      const Rect r = kControls[a].WindowHit(), s = kControls[b].WindowHit();
      // Both edges of a rectangle count as inside, hence <= on all four sides: two controls that
      // merely share an edge pixel already overlap.
      if (r.left <= s.right && s.left <= r.right && r.top <= s.bottom && s.top <= r.bottom) {
        overlaps.emplace_back(a, b);
      }
    }
  }
  EXPECT_EQ(overlaps, (std::vector<std::pair<int, int>>{{37, 52}}));
}

TEST(ControlTable, EveryEditableValueButReserved19HasAControl) {
  std::set<int> targets;
  for (const EditorControl& row : kControls) {
    // A set is used because several rows may target the same value; each index counts once.
    if (row.target.kind == Target::Kind::Value) targets.insert(row.target.index);
    if (row.picture == PictureKind::Knob) {
      EXPECT_TRUE(row.kind == ControlKind::BipolarKnob || row.kind == ControlKind::UnipolarKnob);
      EXPECT_GE(row.resource, kPlainKnob);
      EXPECT_LE(row.resource, kSlottedKnob);
    }
  }
  // One less than the parameter count, because exactly one value has no row. The next check names
  // it, so a different gap cannot pass with the right total.
  EXPECT_EQ(targets.size(), static_cast<size_t>(kParamCount - 1));
  EXPECT_EQ(targets.count(static_cast<int>(Param::Reserved19)), 0u);
  for (int b = 0; b < kButtonCount; ++b) {
    EXPECT_EQ(kControls[kFirstButtonRow + b].target, Target::Of(static_cast<Button>(b)));
  }
}

TEST(ControlTable, PanelOrderMapsOntoPatchBytes) {
  std::set<int> bytes;
  for (int i = 0; i < kParamCount; ++i) {
    const int byte = PatchByteOf(static_cast<Param>(i));
    bytes.insert(byte);
    // The two conversions must undo each other, and the set's size shows that no two parameters
    // share a byte.
    EXPECT_EQ(ParamOfPatchByte(byte), static_cast<Param>(i));
  }
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kParamCount));
  EXPECT_EQ(PatchByteOf(Param::Osc1KbdTracking), kv::Osc1KbdTracking);
  EXPECT_EQ(PatchByteOf(Param::FilterType), kv::FilterType);
  EXPECT_EQ(PatchByteOf(Param::EnvDestination), kv::EnvDestination);
}

TEST(ControlTable, SelectorCellsFollowTheirGrid) {
  for (const Selector& selector : kSelectors) {
    const SelectorCell& first = selector.cells[0];
    for (int i = 0; i < selector.count; ++i) {
      const SelectorCell& cell = selector.cells[i];
      EXPECT_EQ(cell.value, i + 1);
      // Cells fill downwards in pairs, then move right. Index 5 has value 6 and lies 42 to the
      // right of and 11 below the first cell.
      EXPECT_EQ(cell.x, first.x + 21 * (i / 2));
      EXPECT_EQ(cell.y, first.y + 11 * (i % 2));
      EXPECT_LT(cell.column, kCellColumns);
      EXPECT_NE(cell.column, 6);  // PCM, RING's twin and the wide lamp are drawn nowhere
      EXPECT_NE(cell.column, 23);
      EXPECT_NE(cell.column, 25);
    }
  }
}

TEST(MappingItems, ControllersAndLookup) {
  std::vector<int> controllers;
  for (const MappingItem& item : kMappingItems) controllers.push_back(item.controller);
  // Three leading entries, 52 from 12 to 63 and one for 70 give 56 items, at indices 0 to 55.
  std::vector<int> expected = {0, 7, 10};
  for (int c = 12; c <= 63; ++c) expected.push_back(c);
  expected.push_back(70);
  EXPECT_EQ(controllers, expected);
  // The list sorts its items; the two leading spaces keep that order.
  for (int i = 1; i < kMappingItemCount; ++i) {
    EXPECT_LT(std::string(kMappingItems[i - 1].text), std::string(kMappingItems[i].text)) << i;
  }
  struct Case {
    int controller, index;
  };
  // Controller 33 is at 3 + (33 - 12) = 24. Unlisted controllers such as 1 and 64 give 56, one
  // past the last item, so a result must be checked before it is used as an index.
  for (const Case c : {Case{33, 24}, Case{64, 56}, Case{70, 55}, Case{0, 0}, Case{1, 56}, Case{7, 1}}) {
    EXPECT_EQ(FindMappingItem(c.controller), c.index) << c.controller;
  }
  EXPECT_STREQ(kMappingItems[55].text, "70 - Master tune");
}

}  // namespace
}  // namespace kv::editor
