/*
 * Formats three or four vector lanes into a growable string with one printf call; the float lanes
 * are widened to double, as "%f" expects.
 */
#include "Common/Base/Math/Functions/hkFormatVector.h"

hkGrowableString hkFormatVector3(const hkVector4& v, char separator) {
    hkGrowableString text;
    text.printf("%f%c%f%c%f", double(v(0)), separator, double(v(1)), separator, double(v(2)));
    return text;
}

hkGrowableString hkFormatVector4(const hkVector4& v, char separator) {
    hkGrowableString text;
    text.printf("%f%c%f%c%f%c%f", double(v(0)), separator, double(v(1)), separator, double(v(2)), separator,
                double(v(3)));
    return text;
}
