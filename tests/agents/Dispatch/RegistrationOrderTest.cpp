// The registration order decides which agent wins each pair. Stand-in records carry each agent's pairs and flags,
// registered in the engine's order after the alternate types, and the pairs whose winner depends on that order
// are checked; the engine's own registration function must then give every pair of shape types, in each of the four
// tables, the record the stand-ins give it.
#include "support/BaseTestContext.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/hkpShapeType.h"
#include "agents/Collections/hkBvTreeAgent3.h"
#include "agents/Collections/hkpCollectionCollectionAgent3.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Convex/BoxBox/hkpBoxBoxAgent.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/HeightField/hkpHeightFieldAgent.h"

#include <map>
#include <string>

namespace {

// A registration with this on one side covers a whole row or column of the table, which later and
// narrower registrations then overwrite in part.
constexpr hkpShapeType REGISTRATION_ANY = HK_SHAPE_ALL;

class RegistrationOrderTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        // The stand-ins take the place of every real registration.
        hkpRegisterAlternateShapeTypes(dispatcher);
        // Has to follow the alternate types: a registration for HK_SHAPE_CONVEX reaches triangles,
        // boxes and the like only through them.
        registerStandIns();
    }
    void TearDown() override {
        // The dispatcher goes first, while the base context it was created under is still up.
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    void agent(const std::string& name, hkpShapeType a, hkpShapeType b, bool flipped, bool predictive,
               bool noDebugTable = false) {
        hkpCollisionAgentFuncs funcs;
        funcs.createFunc = hkpNullAgent::createNullAgent;
        funcs.isFlipped = flipped;
        funcs.isPredictive = predictive;
        if (noDebugTable)
            dispatcher->registerCollisionAgentNoDebugTable(&funcs, a, b);
        else
            dispatcher->registerCollisionAgent(&funcs, a, b);
        // Each call appends one record, so the new one is the last. The suffix tells the two
        // halves of a symmetric agent apart in the expected names.
        agentNames[dispatcher->numAgentFuncs - 1] = name + (flipped ? " flipped" : "");
    }
    // An object agent for (a, b) flipped and (b, a) plain.
    void symmetricAgent(const std::string& name, hkpShapeType a, hkpShapeType b, bool predictive) {
        // The flipped half goes first. The order fixes the record indices, which the last test
        // compares with the engine's one by one.
        agent(name, a, b, true, predictive);
        agent(name, b, a, false, predictive);
    }
    void agent3(const std::string& name, hkpShapeType a, hkpShapeType b, bool predictive, bool noTwin = false,
                bool reuse = false) {
        hkpAgent3Funcs funcs;
        funcs.isPredictive = predictive;
        funcs.noSymmetricTwin = noTwin;
        // With reuse set, the pair is pointed at the record registered just before instead of a
        // new one, so that several pairs can share one index.
        funcs.reusePreviousEntry = reuse;
        const int index = dispatcher->registerAgent3(&funcs, a, b);
        // A failed assertion leaves only this helper, so the registrations after it still run and
        // report their own failures.
        ASSERT_GE(index, 0) << name;
        agent3Names[index] = name;
        // For two different types, the dispatcher adds a second record for the swapped order just
        // before the returned one, unless noTwin says that the caller registers that order itself.
        if (a != b && !noTwin)
            agent3Names[index - 1] = name + " twin";
    }

    // Later lines win over earlier ones wherever their pairs meet, so the sequence is itself the
    // data under test. A registration added, dropped or moved in the engine needs the same change
    // here, or the indices stop matching.
    void registerStandIns() {
        symmetricAgent("bv", REGISTRATION_ANY, HK_SHAPE_BV, true);
        symmetricAgent("multi-sphere", REGISTRATION_ANY, HK_SHAPE_MULTI_SPHERE, true);

        // The registrations up to the matching call with 1 overwrite pairs that are already taken,
        // and do so on purpose, so the check for overrides is off meanwhile.
        dispatcher->setCheckOverrides(0);
        symmetricAgent("bv-tree", HK_SHAPE_BV_TREE, REGISTRATION_ANY, true);
        agent("bv-tree", HK_SHAPE_BV_TREE, HK_SHAPE_BV_TREE, false, true);
        // Not predictive, so it stays out of the predictive table, where the mopp pairs keep the
        // bv-tree records from the lines above.
        symmetricAgent("mopp", HK_SHAPE_MOPP, REGISTRATION_ANY, false);
        agent("mopp", HK_SHAPE_MOPP, HK_SHAPE_MOPP, false, true);
        symmetricAgent("bv-tree stream", HK_SHAPE_BV_TREE, HK_SHAPE_CONVEX, true);
        symmetricAgent("bv-tree stream mopp", HK_SHAPE_MOPP, HK_SHAPE_CONVEX, true);
        // The same pair as three lines up, but still a record of its own. Leaving it out would
        // shift the index of every record after it.
        agent("mopp", HK_SHAPE_MOPP, HK_SHAPE_MOPP, false, true);
        agent3("bv-tree agent3", REGISTRATION_ANY, HK_SHAPE_BV_TREE, true);
        dispatcher->setCheckOverrides(1);

        dispatcher->setCheckOverrides(0);
        symmetricAgent("shape collection", REGISTRATION_ANY, HK_SHAPE_COLLECTION, true);
        dispatcher->setCheckOverrides(1);

        // A list against a plane ends up with this flipped record, since no later line covers that
        // pair. No stream agent covers it either, so its stream entry is a bridge.
        symmetricAgent("list", HK_SHAPE_LIST, REGISTRATION_ANY, true);
        dispatcher->setCheckOverrides(0);
        agent3("collection agent3", HK_SHAPE_CONVEX, HK_SHAPE_COLLECTION, true);
        // Both orders of each pair are spelled out, hence no twins. The first call creates the
        // record and the next three reuse it, so they must follow it directly.
        agent3("collection-collection", HK_SHAPE_BV_TREE, HK_SHAPE_BV_TREE, true, true);
        agent3("collection-collection", HK_SHAPE_COLLECTION, HK_SHAPE_BV_TREE, true, true, true);
        agent3("collection-collection", HK_SHAPE_BV_TREE, HK_SHAPE_COLLECTION, true, true, true);
        agent3("collection-collection", HK_SHAPE_COLLECTION, HK_SHAPE_COLLECTION, true, true, true);
        dispatcher->setCheckOverrides(1);
        symmetricAgent("convex-list", HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX, true);
        agent("convex-list", HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX_LIST, false, true);
        agent3("convex-list agent3", HK_SHAPE_CONVEX, HK_SHAPE_CONVEX_LIST, true);
        agent3("convex-list agent3", HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX_LIST, true);
        // The flipped half serves pairs with the height field first. The last test checks this on
        // the real agents: plane first gives createSymmetricAgent, plane second gives createAgent.
        symmetricAgent("height-field", HK_SHAPE_HEIGHT_FIELD, HK_SHAPE_SPHERE_REP, true);

        symmetricAgent("transform", REGISTRATION_ANY, HK_SHAPE_TRANSFORM, true);
        // Both orders are registered plain, so this agent has two records and neither of them is
        // flipped.
        agent("phantom", HK_SHAPE_PHANTOM_CALLBACK, REGISTRATION_ANY, false, true);
        agent("phantom", REGISTRATION_ANY, HK_SHAPE_PHANTOM_CALLBACK, false, true);

        // The general agents for convex pairs come before the specialised ones below, which then
        // take over single pairs. In the opposite order these two would overwrite all of them.
        agent("gsk", HK_SHAPE_CONVEX, HK_SHAPE_CONVEX, false, true);
        agent3("gsk agent3", HK_SHAPE_CONVEX, HK_SHAPE_CONVEX, true);
        agent3("gsk cylinder agent3", HK_SHAPE_CYLINDER, HK_SHAPE_CONVEX, true, true);
        agent3("gsk cylinder agent3", HK_SHAPE_CONVEX, HK_SHAPE_CYLINDER, true, true, true);
        // Not predictive, like most of the specialised agents that follow, so the predictive
        // tables keep the general convex agents for these pairs.
        agent("box-box", HK_SHAPE_BOX, HK_SHAPE_BOX, false, false);
        agent3("box-box agent3", HK_SHAPE_BOX, HK_SHAPE_BOX, false);
        agent("sphere-sphere", HK_SHAPE_SPHERE, HK_SHAPE_SPHERE, false, false);
        symmetricAgent("sphere-capsule", HK_SHAPE_CAPSULE, HK_SHAPE_SPHERE, false);
        // Registered without the debug table, which leaves the stream table alone: sphere against
        // triangle keeps the general stream agent there. The two calls are written out because
        // symmetricAgent cannot pass that flag.
        agent("sphere-triangle", HK_SHAPE_TRIANGLE, HK_SHAPE_SPHERE, true, false, true);
        agent("sphere-triangle", HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, false, false, true);
        symmetricAgent("sphere-box", HK_SHAPE_BOX, HK_SHAPE_SPHERE, false);
        agent("capsule-capsule", HK_SHAPE_CAPSULE, HK_SHAPE_CAPSULE, false, false);
        symmetricAgent("capsule-triangle", HK_SHAPE_TRIANGLE, HK_SHAPE_CAPSULE, false);
        agent3("capsule-triangle agent3", HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE, false);
        symmetricAgent("multi-sphere-triangle", HK_SHAPE_TRIANGLE, HK_SHAPE_MULTI_SPHERE, false);
        symmetricAgent("multi-ray-convex", HK_SHAPE_CONVEX, HK_SHAPE_MULTI_RAY, true);
        // An ordinary object registration also turns the pair's stream entry into a bridge. A
        // multi-ray against a mopp therefore loses the bv-tree stream agent it was given earlier
        // and goes over the bridge to this one.
        symmetricAgent("bv-tree stream multi-ray", HK_SHAPE_BV_TREE, HK_SHAPE_MULTI_RAY, true);
    }

    std::string stream(hkpShapeType a, hkpShapeType b) const {
        // The bridge is an entry of its own that hands the pair to the object agent, so the name
        // of that agent is added. An index that was never named makes at() throw, which fails the
        // test.
        const int index = dispatcher->agent3TypesPredictive[a][b];
        return index == hkpCollisionDispatcher::AGENT3_BRIDGE ? "bridge over " + object(a, b) : agent3Names.at(index);
    }
    std::string object(hkpShapeType a, hkpShapeType b) const {
        return agentNames.at(dispatcher->agentTypesPredictive[a][b]);
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    // Index 0 in both tables is the null record, which is there before any registration and so has
    // to be named here.
    std::map<int, std::string> agentNames{{0, "null"}};
    std::map<int, std::string> agent3Names{{0, "null stream"}};
};

TEST_F(RegistrationOrderTest, EveryRecordFitsAndTheAlternatesComeFirst) {
    EXPECT_EQ(dispatcher->shapeInheritanceArray.getSize(), 16);
    // All registrations ran in SetUp, so a complaint raised by one of them shows up here.
    EXPECT_TRUE(reports().empty());
    EXPECT_LE(dispatcher->numAgentFuncs, hkpCollisionDispatcher::MAX_AGENT_FUNCS);
}

TEST_F(RegistrationOrderTest, PairsGetTheAgentTheOrderGivesThem) {
    struct Case {
        hkpShapeType a, b;
        const char* expected;
    };
    // One pair for each way of winning. A list is a collection and a mopp is a bv-tree, so the
    // pair of the two goes to the collection agent, which was registered after the bv-tree stream
    // agent that also covers it.
    const Case cases[] = {
        {HK_SHAPE_CONVEX_VERTICES, HK_SHAPE_TRIANGLE, "gsk agent3"},
        {HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, "gsk agent3"},
        {HK_SHAPE_MULTI_RAY, HK_SHAPE_TRIANGLE, "bridge over multi-ray-convex"},
        {HK_SHAPE_MULTI_RAY, HK_SHAPE_MOPP, "bridge over bv-tree stream multi-ray"},
        {HK_SHAPE_CONVEX_VERTICES, HK_SHAPE_MOPP, "bv-tree agent3"},
        {HK_SHAPE_LIST, HK_SHAPE_MOPP, "collection-collection"},
        {HK_SHAPE_LIST, HK_SHAPE_PLANE, "bridge over list flipped"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream(c.a, c.b), c.expected) << hkpGetShapeTypeName(c.a) << " - " << hkpGetShapeTypeName(c.b);
    // The stream table keeps the convex stream agent while the object table holds the specialised agent.
    // Not predictive: the continuous step keeps the convex agent.
    EXPECT_EQ(object(HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE), "gsk");
    EXPECT_EQ(agentNames.at(dispatcher->agentTypes[HK_SHAPE_SPHERE][HK_SHAPE_TRIANGLE]), "sphere-triangle");
    EXPECT_EQ(agent3Names.at(dispatcher->agent3Types[HK_SHAPE_SPHERE][HK_SHAPE_TRIANGLE]), "gsk agent3");
}

// The stand-ins register as many records as the agents, in the same order, so the real tables must hold the same
// record indices everywhere, and each record the same flags; a few records are checked to be the real agents.
TEST_F(RegistrationOrderTest, TheEnginesRegistrationGivesEveryPairTheStandInsAgentInEachTable) {
    hkpCollisionDispatcher* real = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpRegisterAllCollisionAgents(real);
    // Equal counts come first, because the loops below walk both dispatchers with one index and
    // the tables are compared by bare record number.
    ASSERT_EQ(real->numAgentFuncs, dispatcher->numAgentFuncs);
    ASSERT_EQ(real->numAgent3Funcs, dispatcher->numAgent3Funcs);
    for (int i = 0; i < real->numAgentFuncs; i++) {
        EXPECT_EQ(real->agentFuncs[i].isFlipped, dispatcher->agentFuncs[i].isFlipped) << agentNames[i];
        EXPECT_EQ(real->agentFuncs[i].isPredictive, dispatcher->agentFuncs[i].isPredictive) << agentNames[i];
    }
    for (int i = 0; i < real->numAgent3Funcs; i++) {
        EXPECT_EQ(real->agent3Funcs[i].symmetric, dispatcher->agent3Funcs[i].symmetric) << agent3Names[i];
        EXPECT_EQ(real->agent3Funcs[i].isPredictive, dispatcher->agent3Funcs[i].isPredictive) << agent3Names[i];
    }

    struct Table {
        const char* name;
        // A pointer to the member array lets one loop go over all four tables of either
        // dispatcher.
        hkUint8 (hkpCollisionDispatcher::*entries)[hkpCollisionDispatcher::MAX_SHAPE_TYPES]
                                                  [hkpCollisionDispatcher::MAX_SHAPE_TYPES];
        bool stream;
    };
    const Table tables[] = {
        {"object", &hkpCollisionDispatcher::agentTypes, false},
        {"object predictive", &hkpCollisionDispatcher::agentTypesPredictive, false},
        {"stream", &hkpCollisionDispatcher::agent3Types, true},
        {"stream predictive", &hkpCollisionDispatcher::agent3TypesPredictive, true},
    };
    for (const Table& t : tables) {
        // Runs over the whole square, including general types such as HK_SHAPE_CONVEX and numbers
        // that no shape uses, so a stray write outside the expected pairs is found too.
        for (int a = 0; a < hkpCollisionDispatcher::MAX_SHAPE_TYPES; a++) {
            for (int b = 0; b < hkpCollisionDispatcher::MAX_SHAPE_TYPES; b++) {
                const int got = (real->*t.entries)[a][b];
                const int expected = (dispatcher->*t.entries)[a][b];
                if (got == expected)
                    continue;
                const auto& names = t.stream ? agent3Names : agentNames;
                ADD_FAILURE() << t.name << " table, " << a << " - " << b << ": record " << got << " ("
                              << (names.count(got) ? names.at(got) : "?") << "), expected " << expected << " ("
                              << (names.count(expected) ? names.at(expected) : "?") << ")";
            }
        }
    }

    // The records are the agents they stand for.
    EXPECT_EQ(real->agentFuncs[real->agentTypes[HK_SHAPE_BOX][HK_SHAPE_BOX]].createFunc, &hkpBoxBoxAgent::createAgent);
    // Matching indices and flags would not notice two agents that had swapped places, so a few
    // winners are also identified by their functions, object agents by createFunc and stream
    // agents by processFunc.
    EXPECT_EQ(real->agentFuncs[real->agentTypesPredictive[HK_SHAPE_CONVEX_VERTICES][HK_SHAPE_PLANE]].createFunc,
              &hkpHeightFieldAgent::createAgent);
    EXPECT_EQ(real->agentFuncs[real->agentTypesPredictive[HK_SHAPE_PLANE][HK_SHAPE_CONVEX_VERTICES]].createFunc,
              &hkpHeightFieldAgent::createSymmetricAgent);
    EXPECT_EQ(real->agent3Funcs[real->agent3TypesPredictive[HK_SHAPE_CONVEX_VERTICES][HK_SHAPE_MOPP]].processFunc,
              &hkBvTreeAgent3::process);
    EXPECT_EQ(real->agent3Funcs[real->agent3TypesPredictive[HK_SHAPE_LIST][HK_SHAPE_MOPP]].processFunc,
              &hkpCollectionCollectionAgent3::process);
    EXPECT_EQ(real->agent3Funcs[real->agent3TypesPredictive[HK_SHAPE_CONVEX_VERTICES][HK_SHAPE_TRIANGLE]].processFunc,
              &hkPredGskfAgent3::process);
    // Looked up in the table that is not predictive, since the box-box stream agent is registered
    // for that one alone.
    EXPECT_EQ(real->agent3Funcs[real->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX]].processFunc, &hkBoxBoxAgent3::process);
    real->removeReference();
}

} // namespace
