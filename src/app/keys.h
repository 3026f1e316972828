// The window's key rules and focus: the tab order, what a key-down does, where the focus goes when
// the window becomes active. Pure functions of the model; every binding only translates.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "app/main_window.h"

namespace morvane {

// The controls with a tab stop, in tab order.
std::span<const Control> TabOrder();
// The next (or, backwards, the previous) tab stop after `from`, wrapping around.
Control NextTabStop(Control from, bool backwards);

// The keys the window's key handling tells apart; a binding gives every other key as Other.
enum class Key { Escape, Tab, Enter, F1, Other };

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool operator==(const KeyModifiers&) const = default;
};

// A key-down in the window or one of its controls, as a binding translates it.
struct KeyDown {
  Key key = Key::Other;
  KeyModifiers modifiers;
  bool operator==(const KeyDown&) const = default;
};

// What the binding does with a key-down: let the focused control have it, close the window, move
// the focus to `focus`, or drop it.
enum class KeyAction { PassOn, Close, Focus, Swallow };

struct KeyAnswer {
  KeyAction action = KeyAction::PassOn;
  Control focus = Control::编辑框1;  // only for Focus
  bool operator==(const KeyAnswer&) const = default;
};

// Whether a control can take the focus now (shown and enabled); the binding knows.
using CanTakeFocus = std::function<bool(Control)>;

// The window's key handling: Esc closes, Tab and Shift+Tab walk the tab order over the controls
// that can take the focus and wrap; keys count only with Ctrl, Shift and Alt up, Shift allowed
// with Tab. Everything else, Enter and F1 included, goes on to the focused control.
// `focused` is the control holding the focus, if any.
KeyAnswer AnswerKeyDown(KeyDown key, std::optional<Control> focused, const CanTakeFocus& canTakeFocus);

// Where the focus goes when the window becomes active: back to the control that had it last, or,
// when there is none or it cannot take the focus, the first tab stop that can. Nothing when none can.
std::optional<Control> FocusOnActivation(std::optional<Control> lastFocused,
                                         const CanTakeFocus& canTakeFocus);

}  // namespace morvane
