#pragma once
// Which vertices of a convex vertices shape form each face, face after face.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConvexFaceConnectivity : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    // The vertex indices of all faces, one face after the other.
    hkArray<hkUint16> vertexIndices;
    // The number of vertices of each face, in face order.
    hkArray<hkUint8> numVerticesPerFace;
};
