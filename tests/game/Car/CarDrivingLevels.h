#pragma once
// Test levels for driving the content's car: a straight (flat or over a crest) and a flat ring, each a
// road of spline chains and segments with a following camera and the car element of the content, placed as asked.
#include "framework/Xml/XmlFile.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Game::Testing {

constexpr float carDrivingRoadHalfWidth = 20.0f; // (units)

// The content's car element with its position and a turn about the vertical (radians, 0 = facing +z).
inline std::string contentCarElement(float x, float y, float z, float yaw) {
    TiXmlDocument document;
    if (!loadXmlFile(KORVALDE_DATA_DIR "/Levels/Car.xml", document) || !document.RootElement())
        return "";
    TiXmlElement* car = document.RootElement();
    const auto set = [car](const char* name, float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%f", value);
        car->SetAttribute(name, text);
    };
    set("position_x", x);
    set("position_y", y);
    set("position_z", z);
    set("rotation_x", 0.0f);
    set("rotation_y", std::sin(0.5f * yaw));
    set("rotation_z", 0.0f);
    set("rotation_w", std::cos(0.5f * yaw));
    TiXmlPrinter printer;
    car->Accept(&printer);
    return printer.CStr();
}

struct CarRoadPoint {
    float x, y, z;    // centre line (units)
    float sideX, sideZ; // unit direction from the centre to the left edge
};

// A road along the points: chains "L" and "R" at the half width each side, a segment between each pair of
// neighbours (and from the last to the first when closed), guard rails along both edges when asked, then a camera
// that follows the car.
inline std::string carRoadLevel(const std::vector<CarRoadPoint>& points, bool closed, const std::string& car,
                                bool rails = false) {
    std::string level = "<Level>\n";
    const int n = static_cast<int>(points.size());
    for (const char* edge : {"L", "R"}) {
        const float sign = edge[0] == 'L' ? 1.0f : -1.0f;
        for (int k = 0; k < n; ++k) {
            const CarRoadPoint& p = points[static_cast<std::size_t>(k)];
            std::string links;
            if (closed || k > 0)
                links += " prev=\"" + std::string(edge) + std::to_string((k + n - 1) % n) + "\"";
            if (closed || k + 1 < n)
                links += " next=\"" + std::string(edge) + std::to_string((k + 1) % n) + "\"";
            char line[256];
            std::snprintf(line, sizeof line, "<SplinePoint name=\"%s%d\"%s position_x=\"%f\" position_y=\"%f\" "
                          "position_z=\"%f\"/>\n", edge, k, links.c_str(), p.x + sign * carDrivingRoadHalfWidth * p.sideX,
                          p.y, p.z + sign * carDrivingRoadHalfWidth * p.sideZ);
            level += line;
        }
    }
    for (int k = 0; k < (closed ? n : n - 1); ++k)
        level += "<TrackSegment name=\"road" + std::to_string(k) + "\" sl=\"L" + std::to_string(k) + "\" sr=\"R" +
                 std::to_string(k) + "\" numSamples=\"8\"/>\n";
    for (int k = 0; rails && k < (closed ? n : n - 1); ++k) {
        level += "<GuardRail spline=\"L" + std::to_string(k) + "\" scale_y=\"3\" numSamples=\"8\"/>\n";
        level += "<GuardRail spline=\"R" + std::to_string(k) + "\" scale_y=\"3\" invert=\"true\" numSamples=\"8\"/>\n";
    }
    level += R"(<Camera name="Camera" follow_object="Car" manual_control="false"/>)";
    level += "\n" + car + "\n</Level>\n";
    return level;
}

// Along +z from z = -200 to 3,800 (4,000 units) or the end given, the left edge on +x; flat at y = 0 unless a
// height profile is given, which is sampled every 5 units between z = 2,940 and 3,060 (where the crest lies).
inline std::vector<CarRoadPoint> carStraightRoad(float (*height)(float) = nullptr, float endZ = 3800.0f) {
    std::vector<CarRoadPoint> points;
    for (float z = -200.0f; z <= endZ; z += 100.0f) {
        // The fine samples replace the coarse point inside the crest, which would fold the road back.
        if (!height || z < 2940.0f || z > 3060.0f)
            points.push_back({0.0f, 0.0f, z, 1.0f, 0.0f});
        if (height && z == 2900.0f)
            for (float fine = 2940.0f; fine <= 3060.0f; fine += 5.0f)
                points.push_back({0.0f, height(fine), fine, 1.0f, 0.0f});
    }
    return points;
}

// A flat ring of radius 300 about the origin: at (300, 0, 0) a car facing +z has the centre on its right.
inline std::vector<CarRoadPoint> carRingRoad() {
    std::vector<CarRoadPoint> points;
    constexpr int count = 48;
    for (int k = 0; k < count; ++k) {
        const float angle = 6.28318530718f * static_cast<float>(k) / count;
        points.push_back({300.0f * std::cos(angle), 0.0f, 300.0f * std::sin(angle), std::cos(angle), std::sin(angle)});
    }
    return points;
}

// A crest centred on z = 3,000 that rises 2 over the 40 units before its top and falls 2 over the 40 after,
// smooth at both ends.
inline float carCrestHeight(float z) {
    const float t = (z - 3000.0f) / 40.0f;
    return std::fabs(t) < 1.0f ? 1.0f + std::cos(3.14159265f * t) : 0.0f;
}

} // namespace Game::Testing
