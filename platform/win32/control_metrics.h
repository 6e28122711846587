#pragma once
// Internal: the fixed sizes of the built-in controls, in pixels.

namespace platform::controls {

// The closed drop-down list: a field of this height whatever height it was created with; that height is the
// most the field and its opened list take together.
constexpr int comboFieldHeight = 22;
// One item of the opened list; the list has a one-pixel border around its items.
constexpr int comboItemHeight = 18;
constexpr int comboArrowWidth = 18;

} // namespace platform::controls
