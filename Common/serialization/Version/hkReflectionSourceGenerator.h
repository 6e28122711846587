#pragma once
// Writes the reflection records of a list of classes as source text that defines the same records statically,
// with a header declaring them. Lines end with carriage return and line feed; the texts are compared byte for byte
// by the tools that consume them.
#include "Common/Base/Types/hkBaseTypes.h"

class hkClass;
class hkOstream;

namespace hkReflectionSourceGenerator {

// classes: null-terminated. The guard name may be null (no include guard). 1 when the list or registry name is null.
hkResult writeHeader(hkOstream& stream, const char* guardName, const hkClass* const* classes,
                     const char* registryName);

// The header path may be null (no include of it). 1 when the list or registry name is null.
hkResult writeSource(hkOstream& stream, const hkClass* const* classes, const char* headerPath,
                     const char* registryName);

} // namespace hkReflectionSourceGenerator
