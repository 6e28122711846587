/*
 * Checks that vectors print six decimals per component, separated by the given character, with w
 * left out of the three-component form.
 */
#include "support/BaseTestContext.h"

#include "Common/Base/Math/Functions/hkFormatVector.h"

namespace {
using FormatVectorTest = BaseTestContext;

TEST_F(FormatVectorTest, PrintsComponentsWithTheSeparator) {
    const hkVector4 v(1.5f, -2.0f, 0.25f, 7.0f);
    EXPECT_STREQ(hkFormatVector3(v, ',').cString(), "1.500000,-2.000000,0.250000");
    EXPECT_STREQ(hkFormatVector4(v, ' ').cString(), "1.500000 -2.000000 0.250000 7.000000");
}
} // namespace
