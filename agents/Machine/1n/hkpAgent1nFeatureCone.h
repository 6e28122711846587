#pragma once
// A body near a mesh's crease meets the triangle beyond it at an edge or a corner, and the closest points there
// may give a normal that no face of the mesh has: just before a convex crease the falling triangle's edge sits
// ahead of a body still sliding on the flat part and pushes it straight back. The normals a mesh can give at an
// edge lie between its two faces' normals, at a corner within those of the faces around it (the feature's cone);
// a body whose normal lies outside meets one of those faces first, so its point takes the nearest face's normal.
#include "Common/Base/Math/Vector/hkVector4.h"

// The cone of one point's feature, in the mesh's space, built from the triangles that share it. Every face meeting
// the feature counts: the first INLINE_FACES are held in the object, more in frames of the thread's stack area, so
// that a corner of any size is judged whole and the usual one allocates nothing.
class hkpAgent1nFeatureCone {
public:
    hkpAgent1nFeatureCone() = default;
    ~hkpAgent1nFeatureCone() {
        if (m_numFrames) [[unlikely]]
            releaseFrames();
    }
    hkpAgent1nFeatureCone(const hkpAgent1nFeatureCone&) = delete;
    hkpAgent1nFeatureCone& operator=(const hkpAgent1nFeatureCone&) = delete;

    // triangle: the point's own; position on its plane, normal from the mesh to the body; body: the body's centre,
    // which tells the side of each face it is on; nearby: the distance within which the point counts as on an
    // edge or a corner. False when the point lies on the face or inside it: there is nothing to judge.
    bool begin(const hkVector4* triangle, const hkVector4& position, const hkVector4& normal, const hkVector4& body,
               hkReal nearby);
    // A triangle of the mesh near the point, the point's own included; ignored unless it shares the feature.
    void addTriangle(const hkVector4* triangle);
    // Whether the normal lies outside the cone of the faces added; then `face` is the nearest of their normals,
    // on the body's side of the mesh (read across shared edges whichever way they are wound), and not turned away
    // from the normal. False as well when a face found no room (reported as a Warning): a cone missing a face
    // could turn the point wrongly, so it stays as it is.
    bool outside(hkVector4& face);

private:
    struct Face {
        hkVector4 normal;
        hkVector4 into; // from the feature into the face
        hkVector4 corners[3];
        // +1 or -1, set by orient(): the normal turned to wind as the point's own triangle does
        hkReal orientation;
        int nextOriented; // orient()'s list of the faces whose neighbours are still to be read
    };
    static constexpr int INLINE_FACES = 16;
    // Each frame doubles the room: the last holds 2^24 faces, far more than a mesh puts at one vertex, and its
    // bytes still fit an int.
    static constexpr int MAX_FRAMES = 20;

    // Room for one more face; false (and reported) when the thread gives no frame.
    bool grow();
    void releaseFrames();
    static int frameBytes(int frame);
    // Each face's orientation, where a chain of shared edges joins it to the point's own triangle; a face that
    // none joins keeps its stored winding.
    void orient();

    hkVector4 m_normal;
    hkVector4 m_body;
    hkVector4 m_vertices[2];
    hkVector4 m_edge;
    int m_numVertices = 0;
    hkReal m_same = 0.0f;
    bool m_outside = false;
    bool m_incomplete = false;
    Face* m_faces = m_inlineFaces;
    int m_numFaces = 0;
    // Frame i holds INLINE_FACES << (i + 1) faces; the last is the one in use.
    void* m_frames[MAX_FRAMES];
    int m_numFrames = 0;
    bool m_heapFrames; // set when the first frame is taken
    Face m_inlineFaces[INLINE_FACES];
};
