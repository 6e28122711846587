#include "agents/Machine/1n/hkpAgent1nFeatureCone.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {
constexpr int FEATURE_CONE_REFUSED_ID = 0x2C0E5F17;
// A normal this close to the face's is the face's own point.
constexpr hkReal FACE_COS = 0.9999f;
// A normal on the cone's border, to this share of the neighbour's reach, counts as inside (about 0.06 degrees):
// the border is where the faces' own points take over, and a normal there is theirs within rounding.
constexpr hkReal BORDER = 1e-3f;

hkReal coneDistanceToSegment(const hkVector4& p, const hkVector4& a, const hkVector4& b) {
    hkVector4 ab, ap;
    ab.setSub4(b, a);
    ap.setSub4(p, a);
    const hkReal length2 = ab.lengthSquared3();
    hkReal t = length2 > 0.0f ? ap.dot3(ab) / length2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    ap.addMul4(-t, ab);
    return ap.length3();
}

// How many corners of `a` are corners of `b` too; the first two pairs' places go to inA and inB.
int coneSharedCorners(const hkVector4* a, const hkVector4* b, hkReal same, int* inA, int* inB) {
    int shared = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            hkVector4 d;
            d.setSub4(a[i], b[j]);
            if (d.length3() <= same) {
                if (inA && shared < 2) {
                    inA[shared] = i;
                    inB[shared] = j;
                }
                shared++;
                break;
            }
        }
    return shared;
}

bool coneFaceNormal(const hkVector4* t, hkVector4& normal) {
    hkVector4 e1, e2;
    e1.setSub4(t[1], t[0]);
    e2.setSub4(t[2], t[0]);
    normal.setCross(e1, e2);
    const hkReal length = normal.length3();
    if (!(length > 1e-12f * (e1.lengthSquared3() + e2.lengthSquared3())))
        return false;
    normal.mul4(1.0f / length);
    return true;
}
} // namespace

int hkpAgent1nFeatureCone::frameBytes(int frame) {
    static_assert(static_cast<long long>(INLINE_FACES << MAX_FRAMES) * sizeof(Face) <= INT_MAX);
    return int(sizeof(Face)) * (INLINE_FACES << (frame + 1));
}

void hkpAgent1nFeatureCone::releaseFrames() {
    // Frames go back in the reverse order they were taken in.
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    while (m_numFrames > 0) {
        m_numFrames--;
        if (m_heapFrames)
            memory.deallocateChunk(m_frames[m_numFrames], frameBytes(m_numFrames), HK_MEMORY_CLASS_ARRAY);
        else
            memory.deallocateStack(m_frames[m_numFrames]);
    }
}

bool hkpAgent1nFeatureCone::grow() {
    Face* grown = nullptr;
    if (m_numFrames < MAX_FRAMES) {
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        // A thread without a stack area (tools, tests) takes its frames from the heap rather than being told to set
        // one.
        if (m_numFrames == 0)
            m_heapFrames = memory.getStack().m_current == nullptr;
        const int bytes = frameBytes(m_numFrames);
        void* frame = m_heapFrames ? memory.allocateChunk(bytes, HK_MEMORY_CLASS_ARRAY) : memory.allocateStack(bytes);
        if (frame)
            m_frames[m_numFrames++] = frame;
        grown = static_cast<Face*>(frame);
    }
    if (!grown) {
        HK_WARN(FEATURE_CONE_REFUSED_ID,
                "hkpAgent1nFeatureCone::addTriangle: no scratch memory for a corner of more than "
                    << (INLINE_FACES << m_numFrames) << " faces; its point keeps the normal it was given.");
        return false;
    }
    std::memcpy(static_cast<void*>(grown), m_faces, sizeof(Face) * std::size_t(m_numFaces));
    m_faces = grown;
    return true;
}

bool hkpAgent1nFeatureCone::begin(const hkVector4* triangle, const hkVector4& position, const hkVector4& normal,
                                  const hkVector4& body, hkReal nearby) {
    hkVector4 face;
    if (!coneFaceNormal(triangle, face) || std::fabs(face.dot3(normal)) > FACE_COS)
        return false;
    m_normal = normal;
    m_body = body;
    m_numVertices = 0;
    m_outside = false;
    m_incomplete = false;
    m_numFaces = 0;
    hkReal size = 0.0f;
    for (int k = 0; k < 3; k++) {
        hkVector4 d;
        d.setSub4(triangle[(k + 1) % 3], triangle[k]);
        size = std::fmax(size, d.length3());
    }
    // Meshes share their vertices exactly; the allowance is for vertices that were transformed on their own.
    m_same = 1e-6f * size;
    for (int k = 0; k < 3 && !m_numVertices; k++) {
        hkVector4 d;
        d.setSub4(position, triangle[k]);
        if (d.length3() < nearby) {
            m_vertices[0] = triangle[k];
            m_numVertices = 1;
        }
    }
    for (int k = 0; k < 3 && !m_numVertices; k++) {
        if (coneDistanceToSegment(position, triangle[k], triangle[(k + 1) % 3]) < nearby) {
            m_vertices[0] = triangle[k];
            m_vertices[1] = triangle[(k + 1) % 3];
            m_edge.setSub4(m_vertices[1], m_vertices[0]);
            m_edge.normalize3();
            m_numVertices = 2;
        }
    }
    if (!m_numVertices)
        return false;
    addTriangle(triangle);
    return true;
}

void hkpAgent1nFeatureCone::addTriangle(const hkVector4* triangle) {
    bool shared[3] = {false, false, false};
    for (int f = 0; f < m_numVertices; f++) {
        bool found = false;
        for (int k = 0; k < 3; k++) {
            hkVector4 d;
            d.setSub4(triangle[k], m_vertices[f]);
            if (d.length3() <= m_same) {
                shared[k] = found = true;
                break;
            }
        }
        if (!found)
            return;
    }
    hkVector4 face;
    if (m_incomplete || !coneFaceNormal(triangle, face))
        return;
    // A triangle held twice (pieces exported over each other, or a sheet made two-sided by a copy wound the other
    // way) adds no face: its copy would run along the edges it shares with the first as a triangle wound against
    // it does, and turn the side of every face joined through it.
    for (int f = 0; f < m_numFaces; f++)
        if (coneSharedCorners(m_faces[f].corners, triangle, m_same, nullptr, nullptr) == 3)
            return;
    if (m_numFaces == INLINE_FACES << m_numFrames && !grow()) {
        m_incomplete = true;
        return;
    }
    // The way into the face from the feature: from the feature to the face's middle (for an edge, across it).
    hkVector4 into;
    into.setAdd4(triangle[0], triangle[1]);
    into.add4(triangle[2]);
    into.mul4(1.0f / 3.0f);
    into.sub4(m_vertices[0]);
    if (m_numVertices == 2)
        into.addMul4(-into.dot3(m_edge), m_edge);
    Face& added = m_faces[m_numFaces++];
    added.normal = face;
    added.into = into;
    for (int k = 0; k < 3; k++)
        added.corners[k] = triangle[k];
    // The cone's border faces: every normal of the feature leans away from the faces' other vertices (for an
    // edge, across it).
    for (int k = 0; k < 3; k++) {
        if (shared[k])
            continue;
        hkVector4 reach;
        reach.setSub4(triangle[k], m_vertices[0]);
        if (m_numVertices == 2)
            reach.addMul4(-reach.dot3(m_edge), m_edge);
        if (m_normal.dot3(reach) > BORDER * reach.length3())
            m_outside = true;
    }
}

void hkpAgent1nFeatureCone::orient() {
    m_faces[0].orientation = 1.0f;
    for (int f = 1; f < m_numFaces; f++)
        m_faces[f].orientation = 0.0f;
    // Triangles wound alike run along the edge they share in opposite directions. Each face, once oriented, orients
    // the faces it shares an edge with: every pair is read at most once, so a long chain in any order stays cheap.
    m_faces[0].nextOriented = -1;
    int last = 0;
    for (int f = 0; f >= 0; f = m_faces[f].nextOriented) {
        const Face& known = m_faces[f];
        for (int g = 1; g < m_numFaces; g++) {
            Face& joined = m_faces[g];
            int inF[2], inG[2];
            if (joined.orientation != 0.0f || coneSharedCorners(known.corners, joined.corners, m_same, inF, inG) < 2)
                continue;
            const bool forwardF = inF[1] == (inF[0] + 1) % 3;
            const bool forwardG = inG[1] == (inG[0] + 1) % 3;
            joined.orientation = forwardF == forwardG ? -known.orientation : known.orientation;
            m_faces[last].nextOriented = g;
            joined.nextOriented = -1;
            last = g;
        }
    }
    // A face meeting the others at the corner alone has no edge to tell its winding, and its shape tells nothing
    // sure either: it keeps the winding it is stored with.
    for (int f = 1; f < m_numFaces; f++)
        if (m_faces[f].orientation == 0.0f)
            m_faces[f].orientation = 1.0f;
}

bool hkpAgent1nFeatureCone::outside(hkVector4& face) {
    if (!m_outside || !m_numFaces || m_incomplete)
        return false;
    orient();
    // The witness's normal may point below a face's plane (ahead of a convex crease it does), so the body's
    // centre tells the side: the face it stands farthest from, of those it stands over (a body on the flat part
    // lies behind a steep falling face's plane, but not over that face); the winding turns the others with it.
    hkVector4 toBody;
    toBody.setSub4(m_body, m_vertices[0]);
    hkReal side = 1.0f;
    for (int pass = 0; pass < 2; pass++) {
        hkReal farthest = -1.0f;
        for (int f = 0; f < m_numFaces; f++) {
            const hkReal d = m_faces[f].orientation * m_faces[f].normal.dot3(toBody);
            if ((pass == 1 || m_faces[f].into.dot3(toBody) >= 0.0f) && std::fabs(d) > farthest) {
                farthest = std::fabs(d);
                side = d < 0.0f ? -1.0f : 1.0f;
            }
        }
        if (farthest >= 0.0f)
            break;
    }
    hkReal best = -2.0f;
    for (int f = 0; f < m_numFaces; f++) {
        const hkReal turn = side * m_faces[f].orientation;
        const hkReal cosine = turn * m_faces[f].normal.dot3(m_normal);
        if (cosine > best) {
            best = cosine;
            face = m_faces[f].normal;
            face.mul4(turn);
        }
    }
    // A witness behind every face on that side (a body reaching past a steep crease meets the side edges of the
    // faces beyond it) has no face to be turned to: its point stays as it is.
    return best > -BORDER;
}
