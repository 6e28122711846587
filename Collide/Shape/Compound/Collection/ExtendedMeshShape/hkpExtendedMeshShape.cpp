// Building the extended mesh: subparts, the cached box and the welding words.
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Util/Welding/hkpMeshWeldingUtility.h"
#include "Collide/Util/hkpAabbUtil.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr int INDEX_BITS_REFUSED_ID = 0x4E5B0001;
constexpr int SUBPART_REFUSED_ID = 0x4E5B0002;

// Allocates room for n records with a header; the records are constructed by the caller.
template <typename T> T* allocateSubparts(int n) {
    // Returns raw storage, or null when the allocator has no room, which both callers test before
    // they change the mesh. The block carries its size in the header, so it has to go back through
    // deallocateWithHeader.
    return static_cast<T*>(hkThreadMemory::getInstance().allocateWithHeader(n * static_cast<int>(sizeof(T)),
                                                                            HK_MEMORY_CLASS_MESH_SUBPARTS));
}

// Keeps every shift of the key layout defined. Zero bits would make getSubpartIndex shift by 32
// and maxSubparts by -1, and 32 bits would make getElementIndex shift by 32. With 12 bits a mesh
// has room for 2^11 = 2048 subparts of each kind and 2^20 = 1048576 elements in each.
int validIndexBits(int bits) {
    if (bits >= 1 && bits <= 31)
        return bits;
    // Goes to the nearest end of the range, so 0 becomes 1 and 40 becomes 31.
    const int kept = std::clamp(bits, 1, 31);
    HK_ERROR(INDEX_BITS_REFUSED_ID,
             "Extended mesh subpart index bits " << bits << " leave no room in a shape key; " << kept << " are used.");
    return kept;
}
} // namespace

hkpExtendedMeshShape::hkpExtendedMeshShape(hkReal radius, int indexBits)
    : hkpShapeCollection(HK_SHAPE_EXTENDED_MESH, COLLECTION_EXTENDED_MESH), scaling(1.0f, 1.0f, 1.0f, 1.0f),
      subpartIndexBits(validIndexBits(indexBits)), triangleSubparts(nullptr), numTriangleSubparts(0),
      triangleSubpartsOwned(0), shapeSubpartsOwned(0), shapeSubparts(nullptr), numShapeSubparts(0),
      weldingType(hkpTriangleShape::WELDING_TYPE_NONE), defaultFilterInfo(0), triangleRadius(radius) {
    // Negative half extents around a zero centre unpack to a minimum above the maximum, so the
    // first box merged in replaces this one instead of being joined with the origin.
    aabbHalfExtents.setAll(-HK_AABB_EMPTY_BOUND);
    aabbCentre.setZero4();
}

hkpExtendedMeshShape::hkpExtendedMeshShape(const Description& description)
    : hkpExtendedMeshShape(description.triangleRadius, description.subpartIndexBits) {
    // Has to be set before the box is computed at the end, because every vertex read multiplies by
    // it.
    scaling = description.scaling;
    weldingType = description.weldingType;
    if (description.weldingInfo && description.numWeldingInfo > 0 &&
        weldingInfo.reserveExactly(description.numWeldingInfo) == HK_SUCCESS) {
        for (int i = 0; i < description.numWeldingInfo; i++)
            weldingInfo.pushBack(description.weldingInfo[i]);
    }
    for (int i = 0; i < description.numTriangleSubparts && description.triangleSubparts; i++) {
        // Works on a copy, since the description is const and the extrusion must be cleared before
        // the record is stored. A refused subpart is skipped and the later ones are still tried,
        // so they then get lower subpart indices than their places in the description.
        TrianglesSubpart part = description.triangleSubparts[i];
        part.extrusion.setZero4();
        if (acceptsTrianglesSubpart(part))
            appendTrianglesSubpart(part);
    }
    // appendTrianglesSubpart leaves the cached box alone, so one pass here covers all accepted
    // subparts.
    recalcAabbExtents();
}

hkpExtendedMeshShape::hkpExtendedMeshShape(hkFinishLoadedObjectFlag flag)
    : hkpShapeCollection(flag), embeddedTriangleSubpart(flag), weldingInfo(flag) {
    // Without finishing, the loaded fields stay exactly as they are.
    if (!flag.m_finishing)
        return;
    collectionType = COLLECTION_EXTENDED_MESH;
    // The subpart arrays live in the loaded image.
    triangleSubpartsOwned = 0;
    // With both flags at 0 neither the destructor nor a later append frees an array of the image;
    // an append copies the records to a new block and leaves the old one where it is.
    shapeSubpartsOwned = 0;
    // Moved first, so the fixes below write into this shape's own record.
    if (numTriangleSubparts == 1 && triangleSubparts != &embeddedTriangleSubpart) {
        embeddedTriangleSubpart = triangleSubparts[0];
        triangleSubparts = &embeddedTriangleSubpart;
    }
    for (int i = 0; i < numTriangleSubparts; i++)
        if (triangleSubparts[i].materialIndexType == MATERIAL_INDICES_INVALID)
            triangleSubparts[i].materialIndexType = MATERIAL_INDICES_INT8;
    for (int i = 0; i < numShapeSubparts; i++) {
        if (shapeSubparts[i].materialIndexType == MATERIAL_INDICES_INVALID)
            shapeSubparts[i].materialIndexType = MATERIAL_INDICES_INT8;
        // The child pointers and their references belong to the image too.
        shapeSubparts[i].ownsChildShapes = 0;
    }
}

// Destroys the shape records even when their array belongs to a loaded image; ownsChildShapes
// decides in each record whether children are released. The records must end before their block is
// freed. A triangle subpart held in the embedded record has triangleSubpartsOwned at 0, so the
// shape's own memory is never passed to the allocator.
hkpExtendedMeshShape::~hkpExtendedMeshShape() {
    for (int i = 0; i < numShapeSubparts; i++)
        shapeSubparts[i].~ShapesSubpart();
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    if (shapeSubpartsOwned)
        memory.deallocateWithHeader(shapeSubparts);
    if (triangleSubpartsOwned)
        memory.deallocateWithHeader(triangleSubparts);
}

namespace {
template <class Index> void meshReadCorners(const char* base, hkUint32* corners) {
    for (int k = 0; k < 3; k++) {
        Index index;
        // Copied bytewise because base and striding are the caller's and need not align the index
        // to its size. The unsigned types widen without a sign, so a 16-bit 0xFFFF becomes 65535.
        std::memcpy(&index, base + k * sizeof(Index), sizeof(index));
        corners[k] = index;
    }
}

// Every child box and child shape reads a triangle, so the index type is looked at once a triangle, not once a corner.
inline void meshTriangleCorners(const hkpExtendedMeshShape::TrianglesSubpart& part, int triangle, hkUint32* corners) {
    // The product is formed in hkLong because it can exceed an int: 200 million triangles at 12
    // bytes each lie 2.4 billion bytes apart.
    const char* base = static_cast<const char*>(part.indexBase) + hkLong(triangle) * part.indexStriding;
    switch (part.indexType) {
    case hkpExtendedMeshShape::INDICES_INT8:
        return meshReadCorners<hkUint8>(base, corners);
    case hkpExtendedMeshShape::INDICES_INT16:
        return meshReadCorners<hkUint16>(base, corners);
    case hkpExtendedMeshShape::INDICES_INT32:
        return meshReadCorners<hkUint32>(base, corners);
    default:
        // Subparts of other index types are refused when added.
        corners[0] = corners[1] = corners[2] = 0;
    }
}

// x and y in one 8-byte load, z alone, w 0: no byte past the vertex is read.
inline __m128 meshLoadVertex(const char* xyz) {
    // The low lanes become x and y, and the move below puts z and a zero above them, giving (x, y,
    // z, 0). A full 16-byte load could run off the buffer at the last vertex.
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(xyz));
    return _mm_movelh_ps(xy, _mm_load_ss(reinterpret_cast<const float*>(xyz + 2 * sizeof(hkReal))));
}
} // namespace

void hkpExtendedMeshShape::readCorners(const TrianglesSubpart& part, int triangle, hkUint32* corners) const {
    meshTriangleCorners(part, triangle, corners);
}

void hkpExtendedMeshShape::getTriangleVertices(const TrianglesSubpart& part, int triangle,
                                               hkVector4* verticesOut) const {
    hkUint32 corners[3];
    meshTriangleCorners(part, triangle, corners);
    // Is 1 only for an odd triangle of a subpart with the flag set. Triangle 5 then takes corners
    // 0, 2, 1, while triangle 4 keeps 0, 1, 2.
    const int flip = part.flipAlternateTriangles & triangle & 1;
    const hkUint32 indices[3] = {corners[0], corners[1 + flip], corners[2 - flip]};
    const char* vertexBytes = reinterpret_cast<const char*>(part.vertexBase);
    // Scaling happens on each read, so the caller's buffers stay unchanged. Indices are not
    // checked here; acceptsTrianglesSubpart has compared them with numVertices when the subpart
    // was added, and the buffers must keep to that afterwards.
    for (int k = 0; k < 3; k++)
        verticesOut[k].m_quad =
            _mm_mul_ps(meshLoadVertex(vertexBytes + hkLong(indices[k]) * part.vertexStriding), scaling.m_quad);
}

// The first rule broken gives the reason. The order matters: counts, buffers and index type are
// settled before any index is read. An empty subpart may have null buffers but still needs a known
// index type.
bool hkpExtendedMeshShape::acceptsTrianglesSubpart(const TrianglesSubpart& part) const {
    const char* reason = nullptr;
    if (numTriangleSubparts >= maxSubparts())
        reason = "the mesh already holds as many triangle subparts as its keys can name";
    else if (part.numTriangles < 0 || part.numTriangles > maxElements())
        reason = "its triangle count does not fit the keys";
    else if (part.numTriangles > 0 && (!part.vertexBase || !part.indexBase || part.numVertices < 1))
        reason = "it has triangles but no vertex or index buffer";
    else if (part.indexType < INDICES_INT8 || part.indexType > INDICES_INT32)
        reason = "its index type is unknown";
    else if (part.flipAlternateTriangles > 1)
        reason = "flipAlternateTriangles is neither 0 nor 1";
    // Does not start once a reason is set, so null buffers are never read. It visits every
    // triangle, which makes adding a subpart linear in its size.
    for (int t = 0; !reason && t < part.numTriangles; t++) {
        hkUint32 corners[3];
        readCorners(part, t, corners);
        for (int k = 0; k < 3; k++) {
            // numVertices is at least 1 here, so the cast cannot turn a negative count into a huge
            // limit. The indices are tested as stored, since strip winding only swaps them.
            if (corners[k] >= hkUint32(part.numVertices)) {
                reason = "an index lies past its vertices";
                break;
            }
        }
    }
    if (reason)
        HK_ERROR(SUBPART_REFUSED_ID, "Triangle subpart refused: " << reason << ".");
    return !reason;
}

// The first record goes into the embedded one. The second moves both to a heap block, and each
// later append allocates a block one record larger and copies the rest, so a returned pointer
// holds only until the next append.
hkpExtendedMeshShape::TrianglesSubpart* hkpExtendedMeshShape::appendTrianglesSubpart(const TrianglesSubpart& part) {
    if (numTriangleSubparts == 0) {
        triangleSubparts = &embeddedTriangleSubpart;
    } else {
        TrianglesSubpart* grown = allocateSubparts<TrianglesSubpart>(numTriangleSubparts + 1);
        // Nothing has been changed yet, so the mesh stays as it was.
        if (!grown)
            return nullptr;
        for (int i = 0; i < numTriangleSubparts; i++)
            new (&grown[i]) TrianglesSubpart(triangleSubparts[i]);
        // False when the old records sit in the embedded subpart or in a loaded image; those are
        // copied but not freed.
        if (triangleSubpartsOwned)
            hkThreadMemory::getInstance().deallocateWithHeader(triangleSubparts);
        triangleSubparts = grown;
        triangleSubpartsOwned = 1;
    }
    TrianglesSubpart* record = new (&triangleSubparts[numTriangleSubparts]) TrianglesSubpart(part);
    numTriangleSubparts++;
    return record;
}

void hkpExtendedMeshShape::addTrianglesSubpart(const TrianglesSubpart& part) {
    // Null both for a refused subpart and for one without room, and the cached box stays untouched
    // in either case.
    const TrianglesSubpart* record = acceptsTrianglesSubpart(part) ? appendTrianglesSubpart(part) : nullptr;
    if (!record)
        return;
    hkAabb box;
    calcTrianglesSubpartAabb(*record, box);
    mergeIntoCachedAabb(box);
}

int hkpExtendedMeshShape::addShapesSubpart(const ShapesSubpart& part) {
    const char* reason = nullptr;
    if (numShapeSubparts >= maxSubparts())
        reason = "the mesh already holds as many shape subparts as its keys can name";
    else if (part.numChildShapes < 0 || part.numChildShapes > maxElements())
        reason = "its child count does not fit the keys";
    else if (part.numChildShapes > 0 && !part.childShapes)
        reason = "it has children but no child array";
    // Null children are refused here because calcShapesSubpartAabb and calcSizeOnSpu call through
    // every pointer without a test.
    for (int i = 0; !reason && i < part.numChildShapes; i++) {
        if (!part.childShapes[i])
            reason = "a child is null";
    }
    if (reason) {
        HK_ERROR(SUBPART_REFUSED_ID, "Shape subpart refused: " << reason << ".");
        return -1;
    }
    ShapesSubpart* grown = allocateSubparts<ShapesSubpart>(numShapeSubparts + 1);
    if (!grown)
        return -1;
    for (int i = 0; i < numShapeSubparts; i++) {
        // Each old record is moved into the new block and then ended by hand, since freeing the
        // block runs no destructors. There is no embedded record for this kind, so even the first
        // subpart allocates.
        new (&grown[i]) ShapesSubpart(static_cast<ShapesSubpart&&>(shapeSubparts[i]));
        shapeSubparts[i].~ShapesSubpart();
    }
    if (shapeSubpartsOwned)
        hkThreadMemory::getInstance().deallocateWithHeader(shapeSubparts);
    shapeSubparts = grown;
    shapeSubpartsOwned = 1;
    const ShapesSubpart* record = new (&shapeSubparts[numShapeSubparts]) ShapesSubpart(part);
    numShapeSubparts++;
    hkAabb box;
    calcShapesSubpartAabb(*record, box);
    mergeIntoCachedAabb(box);
    return numShapeSubparts - 1;
}

// The box lies in the mesh's local space. The radius is added after scaling and is not scaled
// itself: vertices from x = 0 to 2 with a radius of 0.05 give -0.05 to 2.05.
void hkpExtendedMeshShape::calcTrianglesSubpartAabb(const TrianglesSubpart& part, hkAabb& out) const {
    out.setEmpty();
    // Extruded triangles reach to their moved copies as well.
    const bool extruded = part.extrusion.lengthSquared3() > 0.0f;
    for (int t = 0; t < part.numTriangles; t++) {
        hkVector4 v[3];
        getTriangleVertices(part, t, v);
        for (hkVector4& vertex : v) {
            out.includePoint(vertex);
            if (extruded) {
                // Changes only the local copy in v, so the caller's vertex buffer is not moved.
                vertex.add4(part.extrusion);
                out.includePoint(vertex);
            }
        }
    }
    hkVector4 margin;
    margin.setAll(triangleRadius);
    out.min.sub4(margin);
    out.max.add4(margin);
}

// Only the subpart's own transform places the children; scaling and triangleRadius apply to
// triangles and play no part here.
void hkpExtendedMeshShape::calcShapesSubpartAabb(const ShapesSubpart& part, hkAabb& out) const {
    hkTransform transform;
    part.getTransform(transform);
    out.setEmpty();
    for (int i = 0; i < part.numChildShapes; i++) {
        hkAabb childBox;
        part.childShapes[i]->getAabb(transform, 0.0f, childBox);
        out.includeAabb(childBox);
    }
}

// Unpacks centre and half extents to corners, joins the box and packs them again. A cache of 0 to
// 2 (centre 1, half extent 1) joined with -3 to 1 becomes -3 to 2, stored as centre -0.5 and half
// extent 2.5. The cache can only grow this way; shrinking needs recalcAabbExtents.
void hkpExtendedMeshShape::mergeIntoCachedAabb(const hkAabb& box) {
    // An empty subpart adds nothing; merging it into a still empty cache would overflow the half extents.
    if (box.isEmpty())
        return;
    hkAabb cached;
    cached.min.setSub4(aabbCentre, aabbHalfExtents);
    cached.max.setAdd4(aabbCentre, aabbHalfExtents);
    cached.includeAabb(box);
    hkpGetAabbCentreAndHalfExtents(cached, aabbCentre, aabbHalfExtents);
}

void hkpExtendedMeshShape::setTriangleRadius(hkReal radius) {
    // Stored first, because the recomputation reads it for the margin. A full pass is needed since
    // a smaller radius must shrink the box.
    triangleRadius = radius;
    recalcAabbExtents();
}

// Starts again from the empty box, as merging never shrinks it. It reads every triangle and asks
// every child shape for its box, so the cost grows with the whole mesh.
void hkpExtendedMeshShape::recalcAabbExtents() {
    aabbHalfExtents.setAll(-HK_AABB_EMPTY_BOUND);
    aabbCentre.setZero4();
    hkAabb box;
    for (int i = 0; i < numTriangleSubparts; i++) {
        calcTrianglesSubpartAabb(triangleSubparts[i], box);
        mergeIntoCachedAabb(box);
    }
    for (int i = 0; i < numShapeSubparts; i++) {
        calcShapesSubpartAabb(shapeSubparts[i], box);
        mergeIntoCachedAabb(box);
    }
}

void hkpExtendedMeshShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    // Works from the cache alone, so the cost does not depend on the triangle count, and a change
    // of scaling shows only after recalcAabbExtents.
    hkpTransformAabb(localToWorld, aabbHalfExtents, aabbCentre, tolerance, out);
}

// Subparts of 10, 0 and 5 triangles get the offsets 0, 10 and 10, with a total of 15.
int hkpExtendedMeshShape::assignTriangleOffsets() {
    int total = 0;
    for (int i = 0; i < numTriangleSubparts; i++) {
        triangleSubparts[i].triangleOffset = total;
        total += triangleSubparts[i].numTriangles;
    }
    return total;
}

// The tree must name triangles by this mesh's keys, because each triangle is passed to the utility
// by key. Shape subparts get no words.
hkResult hkpExtendedMeshShape::computeWeldingInfo(const hkpBvTreeShape* bvTreeShape, hkUint8 weldType) {
    // Comes first, since the total sizes the array and the offsets say where each subpart's words
    // begin.
    const int total = assignTriangleOffsets();
    weldingInfo.clear();
    if (weldingInfo.reserveExactly(total) != HK_SUCCESS || weldingInfo.setSize(total) != HK_SUCCESS)
        return HK_FAILURE;
    // One-sided welding needs every neighbour to run the shared edge the other way.
    const hkBool checkWinding = weldType != hkpTriangleShape::WELDING_TYPE_TWO_SIDED;
    hkResult result = HK_SUCCESS;
    for (int s = 0; s < numTriangleSubparts; s++) {
        const TrianglesSubpart& part = triangleSubparts[s];
        for (int t = 0; t < part.numTriangles; t++) {
            const hkpShapeKey key = getShapeKey(SUBPART_TRIANGLES, s, t);
            // Triangle 3 of a subpart with offset 10 has word 13. The reference stays valid during
            // the call because the array already has its final size.
            hkUint16& word = weldingInfo[part.triangleOffset + t];
            // A failure is remembered but does not end the loop, so the remaining triangles still
            // get their words.
            if (hkpMeshWeldingUtility::calcWeldingInfoForTriangle(key, bvTreeShape, checkWinding, word) != HK_SUCCESS)
                result = HK_FAILURE;
        }
    }
    disableWelding = true;
    weldingType = weldType;
    return result;
}

// The mesh itself has a fixed size, but a single child that reports a negative size or exceeds its
// limit makes the whole mesh answer -1. The buffer size passed in is not used.
int hkpExtendedMeshShape::calcSizeOnSpu(const CalcSizeOnSpuInput& input, int) const {
    constexpr int MESH_SIZE_ON_SPU = 224;
    constexpr int CHILD_ROOM_ON_SPU = 256;
    for (int s = 0; s < numShapeSubparts; s++) {
        const ShapesSubpart& part = shapeSubparts[s];
        // The room left beside the wrapper a child is handed out in.
        const int limit = part.isRotated ? 416 : part.isTranslated ? 464 : 512;
        for (int i = 0; i < part.numChildShapes; i++) {
            const int size = part.childShapes[i]->calcSizeOnSpu(input, CHILD_ROOM_ON_SPU);
            if (size < 0 || size > limit)
                return -1;
        }
    }
    return MESH_SIZE_ON_SPU;
}

void hkpExtendedMeshShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // The first triangle subpart lives inside the shape and is no block of its own.
    if (triangleSubparts && triangleSubparts != &embeddedTriangleSubpart) {
        const int bytes = numTriangleSubparts * static_cast<int>(sizeof(TrianglesSubpart));
        // Used and allocated bytes are the same figure because the array grows by exactly one
        // record at a time and has no spare room.
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "TriangleSubParts", triangleSubparts, bytes, bytes);
    }
    if (shapeSubparts) {
        const int bytes = numShapeSubparts * static_cast<int>(sizeof(ShapesSubpart));
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ShapeSubParts", shapeSubparts, bytes, bytes);
    }
    hkReferencedObject::calcContentStatistics(collector, &hkpShapeCollectionClass);
}
