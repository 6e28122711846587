#pragma once
// A bounding box of a point list on a given frame, and the improvement of that frame by gradient descent on the
// box volume (numerical gradient, bracketing line search, golden-section refinement).
//
// A frame is an hkMatrix3 whose columns are the box axes. The descent moves the first two columns; the third is
// always the normalised cross product of the first two. Points are strided (x, y, z read) and taken in triples,
// so a trailing point or two of a count that is not a multiple of 3 is ignored.
#include "Common/Base/Math/Matrix/hkMatrix3.h"

// Axis-aligned extents of the points in the frame (its three columns as given): half extents with w
// -1.3611281e38, and the box centre in world space. No point leaves half extents of -1.3611281e38.
void hkgpBoxExtentsInFrame(const hkReal* points, const hkMatrix3& frame, hkVector4& centreOut, int count, int stride,
                           hkVector4& halfExtentsOut);

// hx hy hz (one eighth of the box volume) of the box on the orthonormalised frame.
hkReal hkgpBoxVolumeOfFrame(const hkMatrix3& frame, const hkReal* points, int count, int stride);

// Negated forward-difference gradient of the volume over x, y, z of the first two axes, shortened to unit length
// when longer: direction[0] for the first axis, direction[1] for the second (w 0).
void hkgpBoxDescentDirection(const hkMatrix3& frame, const hkReal* points, int count, int stride, hkReal delta,
                             hkVector4 directionOut[2]);

// frame + t direction on the first two axes, orthonormalised, with the third axis written; frameOut may be frame.
void hkgpBoxStepFrame(const hkVector4 direction[2], const hkMatrix3& frame, hkMatrix3& frameOut, hkReal t);

// Step length along direction that lowers the volume, or -1 when no decrease was bracketed.
hkReal hkgpBoxLineSearch(const hkMatrix3& frame, const hkReal* points, int count, int stride, hkReal step,
                         const hkVector4 direction[2], int maxIterations);

// Descends from frameIn into frameOut; returns the volume measure of frameOut, never more than frameIn's.
hkReal hkgpBoxOptimizeFrame(hkMatrix3& frameOut, const hkMatrix3& frameIn, const hkReal* points, int count, int stride,
                            int maxIterations);
