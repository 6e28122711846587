// Contact welding of the triangle shape: a contact on an edge whose neighbour continues the surface gets the
// normal the edge's welding sector allows, so a body sliding across the seam does not catch on it.
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Util/Welding/hkpWeldingSectorTable.h"

#include <algorithm>
#include <cmath>

namespace {
hkVector4 unit(const hkVector4& v) {
    hkVector4 u = v;
    u.normalize3();
    return u;
}

// a s + b t
hkVector4 combine(const hkVector4& a, hkReal s, const hkVector4& b, hkReal t) {
    hkVector4 v;
    v.setMul4(s, a);
    v.addMul4(t, b);
    return v;
}

// The start of the edge that the contact's feature vertices name, or -1 when the feature is the face itself.
// A three-vertex feature is narrowed to two ids in place.
int featureEdgeStart(hkpVertexId* ids, hkUint8& numIds) {
    const int i0 = ids[0] % 3;
    if (numIds < 2)
        return i0;
    int i1 = ids[1] % 3;
    if (numIds == 3) {
        if (ids[0] + ids[1] + ids[2] == 3)
            return -1;
        if (i1 == i0)
            i1 = ids[2] % 3;
        numIds = 2;
        ids[0] = static_cast<hkpVertexId>(i0);
        ids[1] = static_cast<hkpVertexId>(i1);
    }
    return (i0 + 1) % 3 != i1 ? i1 : i0;
}

// The sector of a two-sided weld: 1 and 3 need no change, 2 rejects, 0 and 4 turn the normal.
int twoSidedSector(hkReal m, const hkReal* s) {
    if (m >= s[0])
        return 1;
    if (m >= s[2])
        return 0;
    if (m >= s[3])
        return 2;
    if (m >= s[4])
        return 4;
    return 3;
}

// Along N, how far the extruded side of a one-sided type reaches: k in dist = min(dist, (p - V0) . N k).
constexpr hkReal oneSidedExtrusionFactor[5] = {1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
} // namespace

int hkpTriangleShape::weldContactPoint(hkpVertexId* ids, hkUint8& numIds, hkVector4& contactPointWs,
                                       const hkTransform* thisTransform, const hkpConvexShape* otherShape,
                                       const hkTransform* otherTransform, hkVector4& separatingNormal) const {
    // Types above the last welding variant weld nothing, like WELDING_TYPE_NONE.
    if (weldingType >= WELDING_TYPE_NONE || numIds == 0)
        return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
    const int edgeStart = featureEdgeStart(ids, numIds);
    if (edgeStart < 0)
        return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
    const int code = getEdgeWeldingCode(weldingInfo, edgeStart);
    // Code 31 has no sector record: such an edge is left unwelded rather than read past the table.
    if (code >= HK_NUM_WELDING_SECTORS)
        return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
    const hkReal* s = hkpWeldingSectorTable[code];

    const hkRotation& rotation = thisTransform->getRotation();
    const hkVector4 normalLocal(hkMatrix3Columns::mulTransposed(rotation, separatingNormal.m_quad));
    hkVector4 e01, e12, faceNormal;
    e01.setSub4(vertices[1], vertices[0]);
    e12.setSub4(vertices[2], vertices[1]);
    faceNormal.setCross(e01, e12);
    faceNormal = unit(faceNormal);
    const hkReal cosN = normalLocal.dot3(faceNormal);
    hkReal distance = std::fabs(cosN) * separatingNormal(3);
    hkVector4 edge;
    edge.setSub4(vertices[(edgeStart + 1) % 3], vertices[edgeStart]);
    edge = unit(edge);
    hkVector4 edgeCrossNormal;
    edgeCrossNormal.setCross(edge, faceNormal);

    hkVector4 newNormalLocal;
    if (weldingType == WELDING_TYPE_TWO_SIDED) {
        const int sector = twoSidedSector(cosN, s);
        if (sector == 1 || sector == 3)
            return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
        if (sector == 2 || numIds == 1)
            return WELD_RESULT_REJECT_CONTACT_POINT;
        const hkVector4 limit = unit(combine(faceNormal, s[sector], edgeCrossNormal, s[sector + 1]));
        newNormalLocal = unit(combine(limit, limit.dot3(normalLocal), edge, edge.dot3(normalLocal)));
    } else {
        const int t = weldingType;
        const bool corrects = t == 0 ? cosN < s[0] : cosN > s[t];
        if (!corrects)
            return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
        newNormalLocal = unit(combine(faceNormal, s[t], edgeCrossNormal, s[t + 1]));
        if (isExtruded) {
            hkVector4 p;
            p.setTransformedInversePos(*thisTransform, contactPointWs);
            p.sub4(vertices[0]);
            distance = std::min(distance, p.dot3(faceNormal) * oneSidedExtrusionFactor[t]);
        }
    }
    hkVector4 newNormal;
    newNormal.setRotatedDir(rotation, newNormalLocal);
    if (weldingType != WELDING_TYPE_TWO_SIDED && !isExtruded) {
        // A thin triangle: the other shape must lie on the side the corrected normal points to.
        hkVector4 centre;
        otherShape->getCentre(centre);
        centre.setTransformedPos(*otherTransform, centre);
        hkVector4 offset;
        offset.setSub4(contactPointWs, centre);
        if (offset.dot3(newNormal) >= 0.0f)
            return WELD_RESULT_REJECT_CONTACT_POINT;
    }
    separatingNormal = newNormal;
    separatingNormal(3) = distance;
    return WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED;
}
