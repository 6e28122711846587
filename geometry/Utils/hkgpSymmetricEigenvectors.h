#pragma once
// Eigenvectors of a symmetric 3x3 matrix by tridiagonal QL with implicit shifts. The matrix is read from its
// diagonal and its upper triangle: (0,1), (0,2), (1,2).
#include "Common/Base/Math/Matrix/hkMatrix3.h"

// Replaces matrix by the matrix whose columns are its eigenvectors, in the order of the converged diagonal (not
// sorted). False when an eigenvalue needs more than maxIterations sweeps; the matrix then holds the unfinished
// rotation.
bool hkSymmetricEigenvectorsQL(hkMatrix3& matrix, int maxIterations);

// The eigenvectors of matrix (overwritten) as a right-handed frame of three axes, all four floats of each column.
// On failure the identity axes and false.
bool hkDiagonalizeSymmetricMatrix3(hkMatrix3& matrix, hkVector4& axis0, hkVector4& axis1, hkVector4& axis2);
