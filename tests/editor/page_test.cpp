// SynthEditor as the host's page: counting, attaching, the state flag, the
// window through a stand-in window system, and refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/patch.h"
#include "editor/synth_editor.h"
#include "platform/live_objects.h"
#include "plugin/synth.h"

namespace kv {
namespace {

// Drives the page through the interface its host would use, against a real Synth and a replaceable
// window system. Reference counts, the state flag and the meter bytes serve as evidence of what
// each call did. A page or Synth starts with no references, so a test takes one first and the last
// Release frees the object. The fake window system records into static members, which a test must
// reset before it relies on them.
struct OwnedSynth {
  Synth* synth = Synth::Create();
  OwnedSynth() { synth->AddRef(); }
  ~OwnedSynth() { synth->Release(); }
  // A copy would release the same reference a second time.
  OwnedSynth(const OwnedSynth&) = delete;
  OwnedSynth& operator=(const OwnedSynth&) = delete;
  uint8_t Byte(int index) const { return synth->engine.GetByte(index); }
  void SetByte(int index, uint8_t value) { synth->engine.SetByte(index, value); }
};

// A window system that hands out made-up handles and records what it is asked.
struct FakeWindows {
  // Static because the window system's callbacks are plain functions, with no object of their own
  // to record into.
  static inline std::vector<std::string> calls;
  static inline bool fail = false;
  static HWND Create(SynthEditor&, HWND parent) {
    calls.push_back("create");
    // The handle is the parent's value plus one: not null, different from the parent and never
    // used to reach memory. The call is recorded even when it is told to fail.
    return fail ? nullptr : reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(parent) + 1);
  }
  static BOOL Destroy(HWND) {
    calls.push_back("destroy");
    return 1;
  }
  static constexpr EditorWindowSystem kSystem = {Create, Destroy};
};

HWND Parent() { return reinterpret_cast<HWND>(uintptr_t{0x1000}); }

TEST(SynthEditorPage, CountsAndAnswersOnlyThePageIdentifiers) {
  // Compared relative to this count, so objects alive from elsewhere do not matter.
  const uint32_t live = LiveModuleObjects();
  SynthEditor* page = SynthEditor::Create(nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(LiveModuleObjects(), live + 1);
  // Starts out non-null, so the check below proves that a refused query clears it.
  void* object = &object;
  EXPECT_EQ(page->QueryInterface(IID_ISynthParameters, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IHostPropertyPage, &IID_IHostPropertyPage2}) {
    ASSERT_EQ(page->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IHostPropertyPage*>(page));
  }
  // The three successful queries took one reference each on a page that began with none, so this
  // one makes four.
  EXPECT_EQ(page->AddRef(), 4u);
  for (ULONG left = 3; left > 0; --left) EXPECT_EQ(page->Release(), left);
  EXPECT_EQ(page->Release(), 0u);  // freed
  EXPECT_EQ(LiveModuleObjects(), live);
}

TEST(SynthEditorPage, AttachHoldsOneReferenceAndTheFlagFollowsActivation) {
  SynthEditor* page = SynthEditor::Create(nullptr);
  page->AddRef();
  OwnedSynth first, second;
  EXPECT_EQ(page->AttachSynth(nullptr), 0);
  EXPECT_EQ(page->AttachSynth(first.synth->Identity()), 1);
  EXPECT_EQ(page->AttachSynth(nullptr), 0);  // keeps the first
  // One reference is the test's own and one the page's. The refused null attach must neither drop
  // nor repeat the latter.
  EXPECT_EQ(first.synth->references, 2u);
  // Attaching another Synth takes a reference on the new one and gives back the one on the old.
  EXPECT_EQ(page->AttachSynth(second.synth->Identity()), 1);
  EXPECT_EQ(first.synth->references, 1u);
  EXPECT_EQ(second.synth->references, 2u);

  // No window: creation fails, the page stays usable, refresh touches nothing.
  second.SetByte(MeterLeft, 5);
  EXPECT_EQ(page->CreateEditorWindow(Parent()), nullptr);
  EXPECT_EQ(page->Activate(), 1);
  EXPECT_EQ(second.synth->stateFlag, 1);
  EXPECT_EQ(second.Byte(MeterLeft), 5);
  EXPECT_EQ(page->Unused5(1, 2, 3, 4), 0);
  // Each call returns 1, and a single 0 would clear the combined result.
  EXPECT_EQ(page->Unused8(0) & page->Unused9() & page->Unused11(0), 1);
  EXPECT_EQ(page->Deactivate(), 1);
  EXPECT_EQ(second.synth->stateFlag, 0);
  EXPECT_EQ(second.synth->references, 2u);
  EXPECT_EQ(page->DestroyEditorWindow(), 0);
  EXPECT_EQ(page->DetachSynth(), 1);
  EXPECT_EQ(second.synth->references, 1u);
  // Without a Synth, activation has nothing to flag and still succeeds.
  EXPECT_EQ(page->Activate() & page->Deactivate() & page->RefreshFromSynth(), 1);
  EXPECT_EQ(page->Release(), 0u);
}

TEST(SynthEditorPage, WindowCreatedDestroyedAndRefreshedThroughItsSystem) {
  FakeWindows::calls.clear();
  FakeWindows::fail = false;
  SynthEditor* page = SynthEditor::Create(&FakeWindows::kSystem);
  page->AddRef();
  OwnedSynth synth;
  ASSERT_EQ(page->AttachSynth(synth.synth->Identity()), 1);
  synth.SetByte(MeterLeft, 6);
  synth.SetByte(MeterRight, 9);
  synth.SetByte(FilterCutoff, 17);
  EXPECT_EQ(page->RefreshFromSynth(), 1);  // before the window: meters untouched
  EXPECT_EQ(synth.Byte(MeterLeft), 6);
  EXPECT_NE(page->state()[editor::Param::FilterCutoff], 17);

  const HWND window = page->CreateEditorWindow(Parent());
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(page->window(), window);
  // With a window open, a refresh resets both meters to 0 and pulls the Synth's values into the
  // page's copy.
  EXPECT_EQ(page->RefreshFromSynth(), 1);
  EXPECT_EQ(synth.Byte(MeterLeft), 0);
  EXPECT_EQ(synth.Byte(MeterRight), 0);
  EXPECT_EQ(page->state()[editor::Param::FilterCutoff], 17);
  EXPECT_NE(page->DestroyEditorWindow(), 0);
  EXPECT_EQ(page->window(), nullptr);
  EXPECT_EQ(page->DestroyEditorWindow(), 0);  // nothing left to destroy

  // A failed creation leaves no window; a page released with its window
  // open destroys it first.
  FakeWindows::fail = true;
  EXPECT_EQ(page->CreateEditorWindow(Parent()), nullptr);
  FakeWindows::fail = false;
  EXPECT_NE(page->CreateEditorWindow(Parent()), nullptr);
  page->DetachSynth();
  EXPECT_EQ(page->Release(), 0u);
  // The first pair comes from the normal open and close; the repeated destroy adds nothing. Then
  // follow the failed creation, the successful one and the destroy that the final Release causes.
  const std::vector<std::string> expected = {"create", "destroy", "create", "create", "destroy"};
  EXPECT_EQ(FakeWindows::calls, expected);
}

}  // namespace
}  // namespace kv
