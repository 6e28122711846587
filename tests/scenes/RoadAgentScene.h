#pragma once
// The car on its road for narrow-phase tests and benchmarks: a MOPP-treed track mesh, a chassis made of a list of
// convex-vertices boxes, a one-ray wheel, the real agent registrations and an island whose agent track holds the
// pairs. The thread memory needs a stack area (the container agents take their key and pair buffers from it).
#include "scenes/MoppTestMeshes.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <memory>
#include <string>
#include <vector>

struct RoadAgentScene {
    static constexpr hkReal TOLERANCE = 0.1f;
    // The wheel's ray: stored length 1 m straight down from the wheel's origin, reaching 0.5 m further.
    static constexpr hkReal RAY_LENGTH = 1.0f;
    static constexpr hkReal RAY_REACH = 0.5f;
    // The quality type of the bodies on the road.
    static constexpr hkUint8 MOVING = 4;

    // The road mesh is kept here because the mesh shape reads its lists.
    explicit RoadAgentScene(MoppTestMesh roadMesh) : mesh(std::move(roadMesh)) {
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        // A discrete world: every pair of the fixed road (quality type 0) and a moving body (type 4) keeps its
        // points up to the tolerance.
        hkpCollisionDispatcher::InitCollisionQualityInfo quality{};
        quality.gravityLength = 9.81f;
        quality.tolerance = TOLERANCE;
        quality.minDeltaTime = 1.0f / 60.0f;
        quality.maxLinearVelocity = 200.0f;
        for (hkReal& n : quality.numToisTillAllowedPenetration)
            n = 3.0f;
        dispatcher->initCollisionQualities(quality);
        input.dispatcher = dispatcher;
        input.filter = &filter;
        input.tolerance = TOLERANCE;
        input.createPredictiveAgents = 1;
        input.collisionQualityInfo = &dispatcher->collisionQualities[dispatcher->collisionQualityIndex[0][MOVING]];
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};
        // The 32-bit integer space of the child boxes: millimetres from (-1000, -1000, -1000).
        for (hkVector4& info : input.aabb32Info)
            info.set(1000.0f, 1000.0f, 1000.0f, 0.0f);

        meshShape = mesh.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        tree = new hkpMoppBvTreeShape(meshShape, code);
        road = std::make_unique<MotionBody>(tree, hkVector4(0.0f, 0.0f, 0.0f), 1);

        hkpMultiRayShape::Ray ray;
        ray.start.set(0.0f, 0.0f, 0.0f, 0.0f);
        ray.end.set(0.0f, -RAY_LENGTH, 0.0f, 0.0f);
        wheelShape = new hkpMultiRayShape(&ray, 1, RAY_REACH);
    }
    ~RoadAgentScene() {
        hkpAgentNnMachineDestroyAll(island.track, dispatcher, island);
        bodies.clear();
        road.reset();
        for (hkpShape* shape : ownedShapes)
            shape->removeReference();
        wheelShape->removeReference();
        tree->removeReference();
        code->removeReference();
        meshShape->removeReference();
        dispatcher->removeReference();
    }
    RoadAgentScene(const RoadAgentScene&) = delete;
    RoadAgentScene& operator=(const RoadAgentScene&) = delete;

    // A box of 1 x 0.5 x 1 m (radius 0) with its bottom face's corner at `corner`.
    static hkpConvexVerticesShape* makePiece(const hkVector4& corner) {
        std::vector<hkVector4> corners;
        for (int k = 0; k < 8; k++)
            corners.emplace_back(corner(0) + hkReal(k & 1), corner(1) + 0.5f * hkReal((k >> 1) & 1),
                                 corner(2) + hkReal((k >> 2) & 1));
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(corners.data()), 8,
                                                               int(sizeof(hkVector4))};
        return new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f);
    }
    // A chassis of boxes with their bottom faces' corners at the given points of the body's frame.
    hkpListShape* makeChassis(const std::vector<hkVector4>& corners) {
        std::vector<const hkpShape*> pieces;
        for (const hkVector4& corner : corners)
            pieces.push_back(makePiece(corner));
        auto* list = new hkpListShape(pieces.data(), int(pieces.size()));
        for (const hkpShape* piece : pieces)
            piece->removeReference();
        ownedShapes.push_back(list);
        return list;
    }
    // Three pieces in a row along x, 1 m apart: bottom faces from (0, 0, 0) to (5, 0, 1).
    hkpListShape* makeRowChassis() {
        return makeChassis({hkVector4(0.0f, 0.0f, 0.0f), hkVector4(2.0f, 0.0f, 0.0f), hkVector4(4.0f, 0.0f, 0.0f)});
    }

    MotionBody& addBody(const hkpShape* shape, const hkVector4& position) {
        bodies.push_back(std::make_unique<MotionBody>(shape, position, hkUint32(bodies.size() + 2)));
        bodies.back()->collidable.broadPhaseHandle.objectQualityType = MOVING;
        return *bodies.back();
    }
    static void moveTo(MotionBody& body, const hkVector4& position) {
        hkQuaternion q;
        q.setIdentity();
        body.motion.init(position, q);
    }

    // The pair (a, b) in the island's track, with the stream agent the predictive table gives.
    hkpAgentNnEntry* addPair(MotionBody& a, MotionBody& b, hkpContactMgr* contactMgr) {
        const int type =
            dispatcher->agent3TypesPredictive[a.collidable.shape->getType()][b.collidable.shape->getType()];
        return hkpAgentNnMachineCreateAgent(island.track, &a.collidable, &a.collidable, &b.collidable, &b.collidable, 0,
                                            type, input, contactMgr);
    }
    // One step of the pair into the scene's output; returns the points kept.
    int step(hkpAgentNnEntry* entry) {
        output.reset();
        hkpAgentNnMachineProcessAgent(entry, input, output);
        return output.getNumContactPoints();
    }

    // The centroid of the road's triangle t, raised by the height (m).
    hkVector4 above(int t, hkReal height) const {
        hkVector4 c(0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 3; k++)
            c.setAdd4(c, mesh.corner(t, k));
        c.setMul4(1.0f / 3.0f, c);
        c(1) += height;
        c(3) = 0.0f;
        return c;
    }

    // The start of a container agent's statistics as RecordingStatisticsCollector lines: the sector pointers
    // (when owned), then each sector with the bytes it uses. The children's reports follow.
    static std::vector<std::string> trackReport(const hkpAgent1nTrack& track) {
        std::vector<std::string> lines;
        const int pointer = int(sizeof(void*));
        if (track.sectors.ownsStorage())
            lines.push_back("chunk 1 SectorPtrs " + std::to_string(pointer * track.sectors.getSize()) + " " +
                            std::to_string(pointer * track.sectors.getCapacity()));
        for (const hkpAgent1nSector* sector : track.sectors)
            lines.push_back("chunk 1 Sector " + std::to_string(sector->bytesUsed + 16) + " " +
                            std::to_string(hkpAgent1nSector::SECTOR_SIZE));
        return lines;
    }

    MoppTestMesh mesh;
    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpNullCollisionFilter filter;
    hkpProcessCollisionInput input;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    hkpMoppBvTreeShape* tree = nullptr;
    hkpMultiRayShape* wheelShape = nullptr;
    std::vector<hkpShape*> ownedShapes;
    std::unique_ptr<MotionBody> road;
    std::vector<std::unique_ptr<MotionBody>> bodies;
    IslandDouble island;
    hkpProcessCollisionOutput output{&island};
};
