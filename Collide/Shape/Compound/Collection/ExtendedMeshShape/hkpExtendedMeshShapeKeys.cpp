// The container side of the extended mesh: key enumeration, children built on demand and filter information.
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Util/Welding/hkpMeshWeldingUtility.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <cstring>
#include <new>

// getChildShape constructs these three classes in place in the caller's hkpShapeBuffer. One that
// outgrew the buffer would write past its end, so the build stops here instead.
static_assert(sizeof(hkpTriangleShape) <= HK_SHAPE_BUFFER_SIZE);
static_assert(sizeof(hkpConvexTranslateShape) <= HK_SHAPE_BUFFER_SIZE);
static_assert(sizeof(hkpConvexTransformShape) <= HK_SHAPE_BUFFER_SIZE);

// Packs a position into one key: the top bit is the kind, the subpart index sits below it and the
// element fills the low bits. subpartIndexBits counts the kind bit too. With 12 of them, child 5
// of shape subpart 3 is 0x80000000 | 3 << 20 | 5 = 0x80300005. Nothing is masked, so a subpart of
// 2048 or an element of 2^20 would spill into the neighbouring field.
hkpShapeKey hkpExtendedMeshShape::getShapeKey(SubpartType kind, int subpart, int element) const {
    const hkUint32 kindBit = kind == SUBPART_SHAPE ? 0x80000000u : 0u;
    return kindBit | (hkUint32(subpart) << (32 - subpartIndexBits)) | hkUint32(element);
}

int hkpExtendedMeshShape::numSubparts(SubpartType kind) const {
    return kind == SUBPART_TRIANGLES ? numTriangleSubparts : numShapeSubparts;
}

int hkpExtendedMeshShape::numElements(SubpartType kind, int subpart) const {
    return kind == SUBPART_TRIANGLES ? triangleSubparts[subpart].numTriangles : shapeSubparts[subpart].numChildShapes;
}

// Turns a position that may lie one past the end of a subpart into the next existing key, like a
// carry. Empty subparts are passed over, and the shape subparts follow the triangle subparts. With
// triangle subparts of 2 and 0 triangles and one shape subpart of 3 children, (triangles, 0, 2)
// moves through subparts 1 and 2, switches kind and gives 0x80000000.
hkpShapeKey hkpExtendedMeshShape::firstKeyFrom(SubpartType kind, int subpart, int element) const {
    for (;;) {
        if (subpart < numSubparts(kind)) {
            if (element < numElements(kind, subpart))
                return getShapeKey(kind, subpart, element);
            subpart++;
            element = 0;
        } else if (kind == SUBPART_TRIANGLES) {
            kind = SUBPART_SHAPE;
            subpart = 0;
            element = 0;
        } else {
            return HK_INVALID_SHAPE_KEY;
        }
    }
}

// Only triangles can be degenerate; children of shape subparts are kept. The key is not range
// checked, so it must name an existing triangle, as the keys from firstKeyFrom do.
bool hkpExtendedMeshShape::isDegenerate(hkpShapeKey key) const {
    if (getSubpartType(key) != SUBPART_TRIANGLES)
        return false;
    hkVector4 v[3];
    getTriangleVertices(triangleSubparts[getSubpartIndex(key)], getElementIndex(key), v);
    return hkpMeshWeldingUtility::isDegenerateTriangle(v[0], v[1], v[2], hkpMeshWeldingUtility::DEGENERATE_TOLERANCE);
}

hkpShapeKey hkpExtendedMeshShape::skipDegenerate(hkpShapeKey key) const {
    // A loop, not a recursion: a long run of degenerate triangles must not deepen the stack.
    while (key != HK_INVALID_SHAPE_KEY && isDegenerate(key))
        key = firstKeyFrom(getSubpartType(key), getSubpartIndex(key), getElementIndex(key) + 1);
    return key;
}

hkpShapeKey hkpExtendedMeshShape::getFirstKey() const {
    return skipDegenerate(firstKeyFrom(SUBPART_TRIANGLES, 0, 0));
}

// The old key is the whole state of the walk: it is decoded and the search restarts one element
// later. Degenerate triangles are left out of this walk only; getChildShape still builds one when
// handed its key.
hkpShapeKey hkpExtendedMeshShape::getNextKey(hkpShapeKey oldKey) const {
    // Without this test the end marker would be decoded as if it named a subpart and an element.
    if (oldKey == HK_INVALID_SHAPE_KEY)
        return HK_INVALID_SHAPE_KEY;
    return skipDegenerate(firstKeyFrom(getSubpartType(oldKey), getSubpartIndex(oldKey), getElementIndex(oldKey) + 1));
}

// Looks up in two steps: the element selects a material index, and the index selects a material
// record that begins with the filter information. If either table is absent, the mesh's default is
// used. The key must name an existing element, since only the material index is checked here.
hkUint32 hkpExtendedMeshShape::getCollisionFilterInfo(hkpShapeKey key) const {
    const int subpart = getSubpartIndex(key);
    const Subpart& part = getSubpartType(key) == SUBPART_TRIANGLES
                              ? static_cast<const Subpart&>(triangleSubparts[subpart])
                              : shapeSubparts[subpart];
    if (!part.materialIndexBase || !part.materialBase)
        return defaultFilterInfo;
    const char* indexBytes =
        static_cast<const char*>(part.materialIndexBase) + hkLong(getElementIndex(key)) * part.materialIndexStriding;
    hkUint32 materialIndex;
    if (part.materialIndexType == MATERIAL_INDICES_INT8) {
        materialIndex = *reinterpret_cast<const hkUint8*>(indexBytes);
    } else {
        hkUint16 wide;
        // Copied by bytes because the base and striding need not leave the index aligned for a
        // 16-bit read. Every index type other than MATERIAL_INDICES_INT8 is read at this width.
        std::memcpy(&wide, indexBytes, sizeof(wide));
        materialIndex = wide;
    }
    // An index past the materials names no record to read.
    if (materialIndex >= part.numMaterials)
        return defaultFilterInfo;
    hkUint32 filterInfo;
    // The filter information is the first four bytes of the record: with a striding of 8, material
    // 3 is read from byte 24.
    std::memcpy(&filterInfo,
                static_cast<const char*>(part.materialBase) + hkLong(materialIndex) * part.materialStriding,
                sizeof(filterInfo));
    return filterInfo;
}

// The result is either an object built in the buffer or the subpart's own child. The first kind
// lasts only until the buffer is reused or goes out of scope, and the caller receives no reference
// in either case.
const hkpShape* hkpExtendedMeshShape::getChildShape(hkpShapeKey key, hkpShapeBuffer& buffer) const {
    const int subpart = getSubpartIndex(key);
    const int element = getElementIndex(key);
    // Keys can come from a tree's code, which may be loaded: one naming no element gives no child.
    if (subpart >= numSubparts(getSubpartType(key)) || element >= numElements(getSubpartType(key), subpart))
        return nullptr;
    if (getSubpartType(key) == SUBPART_TRIANGLES) {
        const TrianglesSubpart& part = triangleSubparts[subpart];
        hkVector4 v[3];
        getTriangleVertices(part, element, v);
        auto* triangle = new (buffer.bytes) hkpTriangleShape(v[0], v[1], v[2], triangleRadius);
        triangle->weldingType = weldingType;
        triangle->setExtrusion(part.extrusion);
        // Words exist only for the triangles counted when they were computed.
        const hkLong word = hkLong(part.triangleOffset) + element;
        // Welding words of all triangle subparts share one array, and triangleOffset is where this
        // subpart's run begins. With offset 100, triangle 7 uses word 107; if the array holds only
        // 105 words, it gets 0.
        triangle->weldingInfo = word >= 0 && word < weldingInfo.getSize() ? weldingInfo[int(word)] : 0;
        return triangle;
    }
    const ShapesSubpart& part = shapeSubparts[subpart];
    const hkpConvexShape* child = part.childShapes[element];
    // Rotation is tested first because the transform wrapper carries the translation as well, so a
    // child that is both rotated and moved needs one wrapper. The wrappers take no reference, as
    // nothing here destroys the object in the buffer to give it back.
    if (part.isRotated) {
        hkTransform transform;
        part.getTransform(transform);
        return new (buffer.bytes) hkpConvexTransformShape(child, transform, REFERENCE_POLICY_IGNORE);
    }
    if (part.isTranslated)
        return new (buffer.bytes) hkpConvexTranslateShape(child, part.translation, REFERENCE_POLICY_IGNORE);
    return child;
}

// Computes a triangle's box straight from its vertices, without building a shape. Shape subparts
// and keys out of range go to the base class.
bool hkpExtendedMeshShape::getChildAabb(hkpShapeKey key, hkAabb& out) const {
    const int subpart = getSubpartIndex(key);
    const int element = getElementIndex(key);
    if (getSubpartType(key) != SUBPART_TRIANGLES || subpart >= numTriangleSubparts ||
        element >= triangleSubparts[subpart].numTriangles)
        return hkpShapeCollection::getChildAabb(key, out);
    const TrianglesSubpart& part = triangleSubparts[subpart];
    hkVector4 v[3];
    getTriangleVertices(part, element, v);
    // The triangle's own box under the identity, asked for by every key of every tree query. Without extrusion and
    // with finite corners the identity only adds its zero translation (a -0 turns +0), so the box is the same
    // without the product; otherwise the product's zero terms spread a NaN or an infinity over the lanes, and
    // the general way keeps that.
    const __m128 zero = _mm_setzero_ps();
    // x - x is 0 for a finite x and NaN for an infinity or a NaN, so the ordered comparison sets a
    // lane only where the corner is finite.
    const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmpord_ps(_mm_sub_ps(v[0].m_quad, v[0].m_quad), zero),
                                                _mm_cmpord_ps(_mm_sub_ps(v[1].m_quad, v[1].m_quad), zero)),
                                     _mm_cmpord_ps(_mm_sub_ps(v[2].m_quad, v[2].m_quad), zero));
    const __m128 flat = _mm_cmpeq_ps(part.extrusion.m_quad, zero);
    // The mask 7 selects x, y and z; whatever w holds does not matter. All three lanes must be
    // finite in every corner and have zero extrusion, or the general calculation is used.
    if ((_mm_movemask_ps(_mm_and_ps(finite, flat)) & 7) != 7) {
        hkpTriangleShape::calcAabb(v, part.extrusion, triangleRadius, hkTransform::getIdentity(), 0.0f, out);
        return true;
    }
    out.setEmpty();
    for (const hkVector4& corner : v) {
        hkVector4 p;
        p.m_quad = hkVector4::maskW(_mm_add_ps(corner.m_quad, zero));
        out.includePoint(p);
    }
    hkVector4 margin;
    // The radius widens the box on both sides: corners at x = 1, 4 and 2 with radius 0.5 give 0.5
    // to 4.5. The added zero stands where the general call passes its tolerance.
    margin.setAll(triangleRadius + 0.0f);
    out.min.sub4(margin);
    out.max.add4(margin);
    return true;
}
