#include "Collide/Mopp/Builder/hkpMoppShapeMediator.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>
#include <limits>

hkpMoppShapeMediator::hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer)
    : container(shapeContainer), numChildShapes(shapeContainer->getNumChildShapes()) {}

hkpMoppShapeMediator::hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer, CompiledAtOnce)
    : container(shapeContainer), numChildShapes(0) {
    // In the body: the walk sets members initialised after the count.
    numChildShapes = walkMeshKeys();
}

hkpMoppShapeMediator::~hkpMoppShapeMediator() {
    freeExtents();
    freeWalkedKeys();
}

int hkpMoppShapeMediator::walkMeshKeys() {
    // The block is as large as the mesh's elements, known before the walk; any other container counts as it always
    // did.
    const auto* mesh = dynamic_cast<const hkpExtendedMeshShape*>(container);
    if (!mesh || typeid(*mesh) != typeid(hkpExtendedMeshShape))
        return container->getNumChildShapes();
    hkInt64 numElements = 0;
    for (int i = 0; i < mesh->numTriangleSubparts; i++)
        numElements += std::max(mesh->triangleSubparts[i].numTriangles, 0);
    for (int i = 0; i < mesh->numShapeSubparts; i++)
        numElements += std::max(mesh->shapeSubparts[i].numChildShapes, 0);
    const hkInt64 bytes = numElements * hkInt64(sizeof(hkUint32));
    if (numElements <= 0 || bytes > std::numeric_limits<int>::max())
        return container->getNumChildShapes();
    m_walkedKeys =
        static_cast<hkUint32*>(hkThreadMemory::getInstance().allocateChunk(int(bytes), HK_MEMORY_CLASS_MOPP));
    if (!m_walkedKeys)
        return container->getNumChildShapes();
    m_walkedKeysBytes = int(bytes);
    int count = 0;
    hkpShapeKey key = container->getFirstKey();
    for (; key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key)) {
        if (count == numElements) {
            // More keys than elements: not the mesh this walk knows.
            freeWalkedKeys();
            return container->getNumChildShapes();
        }
        m_walkedKeys[count++] = key;
    }
    m_walkedContainer = container;
    m_numWalkedKeys = count;
    return count;
}

void hkpMoppShapeMediator::freeWalkedKeys() {
    if (m_walkedKeys)
        hkThreadMemory::getInstance().deallocateChunk(m_walkedKeys, m_walkedKeysBytes, HK_MEMORY_CLASS_MOPP);
    m_walkedKeys = nullptr;
    m_walkedKeysBytes = 0;
    m_numWalkedKeys = 0;
}

const hkUint32* hkpMoppShapeMediator::walkedKeys() const {
    return m_walkedKeys && container == m_walkedContainer && numChildShapes == m_numWalkedKeys ? m_walkedKeys : nullptr;
}

void hkpMoppShapeMediator::freeExtents() {
    if (m_extents)
        hkThreadMemory::getInstance().deallocateChunk(m_extents, m_extentsBytes, HK_MEMORY_CLASS_MOPP);
    m_extents = nullptr;
    m_keys = nullptr;
    m_extentsBytes = 0;
}

void hkpMoppShapeMediator::setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) {
    keepExtents(directions, numDirections);
    // The caller's buffers may change the mesh's children before another compile: that one walks afresh.
    freeWalkedKeys();
}

void hkpMoppShapeMediator::keepExtents(const hkpMoppSplitDirection* directions, int numDirections) {
    m_numDirections = 0;
    m_keptContainer = container;
    m_numKeptChildren = 0;
    const int numKept = std::min(numDirections, int(MAX_KEPT_DIRECTIONS));
    const hkInt64 extentBytes = 2 * hkInt64(numChildShapes) * numKept * hkInt64(sizeof(hkReal));
    const hkInt64 bytes = extentBytes + hkInt64(numChildShapes) * hkInt64(sizeof(hkUint32));
    if (numKept <= 0 || numChildShapes <= 0 || bytes > std::numeric_limits<int>::max()) {
        freeExtents();
        return;
    }
    if (bytes != m_extentsBytes) {
        freeExtents();
        // Without the memory every projection asks for the child, as it always could.
        m_extents = static_cast<hkReal*>(hkThreadMemory::getInstance().allocateChunk(int(bytes), HK_MEMORY_CLASS_MOPP));
        if (!m_extents)
            return;
        m_extentsBytes = int(bytes);
    }
    m_keys = reinterpret_cast<hkUint32*>(reinterpret_cast<char*>(m_extents) + extentBytes);
    m_numDirections = numKept;
    m_numKeptChildren = numChildShapes;
    for (int d = 0; d < numKept; d++)
        m_directions[d] = directions[d].direction;
    for (int g = 0; g < NUM_DIRECTION_GROUPS; g++) {
        for (int axis = 0; axis < 3; axis++) {
            for (int lane = 0; lane < 4; lane++) {
                const int d = 4 * g + lane;
                m_directionLanes[g][axis](lane) = d < numKept ? m_directions[d](axis) : 0.0f;
            }
        }
    }
    const hkUint32* walked = walkedKeys();
    hkpShapeKey key = walked ? HK_INVALID_SHAPE_KEY : container->getFirstKey();
    for (int i = 0; i < numChildShapes; i++) {
        if (walked)
            key = walked[i];
        m_keys[i] = key;
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(key, buffer);
        hkReal* const first = m_extents + 2 * hkInt64(i);
        const hkInt64 stride = 2 * hkInt64(numChildShapes);
        if (child && child->getType() == HK_SHAPE_TRIANGLE) {
            triangleExtents(*static_cast<const hkpTriangleShape*>(child), first, stride);
        } else {
            for (int d = 0; d < numKept; d++) {
                hkReal* out = first + d * stride;
                if (child)
                    shapeExtent(child, m_directions[d], out[0], out[1]);
                else
                    out[0] = out[1] = 0.0f;
            }
        }
        if (!walked)
            key = container->getNextKey(key);
    }
    // A walk ends on the invalid key.
    m_keyAfterLast = walked ? HK_INVALID_SHAPE_KEY : key;
}

hkUint32 hkpMoppShapeMediator::writePrimitives(hkpMoppPrimitive* records) {
    // Walking a mesh's keys checks every triangle for degeneracy: the walk that kept the extents is reused.
    if (m_keys && container == m_keptContainer && numChildShapes == m_numKeptChildren) {
        for (int i = 0; i < numChildShapes; i++)
            records[i] = {m_keys[i], hkUint32(i), 0.0f, 0.0f, 0};
        return m_keyAfterLast;
    }
    hkpShapeKey key = container->getFirstKey();
    for (int i = 0; i < numChildShapes; i++) {
        records[i] = {key, hkUint32(i), 0.0f, 0.0f, 0};
        key = container->getNextKey(key);
    }
    return key;
}

void hkpMoppShapeMediator::shapeExtent(const hkpShape* child, const hkVector4& direction, hkReal& minimum,
                                       hkReal& maximum) {
    hkVector4 negated;
    negated.setNeg4(direction);
    maximum = child->getMaximumProjection(direction);
    minimum = -child->getMaximumProjection(negated);
}

void hkpMoppShapeMediator::triangleExtent(const hkpTriangleShape& triangle, const hkVector4& direction,
                                          hkReal& minimum, hkReal& maximum) {
    hkVector4 negated;
    negated.setNeg4(direction);
    // The extrusion moves a support vertex only along directions it points into; there the shape's own projection
    // is taken. A zero extrusion points into none (its products are zeros or NaN, never above 0).
    const hkVector4& e = triangle.extrusion;
    const bool extruded = e(0) != 0.0f || e(1) != 0.0f || e(2) != 0.0f;
    if (extruded && (direction.dot3(e) > 0.0f || negated.dot3(e) > 0.0f)) {
        shapeExtent(&triangle, direction, minimum, maximum);
        return;
    }
    // The support projections without the calls: the vertex the triangle's support picks, by the same comparisons
    // (NaN included), and the same sums, so the extents are those of shapeExtent to the bit.
    auto pick = [](hkReal d0, hkReal d1, hkReal d2) {
        const hkReal best = d1 >= d2 ? d1 : d2;
        return d0 > best ? d0 : best;
    };
    const hkReal d0 = direction.dot3(triangle.vertices[0]), d1 = direction.dot3(triangle.vertices[1]),
                 d2 = direction.dot3(triangle.vertices[2]);
    maximum = pick(d0, d1, d2) + triangle.radius;
    // Along the negated direction every product and sum is negated exactly, except that a sum of zero is +0 both
    // ways and a NaN's sign may differ: adding a radius other than zero makes the zeros alike, and NaN takes the
    // long way.
    if (triangle.radius != 0.0f && d0 == d0 && d1 == d1 && d2 == d2) {
        minimum = -(pick(-d0, -d1, -d2) + triangle.radius);
        return;
    }
    minimum = -(pick(negated.dot3(triangle.vertices[0]), negated.dot3(triangle.vertices[1]),
                     negated.dot3(triangle.vertices[2])) +
                triangle.radius);
}

void hkpMoppShapeMediator::triangleExtents(const hkpTriangleShape& triangle, hkReal* out, hkInt64 stride) const {
    const hkVector4& e = triangle.extrusion;
    const bool extruded = e(0) != 0.0f || e(1) != 0.0f || e(2) != 0.0f;
    const hkReal radius = triangle.radius;
    // The common triangle, not extruded and with a radius, takes four directions at once: each lane's products and
    // sums are those of dot3 in the same order, and the picks the same comparisons, so the bits are
    // triangleExtent's. A lane whose product is NaN sends its group the long way.
    const __m128 r = _mm_set1_ps(radius);
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto pick = [](__m128 d0, __m128 d1, __m128 d2) {
        const __m128 first = _mm_cmpge_ps(d1, d2);
        const __m128 best = _mm_or_ps(_mm_and_ps(first, d1), _mm_andnot_ps(first, d2));
        const __m128 second = _mm_cmpgt_ps(d0, best);
        return _mm_or_ps(_mm_and_ps(second, d0), _mm_andnot_ps(second, best));
    };
    for (int g = 0; 4 * g < m_numDirections; g++) {
        const int end = std::min(4 * g + 4, m_numDirections);
        if (!extruded && radius != 0.0f) {
            const hkVector4* lanes = m_directionLanes[g];
            __m128 d[3];
            for (int k = 0; k < 3; k++) {
                const __m128 v = triangle.vertices[k].m_quad;
                const __m128 x = _mm_mul_ps(lanes[0].m_quad, hkVector4::lane<0>(v));
                const __m128 y = _mm_mul_ps(lanes[1].m_quad, hkVector4::lane<1>(v));
                const __m128 z = _mm_mul_ps(lanes[2].m_quad, hkVector4::lane<2>(v));
                d[k] = _mm_add_ps(_mm_add_ps(x, y), z);
            }
            const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(d[0], d[0]), _mm_cmpunord_ps(d[1], d[1])),
                                         _mm_cmpunord_ps(d[2], d[2]));
            const int used = (1 << (end - 4 * g)) - 1;
            if ((_mm_movemask_ps(nan) & used) == 0) {
                const __m128 maxima = _mm_add_ps(pick(d[0], d[1], d[2]), r);
                const __m128 low = pick(_mm_xor_ps(d[0], sign), _mm_xor_ps(d[1], sign), _mm_xor_ps(d[2], sign));
                const __m128 minima = _mm_xor_ps(_mm_add_ps(low, r), sign);
                if (end - 4 * g == 4) {
                    // Each direction's minimum and maximum side by side, stored as one pair.
                    const __m128 first = _mm_unpacklo_ps(minima, maxima), second = _mm_unpackhi_ps(minima, maxima);
                    hkReal* at = out + 4 * g * stride;
                    _mm_storel_pi(reinterpret_cast<__m64*>(at), first);
                    _mm_storeh_pi(reinterpret_cast<__m64*>(at + stride), first);
                    _mm_storel_pi(reinterpret_cast<__m64*>(at + 2 * stride), second);
                    _mm_storeh_pi(reinterpret_cast<__m64*>(at + 3 * stride), second);
                    continue;
                }
                alignas(16) hkReal lows[4], highs[4];
                _mm_store_ps(lows, minima);
                _mm_store_ps(highs, maxima);
                for (int k = 4 * g; k < end; k++) {
                    out[k * stride] = lows[k - 4 * g];
                    out[k * stride + 1] = highs[k - 4 * g];
                }
                continue;
            }
        }
        for (int k = 4 * g; k < end; k++)
            triangleExtent(triangle, m_directions[k], out[k * stride], out[k * stride + 1]);
    }
}

void hkpMoppShapeMediator::childExtent(hkUint32 key, const hkVector4& direction, hkReal& minimum,
                                       hkReal& maximum) const {
    hkpShapeBuffer buffer;
    const hkpShape* child = container->getChildShape(key, buffer);
    if (!child) {
        minimum = maximum = 0.0f;
        return;
    }
    shapeExtent(child, direction, minimum, maximum);
}

const hkReal* hkpMoppShapeMediator::keptDirection(const hkVector4& direction, int directionIndex) const {
    if (directionIndex < 0 || directionIndex >= m_numDirections || container != m_keptContainer ||
        numChildShapes != m_numKeptChildren)
        return nullptr;
    // The index must name this very direction; a caller's own direction is projected afresh.
    const hkVector4& kept = m_directions[directionIndex];
    if ((_mm_movemask_ps(_mm_cmpeq_ps(kept.m_quad, direction.m_quad)) & 7) != 7)
        return nullptr;
    return m_extents + 2 * hkInt64(directionIndex) * m_numKeptChildren;
}

const hkReal* hkpMoppShapeMediator::getKeptExtents(const hkpMoppSplitDirection& direction,
                                                   hkUint32& numKeptOut) const {
    const hkReal* kept =
        typeid(*this) == typeid(hkpMoppShapeMediator) ? keptDirection(direction.direction, direction.index) : nullptr;
    numKeptOut = kept ? hkUint32(m_numKeptChildren) : 0;
    return kept;
}

// The kept extents of a direction are looked up once per call, not once per primitive.
void hkpMoppShapeMediator::projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records,
                                             int numRecords, hkReal& minimumOut, hkReal& maximumOut) {
    const hkReal* kept = keptDirection(direction, directionIndex);
    // A local: the member would be read again after every record written.
    const hkUint32 numKept = kept ? hkUint32(m_numKeptChildren) : 0;
    hkpMoppFindFiniteExtent(
        numRecords,
        [&](int i, hkReal& minimum, hkReal& maximum) {
            hkpMoppPrimitive& record = records[i];
            if (record.cacheIndex < numKept) {
                const hkReal* keptExtent = kept + 2 * hkInt64(record.cacheIndex);
                record.extentMin = keptExtent[0];
                record.extentMax = keptExtent[1];
            } else {
                childExtent(record.id, direction, record.extentMin, record.extentMax);
            }
            minimum = record.extentMin;
            maximum = record.extentMax;
        },
        minimumOut, maximumOut);
}

void hkpMoppShapeMediator::findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records,
                                      int numRecords, hkReal& minimumOut, hkReal& maximumOut) {
    const hkReal* kept = keptDirection(direction, directionIndex);
    const hkUint32 numKept = kept ? hkUint32(m_numKeptChildren) : 0;
    hkpMoppFindFiniteExtent(
        numRecords,
        [&](int i, hkReal& minimum, hkReal& maximum) {
            if (records[i].cacheIndex < numKept) {
                const hkReal* keptExtent = kept + 2 * hkInt64(records[i].cacheIndex);
                minimum = keptExtent[0];
                maximum = keptExtent[1];
            } else {
                childExtent(records[i].id, direction, minimum, maximum);
            }
        },
        minimumOut, maximumOut);
}

int hkpMoppShapeMediator::getPrimitiveProperties(const hkpMoppPrimitive&, hkUint32* valuesOut) {
    valuesOut[0] = 0;
    return 1;
}
