#pragma once
// The collision dispatcher: which agent handles a pair of shape types. It keeps, by the two types, an object-agent
// record and a stream-agent record for the discrete and for the predictive step, the inheritance that alternate
// types declare, the contact-manager factories by response type, and the collision-quality records by quality
// type.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpContactMgrFactory;

// The tuning of one collision quality: sixteen words read by the agents and the continuous simulation.
struct hkpCollisionQualityRecord {
    // Contact and manifold distances (m): two kept at the tolerance, then the two that the generation levels
    // lower below zero.
    hkReal distances[4];
    // 1: the pair uses the predictive tables.
    hkInt32 continuousEnabled;
    // Set in the record of the first continuous quality only.
    hkUint8 flag;
    hkUint8 pad5[3];
    // Separation and time-of-impact limits: w6 to w14.
    hkReal limits[9];
    hkUint16 constraintPriority;
    hkUint8 weldRejection;
    hkUint8 pad15;
};
static_assert(sizeof(hkpCollisionQualityRecord) == 64);

class hkpCollisionDispatcher : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    static constexpr int MAX_SHAPE_TYPES = 32;
    static constexpr int MAX_RESPONSE_TYPES = 8;
    static constexpr int MAX_AGENT_FUNCS = 64;
    static constexpr int MAX_AGENT3_FUNCS = 16;
    static constexpr int NUM_QUALITY_TYPES = 10;
    static constexpr int NUM_QUALITY_RECORDS = 8;
    // Stream records 0 and 1: the null stream agent and the bridge to the object agents.
    static constexpr int AGENT3_NULL = 0;
    static constexpr int AGENT3_BRIDGE = 1;
    // Depth of a debug entry that no registration has written.
    static constexpr hkUint8 DEBUG_DEPTH_UNSET = 100;

    enum SymmetricMode : hkInt32 { AGENT3_NOT_SYMMETRIC = 0, AGENT3_HAS_TWIN = 1, AGENT3_IS_TWIN = 2 };

    // A declared pair: a shape of `type` may be handled by an agent registered for `alternate`.
    struct ShapeInheritance {
        hkpShapeType type;
        hkpShapeType alternate;
    };
    static_assert(sizeof(ShapeInheritance) == 8);

    struct Agent3FuncsEntry : hkpAgent3Funcs {
        SymmetricMode symmetric = AGENT3_NOT_SYMMETRIC;
    };

    // Which registration wrote a table entry, and through how many alternate or wildcard steps.
    struct DebugEntry {
        hkUint8 typeA;
        hkUint8 typeB;
        hkUint8 depth;
    };
    static_assert(sizeof(DebugEntry) == 3);
    using DebugTable = DebugEntry[MAX_SHAPE_TYPES][MAX_SHAPE_TYPES];
    static constexpr int DEBUG_TABLE_BYTES = sizeof(DebugTable);
    enum DebugTableIndex { DEBUG_AGENT = 0, DEBUG_AGENT_PREDICTIVE = 1, DEBUG_AGENT3 = 2, DEBUG_AGENT3_PREDICTIVE = 3 };

    // The input of initCollisionQualities, filled by the world from its settings.
    struct InitCollisionQualityInfo {
        hkReal gravityLength;                    // (m/s^2)
        hkReal tolerance;                        // (m)
        hkReal minDeltaTime;                     // expected smallest step (s)
        hkReal maxLinearVelocity;                // expected largest speed (m/s)
        hkReal numToisTillAllowedPenetration[4]; // per continuous quality, at least 2 where used
        hkUint16 constraintPriority[4];
        hkUint8 continuousSimulation;
        hkUint8 generationLevel2;
        hkUint8 generationLevel1;
        hkUint8 weldRejection;
    };

    // Every pair gets the null agent and the bridge; every factory entry holds a reference to defaultFactory
    // (which may be null).
    hkpCollisionDispatcher(hkpCollisionAgentFuncs::CreateFunc defaultCreate, hkpContactMgrFactory* defaultFactory);
    ~hkpCollisionDispatcher() override;

    // Back to the tables after construction: the null agent for every pair, the bridge for every pair of types 1
    // to 31, the null stream agent for pairs with type 0. Declared alternate types and factories stay.
    void resetCreateFunctions();

    // Declares the pair once (an earlier equal declaration is dropped) and spreads the alternate's inheritance bits
    // to the type and to every type that reaches it through declared pairs. Types outside 0 to 31 are refused with
    // a report.
    void registerAlternateShapeType(hkpShapeType type, hkpShapeType alternate);

    // Enters the record for (typeA, typeB), every pair of types declared to reach them, and the bridge in the
    // stream tables; HK_SHAPE_ALL stands for the types 1 to 31. Refused with a report when the records are full or
    // a type is neither 0 to 31 nor HK_SHAPE_ALL.
    void registerCollisionAgent(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA, hkpShapeType typeB);
    // The same, leaving the stream tables as they are.
    void registerCollisionAgentNoDebugTable(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA,
                                            hkpShapeType typeB);
    // Returns the index of the record entered for (typeA, typeB), or -1 when the records are full or a type is
    // refused (nothing is entered then).
    int registerAgent3(const hkpAgent3Funcs* funcs, hkpShapeType typeA, hkpShapeType typeB);

    // The factory for every pair with one body of the response type. Response types outside 0 to 7 are refused
    // with a report.
    void registerContactMgrFactory(hkpContactMgrFactory* factory, int responseType);
    void registerContactMgrFactoryForPair(hkpContactMgrFactory* factory, int responseTypeA, int responseTypeB);

    void initCollisionQualities(const InitCollisionQualityInfo& info);

    // The object agent of the pair's record (predictive table when the input asks for predictive agents).
    hkpCollisionAgent* createCollisionAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpContactMgr* contactMgr) const;
    // The pair's record in the discrete table, whose static queries answer child pairs.
    const hkpCollisionAgentFuncs& getCollisionAgentFuncs(hkpShapeType typeA, hkpShapeType typeB) const {
        return agentFuncs[agentTypes[typeA][typeB]];
    }

    void setCheckOverrides(hkUint8 on) { checkOverrides = on; }
    // The debug tables ("DebugTable"), the owned alternate-type list ("shapeInheritanceArray") and every factory
    // entry as a child ("contactMgrFactory").
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // Returns the debug tables to the thread memory.
    void freeDebugTables();
    // Reports, row by row, which registration wrote each entry of the debug tables.
    void debugPrintTable();

    hkpCollisionAgentFuncs::CreateFunc defaultCreate;
    hkpContactMgrFactory* contactMgrFactory[MAX_RESPONSE_TYPES][MAX_RESPONSE_TYPES];
    // Bit k of entry t: a shape of type t counts as type k.
    hkUint32 shapeInheritance[MAX_SHAPE_TYPES];

    int numAgentFuncs;
    hkUint8 agentTypes[MAX_SHAPE_TYPES][MAX_SHAPE_TYPES];
    hkUint8 agentTypesPredictive[MAX_SHAPE_TYPES][MAX_SHAPE_TYPES];
    hkpCollisionAgentFuncs agentFuncs[MAX_AGENT_FUNCS];

    int numAgent3Funcs;
    hkUint8 agent3Types[MAX_SHAPE_TYPES][MAX_SHAPE_TYPES];
    hkUint8 agent3TypesPredictive[MAX_SHAPE_TYPES][MAX_SHAPE_TYPES];
    Agent3FuncsEntry agent3Funcs[MAX_AGENT3_FUNCS];

    // Record index by (quality type A, quality type B); 0: the pair never collides.
    hkUint8 collisionQualityIndex[NUM_QUALITY_TYPES][NUM_QUALITY_TYPES];
    // Record 0 is never used.
    hkpCollisionQualityRecord collisionQualities[NUM_QUALITY_RECORDS];

    // Report registrations that override more specialised ones (only while debug tables exist).
    hkUint8 checkOverrides;
    // The declared pairs, in declaration order.
    hkArray<ShapeInheritance> shapeInheritanceArray;
    // Optional, 32 x 32 entries each, from the thread memory (DEBUG_TABLE_BYTES); null unless a caller installs
    // them.
    DebugTable* debugTables[4];

    hkReal expectedMaxLinearVelocity; // (m/s)
    hkReal expectedMinDeltaTime;      // (s)

private:
    struct TableWrite;
    void writeTable(hkUint8 (*table)[MAX_SHAPE_TYPES], DebugTable* debug, int value, int typeA, int typeB);
    void writeEntries(TableWrite& write, int typeA, int typeB, int depth);
    void enterCollisionAgent(const hkpCollisionAgentFuncs* funcs, hkpShapeType typeA, hkpShapeType typeB,
                             bool withStreamTables);
    int storeAgent3(const hkpAgent3Funcs& funcs, SymmetricMode mode);
    void enterAgent3(int index, int typeA, int typeB, bool predictive);
    void spreadInheritance(hkpShapeType type, hkUint32 bits);
};
