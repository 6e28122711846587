#pragma once

#include "Common/Base/Math/Matrix/hkMatrix3.h"

// One plane rotation of the Jacobi eigen-decomposition. Its matrix J is the identity except
// J(p,p) = J(q,q) = cosine, J(p,q) = sine, J(q,p) = -sine, with p < q.
struct hkJacobiRotation {
    hkReal cosine;
    hkReal sine;
    hkInt32 p;
    hkInt32 q;

    // The rotation that zeroes element (p, q) of the symmetric matrix a.
    void setToZero(const hkMatrix3& a, int p, int q);
    void getMatrix(hkMatrix3& j) const;
};

namespace hkJacobi {
// sqrt of the sum of the squares of the nine elements.
hkReal frobeniusNorm(const hkMatrix3& a);
// sqrt of the sum of the squares of the six off-diagonal elements.
hkReal offDiagonalNorm(const hkMatrix3& a);
// The (p, q) of the off-diagonal element of largest magnitude among (0, 1), (0, 2), (1, 2); equal
// magnitudes go to the later pair, so an all-zero off-diagonal part gives (1, 2).
void findLargestOffDiagonal(const hkMatrix3& a, int& p, int& q);
} // namespace hkJacobi
