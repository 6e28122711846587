#pragma once
// Turning a relocated object image in a caller's buffer into a live object in place. The image and its record
// may come from outside the process, so nothing in them is used before it has been checked against the class
// record: pointers are null or fixed up, array elements and string terminators lie inside the buffer, and array
// storage is marked as not owned (the buffer is the caller's, never the array's to free).
#include "Common/Base/Types/hkBaseTypes.h"

class hkClass;
class hkRelocationInfo;
class hkTypeInfoRegistry;

namespace hkObjectImage {

// Checks the unrelocated image of an object of klass at objectOffset (recursively through embedded structs and
// array elements) against the fix-ups of the record. Reports one Error and returns 1 on the first fault.
hkResult check(const void* buffer, int bufferSize, int objectOffset, const hkClass& klass,
               const hkRelocationInfo& relocations);

// Checks the record and the image, applies the record and finishes the object at objectOffset through the
// registry. On a refusal (1) the buffer is unchanged and nothing is finished.
hkResult finish(void* buffer, int bufferSize, int objectOffset, const hkClass& klass,
                const hkRelocationInfo& relocations, const hkTypeInfoRegistry& registry);

} // namespace hkObjectImage
