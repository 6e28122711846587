#include "Dynamics/World/Util/hkpEntityAabbUtil.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Collide/Util/hkpSweptTransformSamples.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Entity/hkpEntity.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// 2^31 - 2^17: the largest integer coordinate, leaving the broad phase room to add expansions without overflow.
constexpr hkReal ENTITY_AABB_MAX_QUANT = 2147352576.0f;

hkUint32 entityAabbQuantiseValue(hkReal v, hkReal offset, hkReal scale) {
    const hkReal q = std::clamp((v + offset) * scale, 0.0f, ENTITY_AABB_MAX_QUANT);
    return static_cast<hkUint32>(lrintf(q));
}

void entityAabbQuantise(const hkVector4* info, const hkAabb& box, hkUint32* minOut, hkUint32* maxOut) {
    for (int i = 0; i < 3; i++) {
        minOut[i] = entityAabbQuantiseValue(box.min(i), info[0](i), info[2](i));
        maxOut[i] = entityAabbQuantiseValue(box.max(i), info[1](i), info[2](i));
    }
}

// Expansions of the expanded box beyond the tight one, shared in one shift so that each fits a byte; the shift
// rounds each expansion down.
void entityAabbEncodeExpansion(const hkUint32* tightMin, const hkUint32* tightMax, const hkUint32* expMin,
                               const hkUint32* expMax, hkUint8* bytesMin, hkUint8* bytesMax, hkUint8& shiftOut) {
    hkInt32 eMin[3];
    hkInt32 eMax[3];
    hkInt32 v = 0;
    for (int i = 0; i < 3; i++) {
        // The expanded box holds the tight one unless a NaN in the motion state kept it from doing so; a negative
        // expansion would wrap the swept box around the broad phase's range, so it counts as none.
        eMin[i] = std::max(static_cast<hkInt32>(tightMin[i] - expMin[i]), 0);
        eMax[i] = std::max(static_cast<hkInt32>(expMax[i] - tightMax[i]), 0);
        v |= eMin[i] | eMax[i];
    }
    int s = 0;
    while (v >= 2048) {
        v >>= 4;
        s += 4;
    }
    while (v >= 256) {
        v >>= 1;
        s += 1;
    }
    shiftOut = static_cast<hkUint8>(s);
    for (int i = 0; i < 3; i++) {
        bytesMin[i] = static_cast<hkUint8>(eMin[i] >> s);
        bytesMax[i] = static_cast<hkUint8>(eMax[i] >> s);
    }
}

template <typename Box>
void entityAabbStore(const hkVector4* info, const hkAabb& tight, const hkAabb& expanded, Box& out) {
    entityAabbQuantise(info, tight, out.min, out.max);
    hkUint32 eMin[3];
    hkUint32 eMax[3];
    entityAabbQuantise(info, expanded, eMin, eMax);
    entityAabbEncodeExpansion(out.min, out.max, eMin, eMax, out.expansionMin, out.expansionMax, out.expansionShift);
}

void entityAabbRecalcPlain(const hkVector4* info, hkReal tolerance, hkpEntity* entity) {
    const hkMotionState& ms = entity->getMotion()->motionState;
    hkAabb b;
    entity->getCollidable()->shape->getAabb(ms.transform, tolerance, b);

    // The box grows by the rotation allowance but never past the bounding sphere, and never shrinks below b.
    const hkReal a = ms.deltaAngle(3) * ms.objectRadius;
    const hkVector4& c1 = ms.sweptTransform.centerOfMass1;
    hkVector4 radius;
    radius.setAll(ms.objectRadius + tolerance);
    hkVector4 sMin, sMax, grow;
    sMin.setSub4(c1, radius);
    sMax.setAdd4(c1, radius);
    grow.setAll(a);
    hkAabb r;
    r.min.setSub4(b.min, grow);
    r.max.setAdd4(b.max, grow);
    r.min.m_quad = _mm_min_ps(b.min.m_quad, _mm_max_ps(r.min.m_quad, sMin.m_quad));
    r.max.m_quad = _mm_max_ps(b.max.m_quad, _mm_min_ps(r.max.m_quad, sMax.m_quad));

    // The linear sweep from the end of the step back to its start.
    hkVector4 d;
    d.setSub4(ms.sweptTransform.centerOfMass0, c1);
    const __m128 zero = _mm_setzero_ps();
    hkAabb e;
    e.min.m_quad = _mm_add_ps(r.min.m_quad, _mm_min_ps(d.m_quad, zero));
    e.max.m_quad = _mm_add_ps(r.max.m_quad, _mm_max_ps(d.m_quad, zero));

    entityAabbStore(info, b, e, entity->getCollidableRw()->boundingVolumeData);
}

void entityAabbRecalcWithChildren(const hkVector4* info, hkReal tolerance, hkpEntity* entity,
                                  const hkpShapeContainer* container) {
    hkpCollidableBoundingVolumeData& bv = entity->getCollidableRw()->boundingVolumeData;
    const hkMotionState& ms = entity->getMotion()->motionState;
    // The cache was sized from this container; a container that grew since is held to the cache's size.
    const int n = std::min(container->getNumChildShapes(), int(bv.capacityChildShapeAabbs));

    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* boxes = static_cast<hkAabbUint32*>(memory.allocateStack(std::max(n, 1) * int(sizeof(hkAabbUint32))));
    auto* keys = boxes ? static_cast<hkpShapeKey*>(memory.allocateStack(std::max(n, 1) * int(sizeof(hkpShapeKey))))
                       : nullptr;
    auto* order = keys ? static_cast<hkpChildShapeAabbOrder*>(
                             memory.allocateStack(std::max(n, 1) * int(sizeof(hkpChildShapeAabbOrder))))
                       : nullptr;
    if (!order) {
        // The entity keeps its boxes of the step before and the step stops, as for other refused memory.
        if (keys)
            memory.deallocateStack(keys);
        if (boxes)
            memory.deallocateStack(boxes);
        if (hkMemory* manager = hkMemory::getInstancePtr())
            manager->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return;
    }

    hkpSweptTransformSamples samples;
    hkpCalcSweptTransformSubSteps(&ms, samples);
    const hkVector4& l = ms.sweptTransform.centerOfMassLocal;
    const hkReal angle = ms.deltaAngle(3);

    hkAabb u(ms.sweptTransform.centerOfMass1, ms.sweptTransform.centerOfMass1);
    hkAabb w = u;
    int visited = 0;
    for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY && visited < n;
         key = container->getNextKey(key)) {
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(key, buffer);
        hkAabb k;
        child->getAabb(ms.transform, tolerance, k);

        hkVector4 h, c;
        h.setSub4(k.max, k.min);
        h.setMul4(0.5f, h);
        c.setAdd4(k.max, k.min);
        c.setMul4(0.5f, c);

        // The path of the child's centre over the step.
        hkVector4 p;
        p.setTransformedPos(samples.inverseTransform, c);
        hkAabb path(c, c);
        hkVector4 q;
        q.setTransformedPos(samples.startTransform, p);
        path.includePoint(q);
        for (int s = 0; s < samples.numSamples; s++) {
            hkTransform t = samples.samples[s];
            const hkReal f = t.getTranslation()(3);
            t.getTranslation()(3) = 0.0f;
            hkVector4 local;
            local.setSub4(p, l);
            local.setMul4(f, local);
            local.setAdd4(local, l);
            q.setTransformedPos(t, local);
            path.includePoint(q);
        }

        const hkReal r = std::sqrt(h(0) * h(0) + h(1) * h(1) + h(2) * h(2));
        hkVector4 grow, rv;
        grow.setAll(r * angle);
        grow.setAdd4(h, grow);
        rv.setAll(r);
        grow.m_quad = _mm_min_ps(grow.m_quad, rv.m_quad);
        hkAabb x;
        x.min.setSub4(path.min, grow);
        x.max.setAdd4(path.max, grow);
        x.includeAabb(k);

        u.includeAabb(k);
        w.includeAabb(x);

        hkAabbUint32& out = boxes[visited];
        entityAabbStore(info, k, x, out);
        out.shapeKeyByte = static_cast<hkUint8>(key);
        keys[visited] = key;
        visited++;
    }
    bv.numChildShapeAabbs = static_cast<hkUint16>(visited);
    entityAabbStore(info, u, w, bv);

    if (visited > 0) {
        for (int i = 0; i < visited; i++)
            order[i] = {boxes[i].min[0], static_cast<hkUint32>(i)};
        if (visited >= 2)
            hkpQuickSortChildShapeAabbOrder(order, visited);
        for (int i = 0; i < visited; i++) {
            bv.childShapeAabbs[i] = boxes[order[i].index];
            bv.childShapeKeys[i] = keys[order[i].index];
        }
    }
    memory.deallocateStack(order);
    memory.deallocateStack(keys);
    memory.deallocateStack(boxes);
}

} // namespace

void hkpRecalcEntityAabbsBatch(const hkpCollisionInput& input, hkpEntity* const* entities, int count) {
    // Low offset, high offset, scale.
    const hkVector4* info = input.aabb32Info;
    const hkReal tolerance = 0.5f * input.tolerance;
    for (int i = 0; i < count; i++) {
        // The bodies of a large island lie apart on the heap and the loop waits on each: the collidable and the
        // motion state of the body two ahead are asked for now, so their loads overlap this body's work.
        if (i + 2 < count) {
            const hkpEntity* ahead = entities[i + 2];
            const char* collidable = reinterpret_cast<const char*>(ahead->getCollidable());
            const char* motionState = reinterpret_cast<const char*>(&ahead->getMotion()->motionState);
            _mm_prefetch(collidable, _MM_HINT_T0);
            _mm_prefetch(collidable + 64, _MM_HINT_T0);
            _mm_prefetch(motionState, _MM_HINT_T0);
            _mm_prefetch(motionState + 64, _MM_HINT_T0);
            _mm_prefetch(motionState + 128, _MM_HINT_T0);
        }
        hkpEntity* entity = entities[i];
        const hkpShape* shape = entity->getCollidable()->shape;
        if (!shape)
            continue;
        const hkpCollidableBoundingVolumeData& bv = entity->getCollidable()->boundingVolumeData;
        const hkpShapeContainer* container =
            bv.capacityChildShapeAabbs != 0 && bv.childShapeAabbs ? shape->getContainer() : nullptr;
        if (container)
            entityAabbRecalcWithChildren(info, tolerance, entity, container);
        else
            entityAabbRecalcPlain(info, tolerance, entity);
    }
}

void hkpInvalidateEntityAabbs(hkpEntity* const* entities, int count) {
    for (int i = 0; i < count; i++)
        entities[i]->getCollidableRw()->boundingVolumeData.invalidate();
}

void hkpQuickSortChildShapeAabbOrder(hkpChildShapeAabbOrder* items, int count) {
    // Recurses into the smaller side only, so the depth stays logarithmic on any input.
    while (count > 1) {
        const hkUint32 pivot = items[count / 2].key;
        int i = 0;
        int j = count - 1;
        while (i <= j) {
            while (items[i].key < pivot)
                i++;
            while (items[j].key > pivot)
                j--;
            if (i <= j) {
                std::swap(items[i], items[j]);
                i++;
                j--;
            }
        }
        if (j + 1 < count - i) {
            hkpQuickSortChildShapeAabbOrder(items, j + 1);
            items += i;
            count -= i;
        } else {
            hkpQuickSortChildShapeAabbOrder(items + i, count - i);
            count = j + 1;
        }
    }
}

int hkpGatherBroadPhaseAabbs(const hkpCollisionInput& input, hkpEntity* const* entities, int count, bool swept,
                             hkpBroadPhaseHandle** handlesOut, hkAabbUint32* boxesOut) {
    int numBoxes = 0;
    for (int i = 0; i < count; i++) {
        hkpEntity* entity = entities[i];
        hkpLinkedCollidable* collidable = entity->getCollidableRw();
        if (!collidable->shape)
            continue;
        handlesOut[numBoxes] = &collidable->broadPhaseHandle;
        hkpCollidableBoundingVolumeData& bv = collidable->boundingVolumeData;
        if (!bv.isValid())
            hkpRecalcEntityAabbsBatch(input, &entity, 1);
        boxesOut[numBoxes++] = swept ? hkpGetSweptIntegerAabb(bv) : hkpGetIntegerAabb(bv);
    }
    return numBoxes;
}
