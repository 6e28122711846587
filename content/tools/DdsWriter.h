#pragma once
// DDS files for procedural textures, cube maps and baked fonts: uncompressed A8R8G8B8 / X8R8G8B8, or DXT1 / DXT5
// encoded from 32-bit texels, with any number of levels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

enum class DdsFormat { argb, xrgb, dxt1, dxt5 };

// One level: width x height texels of B, G, R, A bytes, rows top first.
struct DdsLevel {
    unsigned width;
    unsigned height;
    std::vector<std::uint8_t> texels;
};

// The levels from the largest down, each half the size of the one before (at least 1).
std::vector<std::uint8_t> writeDds(DdsFormat format, const std::vector<DdsLevel>& levels);
// A cube map: the faces +X, -X, +Y, -Y, +Z, -Z, each a square level chain like the others'.
std::vector<std::uint8_t> writeCubeDds(DdsFormat format, const std::array<std::vector<DdsLevel>, 6>& faces);
// The unit direction a cube map looks up for the centre of texel (x, y) of a face of edge texels (faces +X, -X,
// +Y, -Y, +Z, -Z; rows top first), so that recipes draw each face by the direction its texels look in.
std::array<float, 3> cubeTexelDirection(unsigned face, unsigned x, unsigned y, unsigned edge);
// The level and the chain below it, each texel the average of the four above it.
std::vector<DdsLevel> withLevels(DdsLevel top);

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace content
