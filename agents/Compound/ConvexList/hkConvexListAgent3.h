#pragma once
// The stream form of the convex-list agent (A convex, B a convex list), its state inside a track entry. Hull mode
// is the predictive GSK stream agent on the whole list behind a manager that ties every point to one child; stream
// mode keeps a sub-agent track of one child agent per child, examines the hull every 27th call and returns to hull
// mode once the hull is clear.
//
// Data: bytes 0-11 the GSK cache (kept in both modes for the hull), whose flags byte (11) also holds HULL_MODE and
// PROCESSED. Hull mode: the GSK manifold from byte 12, sized as the predictive GSK agent's. Stream mode, 32 bytes:
// bytes 12-13 the hull-check countdown, 14 the manifold's point count (0), 15 its reserved byte, 16-31 the track.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCollisionDispatcher;
class hkStatisticsCollector;

namespace hkConvexListAgent3 {
enum Flags : hkUint8 {
    // Belongs to the GSK manifold: a full update next step.
    MANIFOLD_FULL_UPDATE = 0x10,
    HULL_MODE = 0x20,
    // A process call has finished.
    PROCESSED = 0x40,
};
constexpr int COUNTDOWN_OFFSET = 12;
constexpr int TRACK_OFFSET = 16;
constexpr int STREAM_DATA_SIZE = 32;
// What the stream-mode distance tells the track: never far enough apart to skip the pair.
constexpr hkReal STREAM_SEPARATING_DISTANCE = -1.70141e38f;

hkpAgentData* create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
void destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner,
             hkpCollisionDispatcher* dispatcher);
void cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
void commitPotential(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId newId);
void createZombie(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
void updateFilter(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                  const hkpCollisionInput& input, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void calcStatistics(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input,
                    hkStatisticsCollector* collector);
void invalidateTim(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input);
void warpTime(hkpAgentEntry* entry, hkpAgentData* data, hkReal oldTime, hkReal newTime, const hkpCollisionInput& input);
void sepNormal(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data, hkVector4& separatingNormalOut);
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

hkpAgent1nTrack& getTrack(hkpAgentData* data);
hkInt16& getHullCheckCountdown(hkpAgentData* data);
bool isHullMode(hkpAgentData* data);

// (convex, convex list) with its twin, then (convex list, convex list); predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkConvexListAgent3
