#pragma once
// The export of a solve: walks the island's record stream once more after the solver and stores what the next
// build reads (each row's impulse and internal value, the contacts' friction states) and lists the rows that
// reached their impulse limit.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpConstraintInstance;
class hkpEntity;
class hkpSolverConstraintTable;
class hkpVelocityAccumulator;
class hkContactPoint;
struct hkpContactPointPropertiesEntry;
struct hkpSolverInfo;

// One row that reached its impulse limit. Pointers are 64-bit, so the entry is 32 bytes.
struct hkpImpulseLimitBreachedElem {
    enum Source : hkUint16 { SOURCE_SOLVER_EXPORT = 0, SOURCE_NEW_CONTACT_POINT = 1, SOURCE_TOI = 2 };
    enum Kind : hkUint16 { KIND_CONSTRAINT_ROW = 0, KIND_CONTACT_POINT = 1 };
    hkUint16 source;
    hkUint16 kind;
    hkpConstraintInstance* constraintInstance;
    hkpContactPointPropertiesEntry* properties; // the contact point's, null for a constraint row
    hkContactPoint* contactPoint;               // not known to the export: null
};
static_assert(sizeof(hkpImpulseLimitBreachedElem) == 32);

// The Error reported when the breach list cannot grow; the entry is not listed.
inline constexpr int HK_SOLVER_BREACH_LIST_FULL_ERROR = 0x5C4E7B01;
// The Error reported when the export meets a record no writer produces; it ends there.
inline constexpr int HK_SOLVER_EXPORT_UNREADABLE_ERROR = 0x5C4E7B02;

// The breaches of one export: a few in place, more in thread memory. Kept apart from the record stream, which may
// be split into blocks the entries would run past.
class hkpImpulseLimitBreachedList {
public:
    static constexpr int IN_PLACE_CAPACITY = 8;

    hkpImpulseLimitBreachedList() = default;
    ~hkpImpulseLimitBreachedList();
    hkpImpulseLimitBreachedList(const hkpImpulseLimitBreachedList&) = delete;
    hkpImpulseLimitBreachedList& operator=(const hkpImpulseLimitBreachedList&) = delete;

    // False, the list unchanged, when it cannot grow.
    bool append(const hkpImpulseLimitBreachedElem& elem);
    void clear() { m_size = 0; }
    int getSize() const { return m_size; }
    const hkpImpulseLimitBreachedElem* begin() const { return m_elems; }
    const hkpImpulseLimitBreachedElem* end() const { return m_elems + m_size; }
    const hkpImpulseLimitBreachedElem& operator[](int i) const { return m_elems[i]; }

private:
    bool grow();

    hkpImpulseLimitBreachedElem m_inPlace[IN_PLACE_CAPACITY];
    hkpImpulseLimitBreachedElem* m_elems = m_inPlace;
    int m_size = 0;
    int m_capacity = IN_PLACE_CAPACITY;
};

// Walks `stream` from its start (headers name their constraints in `table`; bodies are the island's records after
// the solve), writes the results, clears and fills `breaches`, writes the breach count into the stream's first
// 32-bit word and returns it. Constraints whose header has no results location are passed over, their temporaries
// counted.
int hkpExportSolverResults(const hkpSolverInfo& info, const hkReal* temps, void* stream,
                           const hkpVelocityAccumulator* accumulators, const hkpSolverConstraintTable& table,
                           hkpImpulseLimitBreachedList& breaches);

// Stops every moving body (bodies[i], record first[i]) whose record ends the solve with a NaN or infinite velocity, or
// one of 1e6 or more, solved or summed: all four are set to zero, so the body keeps its pose and leaves the step at
// rest, and each is named by one Warning (HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING). Returns how many were stopped.
int hkpStopFailedBodyRecords(hkpVelocityAccumulator* first, hkpEntity* const* bodies, int count);
