/*
 * Encodes a float as one byte by a binary search of an increasing table, rounding up: for inputs
 * from 0.01 to the last entry, decoding the result gives a value no smaller than the input. Inputs
 * below 0.01 become code 0, and inputs above the table saturate at code 255.
 */
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"

#include <bit>

// Codes 1 to 7 step by 0.01; from code 8 on each value is about 6.87 % above the one before.
const hkReal hkUint8ToRealTable[256] = {
    0.0f,      0.01f,     0.02f,     0.03f,     0.04f,     0.05f,      0.06f,     0.07f,     0.075f,    0.08f,
    0.085f,    0.091f,    0.098f,    0.104f,    0.111f,    0.119f,     0.127f,    0.136f,    0.145f,    0.155f,
    0.166f,    0.177f,    0.19f,     0.203f,    0.217f,    0.231f,     0.247f,    0.264f,    0.282f,    0.302f,
    0.323f,    0.345f,    0.368f,    0.394f,    0.421f,    0.45f,      0.481f,    0.514f,    0.549f,    0.587f,
    0.627f,    0.67f,     0.716f,    0.765f,    0.818f,    0.874f,     0.934f,    0.998f,    1.067f,    1.14f,
    1.218f,    1.302f,    1.391f,    1.487f,    1.589f,    1.698f,     1.815f,    1.939f,    2.072f,    2.215f,
    2.367f,    2.529f,    2.703f,    2.889f,    3.087f,    3.299f,     3.526f,    3.768f,    4.027f,    4.304f,
    4.599f,    4.915f,    5.253f,    5.613f,    5.999f,    6.411f,     6.851f,    7.322f,    7.825f,    8.362f,
    8.937f,    9.551f,    10.21f,    10.91f,    11.66f,    12.46f,     13.31f,    14.23f,    15.2f,     16.25f,
    17.37f,    18.56f,    19.83f,    21.2f,     22.65f,    24.21f,     25.87f,    27.65f,    29.55f,    31.57f,
    33.74f,    36.06f,    38.54f,    41.18f,    44.01f,    47.04f,     50.27f,    53.72f,    57.41f,    61.35f,
    65.57f,    70.07f,    74.88f,    80.03f,    85.52f,    91.4f,      97.68f,    104.4f,    111.6f,    119.2f,
    127.4f,    136.2f,    145.5f,    155.5f,    166.2f,    177.6f,     189.8f,    202.8f,    216.8f,    231.7f,
    247.6f,    264.6f,    282.7f,    302.2f,    322.9f,    345.1f,     368.8f,    394.1f,    421.2f,    450.1f,
    481.1f,    514.1f,    549.4f,    587.2f,    627.5f,    670.6f,     716.6f,    765.9f,    818.5f,    874.7f,
    934.8f,    999.0f,    1068.0f,   1141.0f,   1219.0f,   1303.0f,    1393.0f,   1488.0f,   1590.0f,   1700.0f,
    1816.0f,   1941.0f,   2074.0f,   2217.0f,   2369.0f,   2532.0f,    2706.0f,   2892.0f,   3090.0f,   3303.0f,
    3530.0f,   3772.0f,   4031.0f,   4308.0f,   4604.0f,   4920.0f,    5258.0f,   5619.0f,   6005.0f,   6418.0f,
    6858.0f,   7329.0f,   7833.0f,   8371.0f,   8946.0f,   9560.0f,    10217.0f,  10919.0f,  11669.0f,  12470.0f,
    13327.0f,  14242.0f,  15220.0f,  16266.0f,  17383.0f,  18577.0f,   19853.0f,  21217.0f,  22674.0f,  24231.0f,
    25896.0f,  27674.0f,  29575.0f,  31607.0f,  33778.0f,  36098.0f,   38577.0f,  41227.0f,  44059.0f,  47085.0f,
    50319.0f,  53775.0f,  57469.0f,  61416.0f,  65635.0f,  70143.0f,   74961.0f,  80110.0f,  85612.0f,  91493.0f,
    97777.0f,  104493.0f, 111670.0f, 119340.0f, 127538.0f, 136298.0f,  145660.0f, 155664.0f, 166356.0f, 177783.0f,
    189994.0f, 203044.0f, 216991.0f, 231895.0f, 247823.0f, 264846.0f,  283037.0f, 302478.0f, 323254.0f, 345457.0f,
    369186.0f, 394544.0f, 421644.0f, 450605.0f, 481556.0f, 514632.0f,  549980.0f, 587757.0f, 628128.0f, 671272.0f,
    717379.0f, 766654.0f, 819313.0f, 875589.0f, 935730.0f, 1000002.0f,
};

hkUint8 hkPackRealToUint8(hkReal x) {
    // Compared as signed bit patterns: this orders non-negative floats and puts every negative one first.
    const auto bits = [](hkReal v) { return std::bit_cast<hkInt32>(v); };
    // Positive infinity and NaNs with a clear sign bit compare above the whole table and give 255;
    // a set sign bit, -0 included, gives 0.
    const hkInt32 xBits = bits(x);
    // Establishes table[0] < x for the search. Without it 0.005 or a negative x would end at code
    // 1.
    if (xBits < bits(0.01f)) {
        return 0;
    }
    // Invariant: table[low] < x <= table[high]; code 256 stands above the table and is never read.
    int low = 0;
    int high = 128;
    // Chooses the half to search. An x equal to table[128] stays in the lower half and ends at
    // code 128.
    if (xBits > bits(hkUint8ToRealTable[128])) {
        low = 128;
        high = 256;
    }
    // Six halvings shrink the span from 128 codes to 2. For x = 1.0 the probes are 64, 32, 48, 40,
    // 44 and 46, leaving low = 46 and high = 48.
    for (int step = 0; step < 6; step++) {
        const int mid = (low + high) / 2;
        if (xBits > bits(hkUint8ToRealTable[mid])) {
            low = mid;
        } else {
            high = mid;
        }
    }
    // Just low + 1 and low + 2 remain. For x = 1.0, table[47] = 0.998 is too small, so the code is
    // 48 (1.067). When low is 254 the limit on mid keeps the result at 255, since 256 would wrap
    // to 0 in the byte.
    int mid = (low + high) / 2;
    if (xBits > bits(hkUint8ToRealTable[mid]) && mid < 255) {
        mid++;
    }
    return hkUint8(mid);
}
