#pragma once
// An axis-aligned box given by its minimum and maximum corners. Only x, y and z mean anything; readers ignore w.
#include "Common/Base/Math/Vector/hkVector4.h"

#include <bit>

// The bound of an empty box: the float of bit pattern 0x7F7FFFEE (about 3.40282e38), a little below the largest
// float, so that an empty box stays finite when it is grown or transformed.
inline constexpr hkReal HK_AABB_EMPTY_BOUND = std::bit_cast<hkReal>(0x7F7FFFEEu);

class alignas(16) hkAabb {
public:
    hkAabb() = default;
    hkAabb(const hkVector4& minimum, const hkVector4& maximum) : min(minimum), max(maximum) {}

    // min at +bound and max at -bound on all four lanes, so that the first point included sets both.
    void setEmpty() {
        min.setAll(HK_AABB_EMPTY_BOUND);
        max.setAll(-HK_AABB_EMPTY_BOUND);
    }
    // Grows the box over all four lanes of p.
    void includePoint(const hkVector4& p) {
        min.m_quad = _mm_min_ps(min.m_quad, p.m_quad);
        max.m_quad = _mm_max_ps(max.m_quad, p.m_quad);
    }
    // Grows the box over all four lanes of other: min with min, max with max, so an empty other changes nothing.
    void includeAabb(const hkAabb& other) {
        min.m_quad = _mm_min_ps(min.m_quad, other.min.m_quad);
        max.m_quad = _mm_max_ps(max.m_quad, other.max.m_quad);
    }
    // True when min exceeds max on x, y or z, as for a box that includes nothing.
    bool isEmpty() const { return (_mm_movemask_ps(_mm_cmpgt_ps(min.m_quad, max.m_quad)) & 0x7) != 0; }

    hkVector4 min;
    hkVector4 max;
};

static_assert(sizeof(hkAabb) == 32);
