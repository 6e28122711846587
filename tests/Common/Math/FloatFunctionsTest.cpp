/*
 * Tests the scalar helpers: floor and truncation, clamped acos, approximate atan2, packing of
 * reals and vectors into bytes, the global random sequence and the rounding diagnostics.
 * Hand-picked values pin down edges such as negative fractions, denormals and table boundaries.
 * Sweeps then compare each fast routine with a slow reference, either the standard library or a
 * plain search written in the test. Random inputs come from fixed seeds, so a failing value turns
 * up again on the next run.
 */
#include "support/MathTestUtil.h"

#include "Common/Base/Math/Functions/hkRoundingDiagnostics.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Math/Random/hkGlobalRandom.h"

#include <cmath>
#include <limits>

namespace {
TEST(FloatFunctionsTest, FloorAndTruncationOfChosenValues) {
    struct Case {
        hkReal x;
        hkReal floor;
        hkInt32 floorToInt;
        hkInt32 truncated;
    };
    // Floor and truncation part ways for negative fractions: -2.5 floors to -3 but truncates to
    // -2. The denormal -1e-40f must still floor to -1, and -0.0f is listed with 0.0f, where
    // std::floor would keep the negative sign.
    const Case cases[] = {
        {-0.5f, -1.0f, -1, 0},
        {2.0f, 2.0f, 2, 2},
        {-2.5f, -3.0f, -3, -2},
        {-1.5f, -2.0f, -2, -1},
        {-3.999f, -4.0f, -4, -3},
        {-0.000001f, -1.0f, -1, 0},
        {8388609.0f, 8388609.0f, 8388609, 8388609},
        {-0.75f, -1.0f, -1, 0},
        {123.456f, 123.0f, 123, 123},
        {0.0f, 0.0f, 0, 0},
        {-0.0f, 0.0f, 0, 0},
        {-1.0f, -1.0f, -1, -1},
        {1e-40f, 0.0f, 0, 0},
        {-1e-40f, -1.0f, -1, 0},
        {-2147483648.0f, -2147483648.0f, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        expectSameBits(hkFloor(c.x), c.floor);
        EXPECT_EQ(hkFloorToInt(c.x), c.floorToInt);
        EXPECT_EQ(hkTruncateToInt(c.x), c.truncated);
    }
    // Floats of magnitude 2^23 or more have no fraction bits, so 1e10f is its own floor. It lies
    // outside the 32-bit range, hence no integer conversion is checked for it.
    EXPECT_EQ(hkFloor(1e10f), 1e10f);
    const hkReal infinity = std::numeric_limits<hkReal>::infinity();
    EXPECT_EQ(hkFloor(infinity), infinity);
    EXPECT_EQ(hkFloor(-infinity), -infinity);
    // NaN compares unequal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(hkFloor(std::numeric_limits<hkReal>::quiet_NaN())));
}

TEST(FloatFunctionsTest, FloorAndTruncationMatchTheLibraryOverRandomBitPatterns) {
    std::mt19937 engine(99);
    for (int trial = 0; trial < 200000; trial++) {
        // Exponents from 2^-30 to 2^30, either sign: every branch of the bit arithmetic.
        const hkUint32 exponent = 97u + engine() % 61u;
        // The mask keeps the sign and the 23 mantissa bits, and the chosen exponent fills the gap.
        // The biased exponent is at most 157, so |x| stays below 2^31 and the casts of the library
        // results to hkInt32 are defined.
        const hkUint32 bits = (engine() & 0x807FFFFFu) | (exponent << 23);
        const hkReal x = std::bit_cast<hkReal>(bits);
        ASSERT_EQ(hkFloor(x), std::floor(x)) << x;
        ASSERT_EQ(hkFloorToInt(x), hkInt32(std::floor(x))) << x;
        ASSERT_EQ(hkTruncateToInt(x), hkInt32(std::trunc(x))) << x;
    }
}

TEST(FloatFunctionsTest, ConversionsAtAndBeyondTheIntegerRangeStayInTheirShiftRange) {
    // The shifts are clamped so that no input makes them undefined; the clamps must not cost exactness at the
    // range's edges, and magnitudes below 2^32 still give their low 32 bits (what a wide conversion keeps).
    struct Case {
        hkReal x;
        hkInt32 floor;
        hkInt32 truncated;
    };
    // The last two rows wrap modulo 2^32: 3000000000 - 4294967296 = -1294967296, and -3e9f gives
    // 1294967296.
    const Case cases[] = {
        {-2147483648.0f, INT32_MIN, INT32_MIN},
        {2147483520.0f, 2147483520, 2147483520}, // the largest float below 2^31
        {-2147483520.0f, -2147483520, -2147483520},
        {-8388607.5f, -8388608, -8388607}, // the last exponent with a fraction bit
        {3e9f, hkInt32(hkUint32(3000000000u)), hkInt32(hkUint32(3000000000u))},
        {-3e9f, hkInt32(0u - 3000000000u), hkInt32(0u - 3000000000u)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hkFloorToInt(c.x), c.floor) << c.x;
        EXPECT_EQ(hkTruncateToInt(c.x), c.truncated) << c.x;
    }
    // Beyond 2^32 and for infinities and NaN any value will do; the sanitizer build checks that no shift or
    // overflow on the way is undefined.
    const hkReal values[] = {5e9f, -3e38f, std::numeric_limits<hkReal>::infinity(),
                             -std::numeric_limits<hkReal>::infinity(), std::numeric_limits<hkReal>::quiet_NaN()};
    for (hkReal x : values) {
        (void)hkFloorToInt(x);
        (void)hkTruncateToInt(x);
    }
}

TEST(FloatFunctionsTest, AcosClampedAndRealMax) {
    // Arguments beyond [-1, 1] are treated as the nearest end, so 1.5 gives 0 and -7 gives pi,
    // where std::acos would return NaN.
    EXPECT_EQ(hkAcosClamped(1.0f), 0.0f);
    EXPECT_EQ(hkAcosClamped(1.5f), 0.0f);
    EXPECT_EQ(hkAcosClamped(-1.0f), 3.1415927f);
    EXPECT_EQ(hkAcosClamped(-7.0f), 3.1415927f);
    EXPECT_EQ(hkAcosClamped(0.5f), std::acos(0.5f));
    EXPECT_EQ(hkRealMax(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(hkRealMax(1.0f, 2.0f), 2.0f);
}

TEST(FloatFunctionsTest, Atan2ApproxChosenValues) {
    // On the diagonal the approximation may be off by up to 0.006, while the axis directions and
    // the origin below must match exactly.
    EXPECT_NEAR(hkAtan2Approx(1.0f, 1.0f), 0.7854f, 0.006f);
    EXPECT_EQ(hkAtan2Approx(0.0f, -1.0f), 3.1415927f);
    EXPECT_EQ(hkAtan2Approx(-1.0f, 0.0f), -1.5707964f);
    EXPECT_EQ(hkAtan2Approx(0.0f, 0.0f), 0.0f);
}

TEST(FloatFunctionsTest, Atan2ApproxStaysWithinItsErrorBound) {
    for (int i = 0; i < 3600; i++) {
        // Steps of a tenth of a degree run from just above -pi to just below pi. Stopping short of
        // the seam matters: there the true angle jumps by 2 pi, and a tiny difference in y would
        // look like a huge error.
        const double angle = -3.14159 + i * (2 * 3.14159 / 3600);
        // The angle depends on the ratio of y to x, so the same bound must hold for short and long
        // vectors.
        for (hkReal radius : {1e-3f, 1.0f, 1e4f}) {
            const hkReal y = hkReal(radius * std::sin(angle));
            const hkReal x = hkReal(radius * std::cos(angle));
            ASSERT_NEAR(hkAtan2Approx(y, x), std::atan2(y, x), 0.006f) << y << ", " << x;
        }
    }
}

TEST(FloatFunctionsTest, PackRealToUint8ChosenValues) {
    // Packing rounds up to a table entry: 216.8 is entry 128 itself, and the slightly larger
    // 216.80002 already needs 129. Inputs under the first nonzero entry, 0.01, give 0, and those
    // past the last entry stay at 255.
    const std::pair<hkReal, int> cases[] = {{0.005f, 0},       {0.01f, 1},        {0.012f, 2},       {216.8f, 128},
                                            {216.80002f, 129}, {1000000.0f, 255}, {2000000.0f, 255}, {-1.0f, 0},
                                            {0.0f, 0},         {1000002.0f, 255}};
    for (const auto& [x, code] : cases) {
        EXPECT_EQ(hkPackRealToUint8(x), code) << x;
    }
    EXPECT_EQ(hkUnpackUint8ToReal(128), 216.8f);
    EXPECT_EQ(hkUnpackUint8ToReal(255), 1000002.0f);
}

// The rows the speed limits, friction and impulse codes are read back through.
TEST(FloatFunctionsTest, PackedTableTellingRows) {
    const std::pair<int, hkReal> rows[] = {
        {0, 0.0f},        {1, 0.01f},       {7, 0.07f},     {8, 0.075f},      {9, 0.08f},      {10, 0.085f},
        {11, 0.091f},     {47, 0.998f},     {48, 1.067f},   {96, 25.87f},     {100, 33.74f},   {126, 189.8f},
        {127, 202.8f},    {128, 216.8f},    {151, 999.0f},  {152, 1068.0f},   {160, 1816.0f},  {200, 25896.0f},
        {254, 935730.0f}, {255, 1000002.0f},
    };
    // Steps widen with the code: 0.01 between codes 0 and 1, but 69 between codes 151 and 152.
    for (const auto& [code, value] : rows) {
        EXPECT_EQ(hkUnpackUint8ToReal(static_cast<hkUint8>(code)), value) << code;
    }
}

TEST(FloatFunctionsTest, PackRealToUint8RoundsUpToTheNextTableValue) {
    // Strictly rising entries are what make a "first entry not below x" well defined and let each
    // entry encode to its own code.
    for (int code = 1; code < 256; code++) {
        EXPECT_GT(hkUint8ToRealTable[code], hkUint8ToRealTable[code - 1]) << code;
    }
    MathRandom random(5);
    for (int trial = 0; trial < 20000; trial++) {
        // Taking the exponential of a uniform number spreads samples evenly over magnitudes, so
        // the small codes are exercised as well as the large ones.
        const hkReal x = std::exp(random.real(-4.7f, 14.0f)); // 0.009 to 1.2e6
        // Starting from 255 covers an x above the last entry, for which the search finds nothing.
        int expected = 255;
        for (int code = 1; code < 256; code++) {
            if (hkUint8ToRealTable[code] >= x) {
                expected = code;
                break;
            }
        }
        // The search would answer 1 for such an x because entry 1 is not below it, but the packer
        // sends anything under 0.01 to 0.
        if (x < 0.01f) {
            expected = 0;
        }
        ASSERT_EQ(hkPackRealToUint8(x), expected) << x;
    }
    // Every table value encodes to its own code.
    for (int code = 1; code < 256; code++) {
        EXPECT_EQ(hkPackRealToUint8(hkUint8ToRealTable[code]), code);
    }
}

TEST(FloatFunctionsTest, PackVectorToBytes) {
    EXPECT_EQ(hkPackVectorToBytes(hkVector4(0.0f, 0.0f, 0.0f, 0.0f)), 0x80808080u);
    // -1.1 * 116.36363 + 128 is 0, the bottom of the byte range. The mask picks the x component,
    // which sits in the low byte.
    EXPECT_EQ(hkPackVectorToBytes(hkVector4(-1.1f, 0.0f, 0.0f, 0.0f)) & 0xFFu, 0u);
    // A byte b stands for (b - 128) / 116.36363.
    const hkUint32 word = hkPackVectorToBytes(hkVector4(1.0f, -1.0f, 0.5f, 0.25f));
    const hkReal expected[4] = {1.0f, -1.0f, 0.5f, 0.25f};
    for (int i = 0; i < 4; i++) {
        const int b = int((word >> (8 * i)) & 0xFF);
        // The tolerance is slightly more than one code step, so rounding either way passes: 0.5
        // maps to 186.18, and both 186 and 187 decode to within it.
        EXPECT_NEAR((b - 128) / 116.36363f, expected[i], 1.0f / 116.0f) << i;
    }
}

TEST(FloatFunctionsTest, GlobalRandomSequenceStartsFromSeed537) {
    // No other test of this binary draws from the sequence, and each test runs in a process of its own.
    hkUint32 seed = 537;
    for (int i = 0; i < 100; i++) {
        // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour, and the mask then
        // keeps 31 bits.
        seed = (12345u - seed * 0x3E39B193u) & 0x7FFFFFFFu;
        const hkReal r = hkGlobalRandomReal();
        ASSERT_EQ(r, hkReal(seed) * 4.656612873077393e-10f) << i;
        ASSERT_GE(r, 0.0f);
        // The upper bound is inclusive because seeds close to 2^31 round up to 2^31 when converted
        // to a float, and the scaled result is then exactly 1.
        ASSERT_LE(r, 1.0f);
    }
}

TEST(FloatFunctionsTest, RoundingDiagnostics) {
    EXPECT_NEAR(hkRoundingOffsetOfBiasConversion(), -0.0078125f, 1e-5f);
    EXPECT_NEAR(hkRoundingOffsetOfFpuConversion(), -0.5f, 1e-5f);
}
} // namespace
