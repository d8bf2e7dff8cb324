// The controller name list: built once per Synth and shared, its 56 entries in
// controller order, and the copying of its texts into host buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/controller_list.h"
#include "plugin/frame_test_support.h"
#include "plugin/synth.h"

namespace kv {
namespace {

// Holds one reference to the synth and one to its list for the length of a test; the reference
// counts expected below rely on exactly these.
class ControllerListTest : public testing::Test {
 protected:
  ControllerListTest() : synth(Synth::Create()) {
    synth->AddRef();
    EXPECT_EQ(synth->GetControllerList(&list), S_OK);
  }
  ~ControllerListTest() override {
    // Gives back the fixture's reference only; the synth still holds its own until it is released
    // next.
    list->Release();
    synth->Release();
  }

  Synth* synth;
  IControllerNameList* list = nullptr;
};

TEST_F(ControllerListTest, BuiltOnceAndKeptByTheSynth) {
  IControllerNameList* second = nullptr;
  ASSERT_EQ(synth->GetControllerList(&second), S_OK);
  EXPECT_EQ(second, list);
  // Three references exist at this point: the synth's, the fixture's and the one just handed out.
  // Releasing the last leaves 2.
  EXPECT_EQ(second->Release(), 2u);  // the Synth's and the fixture's remain
  EXPECT_EQ(synth->GetControllerList(nullptr), E_POINTER);

  void* same = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_IControllerNameList, &IID_IControllerNameList2}) {
    ASSERT_EQ(list->QueryInterface(*iid, &same), S_OK);
    EXPECT_EQ(same, list);
    // Each successful query adds a reference, which must be given back or the list would outlive
    // the synth.
    list->Release();
  }
  EXPECT_EQ(list->QueryInterface(IID_ISynthParameters, &same), E_NOINTERFACE);
  // A refused query also clears the output, so the pointer left by the previous query does not
  // linger.
  EXPECT_EQ(same, nullptr);
}

TEST_F(ControllerListTest, EnumeratesFiftySixEntriesFromSevenToSeventy) {
  int32_t count = 0, range = 0;
  EXPECT_EQ(list->GetEntryCount(&count), S_OK);
  EXPECT_EQ(count, 56);
  EXPECT_EQ(list->GetControllerRange(&range), S_OK);
  // The range counts possible controller numbers, 0 to 127, and not the entries.
  EXPECT_EQ(range, 128);

  void* position = nullptr;
  ASSERT_EQ(list->GetFirstPosition(&position), S_OK);
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;
  int32_t number = -1;
  char text[64];
  while (list->GetNextEntry(&position, &number, text, sizeof text) == S_OK) {
    numbers.push_back(number);
    texts.emplace_back(text);
    // Stops the test if the enumeration never reports its end, instead of looping forever.
    ASSERT_LE(numbers.size(), 56u);
  }
  ASSERT_EQ(numbers.size(), 56u);
  EXPECT_EQ(numbers.front(), 7);
  EXPECT_EQ(numbers.back(), 70);
  // Strictly rising numbers also rule out duplicates.
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
  // The one-digit number is led by two spaces; two-digit numbers have none.
  EXPECT_EQ(texts[0], "  7 - Level");
  EXPECT_EQ(texts[1], "10 - Pan");
  EXPECT_EQ(texts[2], "12 - Oscillator 1 - Waveform");
  EXPECT_EQ(texts[53], "63 - Distortion");
  EXPECT_EQ(texts[54], "64 - Sustain pedal");
  EXPECT_EQ(texts[55], "70 - Master tune");
  // Past the end, and positions the list never gave out.
  EXPECT_EQ(list->GetNextEntry(&position, &number, text, sizeof text), S_FALSE);
  // A null position means the end and gives S_FALSE, while a null pointer to the position is an
  // error, E_POINTER.
  void* none = nullptr;
  EXPECT_EQ(list->GetNextEntry(&none, &number, text, sizeof text), S_FALSE);
  // An arbitrary address must be recognised as foreign; following it could crash the host.
  void* foreign = reinterpret_cast<void*>(uintptr_t{0x1000});
  EXPECT_EQ(list->GetNextEntry(&foreign, &number, text, sizeof text), S_FALSE);
  EXPECT_EQ(list->GetNextEntry(nullptr, &number, text, sizeof text), E_POINTER);
  // Number and text are each optional.
  ASSERT_EQ(list->GetFirstPosition(&position), S_OK);
  EXPECT_EQ(list->GetNextEntry(&position, nullptr, nullptr, 0), S_OK);
  // The call before returned nothing but still moved on, so this one reads the second entry,
  // controller 10.
  EXPECT_EQ(list->GetNextEntry(&position, &number, nullptr, 0), S_OK);
  EXPECT_EQ(number, 10);
}

TEST_F(ControllerListTest, NamesAndLookUps) {
  char text[32];
  std::memset(text, 'x', sizeof text);
  // 11 is a valid number without an entry. Asking for its name succeeds with an empty text, while
  // looking it up reports S_FALSE.
  EXPECT_EQ(list->GetControllerName(11, text, sizeof text), S_OK);
  for (char c : text) EXPECT_EQ(c, '\0');  // empty text, buffer cleared
  EXPECT_EQ(list->LookUpController(11, text, sizeof text), S_FALSE);
  EXPECT_EQ(list->GetControllerName(128, text, sizeof text), E_INVALIDARG);
  EXPECT_EQ(list->GetControllerName(-1, text, sizeof text), E_INVALIDARG);
  EXPECT_EQ(list->GetControllerName(7, nullptr, 5), E_POINTER);
  EXPECT_EQ(list->LookUpController(7, nullptr, 5), E_POINTER);
  EXPECT_EQ(list->GetControllerName(37, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "37 - Filter - Cutoff");
  EXPECT_EQ(list->LookUpController(64, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "64 - Sustain pedal");
  // A look-up beyond the range simply finds nothing, unlike GetControllerName, which rejects 128
  // as an invalid argument.
  EXPECT_EQ(list->LookUpController(200, text, sizeof text), S_FALSE);
  EXPECT_EQ(list->GetTitle(nullptr, 10), E_POINTER);
  int32_t* none = nullptr;
  EXPECT_EQ(list->GetEntryCount(none), E_POINTER);
  EXPECT_EQ(list->GetControllerRange(none), E_POINTER);
  EXPECT_EQ(list->GetFirstPosition(nullptr), E_POINTER);
}

TEST_F(ControllerListTest, TextsAreCutToTheBuffer) {
  char title[10];
  std::memset(title, 'x', sizeof title);
  // The size includes the terminator, so 10 bytes hold nine characters.
  EXPECT_EQ(list->GetTitle(title, 10), S_OK);
  EXPECT_STREQ(title, "Korvane D");

  struct Case {
    int32_t length;
    const char* expected;
  };
  // Length 1 leaves room for the terminator only, 8 holds seven characters, and 29 fits the full
  // 28-character text exactly.
  const Case cases[] = {{1, ""}, {2, "1"}, {8, "12 - Os"}, {29, "12 - Oscillator 1 - Waveform"}};
  for (const Case& c : cases) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(list->GetControllerName(12, buffer, c.length), S_OK);
    EXPECT_STREQ(buffer, c.expected) << c.length;
    // Clearing the rest of the buffer must also stop at the given length.
    EXPECT_EQ(buffer[c.length], 'x') << "wrote past " << c.length;
  }
  char untouched = 'x';
  // With size 0 there is no room even for a terminator, so the call succeeds and writes nothing.
  EXPECT_EQ(list->GetTitle(&untouched, 0), S_OK);
  EXPECT_EQ(untouched, 'x');
}

// Raw slots of the list: 3 title, 6 count, 9 look-up, 10 the deleting destructor.
TEST(ControllerListSlots, SlotsSitWhereTheHostCallsThem) {
  ControllerNameList* list = ControllerNameList::Create();
  ASSERT_NE(list, nullptr);
  // CallSlot reads the table pointer from the start of the object, so the address must be that of
  // the interface part.
  void* object = static_cast<IControllerNameList*>(list);
  // Slot 1 is AddRef; its answer of 1 shows that a new list starts with no references.
  EXPECT_EQ(test::CallSlot<ULONG>(object, 1), 1u);
  char title[64];
  // CallSlot builds the function type from its arguments, so the size is spelled as int32_t to
  // match the method's parameter.
  EXPECT_EQ(test::CallSlot<HRESULT>(object, 3, title, int32_t{64}), S_OK);
  EXPECT_STREQ(title, "Korvane DXi controllers");
  int32_t value = 0;
  EXPECT_EQ(test::CallSlot<HRESULT>(object, 4, &value), S_OK);
  EXPECT_EQ(value, 128);
  // Slots 4 and 6 take the same arguments, so only the values 128 and 56 tell a swap apart.
  EXPECT_EQ(test::CallSlot<HRESULT>(object, 6, &value), S_OK);
  EXPECT_EQ(value, 56);
  EXPECT_EQ(test::CallSlot<HRESULT>(object, 9, int32_t{11}, title, int32_t{64}), S_FALSE);
  // The list is destroyed directly, whatever its reference count, so no Release may follow.
  test::CallSlot<void*>(object, 10, uint32_t{1});  // frees the list
}

}  // namespace
}  // namespace kv
