/*
 * Evaluates a keyed curve at any position. evaluate sends positions between the end keys to
 * evaluateInside and the rest to evaluateBefore or evaluateAfter, which extend the curve by its
 * loop mode. The repeating modes map the position back into the key range and finish in
 * evaluateInside. The binary searches need keys in ascending position, which sortKeys establishes.
 */
#include "framework/Curves/Curve.h"

#include <algorithm>
#include <cmath>

namespace Game {

void Curve::sortKeys() {
    // Stable: keys at one position must evaluate the same way on every run.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CurveKey& a, const CurveKey& b) { return a.position < b.position; });
}

// Gives the index of the last key at or before x, or -1 when there is none. With keys at 0, 1, 1
// and 2, x = 0.5 gives 0, x = 1 gives 2 (the later of the equal keys), and x = 3 gives 3.
int Curve::findSegment(float x) const {
    if (keys.empty())
        return -1;
    const auto below = [](const CurveKey& key, float position) { return key.position < position; };
    const auto first = std::lower_bound(keys.begin(), keys.end(), x, below);
    if (first == keys.end())
        return static_cast<int>(keys.size()) - 1;
    if (first->position != x)
        return static_cast<int>(first - keys.begin()) - 1;
    const auto after = std::upper_bound(first, keys.end(), x,
                                        [](float position, const CurveKey& key) { return position < key.position; });
    return static_cast<int>(after - keys.begin()) - 1;
}

float Curve::getSpan() const {
    if (keys.size() < 2)
        return 0.0f;
    return keys.back().position - keys.front().position;
}

float Curve::evaluateInside(float x) const {
    const int count = static_cast<int>(keys.size());
    if (count == 0)
        return 0.0f;
    if (count == 1)
        return keys[0].value;
    const int segment = findSegment(x);
    if (segment < 0)
        return keys[0].value;
    const CurveKey& start = keys[segment];
    // A step key holds its value until the next key; the last key has no next one to blend with.
    if (start.step || segment + 1 == count)
        return start.value;
    const CurveKey& end = keys[segment + 1];
    const float length = end.position - start.position;
    if (length == 0.0f)
        return end.value;

    // Hermite basis in this exact order: the vehicle model depends on bit-identical results. The
    // tangents are used per segment, not scaled by its length.
    const float s = (x - start.position) / length;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // At s = 0 only start.value remains and at s = 1 only end.value, so the curve passes through
    // its keys. At s = 0.5 the weights are 0.125, 0.5, 0.5 and -0.125.
    const float h1 = ((s3 - 2.0f * s2) + s) * start.tangentOut;
    const float h2 = ((2.0f * s3 - 3.0f * s2) + 1.0f) * start.value;
    const float h3 = (s3 * -2.0f + s2 * 3.0f) * end.value;
    const float h4 = (s3 - s2) * end.tangentIn;
    return ((h1 + h2) + h3) + h4;
}

// With at least two keys, the loop modes may rely on front and back being different keys.
float Curve::evaluate(float x) const {
    if (keys.size() < 2)
        return evaluateInside(x);
    if (x < keys.front().position)
        return evaluateBefore(x);
    if (x > keys.back().position)
        return evaluateAfter(x);
    return evaluateInside(x);
}

float Curve::evaluateBefore(float x) const {
    const CurveKey& first = keys.front();
    const float span = getSpan();
    const float d = x - first.position; // negative
    switch (preLoop) {
    case Linear:
        return d * first.tangentIn + first.value;
    case Cycle: {
        if (span == 0.0f)
            return first.value;
        // fmod keeps the sign of d, hence the added span. With keys from 2 to 6 and x = -3, d is
        // -5, r is -1 and the mapped position is 5. A whole number of spans before the first key
        // lands on the last key.
        const float r = std::fmod(d, span);
        const double mapped = (static_cast<double>(r) + span) + first.position;
        return evaluateInside(static_cast<float>(mapped));
    }
    case CycleOffset:
        if (span == 0.0f)
            return first.value;
        return evaluateOffsetCycle((std::fmod(d, span) + span) + first.position, d);
    case Oscillate:
        if (span == 0.0f)
            return first.value;
        return evaluateMirrored(std::fabs(d / span));
    // No segment lies before the first key, so this holds the first value.
    default:
        return evaluateInside(x);
    }
}

float Curve::evaluateAfter(float x) const {
    const CurveKey& first = keys.front();
    const CurveKey& last = keys.back();
    const float span = getSpan();
    const float d = x - first.position; // positive
    switch (postLoop) {
    case Linear:
        return (x - last.position) * last.tangentOut + last.value;
    case Cycle: {
        if (span == 0.0f)
            return last.value;
        // With keys from 2 to 6, x = 7 maps to 3. A whole number of spans past the first key lands
        // on the first key, not the last.
        const double mapped = static_cast<double>(std::fmod(d, span)) + first.position;
        return evaluateInside(static_cast<float>(mapped));
    }
    case CycleOffset:
        if (span == 0.0f)
            return first.value;
        return evaluateOffsetCycle(std::fmod(d, span) + first.position, d);
    case Oscillate:
        if (span == 0.0f)
            return first.value;
        return evaluateMirrored(d / span);
    // Past the last key findSegment gives the last index, so this holds the last value.
    default:
        return evaluateInside(x);
    }
}

// Adds the curve's rise once for each whole span moved. With keys from 2 to 6 and a rise of 3, x =
// 7 has d = 5 and mapped = 3: the fraction is 0.25 and the span count 1.25, so the result is the
// value at 3 plus 3.
float Curve::evaluateOffsetCycle(float mapped, float d) const {
    const CurveKey& first = keys.front();
    const float inverse = 1.0f / getSpan();
    const float rise = keys.back().value - first.value;
    const float fraction = (mapped - first.position) * inverse;
    // d * inverse counts the spans (signed) from the first key; mapped lies fraction of a span into the range.
    return (evaluateInside(mapped) - fraction * rise) + (d * inverse) * rise;
}

float Curve::evaluateMirrored(float spans) const {
    float c = std::fmod(spans, 2.0f);
    if (c > 1.0f)
        c = 1.0f - std::fmod(c, 1.0f);
    return evaluateInside(c * getSpan() + keys.front().position);
}

} // namespace Game
