#pragma once
// An action may name a body only while the body moves (is dynamic), so a world's actions may have left out a body
// that rested (fixed or keyframed) or was outside the world when they answered (getEntities). The notes say which
// answers those were, so that once the body moves in the world only they are asked again. A body keeps one note of
// its own, for every world that has none, from its first rest on; a world that saw the body move and lost sight of
// it (the body began to rest there or left it moving), or whose actions named the body outside it, keeps one of its
// own until the body moves there again. Each note is listed by its body and by its world, so that whichever goes
// first drops it.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Object/hkClassAllocator.h"

class hkpAction;
class hkpEntity;
class hkpWorld;

struct hkpLeftOutNote {
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    hkpWorld* world = nullptr; // null for the body's own note
    hkpEntity* body = nullptr;
    // Tickets: the first that began a rest of the body since the world last saw it move (0: none), and the one that
    // ended the last of those rests (HK_REST_OPEN while it rests). An answer between them may have left it out.
    hkUint64 restFrom = 0;
    hkUint64 restUntil = 0;
    // The world's actions whose last answer named the body while it was outside the world.
    hkArray<hkpAction*> namingActions;
    hkpLeftOutNote* nextOfBody = nullptr;
    int worldIndex = -1; // in the world's list of notes
};

// Whether the body rests: it is fixed or keyframed.
bool hkpBodyRests(const hkpEntity* body);
// The body's note kept by the world, or its own note when the world is null; null when there is none.
hkpLeftOutNote* hkpFindLeftOutNote(const hkpEntity* body, const hkpWorld* world);
// A new note of the body, listed by the body; the world lists it too. Its window is the one the body's own note gives
// the worlds that keep none.
hkpLeftOutNote* hkpAddLeftOutNote(hkpEntity* body, hkpWorld* world);
void hkpUnlinkLeftOutNote(hkpLeftOutNote* note);
// The body began to rest, in the given world or in none.
void hkpNoteRestBegins(hkpEntity* body, hkpWorld* world);
// The body's rest ended.
void hkpNoteRestEnds(hkpEntity* body);
// The body goes: every note of it is dropped, from its worlds too.
void hkpDropLeftOutNotes(hkpEntity* body);
