// The box pair's contacts, bit for bit: a table of pose families (resting, tilted, crossing edges, near misses,
// random overlaps, exact ties between axes) run through the stream agent over a few moving steps, and through the
// single closest point. Each family's points, ids and manifold state fold into a digest pinned here, so that work on
// the detector's speed cannot move a contact by one bit unnoticed. Update a figure only for a deliberate change of the
// contacts, with the reason in the commit.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MathTestUtil.h"
#include "support/RecordingContactMgr.h"
#include "support/ResultDigest.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

enum BoxPinFamily { PIN_RESTING, PIN_TILTED, PIN_EDGES, PIN_NEAR_MISS, PIN_RANDOM, PIN_TIES, PIN_FAMILIES };

struct BoxPinPose {
    hkVector4 halfA, halfB;
    hkReal radiusA, radiusB;
    hkTransform placeA, placeB;
};

// The random draws one statement at a time (a call's arguments are evaluated in an order each compiler chooses), so
// that every build sees the same poses and the one set of figures below holds for all of them.
hkVector4 boxPinVector(MathRandom& random, hkReal range) {
    const hkReal x = random.real(-range, range);
    const hkReal y = random.real(-range, range);
    const hkReal z = random.real(-range, range);
    const hkReal w = random.real(-range, range);
    return hkVector4(x, y, z, w);
}

hkVector4 boxPinUnitVector(MathRandom& random) {
    hkVector4 v;
    do {
        v = boxPinVector(random, 1.0f);
    } while (v.lengthSquared3() < 0.01f);
    v(3) = 0.0f;
    v.normalize3();
    return v;
}

hkTransform boxPinPlace(const hkVector4& axis, hkReal angle, const hkVector4& position) {
    hkTransform t;
    t.setIdentity();
    if (angle != 0.0f) {
        hkVector4 a = axis;
        a.normalize3();
        t.getRotation().setAxisAngle(a, angle);
    }
    t.getTranslation() = position;
    return t;
}

BoxPinPose boxPinPose(BoxPinFamily family, MathRandom& random) {
    BoxPinPose p;
    p.halfA.set(0.5f, 0.5f, 0.5f);
    p.halfB.set(2.0f, 0.5f, 2.0f);
    p.radiusA = p.radiusB = 0.0f;
    p.placeB.setIdentity();
    switch (family) {
    case PIN_RESTING: {
        const hkReal angle = random.real(0.0f, 6.28f);
        const hkReal x = random.real(-1, 1);
        const hkReal y = 1.0f + random.real(-0.01f, 0.01f);
        const hkReal z = random.real(-1, 1);
        p.placeA = boxPinPlace(hkVector4(0, 1, 0), angle, hkVector4(x, y, z));
        break;
    }
    case PIN_TILTED: {
        const hkVector4 d = boxPinUnitVector(random);
        const hkReal angle = random.real(0.09f, 0.52f);
        p.placeA = boxPinPlace(hkVector4(d(0), 0, d(2)), angle, hkVector4(0, 0, 0));
        hkReal reach = 0.5f;
        for (int j = 0; j < 3; j++)
            reach += 0.5f * std::fabs(p.placeA.getRotation()(1, j));
        const hkReal x = random.real(-1, 1);
        const hkReal y = reach + random.real(-0.02f, 0.02f);
        const hkReal z = random.real(-1, 1);
        p.placeA.getTranslation().set(x, y, z);
        break;
    }
    case PIN_EDGES: {
        p.halfB = p.halfA;
        p.placeB = boxPinPlace(hkVector4(1, 0, 0), 0.785398f, hkVector4(0, 0, 0));
        const hkReal angle = 0.785398f + random.real(-0.1f, 0.1f);
        const hkReal x = random.real(-0.1f, 0.1f);
        const hkReal y = 1.41421f + random.real(-0.02f, 0.02f);
        p.placeA = boxPinPlace(hkVector4(0, 0, 1), angle, hkVector4(x, y, 0));
        break;
    }
    case PIN_NEAR_MISS: {
        const hkVector4 axis = boxPinUnitVector(random);
        const hkReal angle = random.real(0.0f, 3.1f);
        const hkReal x = random.real(-1, 1);
        const hkReal y = random.real(1.0f, 1.9f);
        const hkReal z = random.real(-1, 1);
        p.placeA = boxPinPlace(axis, angle, hkVector4(x, y, z));
        break;
    }
    case PIN_TIES: {
        // Equal cubes, unturned, offset by quarters of an edge: several axes separate by exactly the same amount,
        // and the earlier one must win.
        p.halfB = p.halfA;
        static const hkReal offsets[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        hkReal t[3];
        for (hkReal& c : t) {
            const int pick = int(random.real(0.0f, 4.999f));
            c = random.real(-1, 1) < 0.0f ? -offsets[pick] : offsets[pick];
        }
        p.placeA = boxPinPlace(hkVector4(0, 1, 0), 0.0f, hkVector4(t[0], t[1], t[2]));
        break;
    }
    case PIN_RANDOM:
    default: {
        hkReal half[6];
        for (hkReal& h : half)
            h = random.real(0.1f, 1.0f);
        p.halfA.set(half[0], half[1], half[2]);
        p.halfB.set(half[3], half[4], half[5]);
        p.radiusA = random.real(0.0f, 0.05f);
        p.radiusB = random.real(0.0f, 0.05f);
        const hkVector4 axisA = boxPinUnitVector(random);
        const hkReal angleA = random.real(-3.1f, 3.1f);
        const hkVector4 positionA = boxPinVector(random, 0.8f);
        p.placeA = boxPinPlace(axisA, angleA, positionA);
        p.placeA.getTranslation()(3) = 0.0f;
        const hkVector4 axisB = boxPinUnitVector(random);
        const hkReal angleB = random.real(-3.1f, 3.1f);
        p.placeB = boxPinPlace(axisB, angleB, hkVector4(0, 0, 0));
        break;
    }
    }
    return p;
}

class BoxBoxPinnedContactsTest : public BaseTestContext {
protected:
    // Six steps of each of 60 poses: A slides and sinks a little each step and turns by 0.25 rad at step 3, so the
    // refresh, the reuse cone, the full search and the completion all run.
    std::uint64_t manifoldDigest(BoxPinFamily family) {
        MathRandom random(7100 + family);
        ResultDigest digest;
        hkpProcessCollisionInput input;
        input.tolerance = 0.1f;
        for (int n = 0; n < 60; n++) {
            BoxPinPose pose = boxPinPose(family, random);
            hkpBoxShape* a = new hkpBoxShape(pose.halfA, pose.radiusA);
            hkpBoxShape* b = new hkpBoxShape(pose.halfB, pose.radiusB);
            hkpCollidable bodyA(a, &pose.placeA), bodyB(b, &pose.placeB);
            RecordingContactMgr contactMgr;
            IslandDouble island;
            hkpProcessCollisionOutput output(&island);
            alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
            auto* agentData = reinterpret_cast<hkpAgentData*>(data);
            hkpAgentEntry entry{};
            hkpAgent3ProcessInput in{};
            in.bodyA = &bodyA;
            in.bodyB = &bodyB;
            in.input = &input;
            in.contactMgr = &contactMgr;
            hkBoxBoxAgent3::create(in, &entry, agentData);
            for (int step = 0; step < 6; step++) {
                if (step == 3) {
                    hkRotation turn;
                    turn.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), 0.25f);
                    hkRotation turned;
                    turned.setMul(turn, pose.placeA.getRotation());
                    pose.placeA.getRotation() = turned;
                }
                pose.placeA.getTranslation().add4(hkVector4(0.004f, -0.003f, 0.002f, 0.0f));
                in.aTb.setMulInverseMul(pose.placeA, pose.placeB);
                output.reset();
                hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, output);
                digest.integer(output.getNumContactPoints());
                pointsWritten += output.getNumContactPoints();
                for (int i = 0; i < output.getNumContactPoints(); i++) {
                    digest.vector(output.contactPoints[i].contact.getPosition());
                    digest.vector(output.contactPoints[i].contact.separatingNormal);
                    digest.integer(output.contactPoints[i].contactPointId);
                }
                const hkpBoxBoxManifold& m = hkBoxBoxAgent3::getManifold(agentData);
                digest.bytes(m.points, sizeof(hkpBoxBoxManifoldPoint) * m.numPoints);
                digest.integer(m.numFaceVertexPoints | m.isComplete << 8 | m.hasReferenceNormal << 16);
                if (m.hasReferenceNormal)
                    digest.integer(int(m.packedReferenceNormal));
            }
            hkBoxBoxAgent3::cleanup(&entry, agentData, &contactMgr, island);
            for (const RecordingContactMgr::Call& c : contactMgr.calls)
                digest.integer(c.kind << 16 | c.value);
            a->removeReference();
            b->removeReference();
        }
        return digest.value;
    }

    std::uint64_t closestPointDigest(BoxPinFamily family) {
        MathRandom random(7200 + family);
        ResultDigest digest;
        for (int n = 0; n < 200; n++) {
            const BoxPinPose pose = boxPinPose(family, random);
            hkpBoxShape* a = new hkpBoxShape(pose.halfA, pose.radiusA);
            hkpBoxShape* b = new hkpBoxShape(pose.halfB, pose.radiusB);
            hkpCollidable bodyA(a, &pose.placeA), bodyB(b, &pose.placeB);
            hkpBoxBoxCollisionDetection detection(bodyA, bodyB, nullptr, nullptr, nullptr, 0.1f);
            hkContactPoint point;
            const bool found = detection.calcClosestPoint(point);
            digest.integer(found);
            pointsFound += found;
            if (found) {
                digest.vector(point.getPosition());
                digest.vector(point.separatingNormal);
            }
            a->removeReference();
            b->removeReference();
        }
        return digest.value;
    }

    // So that a family which never touches cannot pass on an empty digest.
    int pointsWritten = 0;
    int pointsFound = 0;
};

TEST_F(BoxBoxPinnedContactsTest, ManifoldsAndClosestPointsKeepTheirBits) {
    struct Pin {
        const char* family;
        std::uint64_t manifold, closest;
    };
    const Pin pins[PIN_FAMILIES] = {
        {"resting", 0xde980ff815b7855bull, 0xa6749c49ab38d5a9ull},
        {"tilted", 0x5d64c6aab83cfa82ull, 0x03b69996e13047afull},
        {"edges", 0x954e5f02ea897a60ull, 0x8d8e7da389bbf301ull},
        {"near miss", 0x908444f8b6f3914dull, 0xade0be71db821c8dull},
        {"random", 0x87bccf5da0801764ull, 0xc1eb42aec0704485ull},
        {"ties", 0x15f6cd8d45caff42ull, 0x44cf1df226635013ull},
    };
    for (int f = 0; f < PIN_FAMILIES; f++) {
        pointsWritten = pointsFound = 0;
        const std::uint64_t manifold = manifoldDigest(BoxPinFamily(f));
        const std::uint64_t closest = closestPointDigest(BoxPinFamily(f));
        EXPECT_EQ(manifold, pins[f].manifold) << pins[f].family << " manifold 0x" << std::hex << manifold;
        EXPECT_EQ(closest, pins[f].closest) << pins[f].family << " closest 0x" << std::hex << closest;
        EXPECT_GT(pointsWritten, 0) << pins[f].family;
        EXPECT_GT(pointsFound, 0) << pins[f].family;
    }
}

} // namespace
