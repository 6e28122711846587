// Pairs reach the listener of their two handle types; new pairs pass the filter first, removed ones do not.
#include "support/BaseTestContext.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/Filter/hkpCollidableCollidableFilter.h"

#include <string>
#include <vector>

namespace {

// Checks how broad phase pairs are routed to listeners through a table indexed by the two handle
// types. Three recording listeners write into one shared log, so a test sees which listener was
// called and also the order of calls across them. The filter can refuse pairs with one chosen
// collidable, which shows that it is asked on adding but not on removal. The last test covers the
// way back from a handle to its collidable, also after a copy.
struct RecordingBroadPhaseListener : hkpBroadPhaseListener {
    explicit RecordingBroadPhaseListener(std::string name, std::vector<std::string>& log)
        : name(std::move(name)), log(log) {}
    void addPair(hkpBroadPhasePair&) override { log.push_back("add " + name); }
    void removePair(hkpBroadPhasePair&) override { log.push_back("remove " + name); }
    std::string name;
    std::vector<std::string>& log;
};

// Refuses every pair that involves the collidable it names.
struct DispatcherRefusingFilter : hkpCollidableCollidableFilter {
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return &a != refused && &b != refused;
    }
    // Null refuses nothing, since the address of a collidable passed by reference never equals it.
    const hkpCollidable* refused = nullptr;
};

class BroadPhaseDispatcherTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // The world's table: entity-entity, phantom pairs and border pairs.
        dispatcher.listeners[1 * 8 + 1] = &entities;
        // The index is first type * 8 + second type, so both orders of a mixed pair need an entry:
        // 1 * 8 + 2 = 10 and 2 * 8 + 1 = 17 lead to the same listener. Entries involving type 0
        // are not filled in.
        for (int i : {1 * 8 + 2, 2 * 8 + 1, 2 * 8 + 2})
            dispatcher.listeners[i] = &phantoms;
        for (int i : {1 * 8 + 3, 3 * 8 + 1, 2 * 8 + 3, 3 * 8 + 2, 3 * 8 + 3})
            dispatcher.listeners[i] = &borders;
    }
    hkpBroadPhasePair pair(hkpCollidable& a, hkpCollidable& b) { return {&a.broadPhaseHandle, &b.broadPhaseHandle}; }

    std::vector<std::string> log;
    RecordingBroadPhaseListener entities{"entities", log}, phantoms{"phantoms", log}, borders{"borders", log};
    hkpBroadPhaseDispatcher dispatcher;
    hkpCollidable entityA{nullptr, nullptr, 1}, entityB{nullptr, nullptr, 1}, phantom{nullptr, nullptr, 2},
        border{nullptr, nullptr, 3}, invalid{nullptr, nullptr, 0};
    DispatcherRefusingFilter filter;
};

TEST_F(BroadPhaseDispatcherTest, PairsGoToTheListenerOfTheirTypes) {
    // The third pair has type 0 first and so looks up entry 1, which has no listener. It is
    // dropped without a call, and five pairs leave four log lines, in the order of the input.
    hkpBroadPhasePair pairs[] = {pair(entityA, phantom), pair(entityA, entityB), pair(invalid, entityA),
                                 pair(border, phantom), pair(phantom, phantom)};
    dispatcher.addPairs(pairs, 5, &filter);
    EXPECT_EQ(log, (std::vector<std::string>{"add phantoms", "add entities", "add borders", "add phantoms"}));
    log.clear();
    dispatcher.removePairs(pairs, 5);
    EXPECT_EQ(log,
              (std::vector<std::string>{"remove phantoms", "remove entities", "remove borders", "remove phantoms"}));
}

TEST_F(BroadPhaseDispatcherTest, OnlyNewPairsAskTheFilter) {
    filter.refused = &entityB;
    hkpBroadPhasePair pairs[] = {pair(entityA, entityB), pair(entityA, phantom)};
    dispatcher.addPairs(pairs, 2, &filter);
    EXPECT_EQ(log, (std::vector<std::string>{"add phantoms"}));
    log.clear();
    // The entity pair was refused on adding, yet its removal still reaches the listener. A
    // listener must therefore cope with the removal of a pair that it was never given.
    dispatcher.removePairs(pairs, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"remove entities", "remove phantoms"}));
}

TEST_F(BroadPhaseDispatcherTest, HandlesLeadBackToTheirCollidables) {
    EXPECT_EQ(entityA.broadPhaseHandle.getOwner(), &entityA);
    // The copy's handle has to lead to the copy and not to the original. It also gets a serial of
    // its own, while the type carries over.
    const hkpCollidable copy(entityA);
    EXPECT_EQ(copy.broadPhaseHandle.getOwner(), &copy);
    EXPECT_NE(copy.broadPhaseHandle.getSerial(), entityA.broadPhaseHandle.getSerial());
    EXPECT_EQ(copy.broadPhaseHandle.getType(), 1);
}

} // namespace
