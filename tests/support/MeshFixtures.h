#pragma once
// Generated "XBLOBV02" files for the mesh tests: a small valid mesh and its variants.
#include "content/tools/MeshWriter.h"

#include <cstdint>
#include <vector>

namespace Game::Testing {

inline content::MeshVertex meshVertex(float x, float y, float z, std::uint32_t color) {
    return {{x, y, z}, color, {0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
}

// A square of two triangles, one subset, one white material without texture.
inline content::MeshRecord squareMesh(std::uint32_t color = 0xFFFF0000u) {
    content::MeshMaterialRecord material{};
    material.values.fill(1.0f);
    return content::singleSubsetMesh({meshVertex(-1, -1, 0.5f, color), meshVertex(1, -1, 0.5f, color),
                                      meshVertex(1, 1, 0.5f, color), meshVertex(-1, 1, 0.5f, color)},
                                     {0, 1, 2, 0, 2, 3}, material);
}

// The square with n subsets, each a copy of the first.
inline content::MeshRecord withSubsets(content::MeshRecord mesh, std::uint32_t count) {
    mesh.subsetCount = count;
    mesh.materials.resize(count, mesh.materials.front());
    mesh.ranges.resize(count, mesh.ranges.front());
    return mesh;
}

} // namespace Game::Testing
