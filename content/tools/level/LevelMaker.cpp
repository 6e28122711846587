// Writes the race's level into the data folder: Levels/Level.xml and, under Textures/Level/, the terrain's height
// and blend maps and the baked light map.
//   korvalde_level_maker <car element file> <data folder>
#include "content/tools/DdsWriter.h"
#include "content/tools/level/LevelGround.h"
#include "content/tools/level/TrackLayout.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace content::level;

constexpr float levelPi = 3.14159265358979f;
constexpr float levelTrackLength = 3000.0f; // (units)
constexpr float levelRoadBase = 60.0f;      // lowest point of the road (units)
constexpr float levelSplineSpacing = 30.0f; // between neighbouring spline points along the centre (units)
constexpr unsigned levelSplineSamples = 16;
constexpr float levelCarRestHeight = 3.9f; // the car's origin above the road when it rests on its wheels
constexpr unsigned levelLightMapSize = 1024;

std::string levelFormat(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// A reproducible stream of numbers in [0, 1).
struct LevelRandom {
    std::uint64_t state;
    float next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / 16777216.0f;
    }
};

// The rotation about the vertical that turns the object's +z towards the heading (dx, dz), as a quaternion's y
// and w: its x axis then points to the heading's left.
struct LevelYaw {
    float y, w;
};
LevelYaw levelYawTowards(float dx, float dz) {
    const float angle = std::atan2(dx, dz);
    return {std::sin(0.5f * angle), std::cos(0.5f * angle)};
}

std::string levelPlacement(float x, float y, float z, float yawAngle, float sx, float sy, float sz) {
    return levelFormat("position_x=\"%.4f\" position_y=\"%.4f\" position_z=\"%.4f\" scale_x=\"%.4f\" "
                       "scale_y=\"%.4f\" scale_z=\"%.4f\" rotation_x=\"0\" rotation_y=\"%.6f\" rotation_z=\"0\" "
                       "rotation_w=\"%.6f\"",
                       x, y, z, sx, sy, sz, std::sin(0.5f * yawAngle), std::cos(0.5f * yawAngle));
}

float levelDistanceToTrack(const TrackLayout& track, float x, float z) {
    float nearest = 1e30f;
    for (const TrackPoint& p : track.samples)
        nearest = std::min(nearest, (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z));
    return std::sqrt(nearest);
}

struct LevelDecor {
    const char* type;
    const char* model;
    float x, y, z, yaw, scale[3];
    bool alphaBlend;
};

// The car's element from its file, named and placed for this level; empty when the file cannot be read.
std::string levelCarElement(const std::string& file, const TrackPoint& start) {
    TiXmlDocument document(file.c_str());
    if (!document.LoadFile() || !document.RootElement())
        return "";
    TiXmlElement* car = document.RootElement();
    const LevelYaw yaw = levelYawTowards(start.dx, start.dz);
    const auto set = [car](const char* name, float value) {
        car->SetAttribute(name, levelFormat("%.6f", value).c_str());
    };
    car->SetAttribute("name", "PlayerCar");
    set("position_x", start.x);
    set("position_y", start.y + levelCarRestHeight);
    set("position_z", start.z);
    set("rotation_x", 0.0f);
    set("rotation_y", yaw.y);
    set("rotation_z", 0.0f);
    set("rotation_w", yaw.w);
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak(" ");
    car->Accept(&printer);
    return printer.CStr();
}

bool levelWriteText(const std::string& path, const std::string& text) {
    return content::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <car element file> <data folder>\n", argv[0]);
        return 2;
    }
    const std::string carFile = argv[1], data = argv[2];
    const TrackLayout track = buildTrackLayout(levelTrackLength, levelRoadBase);
    const float hw = track.halfWidth;

    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (const TrackPoint& p : track.samples) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    const float centreX = 0.5f * (minX + maxX), centreZ = 0.5f * (minZ + maxZ);
    GroundGrid layoutGrid;
    const float originX = std::round(centreX - 0.5f * layoutGrid.extent());
    const float originZ = std::round(centreZ - 0.5f * layoutGrid.extent());

    // The lake lies to the left of the main straight, seen from the grid. Its near rim comes within 45 of the
    // centre line, so close that the basin's rise stays under the road's embankment: the ground between road and
    // water is the embankment's slope alone, with no ridge to hide the water from the camera behind the car. It
    // reaches from just past the grid to near the straight's end, so the water fills the left of the view.
    const float mainLength = track.pieces[0].length;
    const Lake lake{0.56f * mainLength, -165.0f, 0.42f * mainLength, 120.0f, 45.0f};
    const GroundGrid grid = buildGroundGrid(track, lake, originX, originZ);

    // Decor: buildings inside the circuit beside the grid, a windmill on the lake shore facing the grid, trees
    // along the track where there is dry ground.
    const TrackPoint start = track.at(carStartS);
    std::vector<LevelDecor> decor;
    const auto onGround = [&](float x, float z, float reach) {
        float lowest = grid.heightAt(x, z);
        for (float dx : {-reach, reach})
            for (float dz : {-reach, reach})
                lowest = std::min(lowest, grid.heightAt(x + dx, z + dz));
        return lowest - 0.3f; // sunk a little, so no corner floats
    };
    for (const auto& [x, z, yaw] : {std::array{-20.0f, 110.0f, 0.0f}, std::array{60.0f, 125.0f, 0.2f},
                                    std::array{140.0f, 105.0f, -0.15f}, std::array{215.0f, 130.0f, 0.1f}})
        if (levelDistanceToTrack(track, x, z) > hw + 40.0f)
            decor.push_back(
                {"DecorObject", "Models\\Building.x", x, onGround(x, z, 18.0f), z, yaw, {2.5f, 2.5f, 2.5f}, false});
    // The windmill stands just past the lake's far end, where the view from the grid and from the straight
    // looks across the water to it.
    const float millX = lake.x + 1.12f * lake.radiusX, millZ = lake.z - 0.1f * lake.radiusZ;
    const float toStartX = start.x - millX, toStartZ = start.z - millZ;
    const float toStart = std::sqrt(toStartX * toStartX + toStartZ * toStartZ);
    const float millYaw = std::atan2(toStartX, toStartZ);
    const float millGround = onGround(millX, millZ, 8.0f);
    decor.push_back(
        {"DecorObject", "Models\\Building.x", millX, millGround, millZ, millYaw, {1.2f, 5.0f, 1.2f}, false});
    const std::size_t blades = decor.size();
    decor.push_back({"RotatingDecorObject",
                     "Models\\WindmillBlades.x",
                     millX + 6.0f * toStartX / toStart,
                     millGround + 27.0f,
                     millZ + 6.0f * toStartZ / toStart,
                     millYaw,
                     {2.5f, 2.5f, 2.5f},
                     false});
    LevelRandom random{0x4B4F5256414C4445ull};
    const float margin = 24.0f;
    for (int attempt = 0, trees = 0; attempt < 2000 && trees < 70; ++attempt) {
        const TrackPoint p = track.at(random.next() * track.length);
        const float side = random.next() < 0.5f ? -1.0f : 1.0f;
        const float offset = hw + 30.0f + 80.0f * random.next();
        const float x = p.x + side * offset * p.sideX(), z = p.z + side * offset * p.sideZ();
        const float scale = 3.5f + 1.5f * random.next(), yaw = 2.0f * levelPi * random.next();
        if (x < originX + margin || z < originZ + margin || x > originX + grid.extent() - margin ||
            z > originZ + grid.extent() - margin || grid.heightAt(x, z) < lake.level + 3.0f ||
            lake.rimDistance(x, z) < 1.5f || // the shore stays open, so no crown hides the water from the road
            levelDistanceToTrack(track, x, z) < hw + 26.0f)
            continue;
        bool crowded = false;
        for (const LevelDecor& other : decor)
            crowded = crowded || std::hypot(other.x - x, other.z - z) < 30.0f;
        if (crowded)
            continue;
        decor.push_back(
            {"DecorObject", "Models\\Tree.x", x, onGround(x, z, 1.0f), z, yaw, {scale, scale, scale}, true});
        ++trees;
    }

    // What shadows the light map besides the ground: trees' crowns, buildings and the windmill's tower.
    std::vector<Occluder> occluders;
    for (std::size_t i = 0; i < decor.size(); ++i) {
        const LevelDecor& d = decor[i];
        if (i == blades)
            continue;
        if (d.alphaBlend)
            occluders.push_back({d.x, d.z, 2.6f * d.scale[0], 0.0f, 0.0f, d.y + 9.0f * d.scale[1], true});
        else
            occluders.push_back(
                {d.x, d.z, 6.0f * d.scale[0], 4.0f * d.scale[2], d.yaw, d.y + 6.0f * d.scale[1], false});
    }
    // A high sun to one side of the circuit.
    const LightSource light{centreX - 1300.0f, 2000.0f, centreZ - 900.0f};

    std::filesystem::create_directories(data + "/Levels");
    std::filesystem::create_directories(data + "/Textures/Level");
    const std::vector<content::DdsLevel> blends = buildBlendMaps(grid, track, lake);
    bool written = content::writeFile(data + "/Textures/Level/Height.dds",
                                      content::writeDds(content::DdsFormat::argb, {heightMapImage(grid)}));
    for (std::size_t m = 0; m < blends.size(); ++m)
        written = content::writeFile(data + "/Textures/Level/Blend" + std::to_string(m + 1) + ".dds",
                                     content::writeDds(content::DdsFormat::argb, {blends[m]})) &&
                  written;
    written = content::writeFile(data + "/Textures/Level/LightMap.dds",
                                 content::writeDds(content::DdsFormat::argb,
                                                   content::withLevels(bakeLightMap(grid, track, lake, occluders, light,
                                                                                    levelLightMapSize)))) &&
              written;

    const std::string car = levelCarElement(carFile, start);
    if (car.empty()) {
        std::fprintf(stderr, "%s: cannot read the car element\n", carFile.c_str());
        return 1;
    }

    std::string xml = "<?xml version=\"1.0\" ?>\n<!-- Written by the level tool: a closed circuit of " +
                      levelFormat("%.0f", track.length) +
                      " units. Every spline point stands before the segments and rails that evaluate it, and the "
                      "camera after the car it follows. -->\n<Level>\n";
    xml += levelFormat("<LightMarker name=\"Sun\" position_x=\"%.1f\" position_y=\"%.1f\" position_z=\"%.1f\" "
                       "light_color_r=\"1.0\" light_color_g=\"0.92\" light_color_b=\"0.78\" scene_ambient_r=\"0.30\" "
                       "scene_ambient_g=\"0.35\" scene_ambient_b=\"0.45\" shadow_intensity=\"0.5\"/>\n",
                       light.x, light.y, light.z);
    // Its corners, 8 * 2000 * sqrt(3) away, stay inside the camera's far plane.
    xml += "<Skybox name=\"Sky\" scale_x=\"2000\" scale_y=\"2000\" scale_z=\"2000\" texture=\"Textures\\Sky.dds\"/>\n";
    xml += levelFormat("<LightMap name=\"LightMap\" position_x=\"%.1f\" position_y=\"0\" position_z=\"%.1f\" "
                       "scale_x=\"%.1f\" scale_y=\"1\" scale_z=\"%.1f\" texture=\"Textures\\Level\\LightMap.dds\"/>\n",
                       originX, originZ, grid.extent(), grid.extent());
    xml += levelFormat(
        "<Terrain name=\"Terrain\" position_x=\"%.1f\" position_y=\"0\" position_z=\"%.1f\" scale_x=\"%.1f\" "
        "scale_y=\"%.2f\" scale_z=\"%.1f\" diffuse_scale=\"0.25\" tex_height=\"Textures\\Level\\Height.dds\" "
        "tex_blend1=\"Textures\\Level\\Blend1.dds\" tex_blend2=\"Textures\\Level\\Blend2.dds\" "
        "tex_blend3=\"Textures\\Level\\Blend3.dds\" tex_blend4=\"Textures\\Level\\Blend4.dds\" "
        "tex_diffuse1=\"Textures\\Terrain\\Grass.dds\" tex_diffuse2=\"Textures\\Terrain\\Dirt.dds\" "
        "tex_diffuse3=\"Textures\\Terrain\\Rock.dds\" tex_diffuse4=\"Textures\\Terrain\\Gravel.dds\" "
        "tex_normal1=\"Textures\\Terrain\\NormalCoarse.dds\" tex_normal2=\"Textures\\Terrain\\NormalFine.dds\" "
        "tex_detail=\"Textures\\Terrain\\Detail.dds\" lightMapObjectName=\"LightMap\"/>\n",
        originX, originZ, grid.cell, grid.heightScale, grid.cell);
    xml += levelFormat(
        "<WaterBlock name=\"Lake\" position_x=\"%.1f\" position_y=\"%.1f\" position_z=\"%.1f\" "
        "scale_x=\"%.1f\" scale_y=\"1\" scale_z=\"%.1f\" cubeMap=\"Textures\\Reflection.dds\" "
        "diffuseMap=\"Textures\\Water\\WaterDiffuse.dds\" normalMap=\"Textures\\Water\\WaterNormal.dds\"/>\n",
        lake.x - lake.radiusX - 60.0f, lake.level, lake.z - lake.radiusZ - 60.0f, 2.0f * lake.radiusX + 120.0f,
        2.0f * lake.radiusZ + 120.0f);

    // Spline chains: the left edge, the right edge, and the left edge run backwards for the left rails, whose
    // lit face, (0, 1, 0) x their direction, then looks at the road.
    const int n = static_cast<int>(std::lround(track.length / levelSplineSpacing));
    std::vector<TrackPoint> centre;
    for (int i = 0; i < n; ++i)
        centre.push_back(track.at(track.length * static_cast<float>(i) / static_cast<float>(n)));
    const auto chainPoint = [&](const char* chain, int i, float x, float y, float z) {
        const int previous = (i + n - 1) % n, following = (i + 1) % n;
        xml += levelFormat("<SplinePoint name=\"%s%d\" prev=\"%s%d\" next=\"%s%d\" position_x=\"%.4f\" "
                           "position_y=\"%.4f\" position_z=\"%.4f\"/>\n",
                           chain, i, chain, previous, chain, following, x, y, z);
    };
    for (int i = 0; i < n; ++i) {
        const TrackPoint& p = centre[static_cast<std::size_t>(i)];
        chainPoint("L", i, p.x + hw * p.sideX(), p.y, p.z + hw * p.sideZ());
    }
    for (int i = 0; i < n; ++i) {
        const TrackPoint& p = centre[static_cast<std::size_t>(i)];
        chainPoint("R", i, p.x - hw * p.sideX(), p.y, p.z - hw * p.sideZ());
    }
    for (int j = 0; j < n; ++j) {
        const TrackPoint& p = centre[static_cast<std::size_t>(n - 1 - j)];
        chainPoint("LR", j, p.x + hw * p.sideX(), p.y, p.z + hw * p.sideZ());
    }
    const float span = track.length / static_cast<float>(n);
    const int roadRepeats = std::max(1, static_cast<int>(std::lround(span / (2.0f * hw))));
    const int railRepeats = std::max(1, static_cast<int>(std::lround(span / 20.0f)));
    for (int i = 0; i < n; ++i)
        xml += levelFormat(
            "<TrackSegment name=\"Road%d\" sl=\"L%d\" sr=\"R%d\" numSamples=\"%u\" "
            "textureRepeats=\"%d\" texDiffuse=\"Textures\\Track\\RoadDiffuse.dds\" "
            "texNormal=\"Textures\\Track\\RoadNormal.dds\" texSpecular=\"Textures\\Track\\RoadSpecular.dds\" "
            "lightMapObjectName=\"LightMap\"/>\n",
            i, i, i, levelSplineSamples, roadRepeats);
    const auto rail = [&](const char* chain, int i) {
        xml += levelFormat(
            "<GuardRail name=\"Rail%s%d\" scale_y=\"%.1f\" spline=\"%s%d\" numSamples=\"%u\" "
            "textureRepeats=\"%d\" texDiffuse=\"Textures\\Track\\RailDiffuse.dds\" "
            "texNormal=\"Textures\\Track\\RailNormal.dds\" texSpecular=\"Textures\\Track\\RailSpecular.dds\" "
            "lightMapObjectName=\"LightMap\"/>\n",
            chain, i, railHeight, chain, i, levelSplineSamples, railRepeats);
    };
    for (int i = 0; i < n; ++i)
        rail("R", i);
    for (int j = 0; j < n; ++j)
        rail("LR", j);

    // Checkpoints: 7, the finish, just ahead of the grid, the others spread evenly over the lap. Each spans the
    // road and its rails, and reaches from below the road (where a wheel's ray starts) to above the car's roof.
    const float finishS = carStartS + 45.0f;
    for (int k = 0; k < 8; ++k) {
        const TrackPoint p = track.at(k == 7 ? finishS : finishS + static_cast<float>(k + 1) * track.length / 8.0f);
        xml +=
            levelFormat("<CheckpointTrigger name=\"Checkpoint%d\" checkpointNum=\"%d\" %s/>\n", k, k,
                        levelPlacement(p.x, p.y + 4.0f, p.z, std::atan2(p.dx, p.dz), hw + 8.0f, 14.0f, 4.0f).c_str());
    }
    for (const LevelDecor& d : decor) {
        xml += levelFormat("<%s model=\"%s\" alphaBlend=\"%s\" %s", d.type, d.model, d.alphaBlend ? "true" : "false",
                           levelPlacement(d.x, d.y, d.z, d.yaw, d.scale[0], d.scale[1], d.scale[2]).c_str());
        xml += d.type[0] == 'R'
                   ? " rotate_axis_x=\"0\" rotate_axis_y=\"0\" rotate_axis_z=\"1\" rotate_speed=\"0.03\"/>\n"
                   : "/>\n";
    }
    xml += car + "\n";
    // After the car: it follows the pose of this update. Placed where it will look from, so it does not sweep in
    // from the origin.
    xml += levelFormat("<Camera name=\"Camera\" position_x=\"%.4f\" position_y=\"%.4f\" position_z=\"%.4f\" "
                       "follow_object=\"PlayerCar\" follow_offset_x=\"0\" follow_offset_y=\"30\" "
                       "follow_offset_z=\"-80\" follow_pos_smooth=\"0.85\" manual_control=\"false\"/>\n",
                       start.x - 80.0f * start.dx, start.y + levelCarRestHeight + 30.0f, start.z - 80.0f * start.dz);
    xml += "</Level>\n";
    written = levelWriteText(data + "/Levels/Level.xml", xml) && written;
    if (!written) {
        std::fprintf(stderr, "cannot write the level into %s\n", data.c_str());
        return 1;
    }
    std::printf("level: %.0f units, %d spline points per chain, %zu decor objects\n", track.length, n, decor.size());
    return 0;
}
