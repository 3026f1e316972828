// The window's key rules and focus.
#include "app/keys.h"

#include <algorithm>
#include <array>

namespace morvane {
namespace {

// Exactly the controls whose tabStop is true in kControlDefinitions, in the same order; the two
// lists must be kept in step by hand.
constexpr std::array kTabOrder{
    Control::编辑框1, Control::按钮1, Control::编辑框2, Control::按钮2, Control::超级列表框1,
    Control::按钮3,   Control::按钮4, Control::编辑框3, Control::按钮5,
};

// The first control from `start` on, walking the tab order, that can take the focus.
std::optional<Control> FirstThatCanTakeFocus(Control start, bool backwards,
                                             const CanTakeFocus& canTakeFocus) {
  Control candidate = start;
  // At most one lap of the order, so when no control can take the focus the search ends with
  // nothing instead of looping.
  for (std::size_t tries = 0; tries < kTabOrder.size(); ++tries) {
    if (canTakeFocus(candidate)) return candidate;
    candidate = NextTabStop(candidate, backwards);
  }
  return std::nullopt;
}

}  // namespace

std::span<const Control> TabOrder() { return kTabOrder; }

Control NextTabStop(Control from, bool backwards) {
  const auto found = std::find(kTabOrder.begin(), kTabOrder.end(), from);
  // From a control without a tab stop the cycle starts at either end.
  if (found == kTabOrder.end()) return backwards ? kTabOrder.back() : kTabOrder.front();
  const std::size_t size = kTabOrder.size();
  const auto index = static_cast<std::size_t>(found - kTabOrder.begin());
  // Adding size before subtracting keeps the unsigned index from wrapping: backwards from 编辑框1 at
  // 0 gives (0 + 9 - 1) % 9 = 8, which is 按钮5.
  return kTabOrder[backwards ? (index + size - 1) % size : (index + 1) % size];
}

KeyAnswer AnswerKeyDown(KeyDown key, std::optional<Control> focused, const CanTakeFocus& canTakeFocus) {
  const KeyModifiers& held = key.modifiers;
  // Escape closes only with no modifier held at all.
  if (key.key == Key::Escape && held == KeyModifiers{}) return {KeyAction::Close};
  if (key.key == Key::Tab && !held.control && !held.alt) {
    const bool backwards = held.shift;
    // The walk starts one step past the focused control, so that control is tried last; with
    // nothing focused, the end the walk starts from is tried first.
    const Control start =
        focused ? NextTabStop(*focused, backwards) : (backwards ? kTabOrder.back() : kTabOrder.front());
    if (const auto next = FirstThatCanTakeFocus(start, backwards, canTakeFocus))
      return {KeyAction::Focus, *next};
    // Swallowed when no control can take the focus, so the Tab never reaches the focused control.
    return {KeyAction::Swallow};
  }
  return {KeyAction::PassOn};
}

std::optional<Control> FocusOnActivation(std::optional<Control> lastFocused,
                                         const CanTakeFocus& canTakeFocus) {
  if (lastFocused && canTakeFocus(*lastFocused)) return lastFocused;
  return FirstThatCanTakeFocus(kTabOrder.front(), false, canTakeFocus);
}

}  // namespace morvane
