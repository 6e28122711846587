#pragma once
#include "framework/Curves/CurveKey.h"

#include <cstdint>
#include <vector>

namespace Game {

// Rule for x beyond either end of the key range. Any other number behaves as Constant.
enum CurveLoopType : int32_t {
    Constant = 0,
    Linear = 1,
    Cycle = 2,
    CycleOffset = 3,
    Oscillate = 4,
};

// A key-framed function y = f(x), Hermite-interpolated between keys. The empty curve (no keys) is 0
// everywhere.
struct Curve {
    std::vector<CurveKey> keys; // ascending position
    int32_t preLoop = Constant;
    int32_t postLoop = Constant;

    // Sorts the keys by position; keys of equal position keep their order.
    void sortKeys();

    float evaluate(float x) const;
    // The value for x taken as lying inside the key range.
    float evaluateInside(float x) const;
    // Index of the last key at or before x: the last of several keys at exactly x, -1 before the
    // first key or for no keys.
    int findSegment(float x) const;
    // Last position minus first position; 0 with fewer than 2 keys.
    float getSpan() const;

private:
    float evaluateBefore(float x) const;
    float evaluateAfter(float x) const;
    // Cycle with offset: the value at the mapped position, shifted by the rise of the curve over the
    // spans between x and it; d is x minus the first position.
    float evaluateOffsetCycle(float mapped, float d) const;
    // Oscillate: every other span mirrored; spans counts them from the first key (not negative).
    float evaluateMirrored(float spans) const;
};

} // namespace Game
