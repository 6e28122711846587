/*
 * Evaluates curves built directly from keys, without a file. An x between the first and last key
 * picks a segment and interpolates in it, and an x outside goes by the loop type of that side. The
 * tests take the inside first, then curves with too few keys, step keys and shared positions, and
 * after that the loops. The last test turns slopes into direction vectors and back.
 */
#include "framework/Curves/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Game::Curve;
using Game::CurveKey;

constexpr float infinity = std::numeric_limits<float>::infinity();

// The keys are stored as given and not sorted, so callers list them by rising position. The
// numbers in a key are position, value, tangent in and tangent out.
Curve curveOf(std::initializer_list<CurveKey> keys, int32_t preLoop = Game::Constant,
              int32_t postLoop = Game::Constant) {
    Curve curve;
    curve.keys = keys;
    curve.preLoop = preLoop;
    curve.postLoop = postLoop;
    return curve;
}

// Values 0, 1, 0 at positions 0, 1, 2, with zero tangents.
Curve hill(int32_t preLoop = Game::Constant, int32_t postLoop = Game::Constant) {
    return curveOf({{0, 0}, {1, 1}, {2, 0}}, preLoop, postLoop);
}

TEST(CurveTest, InterpolatesBetweenKeysAndHitsThemExactly) {
    const Curve curve = hill();
    EXPECT_EQ(curve.evaluate(0.0f), 0.0f);
    EXPECT_EQ(curve.evaluate(0.5f), 0.5f);
    EXPECT_EQ(curve.evaluate(1.0f), 1.0f);
    EXPECT_EQ(curve.evaluate(1.5f), 0.5f);
    EXPECT_EQ(curve.evaluate(2.0f), 0.0f);
    EXPECT_EQ(curve.getSpan(), 2.0f);
}

// Tangents are slopes per segment, not per unit of x: out 2 and in 2 over a segment of length 2 is a line.
TEST(CurveTest, TangentsApplyPerSegment) {
    // The value rises by 2 over the whole segment, so a tangent of 2 per segment is 1 per unit of
    // x and the curve is y = x. Taken per unit of x, the same tangents would bend it.
    const Curve curve = curveOf({{0, 0, 0, 2}, {2, 2, 2, 0}});
    for (float x : {0.25f, 0.5f, 1.0f, 1.5f})
        EXPECT_FLOAT_EQ(curve.evaluate(x), x) << "x = " << x;
}

TEST(CurveTest, FewKeysAreConstant) {
    const Curve empty;
    // With one key the loop types have no effect: Linear before and Cycle after both give the
    // key's own value.
    const Curve single = curveOf({{3, 4}}, Game::Linear, Game::Cycle);
    for (float x : {-100.0f, 0.0f, 3.0f, 100.0f}) {
        EXPECT_EQ(empty.evaluate(x), 0.0f);
        EXPECT_EQ(single.evaluate(x), 4.0f);
    }
    EXPECT_EQ(empty.getSpan(), 0.0f);
    EXPECT_EQ(single.getSpan(), 0.0f);
}

TEST(CurveTest, StepKeyHoldsItsValueUpToTheNextKey) {
    // The tangent out of 3 must be ignored, since a step key doesn't interpolate.
    CurveKey step{0, 5, 0, 3};
    step.step = true;
    const Curve curve = curveOf({step, {1, 9}});
    EXPECT_EQ(curve.evaluate(0.0f), 5.0f);
    EXPECT_EQ(curve.evaluate(0.999f), 5.0f);
    EXPECT_EQ(curve.evaluate(1.0f), 9.0f);
}

TEST(CurveTest, AtSharedPositionTheLaterKeyStartsTheSegment) {
    const Curve curve = curveOf({{0, 0}, {1, 2}, {1, 7}, {2, 7}});
    // The result is the index of the last key at or before x. At 1 both middle keys qualify and
    // index 2 wins; past the end it is the last key, 3, and before the first key or without keys
    // it is -1.
    EXPECT_EQ(curve.findSegment(1.0f), 2);
    EXPECT_EQ(curve.evaluate(1.0f), 7.0f);
    EXPECT_EQ(curve.findSegment(-1.0f), -1);
    EXPECT_EQ(curve.findSegment(0.5f), 0);
    EXPECT_EQ(curve.findSegment(5.0f), 3);
    EXPECT_EQ(Curve().findSegment(0.0f), -1);
}

// Far more than 32 keys, many at the same position: their order must be the order given.
TEST(CurveTest, SortingKeepsKeysOfEqualPositionInOrder) {
    Curve curve;
    // The value is the index in the order given, and positions repeat every seven keys, starting
    // at 199 % 7 = 3. Within one position, rising values therefore prove that the order was kept.
    for (int i = 0; i < 200; ++i)
        curve.keys.push_back({static_cast<float>((199 - i) % 7), static_cast<float>(i)});
    curve.sortKeys();
    for (std::size_t i = 1; i < curve.keys.size(); ++i) {
        const CurveKey& a = curve.keys[i - 1];
        const CurveKey& b = curve.keys[i];
        ASSERT_TRUE(a.position < b.position || (a.position == b.position && a.value < b.value)) << "at " << i;
    }
}

struct CurveLoopCase {
    const char* name;
    Curve curve;
    float x;
    float expected;
};

TEST(CurveTest, LoopsExtendTheCurveBeyondItsKeys) {
    // Each span adds the rise of 1 from first to last key. At 2.5 the curve is read at 0.5 and two
    // rises are added; at -1.5 it is read at 0.5 as well and two are taken off.
    const Curve ramp = curveOf({{0, 0}, {1, 1}}, Game::CycleOffset, Game::CycleOffset);
    // Beyond the ends the curve goes on as a line. At -2 that is 1 + (-2) * (-2) = 5 with the
    // first key's tangent in, and at 1.5 it is 3 + 4 * 0.5 = 5 with the last key's tangent out.
    const Curve sloped = curveOf({{0, 1, -2, 0.5f}, {1, 3, 0.25f, 4}}, Game::Linear, Game::Linear);
    // Every other span runs backwards. 1.25 lies in the first span after the keys and reads at 2 -
    // 1.25 = 0.75, while 2.25 lies in the second, which runs forwards again, and reads at 0.25.
    const Curve skewed = curveOf({{0, 0, 0, 3}, {1, 1, 0, 0}}, Game::Oscillate, Game::Oscillate);
    const CurveLoopCase cases[] = {
        {"constant before", hill(), -5.0f, 0.0f},
        {"constant after", curveOf({{0, 2}, {1, 3}}), 8.0f, 3.0f},
        {"unknown type is constant", curveOf({{0, 2}, {1, 3}}, 9, -1), -4.0f, 2.0f},
        {"unknown type is constant", curveOf({{0, 2}, {1, 3}}, 9, -1), 4.0f, 3.0f},
        {"linear before uses tangent in", sloped, -2.0f, 5.0f},
        {"linear after uses tangent out", sloped, 1.5f, 5.0f},
        {"cycle before", hill(Game::Cycle), -0.5f, hill().evaluateInside(1.5f)},
        {"cycle before by a whole span", hill(Game::Cycle), -2.0f, 0.0f},
        {"cycle after", hill(Game::Constant, Game::Cycle), 4.5f, hill().evaluateInside(0.5f)},
        {"cycle with offset after", ramp, 2.5f, 2.5f},
        {"cycle with offset before", ramp, -1.5f, -1.5f},
        {"oscillate after mirrors", skewed, 1.25f, skewed.evaluateInside(0.75f)},
        {"oscillate after repeats", skewed, 2.25f, skewed.evaluateInside(0.25f)},
        {"oscillate before mirrors", skewed, -0.25f, skewed.evaluateInside(0.25f)},
        {"oscillate before repeats", skewed, -1.25f, skewed.evaluateInside(0.75f)},
    };
    for (const CurveLoopCase& c : cases)
        EXPECT_NEAR(c.curve.evaluate(c.x), c.expected, 1e-6f) << c.name << " at " << c.x;
}

// A span of 0 would divide by zero in the cycle and oscillate rules: they give an end key's value instead.
TEST(CurveTest, LoopsOverKeysAtOnePositionGiveAnEndValue) {
    const struct {
        int32_t loop;
        float before;
        float after;
    } cases[] = {{Game::Cycle, 2, 6}, {Game::CycleOffset, 2, 2}, {Game::Oscillate, 2, 2}};
    for (const auto& c : cases) {
        // Both keys sit at position 1, so x = 0 lies before them and x = 3 after them.
        const Curve curve = curveOf({{1, 2}, {1, 6}}, c.loop, c.loop);
        EXPECT_EQ(curve.evaluate(0.0f), c.before) << "loop " << c.loop;
        EXPECT_EQ(curve.evaluate(3.0f), c.after) << "loop " << c.loop;
    }
}

struct DirectionCase {
    float slope;
    float readBack;
};

TEST(CurveKeyTest, SlopesSurviveTheirDirectionForm) {
    const DirectionCase cases[] = {
        {0.0f, 0.0f},         {3.0f, 3.0f},           {-2.5f, -2.5f},
        {infinity, infinity}, {-infinity, -infinity}, {1e20f, 0.0f}, // slope * slope overflows
    };
    for (const DirectionCase& c : cases) {
        // The slope goes out as a direction and comes back as a tangent, on both sides of the key.
        // An infinite slope has to survive as a vertical direction, while 1e20 squared is infinite
        // and reads back as 0.
        const CurveKey key =
            CurveKey::fromDirections(0, 0, Game::slopeToDirection(c.slope), Game::slopeToDirection(c.slope), false);
        EXPECT_FLOAT_EQ(key.tangentIn, c.readBack) << "slope " << c.slope;
        EXPECT_FLOAT_EQ(key.tangentOut, c.readBack) << "slope " << c.slope;
    }
    // A direction of no length would be 0 / 0, so it must count as slope 0, also with a negative
    // zero. A vertical one pointing down gives minus infinity.
    const CurveKey flat = CurveKey::fromDirections(0, 0, {-0.0f, 0.0f}, {0.0f, -3.0f}, true);
    EXPECT_EQ(flat.tangentIn, 0.0f);
    EXPECT_EQ(flat.tangentOut, -infinity);
    EXPECT_TRUE(flat.step);
}

} // namespace
