#pragma once
// A 3-axis sweep over a world box with the world's 32-bit conversion, as the world sets it up.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include <memory>

inline std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> makeWorldSweep(const hkVector4& worldMin,
                                                                                const hkVector4& worldMax,
                                                                                int numMarkers) {
    auto* sweep = new hkp3AxisSweep(worldMin, worldMax, numMarkers);
    hkVector4 extent, offset, offsetMax, scale;
    extent.setSub4(worldMax, worldMin);
    offset.setNeg4(worldMin);
    offsetMax = offset;
    offsetMax.addMul4(4.656897e-10f, extent);
    for (int k = 0; k < 4; ++k)
        scale(k) = k < 3 ? 2147352576.0f / extent(k) : 0.0f;
    sweep->setQuantization32(offset, offsetMax, scale);
    return {sweep, [](hkp3AxisSweep* s) { s->removeReference(); }};
}
