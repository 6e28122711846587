#pragma once
// The operations on an island's agent track: creating and destroying the entry of a pair, walking the track once
// per step (skipping separated pairs through their stored separating normal), and moving entries between tracks
// when islands merge or split. Every move keeps both collidables' collision entries pointing at the entry.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

class hkpCollisionDispatcher;
class hkpConstraintOwner;
class hkStatisticsCollector;
struct hkpCollisionInput;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;

// The stream agent type of the pair, and whether the pair must be stored with its bodies exchanged (its agent is
// a flipped object agent or a twin); with swap set the type is already that of the exchanged pair.
void hkpAgentNnMachineGetAgentType(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                   const hkpProcessCollisionInput& input, int& agentTypeOut, bool& swapOut);

// Appends the pair's entry, links it into both collidables' lists and creates its agent. kindBits is 0, or
// AGENTNN_TRANSFORM_BIT when the bodies are unwrapped from the collidables' transform shapes. Leaves the input's
// quality record at the pair's. Null (an Error is reported, nothing is changed) when the two collidables are one,
// when the agent type is a twin (whose bodies hkpAgentNnMachineGetAgentType exchanges), or a collidable's quality
// type is outside the dispatcher's quality table or it already takes part in 65,536 pairs, or when memory for the
// entry or for either collidable's list runs out.
hkpAgentNnEntry* hkpAgentNnMachineCreateAgent(hkpAgentNnTrack& track, hkpLinkedCollidable* collidableA,
                                              const hkpCdBody* bodyA, hkpLinkedCollidable* collidableB,
                                              const hkpCdBody* bodyB, hkUint8 kindBits, int agentType,
                                              hkpProcessCollisionInput& input, hkpContactMgr* contactMgr);
// Destroys the agent, unlinks the entry from both collidables and removes it from the track.
void hkpAgentNnMachineDestroyAgent(hkpAgentNnTrack& track, hkpAgentNnEntry* entry,
                                   hkpCollisionDispatcher* dispatcher, hkpConstraintOwner& constraintOwner);
// Destroys entries from the last one until the track is empty.
void hkpAgentNnMachineDestroyAll(hkpAgentNnTrack& track, hkpCollisionDispatcher* dispatcher,
                                 hkpConstraintOwner& constraintOwner);

// One step of every pair of the island. Stops at once when the memory system runs out.
void hkpAgentNnMachineProcessTrack(hkpConstraintOwner& island, hkpAgentNnTrack& track,
                                   const hkpProcessCollisionInput& input);
// One pair with the caller's output, which the caller resets beforehand and hands to the contact manager after.
void hkpAgentNnMachineProcessAgent(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                   hkpProcessCollisionOutput& output);

// Forgets the pair's time-of-impact estimates.
void hkpAgentNnMachineInvalidateTim(hkpAgentNnEntry* entry, const hkpCollisionInput& input);
// Moves estimates made at oldTime to newTime; any other estimate becomes invalid.
void hkpAgentNnMachineWarpTime(hkpAgentNnEntry* entry, hkReal oldTime, hkReal newTime,
                               const hkpCollisionInput& input);
void hkpAgentNnMachineUpdateShapeCollectionFilter(hkpAgentNnEntry* entry, const hkpCollisionInput& input,
                                                  hkpConstraintOwner& constraintOwner);

// Sectors taken before entries move between tracks, so that no copy of the move can be refused memory: a copy
// that needs a new sector takes one from here first. Those left over go back to memory with this object.
class hkpAgentNnSpareSectors {
public:
    hkpAgentNnSpareSectors() = default;
    ~hkpAgentNnSpareSectors();
    hkpAgentNnSpareSectors(const hkpAgentNnSpareSectors&) = delete;
    hkpAgentNnSpareSectors& operator=(const hkpAgentNnSpareSectors&) = delete;

    // n more sectors, and room to keep keepRoom sectors given back later; on failure nothing more is held.
    hkResult take(int n, int keepRoom = 0);
    // Keeps a sector whose entries have all moved away, within the room taken for it.
    void keep(hkpAgentNnSector* sector);
    // A held sector, or null when none is left.
    hkpAgentNnSector* pop();
    int getSize() const { return m_sectors.getSize(); }

private:
    hkArray<hkpAgentNnSector*> m_sectors;
};

// The new sectors that numEntries more entries need on the track, beyond the room left in its last sector.
int hkpAgentNnMachineSectorsNeeded(const hkpAgentNnTrack& track, int numEntries);
// Grows the track's sector list to list the sectors of numEntries more entries; unchanged on failure.
hkResult hkpAgentNnMachineReserveSectorList(hkpAgentNnTrack& track, int numEntries);

// Moves every entry of other into track; other is left empty. HK_FAILURE, with both tracks as they were, when
// track's sector list cannot grow to take other's sectors.
hkResult hkpAgentNnMachineAppendTrack(hkpAgentNnTrack& track, hkpAgentNnTrack& other);
// A copy of the entry at the end of track, linked in place of the source (which stays where it is). A new sector
// comes from spares when given and not empty. Null, with the track and the source as they were, when memory for a
// new sector or its place in the sector list cannot be had.
hkpAgentNnEntry* hkpAgentNnMachineCopyEntryToTrack(hkpAgentNnTrack& track, const hkpAgentNnEntry* entry,
                                                   hkpAgentNnSpareSectors* spares = nullptr);
// The track's last entry moves into the entry's place.
void hkpAgentNnMachineRemoveEntryFromTrack(hkpAgentNnTrack& track, hkpAgentNnEntry* entry);

// Memory reports: each sector as a "Sector" chunk followed by its entries' agent data and contact managers.
void hkpAgentNnMachineCalcSectorStatistics(const hkpAgentNnTrack& track, const hkpCollisionInput& input,
                                           hkStatisticsCollector* collector);
// The sector list (when the track owns its storage) and every entry's contact manager.
void hkpAgentNnMachineCalcTrackStatistics(const hkpAgentNnTrack& track, hkStatisticsCollector* collector);

// The last entry, or null for an empty track.
hkpAgentNnEntry* hkpAgentNnMachineGetLastEntry(hkpAgentNnTrack& track);
// Whether the address lies inside the used part of one of the track's sectors.
bool hkpAgentNnMachineIsEntryOnTrack(const hkpAgentNnTrack& track, const void* entry);
// Points both collidables' records of the entry at it.
void hkpAgentNnMachineRelinkEntry(hkpAgentNnEntry* entry);

// Calls f(entry) for every entry in track order; f must not add or remove entries.
template <typename F> void hkpAgentNnMachineForEachEntry(hkpAgentNnTrack& track, F f) {
    for (int s = 0; s < track.sectors.getSize(); s++) {
        const int used = track.getSectorSize(s);
        for (int offset = 0; offset < used; offset += hkpAgentNnEntry::ENTRY_SIZE)
            f(track.sectors[s]->getEntryAt(offset));
    }
}
