#pragma once
// The ground around the circuit: a terrain height map from smooth noise with a road bed cut or filled under the
// road and a lake basin, its four blend maps, and a light map baked by marching from each texel towards the light.
#include "content/tools/DdsWriter.h"
#include "content/tools/level/TrackLayout.h"

#include <cstdint>
#include <vector>

namespace content::level {

// The terrain grid as the game builds it: vertex (row r, column k) at origin + (k * cell, byte * heightScale,
// r * cell), two triangles per cell split along the diagonal from (r, k + 1) to (r + 1, k).
struct GroundGrid {
    float originX = 0.0f, originZ = 0.0f;
    float cell = 8.0f;                 // (units) between columns and between rows
    float heightScale = 0.6f;          // (units) per height-map step
    unsigned size = 256;               // vertices along each side
    std::vector<std::uint8_t> heights; // size * size, row-major
    float extent() const { return cell * static_cast<float>(size - 1); }
    float vertexHeight(unsigned r, unsigned k) const { return heightScale * heights[k + size * r]; }
    // Height of the terrain's surface at (x, z), on the same triangles the game draws; the nearest edge outside.
    float heightAt(float x, float z) const;
};

struct Lake {
    float x = 0.0f, z = 0.0f;                    // centre (units)
    float radiusX = 0.0f, radiusZ = 0.0f;        // of the basin's rim at the water line
    float level = 0.0f;                          // water surface height
    float rimDistance(float px, float pz) const; // 1 on the rim, below 1 inside
};

// What casts shadows besides the ground: upright boxes (a building) and upright cylinders (a tree's crown).
struct Occluder {
    float x = 0.0f, z = 0.0f;
    float halfX = 0.0f, halfZ = 0.0f; // box half extents along its own axes; for a cylinder halfX is the radius
    float yaw = 0.0f;                 // box axes turned about y (radians), as the level object's rotation does
    float top = 0.0f;                 // height of its top (units)
    bool cylinder = false;
};

struct LightSource {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

GroundGrid buildGroundGrid(const TrackLayout& track, const Lake& lake, float originX, float originZ);
// The four blend maps in the order grass, dirt (beside the road), rock (on slopes), gravel (on the lake's shore).
std::vector<DdsLevel> buildBlendMaps(const GroundGrid& grid, const TrackLayout& track, const Lake& lake);
// Grey texels over the grid's extent, full light 255; darker where anything stands between a texel and the light
// and along the foot of the guard rails.
DdsLevel bakeLightMap(const GroundGrid& grid, const TrackLayout& track, const Lake& lake,
                      const std::vector<Occluder>& occluders, const LightSource& light, unsigned size);
// The height map as the terrain reads it: the step in red (and green and blue), alpha opaque.
DdsLevel heightMapImage(const GroundGrid& grid);

constexpr float railHeight = 6.0f; // (units)

} // namespace content::level
