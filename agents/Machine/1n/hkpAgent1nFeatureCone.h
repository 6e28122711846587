#pragma once
// A body near a mesh's crease meets the triangle beyond it at an edge or a corner, and the closest points there
// may give a normal that no face of the mesh has: just before a convex crease the falling triangle's edge sits
// ahead of a body still sliding on the flat part and pushes it straight back. The normals a mesh can give at an
// edge lie between its two faces' normals, at a corner within those of the faces around it (the feature's cone);
// a body whose normal lies outside meets one of those faces first, so its point takes the nearest face's normal.
#include "Common/Base/Math/Vector/hkVector4.h"

// The cone of one point's feature, in the mesh's space, built from the triangles that share it.
class hkpAgent1nFeatureCone {
public:
    // triangle: the point's own; position on its plane, normal from the mesh to the body; body: the body's centre,
    // which tells the side of each face it is on; nearby: the distance within which the point counts as on an
    // edge or a corner. False when the point lies on the face or inside it: there is nothing to judge.
    bool begin(const hkVector4* triangle, const hkVector4& position, const hkVector4& normal, const hkVector4& body,
               hkReal nearby);
    // A triangle of the mesh near the point, the point's own included; ignored unless it shares the feature.
    void addTriangle(const hkVector4* triangle);
    // Whether the normal lies outside the cone of the faces added; then `face` is the nearest of their normals,
    // on the body's side of the mesh (read across shared edges whichever way they are wound), and not turned away
    // from the normal.
    bool outside(hkVector4& face) const;

private:
    hkVector4 m_normal;
    hkVector4 m_body;
    hkVector4 m_vertices[2];
    hkVector4 m_edge;
    int m_numVertices = 0;
    hkReal m_same = 0.0f;
    bool m_outside = false;
    static constexpr int MAX_FACES = 16;
    hkVector4 m_faces[MAX_FACES];
    hkVector4 m_into[MAX_FACES];
    hkVector4 m_corners[MAX_FACES][3];
    int m_numFaces = 0;
    // Each face's normal turned to wind as the point's own triangle does, where a chain of shared edges joins
    // them; a face that none joins keeps its stored winding.
    void orient(hkReal* orientation) const;
};
