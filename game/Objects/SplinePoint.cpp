/*
 * Evaluates the curve between linked control points. Links are kept as names and resolved through
 * the manager whenever evaluate needs a neighbour, so points can be read in any order, and a point
 * added later is picked up by the next evaluation.
 */
#include "game/Objects/SplinePoint.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Scene/GameObjectManager.h"

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeSplinePointAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration splinePointRegistration("SplinePoint", &SplinePoint::create);

} // namespace

void SplinePoint::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "next", next);
    writeStringAttribute(element, "prev", prev);
}

void SplinePoint::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    readStringAttribute(element, "next", next);
    readStringAttribute(element, "prev", prev);
}

SplinePoint* SplinePoint::resolve(const GameObjectBase& owner, const std::string& pointName) {
    // An empty name is a missing neighbour or edge, not a reference to whichever unnamed point came first.
    if (!owner.manager || pointName.empty())
        return nullptr;
    // An object of another type under this name counts as missing.
    return dynamic_cast<SplinePoint*>(owner.manager->findByName(pointName));
}

SplinePoint* SplinePoint::findNext() const {
    return resolve(*this, next);
}

SplinePoint* SplinePoint::findPrev() const {
    return resolve(*this, prev);
}

Vector3 SplinePoint::evaluate(float t) const {
    const SplinePoint* before = findPrev();
    const SplinePoint* after = findNext();
    if (!before)
        before = this;
    if (!after)
        after = this;
    const SplinePoint* afterNext = after->findNext();
    if (!afterNext)
        afterNext = after;
    const Vector3& p0 = position;
    const Vector3& p1 = after->position;
    // Each tangent is half the vector between the points on either side. The end tangent uses this
    // point, not the next point's prev, so two spans join smoothly only if that prev names this
    // point.
    const Vector3 t0(0.5f * (p1.x - before->position.x), 0.5f * (p1.y - before->position.y),
                     0.5f * (p1.z - before->position.z));
    const Vector3 t1(0.5f * (afterNext->position.x - p0.x), 0.5f * (afterNext->position.y - p0.y),
                     0.5f * (afterNext->position.z - p0.z));
    const float t2 = t * t, t3 = t2 * t;
    // Cubic Hermite weights. For points at x = 0, 10, 20, 30, the span from 10 has both tangents
    // 10, and t = 0.5 gives 0.5 * 10 + 0.125 * 10 + 0.5 * 20 - 0.125 * 10 = 15.
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = -2.0f * t3 + 3.0f * t2;
    const float h11 = t3 - t2;
    return Vector3(h00 * p0.x + h10 * t0.x + h01 * p1.x + h11 * t1.x, h00 * p0.y + h10 * t0.y + h01 * p1.y + h11 * t1.y,
                   h00 * p0.z + h10 * t0.z + h01 * p1.z + h11 * t1.z);
}

} // namespace Game
