#include "content/tools/level/LevelGround.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace content::level {
namespace {

constexpr float groundInfinity = std::numeric_limits<float>::infinity();

// How far below the road the ground stays (units): the road must stand above it everywhere, with room for the
// height map's steps and the road's own slope between two vertices.
constexpr float groundRoadBedDepth = 3.5f;
// Beyond the road bed the ground may rise or fall this much per unit away from it: banks and embankments.
constexpr float groundBankSlope = 0.7f;
constexpr float groundFillSlope = 0.5f;
// The flat bed reaches this far beyond the road's edge (units), past the rails and one grid cell.
constexpr float groundBedMargin = 12.0f;

// A lattice hash in [0, 1): the same noise on every machine and compiler, unlike the library's distributions.
float groundHash(int x, int z, unsigned seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(z) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFFFu) / 16777216.0f;
}

float groundValueNoise(float x, float z, unsigned seed) {
    const float fx = std::floor(x), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
    const auto fade = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = fade(x - fx), tz = fade(z - fz);
    const float a = groundHash(ix, iz, seed), b = groundHash(ix + 1, iz, seed);
    const float c = groundHash(ix, iz + 1, seed), d = groundHash(ix + 1, iz + 1, seed);
    return (a + tx * (b - a)) + tz * ((c + tx * (d - c)) - (a + tx * (b - a)));
}

// Rolling hills in [0, 1]: four octaves, the widest about 450 units across.
float groundHillNoise(float x, float z) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f, wavelength = 450.0f;
    for (unsigned octave = 0; octave < 4; ++octave) {
        sum += amplitude * groundValueNoise(x / wavelength, z / wavelength, 17u + octave);
        total += amplitude;
        amplitude *= 0.45f;
        wavelength *= 0.5f;
    }
    return sum / total;
}

// For points of a regular grid: the distance to the nearest centre-line sample within reach, that sample's
// height, and the lowest bank over all samples within reach.
struct GroundRoadField {
    unsigned columns = 0, rows = 0;
    float originX = 0.0f, originZ = 0.0f, step = 1.0f;
    std::vector<float> distance, height, bank;
};

GroundRoadField groundRoadField(const TrackLayout& track, unsigned columns, unsigned rows, float originX, float originZ,
                                float step, float reach) {
    GroundRoadField field{columns, rows, originX, originZ, step, {}, {}, {}};
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    field.distance.assign(count, groundInfinity);
    field.height.assign(count, 0.0f);
    field.bank.assign(count, groundInfinity);
    const float bedHalfWidth = track.halfWidth + groundBedMargin;
    for (const TrackPoint& p : track.samples) {
        const int k0 = std::max(0, static_cast<int>(std::floor((p.x - reach - originX) / step)));
        const int k1 =
            std::min(static_cast<int>(columns) - 1, static_cast<int>(std::ceil((p.x + reach - originX) / step)));
        const int r0 = std::max(0, static_cast<int>(std::floor((p.z - reach - originZ) / step)));
        const int r1 =
            std::min(static_cast<int>(rows) - 1, static_cast<int>(std::ceil((p.z + reach - originZ) / step)));
        for (int r = r0; r <= r1; ++r)
            for (int k = k0; k <= k1; ++k) {
                const float dx = originX + step * static_cast<float>(k) - p.x;
                const float dz = originZ + step * static_cast<float>(r) - p.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                if (d > reach)
                    continue;
                const std::size_t i = static_cast<std::size_t>(k) + static_cast<std::size_t>(columns) * r;
                if (d < field.distance[i]) {
                    field.distance[i] = d;
                    field.height[i] = p.y;
                }
                field.bank[i] = std::min(field.bank[i],
                                         p.y - groundRoadBedDepth + groundBankSlope * std::max(0.0f, d - bedHalfWidth));
            }
    }
    return field;
}

std::uint8_t groundByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L));
}

DdsLevel groundGreyImage(unsigned size, const std::vector<std::uint8_t>& values) {
    DdsLevel image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (std::size_t i = 0; i < values.size(); ++i) {
        image.texels[4 * i] = image.texels[4 * i + 1] = image.texels[4 * i + 2] = values[i];
        image.texels[4 * i + 3] = 255;
    }
    return image;
}

bool groundInsideOccluder(const Occluder& o, float x, float z) {
    const float dx = x - o.x, dz = z - o.z;
    if (o.cylinder)
        return dx * dx + dz * dz <= o.halfX * o.halfX;
    // The level object's rotation by yaw takes its x axis to (cos, 0, -sin) and its z axis to (sin, 0, cos).
    const float c = std::cos(o.yaw), s = std::sin(o.yaw);
    const float alongX = dx * c - dz * s, alongZ = dx * s + dz * c;
    return std::fabs(alongX) <= o.halfX && std::fabs(alongZ) <= o.halfZ;
}

} // namespace

float GroundGrid::heightAt(float x, float z) const {
    const float last = static_cast<float>(size - 1);
    const float gx = std::clamp((x - originX) / cell, 0.0f, last), gz = std::clamp((z - originZ) / cell, 0.0f, last);
    const unsigned k = std::min(static_cast<unsigned>(gx), size - 2), r = std::min(static_cast<unsigned>(gz), size - 2);
    const float fx = gx - static_cast<float>(k), fz = gz - static_cast<float>(r);
    const float h00 = vertexHeight(r, k), h01 = vertexHeight(r, k + 1);
    const float h10 = vertexHeight(r + 1, k), h11 = vertexHeight(r + 1, k + 1);
    if (fx + fz <= 1.0f)
        return h00 + fx * (h01 - h00) + fz * (h10 - h00);
    return h11 + (1.0f - fx) * (h10 - h11) + (1.0f - fz) * (h01 - h11);
}

float Lake::rimDistance(float px, float pz) const {
    const float u = (px - x) / radiusX, v = (pz - z) / radiusZ;
    return std::sqrt(u * u + v * v);
}

GroundGrid buildGroundGrid(const TrackLayout& track, const Lake& lake, float originX, float originZ) {
    GroundGrid grid;
    grid.originX = originX;
    grid.originZ = originZ;
    grid.heights.assign(static_cast<std::size_t>(grid.size) * grid.size, 0);
    const GroundRoadField road = groundRoadField(track, grid.size, grid.size, originX, originZ, grid.cell, 240.0f);
    const float bedHalfWidth = track.halfWidth + groundBedMargin;
    const float highest = grid.heightScale * 255.0f;
    for (unsigned r = 0; r < grid.size; ++r)
        for (unsigned k = 0; k < grid.size; ++k) {
            const std::size_t i = k + static_cast<std::size_t>(grid.size) * r;
            const float x = originX + grid.cell * static_cast<float>(k),
                        z = originZ + grid.cell * static_cast<float>(r);
            float h = 25.0f + 125.0f * groundHillNoise(x, z);
            // The basin: below the water inside the rim, rising steeply outside it.
            const float rim = lake.rimDistance(x, z);
            h = std::min(h, lake.level - 10.0f + 12.0f * rim * rim + std::max(0.0f, rim - 1.0f) * 90.0f);
            // The road bed: flat under the road and a little beyond, then banks up to the hills or down to the
            // valleys. Cuts through every stretch of road in reach; fills only towards the nearest one.
            if (road.distance[i] <= bedHalfWidth)
                h = road.height[i] - groundRoadBedDepth;
            else if (road.distance[i] < groundInfinity)
                h = std::max(h,
                             road.height[i] - groundRoadBedDepth - groundFillSlope * (road.distance[i] - bedHalfWidth));
            h = std::min(h, road.bank[i]);
            // Rounded down to a step, so that the ground never rises above what was asked.
            grid.heights[i] = static_cast<std::uint8_t>(
                std::clamp(std::floor(h / grid.heightScale), 0.0f, std::floor(highest / grid.heightScale)));
        }
    return grid;
}

std::vector<DdsLevel> buildBlendMaps(const GroundGrid& grid, const TrackLayout& track, const Lake& lake) {
    const std::size_t count = static_cast<std::size_t>(grid.size) * grid.size;
    std::vector<std::uint8_t> layers[4];
    for (auto& layer : layers)
        layer.assign(count, 0);
    const GroundRoadField road =
        groundRoadField(track, grid.size, grid.size, grid.originX, grid.originZ, grid.cell, 80.0f);
    for (unsigned r = 0; r < grid.size; ++r)
        for (unsigned k = 0; k < grid.size; ++k) {
            const std::size_t i = k + static_cast<std::size_t>(grid.size) * r;
            const float x = grid.originX + grid.cell * static_cast<float>(k);
            const float z = grid.originZ + grid.cell * static_cast<float>(r);
            const float h = grid.vertexHeight(r, k);
            const unsigned kl = k > 0 ? k - 1 : k, kr = k + 1 < grid.size ? k + 1 : k;
            const unsigned ru = r > 0 ? r - 1 : r, rd = r + 1 < grid.size ? r + 1 : r;
            const float gx =
                (grid.vertexHeight(r, kr) - grid.vertexHeight(r, kl)) / (grid.cell * static_cast<float>(kr - kl));
            const float gz =
                (grid.vertexHeight(rd, k) - grid.vertexHeight(ru, k)) / (grid.cell * static_cast<float>(rd - ru));
            const float slope = std::sqrt(gx * gx + gz * gz);
            const float dirt = std::clamp(1.0f - (road.distance[i] - track.halfWidth - 6.0f) / 20.0f, 0.0f, 1.0f);
            const float rock = std::clamp((slope - 0.45f) / 0.3f, 0.0f, 1.0f);
            const float shore = lake.rimDistance(x, z) < 1.8f ? 1.0f : 0.0f;
            const float gravel = shore * std::clamp(1.0f - std::fabs(h - (lake.level + 1.0f)) / 6.0f, 0.0f, 1.0f);
            const float grass = std::clamp(1.0f - std::max({dirt, rock, gravel}), 0.0f, 1.0f);
            layers[0][i] = groundByte(grass);
            layers[1][i] = groundByte(dirt);
            layers[2][i] = groundByte(rock);
            layers[3][i] = groundByte(gravel);
            // Every vertex keeps some layer: weights of all zero would leave the vertex unpainted.
            if (!layers[0][i] && !layers[1][i] && !layers[2][i] && !layers[3][i])
                layers[0][i] = 255;
        }
    std::vector<DdsLevel> maps;
    for (const auto& layer : layers)
        maps.push_back(groundGreyImage(grid.size, layer));
    return maps;
}

DdsLevel bakeLightMap(const GroundGrid& grid, const TrackLayout& track, const Lake& lake,
                      const std::vector<Occluder>& occluders, const LightSource& light, unsigned size) {
    const float texel = grid.extent() / static_cast<float>(size);
    const float origin = 0.5f * texel; // texel centres
    const std::size_t count = static_cast<std::size_t>(size) * size;
    const GroundRoadField road =
        groundRoadField(track, size, size, grid.originX + origin, grid.originZ + origin, texel, track.halfWidth + 4.0f);
    // The surface each texel lights, and the top of whatever stands on it.
    std::vector<float> surface(count), top(count);
    std::vector<bool> railFoot(count, false);
    for (unsigned r = 0; r < size; ++r)
        for (unsigned k = 0; k < size; ++k) {
            const std::size_t i = k + static_cast<std::size_t>(size) * r;
            const float x = grid.originX + origin + texel * static_cast<float>(k);
            const float z = grid.originZ + origin + texel * static_cast<float>(r);
            float h = std::max(grid.heightAt(x, z), lake.level);
            // A rail stands on the road's edge: its texels light the rail from the road's height, not from the
            // ground beside the road, which the road would shadow.
            railFoot[i] = std::fabs(road.distance[i] - track.halfWidth) <= 0.5f * texel + 0.5f;
            if (road.distance[i] <= track.halfWidth || railFoot[i])
                h = road.height[i];
            surface[i] = h;
            top[i] = railFoot[i] ? h + railHeight : h;
        }
    for (const Occluder& o : occluders) {
        const float reach = std::sqrt(o.halfX * o.halfX + o.halfZ * o.halfZ);
        const auto index = [&](float world, float gridOrigin) {
            return std::clamp(static_cast<int>(std::lround((world - gridOrigin - origin) / texel)), 0,
                              static_cast<int>(size) - 1);
        };
        for (int r = index(o.z - reach, grid.originZ); r <= index(o.z + reach, grid.originZ); ++r)
            for (int k = index(o.x - reach, grid.originX); k <= index(o.x + reach, grid.originX); ++k) {
                const float x = grid.originX + origin + texel * static_cast<float>(k);
                const float z = grid.originZ + origin + texel * static_cast<float>(r);
                const std::size_t i = static_cast<std::size_t>(k) + static_cast<std::size_t>(size) * r;
                if (groundInsideOccluder(o, x, z))
                    top[i] = std::max(top[i], o.top);
            }
    }
    const float highest = *std::max_element(top.begin(), top.end());
    std::vector<float> light01(count);
    for (unsigned r = 0; r < size; ++r)
        for (unsigned k = 0; k < size; ++k) {
            const std::size_t i = k + static_cast<std::size_t>(size) * r;
            const float x = grid.originX + origin + texel * static_cast<float>(k);
            const float z = grid.originZ + origin + texel * static_cast<float>(r);
            float px = x, py = surface[i], pz = z;
            const float lx = light.x - px, ly = light.y - py, lz = light.z - pz;
            const float length = std::sqrt(lx * lx + ly * ly + lz * lz);
            const float sx = lx / length, sy = ly / length, sz = lz / length;
            bool shadowed = false;
            // Steps of one texel along the ray until it is above everything; a small bias keeps a lit slope
            // from shadowing itself between texel centres.
            for (float t = texel; sy > 0.0f && py + sy * t <= highest; t += texel) {
                const float fx = (px + sx * t - grid.originX - origin) / texel;
                const float fz = (pz + sz * t - grid.originZ - origin) / texel;
                if (fx < 0.0f || fz < 0.0f || fx > static_cast<float>(size - 1) || fz > static_cast<float>(size - 1))
                    break;
                const std::size_t j = static_cast<std::size_t>(std::lround(fx)) +
                                      static_cast<std::size_t>(size) * static_cast<std::size_t>(std::lround(fz));
                // A rail's own texels light the rail, which the rail must not shadow.
                if (j != i && !(railFoot[i] && railFoot[j]) && top[j] > py + sy * t + 0.75f) {
                    shadowed = true;
                    break;
                }
            }
            float value = shadowed ? 0.4f : 1.0f;
            // Less sky reaches the road at the foot of a rail (the rail's own texels stay as they are).
            const float fromRail = std::fabs(road.distance[i] - track.halfWidth);
            if (road.distance[i] <= track.halfWidth && !railFoot[i] && fromRail < 8.0f)
                value *= 0.6f + 0.4f * fromRail / 8.0f;
            light01[i] = value;
        }
    // A 3 x 3 box blur softens the shadows' stair steps.
    std::vector<std::uint8_t> bytes(count);
    for (unsigned r = 0; r < size; ++r)
        for (unsigned k = 0; k < size; ++k) {
            float sum = 0.0f;
            int taken = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dk = -1; dk <= 1; ++dk) {
                    const int rr = static_cast<int>(r) + dr, kk = static_cast<int>(k) + dk;
                    if (rr < 0 || kk < 0 || rr >= static_cast<int>(size) || kk >= static_cast<int>(size))
                        continue;
                    sum += light01[static_cast<std::size_t>(kk) + static_cast<std::size_t>(size) * rr];
                    ++taken;
                }
            bytes[k + static_cast<std::size_t>(size) * r] = groundByte(sum / static_cast<float>(taken));
        }
    return groundGreyImage(size, bytes);
}

DdsLevel heightMapImage(const GroundGrid& grid) {
    return groundGreyImage(grid.size, grid.heights);
}

} // namespace content::level
