#pragma once
// A curve in its own space (the path space) that a point-to-path constraint keeps a point on. The system has no
// curve of its own: users derive their paths from this. A path is walked by a parameter between its start and end
// parameters; lengths are measured along the curve from wherever the path puts length 0.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConstraintPath : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    // The parameter of the curve's point nearest to `point` (path space), searched from `previousParameter`, which
    // is where the last search ended (0 at first); the point itself goes to nearestPointOut.
    virtual hkReal getNearestPoint(hkReal previousParameter, const hkVector4& point,
                                   hkVector4& nearestPointOut) const = 0;
    // The unit direction of travel at the parameter (path space).
    virtual void getTangent(hkReal parameter, hkVector4& tangentOut) const = 0;
    virtual hkReal getStartParameter() const = 0;
    virtual hkReal getEndParameter() const = 0;
    // Distance along the curve at the parameter (m).
    virtual hkReal getLengthFromParameter(hkReal parameter) const = 0;
    // A unit direction perpendicular to the tangent that fixes how a frame riding the path is turned about it.
    virtual void getBinormal(hkReal parameter, hkVector4& binormalOut) const = 0;
    // A closed loop has no ends, so nothing limits the travel along it.
    virtual bool isClosedLoop() const = 0;
    // A new path equal to this one; the caller owns its reference.
    virtual hkpConstraintPath* clone() const = 0;
};
