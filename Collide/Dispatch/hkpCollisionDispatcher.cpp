/*
 * Maps pairs of shape types to agent records through 32 x 32 byte tables, and fills those tables
 * from registrations. A registration stores a function record and then writes its index for the
 * pair, for pairs that reach it through declared alternates and for wildcards; the latest write
 * wins. Alternates are followed only while a registration is being written, so they must be
 * declared before the agents that should cover them. Contact-manager factories and quality records
 * are kept in tables of their own. Creating an agent is then one table lookup and one call.
 */
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <bitset>
#include <cstdio>
#include <cstring>

namespace {
constexpr int ALTERNATE_TYPE_REFUSED_ID = 0x5E4345E5;
constexpr int AGENT_RECORDS_FULL_ID = 0x5E4345E6;
constexpr int AGENT_OVERRIDE_ID = 0x5E4345E7;
constexpr int DEBUG_PRINT_SECTION_ID = 0x5E4345E4;
constexpr int TYPE_REFUSED_ID = 0x5E4345E8;
constexpr int RESPONSE_TYPE_REFUSED_ID = 0x5E4345E9;
constexpr int DISPATCHER_ANY_TYPE = -1;

bool isTableType(hkpShapeType type) {
    return type < hkpCollisionDispatcher::MAX_SHAPE_TYPES;
}

// A registration may name a table type or HK_SHAPE_ALL; any other value would index outside the tables.
bool isRegisteredType(hkpShapeType type) {
    return type == HK_SHAPE_ALL || isTableType(type);
}

// Returns true when the caller must give up, after reporting. Both registration paths call it
// before they store anything, so a refused registration leaves records and tables untouched.
bool dispatcherRefusesTypes(hkpShapeType typeA, hkpShapeType typeB) {
    if (isRegisteredType(typeA) && isRegisteredType(typeB))
        return false;
    HK_ERROR(TYPE_REFUSED_ID, "Agent registration for shape types (" << hkUint32(typeA) << ", " << hkUint32(typeB)
                                                                     << ") is outside the types 0 to 31; ignored.");
    return true;
}

// Registered types: 0 to 31, or HK_SHAPE_ALL as -1.
int dispatcherTypeIndex(hkpShapeType type) {
    // With the wildcard at -1, adding 1 gives the indices 0 to 32 that the visited set uses.
    return type == HK_SHAPE_ALL ? DISPATCHER_ANY_TYPE : static_cast<int>(type);
}

// A debug entry stores HK_SHAPE_ALL as 255.
const char* dispatcherDebugTypeName(hkUint8 type) {
    // The byte 255 has to be turned back into HK_SHAPE_ALL before the lookup, since it is not
    // itself a table type. The fallback keeps a null name out of the %s formats.
    const char* name = hkpGetShapeTypeName(type == 0xFF ? HK_SHAPE_ALL : static_cast<hkpShapeType>(type));
    return name ? name : "?";
}

// Quality-record words of the limits array (w6 to w14).
enum QualityLimit {
    QUALITY_W6,
    QUALITY_W7,
    QUALITY_W8,
    QUALITY_W9,
    QUALITY_W10,
    QUALITY_W11,
    QUALITY_W12,
    QUALITY_W13,
    QUALITY_W14
};
} // namespace

hkpCollisionDispatcher::hkpCollisionDispatcher(hkpCollisionAgentFuncs::CreateFunc defaultCreate,
                                               hkpContactMgrFactory* defaultFactory)
    : defaultCreate(defaultCreate), numAgentFuncs(0), numAgent3Funcs(0), checkOverrides(1), debugTables{},
      expectedMaxLinearVelocity(0.0f), expectedMinDeltaTime(0.0f) {
    // One reference per entry: a single default factory is referenced 64 times here, and the
    // destructor gives back one for each entry that is not null.
    for (auto& row : contactMgrFactory) {
        for (hkpContactMgrFactory*& factory : row) {
            factory = defaultFactory;
            if (defaultFactory)
                defaultFactory->addReference();
        }
    }
    // Each type starts out counting as itself only: type 3 holds 0x8.
    for (int t = 0; t < MAX_SHAPE_TYPES; t++)
        shapeInheritance[t] = 1u << t;
    std::memset(collisionQualityIndex, 0, sizeof(collisionQualityIndex));
    std::memset(collisionQualities, 0, sizeof(collisionQualities));
    // Comes last because it walks debugTables and, through registerAgent3, the list of alternates.
    // Both are empty at this point.
    resetCreateFunctions();
}

hkpCollisionDispatcher::~hkpCollisionDispatcher() {
    freeDebugTables();
    for (auto& row : contactMgrFactory) {
        for (hkpContactMgrFactory* factory : row) {
            if (factory)
                factory->removeReference();
        }
    }
}

void hkpCollisionDispatcher::resetCreateFunctions() {
    // Index 0 is the null agent in both record arrays, so the zeroed tables already send every
    // pair to it. Counting from 1 also makes the bridge, registered below, land in record 1, as
    // AGENT3_BRIDGE requires.
    numAgentFuncs = 1;
    numAgent3Funcs = 1;
    std::memset(agentTypes, 0, sizeof(agentTypes));
    std::memset(agentTypesPredictive, 0, sizeof(agentTypesPredictive));
    std::memset(agent3Types, 0, sizeof(agent3Types));
    std::memset(agent3TypesPredictive, 0, sizeof(agent3TypesPredictive));
    for (DebugTable* table : debugTables) {
        if (!table)
            continue;
        // Old depths must go before the bridge is registered; otherwise it would be reported as
        // overriding agents that no longer exist.
        for (auto& row : *table) {
            for (DebugEntry& entry : row)
                entry.depth = DEBUG_DEPTH_UNSET;
        }
    }
    agentFuncs[0] = hkpNullAgent::getNullAgentFuncs();
    agent3Funcs[0] = Agent3FuncsEntry();
    static_cast<hkpAgent3Funcs&>(agent3Funcs[0]) = hkNullAgent3::getFuncs();
    const hkpAgent3Funcs bridge = hkpAgent3Bridge::getFuncs();
    // Equal types need no twin, so this takes exactly one record. The wildcards skip type 0, whose
    // pairs stay with the null stream agent.
    registerAgent3(&bridge, HK_SHAPE_ALL, HK_SHAPE_ALL);
    // The bridge has just written depth 2 across the stream debug tables. Marking them unset again
    // lets later registrations replace this default without an override warning, even when they
    // reach a pair through three or more steps.
    for (int k = DEBUG_AGENT3; k <= DEBUG_AGENT3_PREDICTIVE; k++) {
        if (!debugTables[k])
            continue;
        for (auto& row : *debugTables[k]) {
            for (DebugEntry& entry : row)
                entry.depth = DEBUG_DEPTH_UNSET;
        }
    }
}

// Changes only the inheritance bits and the declared list, not the agent tables. A pair declared
// after an agent was registered therefore has no effect on that agent's entries.
void hkpCollisionDispatcher::registerAlternateShapeType(hkpShapeType type, hkpShapeType alternate) {
    if (!isTableType(type) || !isTableType(alternate)) {
        HK_ERROR(ALTERNATE_TYPE_REFUSED_ID, "Alternate shape type pair ("
                                                << hkUint32(type) << ", " << hkUint32(alternate)
                                                << ") is outside the types 0 to 31; ignored.");
        return;
    }
    // Runs from the end so that a removal shifts only elements already looked at. Keeping equal
    // pairs out of the list spares writeEntries from trying the same substitution twice.
    for (int i = shapeInheritanceArray.getSize() - 1; i >= 0; i--) {
        if (shapeInheritanceArray[i].type == type && shapeInheritanceArray[i].alternate == alternate)
            shapeInheritanceArray.removeAtAndCopy(i);
    }
    // Takes all the alternate's bits, so what it inherited earlier is passed on too. With 5
    // declared for 3, type 5 holds 0x28; declaring 3 for 1 then gives type 3 the value 0x0A, and
    // the spread brings type 5 to 0x2A.
    spreadInheritance(type, shapeInheritance[alternate]);
    shapeInheritanceArray.pushBack({type, alternate});
}

// A type that already has every bit passes nothing new on: its descendants got the bits when it did, which also
// ends the walk when declared pairs form a cycle.
void hkpCollisionDispatcher::spreadInheritance(hkpShapeType type, hkUint32 bits) {
    if ((shapeInheritance[type] | bits) == shapeInheritance[type])
        return;
    // Has to be set before the recursion: on a cycle the walk returns to this type, and finding
    // the bits in place is what stops it.
    shapeInheritance[type] |= bits;
    for (const ShapeInheritance& pair : shapeInheritanceArray) {
        if (pair.alternate == type)
            spreadInheritance(pair.type, bits);
    }
}

// State shared by the whole recursion of one registration into one table. The table, value and
// registered types stay fixed while the types passed to writeEntries change, so a debug entry can
// name the original registration however far the substitution went.
struct hkpCollisionDispatcher::TableWrite {
    hkUint8 (*table)[MAX_SHAPE_TYPES];
    // Null when no debug table is installed; the agent table is then written without any override
    // check.
    DebugTable* debug;
    hkUint8 value;
    int registeredA;
    int registeredB;
    // Pairs (typeA, typeB) already written by this registration, HK_SHAPE_ALL included: index (a + 1) * 33 + b + 1.
    std::bitset<(MAX_SHAPE_TYPES + 1) * (MAX_SHAPE_TYPES + 1)> visited;
};

// Each call starts with an empty visited set, so the discrete and predictive tables of one
// registration are filled independently. The index fits a byte, as there are at most 64 records.
void hkpCollisionDispatcher::writeTable(hkUint8 (*table)[MAX_SHAPE_TYPES], DebugTable* debug, int value, int typeA,
                                        int typeB) {
    TableWrite write{table, debug, static_cast<hkUint8>(value), typeA, typeB, {}};
    writeEntries(write, typeA, typeB, 0);
}

// The alternates first, the pair itself last, so that the exact pair's depth ends up in the debug table. Each pair
// of types is substituted at most once per registration: declared cycles and pairs {t, t} end, and densely
// connected declarations do not multiply into every chain through them.
void hkpCollisionDispatcher::writeEntries(TableWrite& write, int typeA, int typeB, int depth) {
    const size_t state = static_cast<size_t>((typeA + 1) * (MAX_SHAPE_TYPES + 1) + typeB + 1);
    if (write.visited.test(state))
        return;
    write.visited.set(state);
    // With 5 declared for 3, registering (3, 3) writes (5, 5) at depth 2, then (5, 3) and (3, 5)
    // at depth 1, and (3, 3) at depth 0. The second path to (5, 5) stops at the visited test. A
    // wildcard matches no declared alternate, because only types 0 to 31 can be declared.
    for (const ShapeInheritance& pair : shapeInheritanceArray) {
        const int t = static_cast<int>(pair.type);
        if (static_cast<int>(pair.alternate) == typeA)
            writeEntries(write, t, typeB, depth + 1);
        if (static_cast<int>(pair.alternate) == typeB)
            writeEntries(write, typeA, t, depth + 1);
    }
    // An exact type is a range of one. A wildcard covers 1 to 31 and counts as one more step, so
    // (HK_SHAPE_ALL, 5) is written at depth 1 and ranks below an exact (3, 5).
    int firstA = typeA, lastA = typeA, firstB = typeB, lastB = typeB;
    if (typeA == DISPATCHER_ANY_TYPE) {
        firstA = 1, lastA = MAX_SHAPE_TYPES - 1;
        depth++;
    }
    if (typeB == DISPATCHER_ANY_TYPE) {
        firstB = 1, lastB = MAX_SHAPE_TYPES - 1;
        depth++;
    }
    for (int a = firstA; a <= lastA; a++) {
        for (int b = firstB; b <= lastB; b++) {
            // Written whether or not a warning follows: the check below only reports, and the
            // later registration still takes the entry.
            write.table[a][b] = write.value;
            if (!write.debug)
                continue;
            DebugEntry& entry = (*write.debug)[a][b];
            // A smaller depth is more specific. An exact entry at depth 0 followed by a wildcard
            // pair at depth 2 is reported; equal depths replace each other silently, and an unset
            // entry at 100 does not trigger a report from ordinary depths.
            if (checkOverrides && entry.depth < depth) {
                char text[1000];
                std::snprintf(text, sizeof(text),
                              "Agent handling types <%s-%s> would override more specialized agent <%s-%s>\nMaybe the "
                              "order of registering your collision agent is wrong, make sure you register your "
                              "alternate type agents first",
                              dispatcherDebugTypeName(static_cast<hkUint8>(write.registeredA)),
                              dispatcherDebugTypeName(static_cast<hkUint8>(write.registeredB)),
                              dispatcherDebugTypeName(entry.typeA), dispatcherDebugTypeName(entry.typeB));
                HK_WARN(AGENT_OVERRIDE_ID, text);
            }
            // The casts turn a wildcard's -1 into 255, the value dispatcherDebugTypeName expects.
            entry = {static_cast<hkUint8>(write.registeredA), static_cast<hkUint8>(write.registeredB),
                     static_cast<hkUint8>(depth)};
        }
    }
}

// Shared body of the two object-agent registrations. Only the order (typeA, typeB) is entered;
// unlike registerAgent3 it makes no twin, so the swapped pair needs a registration of its own.
void hkpCollisionDispatcher::enterCollisionAgent(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA,
                                                 hkpShapeType typeB, bool withStreamTables) {
    if (dispatcherRefusesTypes(typeA, typeB))
        return;
    // Record 0 is taken by the null agent, which leaves room for 63 registrations between resets.
    if (numAgentFuncs >= MAX_AGENT_FUNCS) {
        HK_ERROR(AGENT_RECORDS_FULL_ID, "The dispatcher holds " << MAX_AGENT_FUNCS << " agent records; the agent for ("
                                                                << hkUint32(typeA) << ", " << hkUint32(typeB)
                                                                << ") is ignored.");
        return;
    }
    const int a = dispatcherTypeIndex(typeA), b = dispatcherTypeIndex(typeB);
    agentFuncs[numAgentFuncs] = *funcs;
    // Points the pair back at the bridge, replacing any stream agent registered for it before.
    // Without this a track would go on using the old stream agent and not reach the new object
    // agent.
    if (withStreamTables)
        writeTable(agent3Types, debugTables[DEBUG_AGENT3], AGENT3_BRIDGE, a, b);
    writeTable(agentTypes, debugTables[DEBUG_AGENT], numAgentFuncs, a, b);
    // An agent that is not predictive leaves the predictive tables alone, so an earlier predictive
    // agent keeps serving the pair there.
    if (funcs->isPredictive) {
        if (withStreamTables)
            writeTable(agent3TypesPredictive, debugTables[DEBUG_AGENT3_PREDICTIVE], AGENT3_BRIDGE, a, b);
        writeTable(agentTypesPredictive, debugTables[DEBUG_AGENT_PREDICTIVE], numAgentFuncs, a, b);
    }
    // Raised only now, because the writes above use the old count as the index of the new record.
    numAgentFuncs++;
}

void hkpCollisionDispatcher::registerCollisionAgent(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA,
                                                    hkpShapeType typeB) {
    enterCollisionAgent(funcs, typeA, typeB, true);
}

// Only the stream tables are skipped. The object-agent tables and their debug tables, where
// installed, are written as usual.
void hkpCollisionDispatcher::registerCollisionAgentNoDebugTable(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA,
                                                                hkpShapeType typeB) {
    enterCollisionAgent(funcs, typeA, typeB, false);
}

int hkpCollisionDispatcher::registerAgent3(const hkpAgent3Funcs* funcs, hkpShapeType typeA, hkpShapeType typeB) {
    if (dispatcherRefusesTypes(typeA, typeB))
        return -1;
    // Equal types, two wildcards included, already cover both orders and need no twin.
    const bool withTwin = typeA != typeB && !funcs->noSymmetricTwin;
    // Room for both records is checked at once, so a twin is never stored without its partner.
    // With 15 records in use, a registration of (3, 5) that needs two is refused, while one of (3,
    // 3) still fits.
    const int needed = (withTwin ? 1 : 0) + (funcs->reusePreviousEntry ? 0 : 1);
    if (numAgent3Funcs + needed > MAX_AGENT3_FUNCS) {
        HK_ERROR(AGENT_RECORDS_FULL_ID, "The dispatcher holds "
                                            << MAX_AGENT3_FUNCS << " stream agent records; the agent for ("
                                            << hkUint32(typeA) << ", " << hkUint32(typeB) << ") is ignored.");
        return -1;
    }
    const int a = dispatcherTypeIndex(typeA), b = dispatcherTypeIndex(typeB);
    // The previous registration's record, taken before this registration's twin is stored.
    const int previous = numAgent3Funcs - 1;
    SymmetricMode mode = AGENT3_NOT_SYMMETRIC;
    if (withTwin) {
        // The twin goes in first, under swapped types, so that the registration itself wins where
        // the two overlap. For (HK_SHAPE_ALL, 5) the twin fills row 5, then the main record fills
        // column 5 and takes (5, 5).
        enterAgent3(storeAgent3(*funcs, AGENT3_IS_TWIN), b, a, funcs->isPredictive);
        mode = AGENT3_HAS_TWIN;
    }
    // On reuse the passed functions are not stored for the main pair: its entries point at the
    // earlier record, and only isPredictive is taken from the new argument.
    const int index = funcs->reusePreviousEntry ? previous : storeAgent3(*funcs, mode);
    enterAgent3(index, a, b, funcs->isPredictive);
    return index;
}

// Appends without a bounds check; the caller must have made sure of the room. Returns the index of
// the new record.
int hkpCollisionDispatcher::storeAgent3(const hkpAgent3Funcs& funcs, SymmetricMode mode) {
    Agent3FuncsEntry& entry = agent3Funcs[numAgent3Funcs];
    // Assigns the base part alone, leaving the symmetric mode to be set separately.
    static_cast<hkpAgent3Funcs&>(entry) = funcs;
    entry.symmetric = mode;
    return numAgent3Funcs++;
}

void hkpCollisionDispatcher::enterAgent3(int index, int typeA, int typeB, bool predictive) {
    writeTable(agent3Types, debugTables[DEBUG_AGENT3], index, typeA, typeB);
    if (predictive)
        writeTable(agent3TypesPredictive, debugTables[DEBUG_AGENT3_PREDICTIVE], index, typeA, typeB);
}

void hkpCollisionDispatcher::registerContactMgrFactory(hkpContactMgrFactory* factory, int responseType) {
    if (responseType < 0 || responseType >= MAX_RESPONSE_TYPES) {
        HK_ERROR(RESPONSE_TYPE_REFUSED_ID,
                 "Contact manager factory for response type " << responseType << " is outside 0 to 7; ignored.");
        return;
    }
    // Every call fills an entry and its mirror, so the loop covers both the row and the column of
    // the response type: 15 distinct entries.
    for (int k = 0; k < MAX_RESPONSE_TYPES; k++)
        registerContactMgrFactoryForPair(factory, k, responseType);
}

// Keeps the factory table symmetric, so the order of the two bodies does not matter. A null
// factory empties the entries.
void hkpCollisionDispatcher::registerContactMgrFactoryForPair(hkpContactMgrFactory* factory, int responseTypeA,
                                                              int responseTypeB) {
    if (responseTypeA < 0 || responseTypeA >= MAX_RESPONSE_TYPES || responseTypeB < 0 ||
        responseTypeB >= MAX_RESPONSE_TYPES) {
        HK_ERROR(RESPONSE_TYPE_REFUSED_ID, "Contact manager factory for response types ("
                                               << responseTypeA << ", " << responseTypeB
                                               << ") is outside 0 to 7; ignored.");
        return;
    }
    hkpContactMgrFactory** entries[2] = {&contactMgrFactory[responseTypeA][responseTypeB],
                                         &contactMgrFactory[responseTypeB][responseTypeA]};
    for (hkpContactMgrFactory** entry : entries) {
        // Reference first, so that replacing a factory by itself never frees it.
        if (factory)
            factory->addReference();
        if (*entry)
            (*entry)->removeReference();
        *entry = factory;
        // For equal response types both pointers name the same entry, which needs only one
        // exchange.
        if (entries[0] == entries[1])
            break;
    }
}

// Rebuilds quality records 1 to 7 and the index that selects them; record 0 keeps the zeros from
// the constructor. For continuous simulation the largest speed must not be zero and each TOI count
// must differ from 1, since V and k1 are divisors below.
void hkpCollisionDispatcher::initCollisionQualities(const InitCollisionQualityInfo& info) {
    expectedMinDeltaTime = info.minDeltaTime;
    expectedMaxLinearVelocity = info.maxLinearVelocity;
    const hkReal T = info.tolerance;
    const hkReal V = info.maxLinearVelocity;
    // Distance fallen from rest in one smallest step: gravity 10 and a step of 0.02 s give 0.002
    // m. The generation levels then set the last two distances to -0.002 and -0.004.
    const hkReal fall = 0.5f * info.gravityLength * info.minDeltaTime * info.minDeltaTime;
    hkReal largest;
    const hkUint32 largestBits = 0x7F7FFFEEu;
    // Copies the bit pattern unchanged, giving a finite value just under the largest float.
    std::memcpy(&largest, &largestBits, sizeof(largest));

    hkpCollisionQualityRecord discrete{};
    discrete.distances[0] = T;
    discrete.distances[1] = T;
    discrete.distances[2] = info.generationLevel1 ? -fall : T;
    discrete.distances[3] = info.generationLevel2 ? -2.0f * fall : T;
    discrete.continuousEnabled = 0;
    discrete.limits[QUALITY_W6] = -5e19f;
    discrete.limits[QUALITY_W7] = -5e19f;
    discrete.limits[QUALITY_W8] = 1.0f;
    discrete.limits[QUALITY_W9] = 1.0f;
    discrete.limits[QUALITY_W10] = -1e19f;
    discrete.limits[QUALITY_W11] = -1e19f;
    discrete.limits[QUALITY_W12] = 5e18f;
    discrete.limits[QUALITY_W13] = largest;
    discrete.limits[QUALITY_W14] = 1.0f;
    discrete.constraintPriority = info.constraintPriority[0];
    discrete.weldRejection = info.weldRejection;

    // The same tuning with the last two distances put back to the tolerance, whatever the
    // generation levels say.
    hkpCollisionQualityRecord atTolerance = discrete;
    atTolerance.distances[2] = T;
    atTolerance.distances[3] = T;

    collisionQualities[1] = discrete;
    collisionQualities[7] = atTolerance;
    if (!info.continuousSimulation) {
        // Without continuous simulation the index table still selects records 2 to 6, so they are
        // filled with discrete tunings and continuousEnabled stays 0.
        for (int r = 2; r <= 5; r++)
            collisionQualities[r] = discrete;
        collisionQualities[6] = atTolerance;
    } else {
        // Records 2 to 4: the first three continuous qualities; 5 the last one, 6 the same at tolerance.
        for (int r = 2; r <= 5; r++) {
            const bool last = r == 5;
            // With a count of 3, k1 is 2; for record 2 that gives w7 = -0.25, w11 = -0.175, w12 =
            // 0.0525 and w13 = 0.25. At V = 200, w14 becomes 1 / (2 * 200) = 0.0025.
            const hkReal k1 = info.numToisTillAllowedPenetration[r - 2] - 1.0f;
            hkpCollisionQualityRecord& q = collisionQualities[r];
            q = discrete;
            q.continuousEnabled = 1;
            q.flag = r == 2 ? 1 : 0;
            q.limits[QUALITY_W6] = last ? -0.4f : -0.5f;
            q.limits[QUALITY_W7] = (last ? -0.6f : -0.5f) / k1;
            q.limits[QUALITY_W8] = 5.0f / V;
            q.limits[QUALITY_W9] = 0.005f / V;
            q.limits[QUALITY_W10] = last ? -0.2f : -0.25f;
            q.limits[QUALITY_W11] = (last ? -0.42f : -0.35f) / k1;
            // Has to be set before w12, which is derived from it.
            q.limits[QUALITY_W12] = -0.3f * q.limits[QUALITY_W11];
            q.limits[QUALITY_W13] = (last ? 0.6f : 0.5f) / k1;
            q.limits[QUALITY_W14] = (last ? 0.6f : r == 4 ? 0.5f : 1.0f) / (k1 * V);
            // Records 2 and 3 share priority 1, record 4 takes 2 and record 5 takes 3; entry 0
            // belongs to the discrete records.
            q.constraintPriority = info.constraintPriority[last ? 3 : r == 4 ? 2 : 1];
        }
        // Must follow the loop, which has only then completed record 5. The copy stays continuous
        // and differs in its last two distances alone.
        collisionQualities[6] = collisionQualities[5];
        collisionQualities[6].distances[2] = T;
        collisionQualities[6].distances[3] = T;
    }

    // Symmetric, so the pair may be looked up in either order: [0][4] and [4][0] both give 4. An
    // edit to one half needs the same edit in the other.
    static constexpr hkUint8 qualityIndex[NUM_QUALITY_TYPES][NUM_QUALITY_TYPES] = {
        {0, 0, 1, 2, 4, 5, 4, 1, 6, 3}, {0, 0, 1, 1, 3, 3, 3, 1, 3, 3}, {1, 1, 1, 1, 1, 1, 3, 1, 1, 1},
        {2, 1, 1, 1, 1, 1, 3, 1, 1, 1}, {4, 3, 1, 1, 1, 3, 3, 1, 3, 3}, {5, 3, 1, 1, 3, 3, 3, 1, 3, 3},
        {4, 3, 3, 3, 3, 3, 3, 1, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {6, 3, 1, 1, 3, 3, 3, 1, 3, 3},
        {3, 3, 1, 1, 3, 3, 3, 1, 3, 3},
    };
    std::memcpy(collisionQualityIndex, qualityIndex, sizeof(qualityIndex));
}

void hkpCollisionDispatcher::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    for (const DebugTable* table : debugTables)
        if (table)
            collector->addChunk(hkStatisticsCollector::MEMORY_ALLOCATED, "DebugTable", table, DEBUG_TABLE_BYTES,
                                hkMemoryGetAllocatedSize(DEBUG_TABLE_BYTES));
    // Storage the array does not own is left out. The chunk's used size comes from the element
    // count and its allocated size from the capacity.
    if (shapeInheritanceArray.ownsStorage() && shapeInheritanceArray.getCapacity() > 0) {
        constexpr int entryBytes = static_cast<int>(sizeof(ShapeInheritance));
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "shapeInheritanceArray", shapeInheritanceArray.begin(),
                            shapeInheritanceArray.getSize() * entryBytes,
                            hkMemoryGetAllocatedSize(shapeInheritanceArray.getCapacity() * entryBytes));
    }
    // Every entry, so a shared factory is named once per pair of response types it serves.
    for (const auto& row : contactMgrFactory)
        for (const hkpContactMgrFactory* factory : row)
            if (factory)
                collector->addReferencedObject("contactMgrFactory", factory, false);
}

// The tables must have come from the thread memory with this same size, 32 * 32 * 3 = 3072 bytes,
// and memory class. Clearing each pointer makes a second call harmless, such as the destructor's
// after an explicit one.
void hkpCollisionDispatcher::freeDebugTables() {
    for (DebugTable*& table : debugTables) {
        if (table)
            hkThreadMemory::getInstance().deallocateChunk(table, DEBUG_TABLE_BYTES, HK_MEMORY_CLASS_SHAPE);
        table = nullptr;
    }
}

void hkpCollisionDispatcher::debugPrintTable() {
    // Asked for only if it already exists, so that printing does not depend on an error handler;
    // sectionEnd runs under the same test to keep the pair balanced.
    hkError* handler = hkError::isInstanceCreated() ? &hkError::getInstance() : nullptr;
    if (handler)
        handler->sectionBegin(DEBUG_PRINT_SECTION_ID, "hkpCollisionDispatcher::debugPrintTable");
    struct Printed {
        DebugTable* table;
        const char* title;
    };
    const Printed printed[2] = {{debugTables[DEBUG_AGENT_PREDICTIVE], "\nEntries for (continuous)"},
                                {debugTables[DEBUG_AGENT], "\nEntries for (discrete)"}};
    // Needs both object-agent tables; with either missing, no row is printed. The stream debug
    // tables are not printed at all.
    if (printed[0].table && printed[1].table) {
        for (const Printed& p : printed) {
            for (int a = 0; a < MAX_SHAPE_TYPES; a++) {
                HK_REPORT_MESSAGE(hkError::MESSAGE_REPORT, DEBUG_PRINT_SECTION_ID, p.title);
                // Column 0 is skipped, while row 0 still gets its title.
                for (int b = 1; b < MAX_SHAPE_TYPES; b++) {
                    const DebugEntry& entry = (*p.table)[a][b];
                    // Entries no registration has written since the last reset have nothing to
                    // name.
                    if (entry.depth >= DEBUG_DEPTH_UNSET)
                        continue;
                    char line[256];
                    std::snprintf(line, sizeof(line), "vs %30s <%i:%s-%s>",
                                  dispatcherDebugTypeName(static_cast<hkUint8>(b)), entry.depth,
                                  dispatcherDebugTypeName(entry.typeA), dispatcherDebugTypeName(entry.typeB));
                    HK_REPORT_MESSAGE(hkError::MESSAGE_REPORT, DEBUG_PRINT_SECTION_ID, line);
                }
            }
        }
    }
    if (handler)
        handler->sectionEnd();
}

hkpCollisionAgent* hkpCollisionDispatcher::createCollisionAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                const hkpCollisionInput& input,
                                                                hkpContactMgr* contactMgr) const {
    const hkpShapeType typeA = bodyA.shape->getType();
    const hkpShapeType typeB = bodyB.shape->getType();
    // Both types must be below 32, as nothing is checked here. A pair without a registration holds
    // index 0, so the null agent's create function runs and no special case is needed.
    const int index = input.createPredictiveAgents ? agentTypesPredictive[typeA][typeB] : agentTypes[typeA][typeB];
    return agentFuncs[index].createFunc(bodyA, bodyB, input, contactMgr);
}
