/*
 * Tests vectors for NaN and infinity; one such component makes the whole vector count as not
 * finite.
 */
#include "framework/Math/FloatBits.h"
#include "framework/Math/Vector3.h"
#include "framework/Math/Vector4.h"

namespace Game {

bool Vector3::isFinite() const {
    return isFiniteFloat(x) && isFiniteFloat(y) && isFiniteFloat(z);
}

bool Vector4::isFinite() const {
    return isFiniteFloat(x) && isFiniteFloat(y) && isFiniteFloat(z) && isFiniteFloat(w);
}

} // namespace Game
