#pragma once
// What the reflection catalogue's sources share: the record types and how they count and place members.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkCustomAttributes.h"

#include <cstddef>

#define HK_COUNT_OF(ARRAY) static_cast<int>(sizeof(ARRAY) / sizeof((ARRAY)[0]))
// A member of a class this build has; records of classes it does not have yet carry 0 until they are laid out.
#define HK_CATALOGUE_OFFSET(TYPE, MEMBER) static_cast<int>(offsetof(TYPE, MEMBER))
