#pragma once
// Vectors as text for reports: components printed with "%f", separated by the given character.
#include "Common/Base/Container/String/hkGrowableString.h"
#include "Common/Base/Math/Vector/hkVector4.h"

hkGrowableString hkFormatVector3(const hkVector4& v, char separator);
hkGrowableString hkFormatVector4(const hkVector4& v, char separator);
