// The chassis hull: the hull file read into plane lists, and the lists prepared at rebuild time into the planes
// and vertices of one convex shape per piece.
#include "framework/Text/StringConversions.h"
#include "framework/Xml/XmlFile.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/ConvexFromPlanes.h"
#include "game/Scene/RefusedContentReport.h"

#include <cmath>
#include <string>
#include <tinyxml.h>

namespace Game {
namespace {

// A plane attribute: a plain decimal text (no exponent, no '+', no blanks). False when missing or malformed.
bool readHullNumber(const TiXmlElement& element, const char* name, float& value) {
    const char* text = element.Attribute(name);
    if (!isNumericText(text))
        return false;
    value = textToFloatOrZero(text);
    return true;
}

// The plane of one "Plane" element; false when it is to be skipped. Numbers that are text but no usable plane (a
// normal too long or too short to normalise, a plane beyond the square its faces start from) are reported as
// "<where>, <attributes>: <problem>".
bool readHullPlane(const TiXmlElement& element, const std::string& file, const std::string& where, HullPlane& plane) {
    float n[3], p[3];
    static const char* const normalNames[3] = {"nx", "ny", "nz"};
    static const char* const pointNames[3] = {"px", "py", "pz"};
    for (int axis = 0; axis < 3; ++axis)
        if (!readHullNumber(element, normalNames[axis], n[axis]) || !readHullNumber(element, pointNames[axis], p[axis]))
            return false;
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(n[axis]) || !std::isfinite(p[axis]))
            return false;
    const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!std::isnormal(lengthSquared)) {
        reportRefusedContent(file, where + ", nx ny nz: no usable normal; the plane is skipped");
        return false;
    }
    plane = HullPlane(n[0], n[1], n[2], -(p[0] * n[0] + p[1] * n[1] + p[2] * n[2]));
    const float distance = std::fabs(plane.w) / std::sqrt(lengthSquared);
    if (!(distance < 0.5f * ConvexFromPlanes::quadHalfSize)) {
        reportRefusedContent(file, where + ", px py pz: the plane lies too far out to bound a piece; it is skipped");
        return false;
    }
    return true;
}

} // namespace

void Car::loadCollisionHull() {
    hullPieces.clear();
    TiXmlDocument document;
    if (!loadXmlFile(bodyConvexes.c_str(), document))
        return;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root)
        return;
    int pieceNumber = 0;
    for (const TiXmlElement* convex = root->FirstChildElement("Convex"); convex;
         convex = convex->NextSiblingElement("Convex")) {
        const std::string piece = "Convex " + std::to_string(++pieceNumber);
        PlaneList planes;
        int planeNumber = 0;
        for (const TiXmlElement* element = convex->FirstChildElement("Plane"); element;
             element = element->NextSiblingElement("Plane")) {
            HullPlane plane;
            if (readHullPlane(*element, bodyConvexes, piece + ", Plane " + std::to_string(++planeNumber), plane))
                planes.push_back(plane);
        }
        ConvexFromPlanes::removeUnusedPlanes(planes);
        if (ConvexFromPlanes::validatePlanes(planes))
            hullPieces.push_back(std::move(planes));
        else
            reportRefusedContent(bodyConvexes, piece + ": its planes close no solid; the piece is dropped");
    }
}

void CarDynamics::preparePlaneLists() {
    hullPlanes.clear();
    const Vector3 scale = owner->scale;
    for (const PlaneList& piece : owner->hullPieces) {
        PlaneList prepared;
        prepared.reserve(piece.size());
        for (const HullPlane& plane : piece) {
            // The scale moves the plane's foot point and keeps its direction.
            const Vector3 foot = ConvexFromPlanes::footPoint(plane);
            const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
            const Vector3 n = length != 0.0f ? Vector3(plane.x / length, plane.y / length, plane.z / length)
                                             : Vector3(plane.x, plane.y, plane.z);
            const Vector3 q(foot.x * scale.x, foot.y * scale.y, foot.z * scale.z);
            prepared.emplace_back(n.x, n.y, n.z, -(n.x * q.x + n.y * q.y + n.z * q.z));
        }
        ConvexFromPlanes::removeUnusedPlanes(prepared);
        hullPlanes.push_back(std::move(prepared));
    }
}

void CarDynamics::computePieceFaces() {
    hullFaces.clear();
    hullFaces.reserve(hullPlanes.size());
    for (const PlaneList& planes : hullPlanes)
        hullFaces.push_back(ConvexFromPlanes::buildFaces(planes));
}

std::vector<std::vector<HullPlane>> CarDynamics::collectPiecePlanes() const {
    return std::vector<std::vector<HullPlane>>(hullPlanes.begin(), hullPlanes.end());
}

std::vector<std::vector<Vector3>> CarDynamics::computePieceVertices() const {
    std::vector<std::vector<Vector3>> pieces;
    pieces.reserve(hullFaces.size());
    for (const PieceFaces& faces : hullFaces) {
        std::vector<Vector3> vertices;
        for (const HullPolygon& polygon : faces.polygons)
            for (const Vector3& point : polygon) {
                // Each face repeats the corners it shares with its neighbours.
                bool repeated = false;
                for (const Vector3& kept : vertices) {
                    const float dx = point.x - kept.x, dy = point.y - kept.y, dz = point.z - kept.z;
                    if (dx * dx + dy * dy + dz * dz < 1e-4f) {
                        repeated = true;
                        break;
                    }
                }
                if (!repeated)
                    vertices.push_back(point);
            }
        pieces.push_back(std::move(vertices));
    }
    return pieces;
}

} // namespace Game
