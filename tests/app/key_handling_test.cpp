// The window's key handling and focus on activation, as every binding carries them out.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/keys.h"

namespace morvane {
namespace {

// "Ctrl+Alt+Shift" and the like; "" for none held.
KeyModifiers Held(const std::string& names) {
  // Each modifier is found by substring, so order and separator do not matter and "" holds none;
  // the three flags go in the order Shift, Ctrl, Alt, which must match the member order of
  // KeyModifiers.
  return {names.find("Shift") != std::string::npos, names.find("Ctrl") != std::string::npos,
          names.find("Alt") != std::string::npos};
}

// All eight combinations of the three modifiers, for rows whose answer must not depend on what is
// held.
const std::vector<std::string> kEveryModifierSet{"",           "Shift",     "Ctrl",     "Alt",
                                                 "Ctrl+Shift", "Alt+Shift", "Ctrl+Alt", "Ctrl+Alt+Shift"};
// The six sets holding Ctrl or Alt; only "" and "Shift" are left out, the two that move the focus
// with Tab.
const std::vector<std::string> kAnyModifierButShift{"Ctrl",      "Alt",      "Ctrl+Shift",
                                                    "Alt+Shift", "Ctrl+Alt", "Ctrl+Alt+Shift"};

// The set is captured by copy, so the predicate outlives its argument; an empty set lets every
// control take the focus.
CanTakeFocus AllBut(std::set<Control> cannot) {
  return [cannot](Control control) { return !cannot.contains(control); };
}

// Gives "none" for no control, so that traces and comparisons print a readable name either way.
const char* NameOf(std::optional<Control> control) { return control ? DefinitionOf(*control).name : "none"; }

// Each row runs once per modifier set in its held list, so one row covers several combinations.
TEST(KeyHandlingTest, EachKeyWithEachModifierSet) {
  const KeyAnswer passOn{KeyAction::PassOn};
  const KeyAnswer close{KeyAction::Close};
  auto focus = [](Control control) { return KeyAnswer{KeyAction::Focus, control}; };
  const struct {
    const char* what;
    Key key;
    std::vector<std::string> held;
    std::optional<Control> focused;
    // Fed to AllBut; the two "no control can" rows exclude all nine controls of the tab order, and
    // the one-control row excludes all but 按钮3.
    std::set<Control> cannotTakeFocus;
    // Its focus matters only when the action is Focus.
    KeyAnswer expected;
  } cases[] = {
      {"Esc closes from a control", Key::Escape, {""}, Control::超级列表框1, {}, close},
      {"Esc closes with no control focused", Key::Escape, {""}, std::nullopt, {}, close},
      {"Esc with a modifier is the control's",
       Key::Escape,
       {"Shift", "Ctrl", "Alt", "Ctrl+Shift", "Alt+Shift", "Ctrl+Alt", "Ctrl+Alt+Shift"},
       Control::编辑框1,
       {},
       passOn},
      {"Tab goes forward", Key::Tab, {""}, Control::按钮2, {}, focus(Control::超级列表框1)},
      {"Shift+Tab goes back", Key::Tab, {"Shift"}, Control::按钮2, {}, focus(Control::编辑框2)},
      {"Tab wraps from the last", Key::Tab, {""}, Control::按钮5, {}, focus(Control::编辑框1)},
      {"Shift+Tab wraps from the first", Key::Tab, {"Shift"}, Control::编辑框1, {}, focus(Control::按钮5)},
      {"Tab with no control focused starts at the first",
       Key::Tab,
       {""},
       std::nullopt,
       {},
       focus(Control::编辑框1)},
      {"Shift+Tab with no control focused starts at the last",
       Key::Tab,
       {"Shift"},
       std::nullopt,
       {},
       focus(Control::按钮5)},
      {"Tab from a control without a tab stop starts at the first",
       Key::Tab,
       {""},
       Control::标签1,
       {},
       focus(Control::编辑框1)},
      {"Tab skips what cannot take the focus",
       Key::Tab,
       {""},
       Control::编辑框1,
       {Control::按钮1},
       focus(Control::编辑框2)},
      {"Shift+Tab skips it too",
       Key::Tab,
       {"Shift"},
       Control::编辑框2,
       {Control::按钮1},
       focus(Control::编辑框1)},
      {"skipping wraps",
       Key::Tab,
       {""},
       Control::编辑框3,
       {Control::按钮5, Control::编辑框1},
       focus(Control::按钮1)},
      {"the only control that can stays focused",
       Key::Tab,
       {"", "Shift"},
       Control::按钮3,
       {Control::编辑框1, Control::按钮1, Control::编辑框2, Control::按钮2, Control::超级列表框1,
        Control::按钮4, Control::编辑框3, Control::按钮5},
       focus(Control::按钮3)},
      {"Tab goes no further when no control can take the focus",
       Key::Tab,
       {"", "Shift"},
       std::nullopt,
       {Control::编辑框1, Control::按钮1, Control::编辑框2, Control::按钮2, Control::超级列表框1,
        Control::按钮3, Control::按钮4, Control::编辑框3, Control::按钮5},
       KeyAnswer{KeyAction::Swallow}},
      {"Tab with Ctrl or Alt is the control's", Key::Tab, kAnyModifierButShift, Control::编辑框2, {}, passOn},
      {"Enter has no meaning of its own", Key::Enter, kEveryModifierSet, Control::按钮4, {}, passOn},
      {"F1 opens nothing", Key::F1, kEveryModifierSet, Control::编辑框1, {}, passOn},
      {"any other key is the control's", Key::Other, kEveryModifierSet, Control::编辑框3, {}, passOn},
  };
  // Traced on the tab order 编辑框1, 按钮1, 编辑框2, 按钮2, 超级列表框1, 按钮3, 按钮4, 编辑框3, 按钮5: "skipping wraps"
  // goes from 编辑框3 past 按钮5, wraps past 编辑框1 and lands on 按钮1.
  for (const auto& row : cases) {
    for (const std::string& held : row.held) {
      // Names the row, the modifier set and the starting control, so a failure shows which of the
      // expanded runs broke.
      SCOPED_TRACE(testing::Message() << row.what << " [" << (held.empty() ? "no modifier" : held)
                                      << ", from " << NameOf(row.focused) << "]");
      // The focused control is nullopt when none has the focus.
      const KeyAnswer answer = AnswerKeyDown({row.key, Held(held)}, row.focused, AllBut(row.cannotTakeFocus));
      EXPECT_EQ(answer.action, row.expected.action);
      // For PassOn, Close and Swallow the answer's focus is not checked.
      if (row.expected.action == KeyAction::Focus) {
        // Both sides become text, so names are compared rather than char pointers.
        EXPECT_EQ(NameOf(answer.focus), std::string(NameOf(row.expected.focus)));
      }
    }
  }
}

// The last control keeps the focus if it still can; otherwise the first tab stop that can takes
// it, and with none that can the result is nullopt.
TEST(KeyHandlingTest, ActivationGivesTheFocusBackToTheLastControl) {
  const struct {
    const char* what;
    std::optional<Control> last;
    std::set<Control> cannotTakeFocus;
    std::optional<Control> expected;
  } cases[] = {
      {"the control that had it", Control::按钮4, {}, Control::按钮4},
      {"none yet: the first tab stop", std::nullopt, {}, Control::编辑框1},
      {"it cannot now: the first tab stop that can",
       Control::按钮4,
       {Control::按钮4, Control::编辑框1},
       Control::按钮1},
      {"none can",
       Control::按钮4,
       {Control::编辑框1, Control::按钮1, Control::编辑框2, Control::按钮2, Control::超级列表框1,
        Control::按钮3, Control::按钮4, Control::编辑框3, Control::按钮5},
       std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(NameOf(FocusOnActivation(row.last, AllBut(row.cannotTakeFocus))),
              std::string(NameOf(row.expected)));
  }
}

// The rows walk the whole tab order: each next is the following row's from, each previous the
// preceding one's, with 按钮5 and 编辑框1 wrapping to each other.
TEST(KeyHandlingTest, TabMovesThroughTheTabStopsAndWraps) {
  const struct {
    Control from, next, previous;
  } cases[] = {
      {Control::编辑框1, Control::按钮1, Control::按钮5},
      {Control::按钮1, Control::编辑框2, Control::编辑框1},
      {Control::编辑框2, Control::按钮2, Control::按钮1},
      {Control::按钮2, Control::超级列表框1, Control::编辑框2},
      {Control::超级列表框1, Control::按钮3, Control::按钮2},
      {Control::按钮3, Control::按钮4, Control::超级列表框1},
      {Control::按钮4, Control::编辑框3, Control::按钮3},
      {Control::编辑框3, Control::按钮5, Control::按钮4},
      {Control::按钮5, Control::编辑框1, Control::编辑框3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DefinitionOf(c.from).name);
    // false moves forward and true moves back, as the next and previous columns show.
    EXPECT_EQ(NextTabStop(c.from, false), c.next);
    EXPECT_EQ(NextTabStop(c.from, true), c.previous);
  }
  // Every control in the tab order is a tab stop, and no label is, so Tab from a label starts over
  // at the first.
  for (const Control control : TabOrder()) EXPECT_TRUE(DefinitionOf(control).tabStop);
  for (const ControlDefinition& definition : kControlDefinitions) {
    if (definition.kind == ControlKind::Label) {
      EXPECT_FALSE(definition.tabStop) << definition.name;
    }
  }
}

}  // namespace
}  // namespace morvane
