#pragma once
// Contact groups of an island's body records: bodies that contacts alone join to each other, judged as one body by
// the velocity pass's slowing of slow bodies. Contacts between two of them push each as much as the other, so what a
// group gains over a step is what gravity and the fixed world give it: a stack that friction holds gains nothing
// however its bodies jitter against each other, a pair sliding together gains a steady share of its weight.
#include "Dynamics/World/hkpSolverInfo.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

// Links every dynamic record that leans on contacts to the first record of its group, through the headers of the
// stream; a group that touches a body a joint or an action also holds stays unlinked (NO_CONTACT_GROUP), and so does
// every record of an island too large for the headers' record numbers. Returns whether any record was linked.
bool hkpLinkContactGroups(const void* stream, hkpVelocityAccumulator* records);

// The same linking for an island whose constraints are cut into several streams, each closed by an end record: the
// groups do not depend on how the constraints are cut or in which order the streams are added.
class hkpContactGroupLinker {
public:
    explicit hkpContactGroupLinker(hkpVelocityAccumulator* records);
    void addStream(const void* stream);
    // The two records one header names, for a caller that writes the headers itself and so need not walk the
    // stream again: linking each written header this way links as addStream does.
    void addHeader(int bodyIndexA, int bodyIndexB);
    // Whether any record was linked.
    bool finish();

private:
    hkpVelocityAccumulator* m_records;
    int m_count;
    bool m_linking;
};

// Writes drivenTogether of every linked record for the velocity pass after solver step stepIndex: not 0 when its group
// gained velocity across gravity in the steps so far of more than a small share of the gravity it received, its
// bodies gaining it together, or when its bodies brought such a velocity into the solve together.
// The steps of a solve are judged in order from step 0, which judges what the solve began with for the later ones.
void hkpJudgeContactGroups(const hkpSolverInfo& info, int stepIndex, hkpVelocityAccumulator* records);
