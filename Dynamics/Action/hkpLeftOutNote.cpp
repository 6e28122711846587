#include "Dynamics/Action/hkpLeftOutNote.h"

#include "Dynamics/Action/hkpActionTicket.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpWorld.h"

bool hkpBodyRests(const hkpEntity* body) {
    const int type = body->getMotion()->type;
    return type == hkpMotion::MOTION_FIXED || type == hkpMotion::MOTION_KEYFRAMED;
}

hkpLeftOutNote* hkpFindLeftOutNote(const hkpEntity* body, const hkpWorld* world) {
    for (hkpLeftOutNote* note = body->leftOutNotes; note; note = note->nextOfBody) {
        if (note->world == world)
            return note;
    }
    return nullptr;
}

hkpLeftOutNote* hkpAddLeftOutNote(hkpEntity* body, hkpWorld* world) {
    auto* note = new hkpLeftOutNote();
    note->world = world;
    note->body = body;
    if (const hkpLeftOutNote* own = hkpFindLeftOutNote(body, nullptr)) {
        note->restFrom = own->restFrom;
        note->restUntil = own->restUntil;
    } else if (hkpBodyRests(body)) {
        // Without a note of its own the body never changed between resting and moving: it rests as it was built.
        note->restFrom = body->builtTicket;
        note->restUntil = HK_REST_OPEN;
    }
    note->nextOfBody = body->leftOutNotes;
    body->leftOutNotes = note;
    if (world)
        world->actionAnswers.list(note);
    return note;
}

void hkpUnlinkLeftOutNote(hkpLeftOutNote* note) {
    hkpLeftOutNote** link = &note->body->leftOutNotes;
    while (*link != note)
        link = &(*link)->nextOfBody;
    *link = note->nextOfBody;
    note->nextOfBody = nullptr;
}

void hkpNoteRestBegins(hkpEntity* body, hkpWorld* world) {
    const hkUint64 ticket = hkpNextActionTicket();
    hkpLeftOutNote* added = nullptr;
    if (!hkpFindLeftOutNote(body, nullptr)) {
        // The first rest: from now on the own note holds for every world, those that saw the body move included.
        added = hkpAddLeftOutNote(body, nullptr);
    } else if (world && !hkpFindLeftOutNote(body, world)) {
        // The own note holds earlier rests too; the world that saw the body move until now needs only this one.
        added = hkpAddLeftOutNote(body, world);
    }
    // A new note starts with this rest, whatever the body's earlier ones (or its construction) say.
    if (added)
        added->restFrom = 0;
    for (hkpLeftOutNote* note = body->leftOutNotes; note; note = note->nextOfBody) {
        if (!note->restFrom)
            note->restFrom = ticket;
        note->restUntil = HK_REST_OPEN;
    }
}

void hkpNoteRestEnds(hkpEntity* body) {
    const hkUint64 ticket = hkpNextActionTicket();
    if (!hkpFindLeftOutNote(body, nullptr)) {
        hkpLeftOutNote* own = hkpAddLeftOutNote(body, nullptr);
        own->restFrom = body->builtTicket;
    }
    for (hkpLeftOutNote* note = body->leftOutNotes; note; note = note->nextOfBody)
        note->restUntil = ticket;
}

void hkpDropLeftOutNotes(hkpEntity* body) {
    while (hkpLeftOutNote* note = body->leftOutNotes) {
        if (note->world) {
            note->world->actionAnswers.drop(note);
        } else {
            hkpUnlinkLeftOutNote(note);
            delete note;
        }
    }
}
