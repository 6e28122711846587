#pragma once
// What a world keeps of its actions' answers (getEntities) to find, when a body starts to move in it, the actions that
// may name the body without being attached to it: those that answered while it rested since the world last saw it
// move, and those whose last answer named it outside the world (hkpLeftOutNote.h). No other action is asked.
#include "Common/Base/Container/Array/hkArray.h"

class hkpAction;
class hkpEntity;
struct hkpLeftOutNote;
class hkpWorld;

// The action's entry in the log of the world it is in.
struct hkpActionAnswerRecord {
    hkUint64 ticket = 0; // of the last answer the world went through that differed from the one before
    // That answer, compared only: an answer that repeats it cannot have left out more than it did.
    hkArray<hkpEntity*> named;
    // Neighbours in the order of those answers, the earlier one older.
    hkpAction* earlier = nullptr;
    hkpAction* later = nullptr;
    // The bodies the last answer named that were not in the world, each once; the world's note of each lists the
    // action.
    hkArray<hkpEntity*> namedOutside;
};

class hkpActionAnswerLog {
public:
    explicit hkpActionAnswerLog(hkpWorld* world) : world(world) {}
    // Drops the world's notes.
    ~hkpActionAnswerLog();
    hkpActionAnswerLog(const hkpActionAnswerLog&) = delete;
    hkpActionAnswerLog& operator=(const hkpActionAnswerLog&) = delete;

    // The action of the world answered entities: it becomes the latest answer.
    void record(hkpAction* action, const hkArray<hkpEntity*>& entities);
    // The action leaves the world.
    void forget(hkpAction* action);
    // A body leaves the world.
    void noteLeaving(hkpEntity* body);
    // The body starts to move in the world: appends, each once and with a reference for the caller, the actions that
    // may name it without being attached to it, and drops the world's note of it.
    void collectMayName(hkpEntity* body, hkArray<hkpAction*>& actionsOut);

    // A new note of the world's.
    void list(hkpLeftOutNote* note);
    // Drops a note of the world's, from its body and the actions naming its body too.
    void drop(hkpLeftOutNote* note);

private:
    void unlink(hkpAction* action);
    void forgetNamedOutside(hkpAction* action);

    hkpWorld* const world;
    hkpAction* latest = nullptr;
    hkArray<hkpLeftOutNote*> notes;
};
