/*
 * Samples one span of a spline chain into a drawn strip and a taller collision wall. Reading an
 * element stores its attributes and calls rebuild only if the chain, sampling or winding changed
 * and the rail has a manager. rebuild drops the old body and mesh, fills vertices and positions
 * pair by pair, then derives the indices, the upload and the body from them. builtFromStandIns
 * carries the result to onLevelLoaded, which decides from it whether to build again.
 */
#include "game/Objects/GuardRail.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Objects/ObjectMath.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackContentChecks.h"

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeGuardRailAnchor = 1;

namespace Game {
namespace {

// Slippery and springy, so a car glances off the rail instead of sticking to it.
constexpr float railFriction = 0.35f;
constexpr float railRestitution = 0.8f;

const ObjectFactory::Registration guardRailRegistration("GuardRail", &GuardRail::create);

} // namespace

void GuardRail::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "spline", spline);
    writeBoolAttribute(element, "invert", invert);
    writeSampling(element);
    writeTextures(element);
    writeStringAttribute(element, "lightMapObjectName", lightMapObjectName);
}

void GuardRail::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    bool changed = false;
    std::string text;
    if (readStringAttribute(element, "spline", text) && text != spline) {
        spline = text;
        changed = true;
    }
    if (readSampling(element)) {
        changed = true;
        reportUnusableSampleCount(*this);
    }
    readTextures(element);
    bool flag = invert;
    if (readBoolAttribute(element, "invert", flag) && flag != invert) {
        invert = flag;
        changed = true;
    }
    readStringAttribute(element, "lightMapObjectName", lightMapObjectName);
    // Tested after all attributes are read, so several changes cost one rebuild. Without a
    // manager, spline names cannot be resolved.
    if (changed && manager)
        rebuild();
    checkReady();
}

void GuardRail::rebuild() {
    removeBody();
    freeMesh();
    // Cleared before the early return, so onLevelLoaded leaves alone a rail with no manager or an
    // unusable sample count.
    builtFromStandIns = false;
    if (!manager || numSamples == 0 || numSamples > maxSamples)
        return;
    builtFromStandIns = !missingSpanPoints(*this, spline).empty();
    const SplinePoint* start = SplinePoint::resolve(*this, spline);
    if (!start) {
        checkReady();
        return;
    }
    const std::size_t n = numSamples;
    const float height = scale.y;
    // n intervals need n + 1 samples of two vertices each: n = 4 gives 10, with sample 4 at
    // indices 8 and 9.
    vertices.assign(2 * n + 2, TrackVertex());
    positions.resize(2 * n + 2);
    for (std::size_t i = 0; i <= n; ++i) {
        const float t = sampleParameter(i, numSamples);
        const Vector3 p = start->evaluate(t);
        vertices[2 * i].position = p;
        vertices[2 * i + 1].position = Vector3(p.x, p.y + height, p.z);
        positions[2 * i] = Vector3(p.x, p.y - wallReach, p.z);
        positions[2 * i + 1] = Vector3(p.x, p.y + height + wallReach, p.z);
        // The direction comes from a short step forward, which at t = 1 reaches just past the
        // span. Turning it a quarter in the horizontal plane gives the normal: along (1, 0, 0)
        // yields outward (0, 0, -1).
        const Vector3 along = normaliseVector(subtractVectors(start->evaluate(t + 0.001f), p));
        const Vector3 outward = normaliseVector(Vector3(along.z, 0.0f, -along.x));
        for (std::size_t k = 2 * i; k <= 2 * i + 1; ++k) {
            vertices[k].surfaceNormal = outward;
            vertices[k].uDirection = along;
            vertices[k].vDirection = Vector3(0.0f, 1.0f, 0.0f);
        }
    }
    // A span whose start has no next loops back on itself, and its last direction means nothing.
    if (!start->findNext())
        for (std::size_t k = 2 * n; k <= 2 * n + 1; ++k) {
            vertices[k].surfaceNormal = vertices[k - 2].surfaceNormal;
            vertices[k].uDirection = vertices[k - 2].uDirection;
            vertices[k].vDirection = vertices[k - 2].vDirection;
        }
    const std::vector<float> lengths = edgeLengths(positions, 0);
    const float total = lengths.back();
    // u follows distance, not the sample number, so unevenly spaced samples do not stretch the
    // texture: with 4 repeats and a total of 20, a sample 5 along gets u = 1.
    for (std::size_t i = 0; i <= n; ++i) {
        // A rail of no length has u = 0 throughout instead of a division by zero.
        const float u = total > 0.0f ? static_cast<float>(textureRepeats) * lengths[i] / total : 0.0f;
        vertices[2 * i].u = vertices[2 * i + 1].u = u;
        vertices[2 * i].v = 0.0f;
        vertices[2 * i + 1].v = 1.0f;
    }
    buildStripIndices(n, invert);
    uploadMesh();
    createCollisionBody(total, railFriction, railRestitution);
    checkReady();
}

void GuardRail::onLevelLoaded() {
    if (!builtFromStandIns)
        return;
    rebuild();
    if (builtFromStandIns)
        reportMissingSpanPoints(*this, "spline", spline);
}

} // namespace Game
