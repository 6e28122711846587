#pragma once
// In-place update of class records written in an older metadata format, so that a static list of them can be
// queried like the running version's records.
#include "Common/Base/Types/hkBaseTypes.h"

class hkClass;

namespace hkVersionUtil {

// Converts every class reached from the null-terminated list (parents and member classes included) from metadata
// version classVersion to the current one and recomputes member offsets for this build. The records must be
// writable. Every reached record is checked first: a member type code outside the type table, or a version-1
// "hkpConstraintInstance" without its third declared member, is reported as an Error and nothing is changed (1).
hkResult updateMetadataInplace(hkClass* const* classes, int classVersion);

} // namespace hkVersionUtil
