/*
 * Turns two spline spans into a road strip: vertices, indices, draw buffers and a collision body.
 * Reading the XML stores the names and the sampling, and a change leads to a rebuild only while
 * the object has a manager. A rebuild first drops the old body and mesh, then samples both edges,
 * derives v from the edge lengths and leaves the rest to the base class. If spline points were
 * missing, builtFromStandIns stays set and makes the level-loaded step build once more.
 */
#include "game/Objects/TrackSegment.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Objects/ObjectMath.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackContentChecks.h"

#include <algorithm>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeTrackSegmentAnchor = 1;

namespace Game {
namespace {

constexpr float roadFriction = 0.89f;
constexpr float roadRestitution = 0.1f;

const ObjectFactory::Registration trackSegmentRegistration("TrackSegment", &TrackSegment::create);

} // namespace

void TrackSegment::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "sl", sl);
    writeStringAttribute(element, "sr", sr);
    writeSampling(element);
    writeTextures(element);
    writeStringAttribute(element, "lightMapObjectName", lightMapObjectName);
}

void TrackSegment::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    bool changed = false;
    // An absent attribute keeps the old name, and a name equal to the stored one is no change, so
    // reading the same XML again costs no rebuild.
    for (auto [attribute, field] : {std::pair{"sl", &sl}, std::pair{"sr", &sr}}) {
        std::string text;
        if (readStringAttribute(element, attribute, text) && text != *field) {
            *field = text;
            changed = true;
        }
    }
    if (readSampling(element)) {
        changed = true;
        reportUnusableSampleCount(*this);
    }
    readTextures(element);
    readStringAttribute(element, "lightMapObjectName", lightMapObjectName);
    if (changed && manager)
        rebuild();
    // Needed even without a rebuild, because new textures alone can change the readiness.
    checkReady();
}

void TrackSegment::rebuild() {
    // The body must go before the mesh, since its shape reads positions and indices in place.
    removeBody();
    freeMesh();
    builtFromStandIns = false;
    if (!manager || numSamples == 0 || numSamples > maxSamples)
        return;
    // Recorded before the null test, so that a build abandoned below is tried again by
    // onLevelLoaded.
    builtFromStandIns = !missingSpanPoints(*this, sl).empty() || !missingSpanPoints(*this, sr).empty();
    const SplinePoint* left = SplinePoint::resolve(*this, sl);
    const SplinePoint* right = SplinePoint::resolve(*this, sr);
    if (!left || !right) {
        checkReady();
        return;
    }
    const std::size_t n = numSamples;
    // n intervals have n + 1 samples of two vertices: 64 intervals give 130 vertices.
    vertices.assign(2 * n + 2, TrackVertex());
    positions.resize(2 * n + 2);
    for (std::size_t i = 0; i <= n; ++i) {
        const float t = sampleParameter(i, numSamples);
        const Vector3 l = left->evaluate(t), r = right->evaluate(t);
        positions[2 * i] = vertices[2 * i].position = l;
        positions[2 * i + 1] = vertices[2 * i + 1].position = r;
        // Each direction is a forward difference over 0.001 in t, so the last sample asks for
        // about t = 1.001, beyond the span.
        const Vector3 alongLeft = normaliseVector(subtractVectors(left->evaluate(t + 0.001f), l));
        const Vector3 alongRight = normaliseVector(subtractVectors(right->evaluate(t + 0.001f), r));
        const Vector3 across = normaliseVector(subtractVectors(r, l));
        vertices[2 * i].surfaceNormal = normaliseVector(crossVectors(across, alongLeft));
        vertices[2 * i + 1].surfaceNormal = normaliseVector(crossVectors(across, alongRight));
        vertices[2 * i].uDirection = vertices[2 * i + 1].uDirection = across;
        vertices[2 * i].vDirection = alongLeft;
        vertices[2 * i + 1].vDirection = alongRight;
    }
    // A span whose start has no next loops back on itself, and its last direction means nothing.
    if (!left->findNext() || !right->findNext())
        for (std::size_t k = 2 * n; k <= 2 * n + 1; ++k) {
            // k - 2 is the same edge one sample earlier; n is at least 1 here, so it exists.
            vertices[k].surfaceNormal = vertices[k - 2].surfaceNormal;
            vertices[k].uDirection = vertices[k - 2].uDirection;
            vertices[k].vDirection = vertices[k - 2].vDirection;
        }
    const std::vector<float> leftLengths = edgeLengths(positions, 0);
    const std::vector<float> rightLengths = edgeLengths(positions, 1);
    const float leftTotal = leftLengths.back(), rightTotal = rightLengths.back();
    // Each edge divides by its own total, so both end at v = textureRepeats even when a bend makes
    // one longer. With 4 repeats and a 20 unit edge, a sample 5 units along gets v = 1.
    for (std::size_t i = 0; i <= n; ++i) {
        vertices[2 * i].u = 0.0f;
        vertices[2 * i + 1].u = 1.0f;
        // An edge of no length has v = 0 throughout instead of a division by zero.
        vertices[2 * i].v = leftTotal > 0.0f ? static_cast<float>(textureRepeats) * leftLengths[i] / leftTotal : 0.0f;
        vertices[2 * i + 1].v =
            rightTotal > 0.0f ? static_cast<float>(textureRepeats) * rightLengths[i] / rightTotal : 0.0f;
    }
    buildStripIndices(n, false);
    uploadMesh();
    // The shorter edge decides whether there is a body. The indices must be built by now, as the
    // body's mesh reads them.
    createCollisionBody(std::min(leftTotal, rightTotal), roadFriction, roadRestitution);
    checkReady();
}

void TrackSegment::onLevelLoaded() {
    if (!builtFromStandIns)
        return;
    rebuild();
    // rebuild has refreshed the flag, so points that have turned up since are not reported.
    if (builtFromStandIns) {
        reportMissingSpanPoints(*this, "sl", sl);
        reportMissingSpanPoints(*this, "sr", sr);
    }
}

} // namespace Game
