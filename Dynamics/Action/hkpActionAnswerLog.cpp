#include "Dynamics/Action/hkpActionAnswerLog.h"

#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Action/hkpRestInterval.h"

#include <algorithm>

void hkpActionAnswerLog::record(hkpAction* action, const hkArray<hkpEntity*>& entities, const hkpWorld* world) {
    hkpActionAnswerRecord& answer = action->answer;
    unlink(action);
    answer.ticket = hkpNextActionTicket();
    answer.earlier = latest;
    if (latest)
        latest->answer.later = action;
    latest = action;

    answer.namedOutside.clear();
    for (hkpEntity* entity : entities) {
        if (entity->world != world)
            answer.namedOutside.pushBack(entity);
    }
    setNamingOutside(action, !answer.namedOutside.isEmpty());
}

void hkpActionAnswerLog::forget(hkpAction* action) {
    unlink(action);
    action->answer.ticket = 0;
    action->answer.namedOutside.clear();
    setNamingOutside(action, false);
}

void hkpActionAnswerLog::collectMayName(const hkpEntity* body, hkArray<hkpAction*>& actionsOut) const {
    auto hold = [&actionsOut](hkpAction* action) {
        if (std::find(actionsOut.begin(), actionsOut.end(), action) != actionsOut.end())
            return;
        action->addReference();
        actionsOut.pushBack(action);
    };
    if (!hkpRestIsEmpty(body)) {
        // Answers after the rest saw the body move: those named it, and were attached or listed it as outside.
        for (hkpAction* action = latest; action && action->answer.ticket > body->restSince;
             action = action->answer.earlier) {
            if (hkpRestCovers(body, action->answer.ticket))
                hold(action);
        }
    }
    for (hkpAction* action : namingOutside) {
        const hkArray<hkpEntity*>& named = action->answer.namedOutside;
        if (std::find(named.begin(), named.end(), body) != named.end())
            hold(action);
    }
}

void hkpActionAnswerLog::unlink(hkpAction* action) {
    hkpActionAnswerRecord& answer = action->answer;
    if (answer.later)
        answer.later->answer.earlier = answer.earlier;
    else if (latest == action)
        latest = answer.earlier;
    if (answer.earlier)
        answer.earlier->answer.later = answer.later;
    answer.earlier = nullptr;
    answer.later = nullptr;
}

void hkpActionAnswerLog::setNamingOutside(hkpAction* action, bool naming) {
    int& index = action->answer.namingOutsideIndex;
    if (naming == (index >= 0))
        return;
    if (naming) {
        index = namingOutside.getSize();
        namingOutside.pushBack(action);
        return;
    }
    namingOutside.removeAt(index);
    if (index < namingOutside.getSize())
        namingOutside[index]->answer.namingOutsideIndex = index;
    index = -1;
}
