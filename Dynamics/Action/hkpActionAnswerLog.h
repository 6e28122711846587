#pragma once
// What a world keeps of its actions' answers (getEntities) to find, when a body starts to move in it, the actions that
// may name the body without being attached to it: those that answered while the body rested (it may have been left
// out) and those whose answer named it while it was in no or another world.
#include "Common/Base/Container/Array/hkArray.h"

class hkpAction;
class hkpEntity;
class hkpWorld;

// The action's entry in the log of the world it is in.
struct hkpActionAnswerRecord {
    hkUint64 ticket = 0; // of the last answer the world went through (hkpNextActionTicket)
    // Neighbours in the order of those answers, the earlier one older.
    hkpAction* earlier = nullptr;
    hkpAction* later = nullptr;
    // The bodies the last answer named that were not in the world, and the action's index in the world's list of
    // actions that have some; -1 when it has none.
    hkArray<hkpEntity*> namedOutside;
    int namingOutsideIndex = -1;
};

class hkpActionAnswerLog {
public:
    hkpActionAnswerLog() = default;
    hkpActionAnswerLog(const hkpActionAnswerLog&) = delete;
    hkpActionAnswerLog& operator=(const hkpActionAnswerLog&) = delete;

    // The action of the world answered entities: it becomes the latest answer.
    void record(hkpAction* action, const hkArray<hkpEntity*>& entities, const hkpWorld* world);
    // The action leaves the world.
    void forget(hkpAction* action);
    // Appends, each once and with a reference for the caller, the actions that may name the body without being
    // attached to it.
    void collectMayName(const hkpEntity* body, hkArray<hkpAction*>& actionsOut) const;
    // Whether some action's last answer named a body outside the world.
    bool namesOutside() const { return !namingOutside.isEmpty(); }

private:
    void unlink(hkpAction* action);
    void setNamingOutside(hkpAction* action, bool naming);

    hkpAction* latest = nullptr;
    hkArray<hkpAction*> namingOutside;
};
