/*
 * Keeps a world's actions in a linked list ordered by the ticket of their last changed answer, and
 * ties each action to the notes of bodies it named outside the world. Recording an answer moves
 * the action to the front of the list and refreshes those ties. When a body starts to move, its
 * rest window selects a stretch of the list, its note adds the actions that named it, and the note
 * is dropped. Action records and notes point at each other, so both sides are always updated
 * together.
 */
#include "Dynamics/Action/hkpActionAnswerLog.h"

#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Action/hkpActionTicket.h"
#include "Dynamics/Action/hkpLeftOutNote.h"
#include "Dynamics/Action/hkpPointerLists.h"
#include "Dynamics/Entity/hkpEntity.h"

#include <algorithm>

hkpActionAnswerLog::~hkpActionAnswerLog() {
    // Each drop shortens the list by one; taking the last note means no other note has to change
    // its index.
    while (!notes.isEmpty())
        drop(notes.back());
}

void hkpActionAnswerLog::record(hkpAction* action, const hkArray<hkpEntity*>& entities) {
    hkpActionAnswerRecord& answer = action->answer;
    // A repeated answer keeps its place: a fresh ticket would fall in the rest of every resting body and make each
    // of them ask the action again when it moves.
    const bool repeats = answer.ticket && std::equal(entities.begin(), entities.end(), answer.named.begin(),
                                                     answer.named.end());
    if (!repeats) {
        // Unlinking first lets an action already in the list move to the front without leaving its
        // neighbours pointing at it. The fresh ticket is the largest in the list, which keeps the
        // list sorted from newest to oldest.
        unlink(action);
        answer.ticket = hkpNextActionTicket();
        answer.earlier = latest;
        if (latest)
            latest->answer.later = action;
        latest = action;
        answer.named.clear();
        answer.named.insertRangeAt(0, entities.begin(), entities.getSize());
    }

    // Runs even for a repeated answer, because the named bodies may have entered or left the world
    // since. The second test below keeps a body named twice from being tied twice.
    forgetNamedOutside(action);
    for (hkpEntity* entity : entities) {
        if (entity->world == world || hkpPointerListContains(answer.namedOutside, entity))
            continue;
        hkpLeftOutNote* note = hkpFindLeftOutNote(entity, world);
        if (!note)
            note = hkpAddLeftOutNote(entity, world);
        note->namingActions.pushBack(action);
        answer.namedOutside.pushBack(entity);
    }
}

void hkpActionAnswerLog::forget(hkpAction* action) {
    unlink(action);
    // With ticket 0 the next recorded answer can't count as a repeat, so the action is linked in
    // again if it returns to a world.
    action->answer.ticket = 0;
    hkArray<hkpEntity*>().swap(action->answer.named);
    forgetNamedOutside(action);
}

void hkpActionAnswerLog::noteLeaving(hkpEntity* body) {
    // A resting body keeps what the notes say of it already. One that never rested needs no note: its first rest
    // begins its own note after the world saw it move.
    if (!hkpBodyRests(body) && hkpFindLeftOutNote(body, nullptr) && !hkpFindLeftOutNote(body, world))
        hkpAddLeftOutNote(body, world)->restFrom = 0;
}

void hkpActionAnswerLog::collectMayName(hkpEntity* body, hkArray<hkpAction*>& actionsOut) {
    hkpLeftOutNote* note = hkpFindLeftOutNote(body, world);
    const hkpLeftOutNote* window = note ? note : hkpFindLeftOutNote(body, nullptr);
    if (!window)
        return;
    const hkUint64 from = window->restFrom;
    const hkUint64 until = window->restUntil;
    // The body's own actions were settled as it started to move.
    auto leftOut = [&](const hkpAction* action) {
        const hkUint64 ticket = action->answer.ticket;
        return from && from < ticket && ticket < until && !hkpPointerListContains(body->actions, action);
    };
    auto hold = [&actionsOut](hkpAction* action) {
        action->addReference();
        actionsOut.pushBack(action);
    };
    if (from) {
        // Tickets fall along the list, so the walk stops at the first one not after the rest
        // began. With a rest from 10 to 20 and tickets 25, 15 and 8, the walk passes over 25,
        // takes 15 and stops at 8.
        for (hkpAction* action = latest; action && action->answer.ticket > from; action = action->answer.earlier) {
            if (leftOut(action))
                hold(action);
        }
    }
    if (!note)
        return;
    for (hkpAction* action : note->namingActions) {
        // Actions inside the window were appended by the walk above, so skipping them here keeps
        // each action single in the output.
        if (!leftOut(action))
            hold(action);
    }
    drop(note);
}

void hkpActionAnswerLog::list(hkpLeftOutNote* note) {
    note->worldIndex = notes.getSize();
    notes.pushBack(note);
}

void hkpActionAnswerLog::drop(hkpLeftOutNote* note) {
    for (hkpAction* action : note->namingActions)
        hkpPointerListRemoveFirst(action->answer.namedOutside, note->body);
    const int index = note->worldIndex;
    notes.removeAt(index);
    // The last note moved into the freed slot and must learn its new index; nothing moved if the
    // dropped note was the last.
    if (index < notes.getSize())
        notes[index]->worldIndex = index;
    hkpUnlinkLeftOutNote(note);
    delete note;
}

void hkpActionAnswerLog::unlink(hkpAction* action) {
    hkpActionAnswerRecord& answer = action->answer;
    // An action that isn't linked has no neighbours and isn't the latest, so unlinking it changes
    // nothing.
    if (answer.later)
        answer.later->answer.earlier = answer.earlier;
    else if (latest == action)
        latest = answer.earlier;
    if (answer.earlier)
        answer.earlier->answer.later = answer.later;
    answer.earlier = nullptr;
    answer.later = nullptr;
}

void hkpActionAnswerLog::forgetNamedOutside(hkpAction* action) {
    for (hkpEntity* body : action->answer.namedOutside) {
        if (hkpLeftOutNote* note = hkpFindLeftOutNote(body, world))
            hkpPointerListRemoveFirst(note->namingActions, action);
    }
    action->answer.namedOutside.clear();
}
