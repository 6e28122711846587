#pragma once

#include "Common/Base/Math/Vector/hkVector4.h"

class hkTransform;

// A general 4x4 matrix of four columns; element (r, c) is float 4c + r. All sixteen floats take part
// in its operations; the fourth row is the projective row, (0, 0, 0, 1) for an affine matrix.
class alignas(16) hkMatrix4 {
public:
    hkMatrix4() = default;

    hkReal& operator()(int row, int column) { return m_col[column](row); }
    hkReal operator()(int row, int column) const { return m_col[column](row); }
    hkVector4& getColumn(int i) { return m_col[i]; }
    const hkVector4& getColumn(int i) const { return m_col[i]; }
    void setCols(const hkVector4& c0, const hkVector4& c1, const hkVector4& c2, const hkVector4& c3);
    void setIdentity();
    void setZero();

    // All sixteen floats finite.
    hkBool isOk() const;
    void transpose();
    void setTranspose(const hkMatrix4& m);
    void add(const hkMatrix4& m);
    void sub(const hkMatrix4& m);
    void mulScalar(hkReal s);
    void setMulScalar(hkReal s, const hkMatrix4& m);
    // this = a b
    void setMul(const hkMatrix4& a, const hkMatrix4& b);
    // this = this m, through a temporary
    void mul(const hkMatrix4& m);
    // Each of the sixteen floats within epsilon (<=) of m's.
    hkBool isApproximatelyEqual(const hkMatrix4& m, hkReal epsilon) const;
    // Inverse in place by cofactors; fails, leaving the matrix unchanged, unless abs(det) > epsilon
    // (a NaN determinant fails too).
    hkResult invert(hkReal epsilon);
    hkResult setInverse(const hkMatrix4& m, hkReal epsilon);
    // this = a inverse(b), b inverted with epsilon 1.1920929e-7. When b cannot be inverted this is left
    // unchanged and the call fails.
    hkResult setMulInverse(const hkMatrix4& a, const hkMatrix4& b);
    // The same with inverse(b) taken as affine: its fourth row is not read and counts as (0, 0, 0, 1).
    hkResult setMulInverseAffine(const hkMatrix4& a, const hkMatrix4& b);
    // The w of columns 0, 1 and 2 is exactly 0; element (3, 3) is not examined.
    hkBool isAffineTransformation() const;
    // w of columns 0, 1, 2 = 0 and element (3, 3) = 1.
    void resetFourthRow();
    // The transform's columns with w = 0, then its translation with w = 1.
    void setTransform(const hkTransform& t);
    void getColumnMajor(hkReal* out) const;
    void setColumnMajor(const hkReal* in);
    // The array holds row 0, then rows 1, 2 and 3.
    void getRowMajor(hkReal* out) const;
    void setRowMajor(const hkReal* in);

    hkVector4 m_col[4];
};

static_assert(sizeof(hkMatrix4) == 64 && alignof(hkMatrix4) == 16);

// Copies sixteen 32-bit words (a matrix or a transform).
void hkCopy64Bytes(void* destination, const void* source);
