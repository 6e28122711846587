#include "constraints/Solver/hkpSolverExport.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "constraints/Jacobian/hkpContactGapClosing.h"
#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpPoweredChainSolver.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverPrefetch.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpSolverRules.h"

#include <climits>
#include <cmath>
#include <cstring>

hkpImpulseLimitBreachedList::~hkpImpulseLimitBreachedList() {
    if (m_elems != m_inPlace)
        hkThreadMemory::getInstance().deallocateChunk(m_elems, m_capacity * int(sizeof(hkpImpulseLimitBreachedElem)),
                                                      HK_MEMORY_CLASS_ARRAY);
}

bool hkpImpulseLimitBreachedList::append(const hkpImpulseLimitBreachedElem& elem) {
    if (m_size == m_capacity && !grow())
        return false;
    m_elems[m_size++] = elem;
    return true;
}

bool hkpImpulseLimitBreachedList::grow() {
    if (m_capacity > INT_MAX / 2 / int(sizeof(hkpImpulseLimitBreachedElem)))
        return false;
    const int capacity = 2 * m_capacity;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* elems = static_cast<hkpImpulseLimitBreachedElem*>(
        memory.allocateChunk(capacity * int(sizeof(hkpImpulseLimitBreachedElem)), HK_MEMORY_CLASS_ARRAY));
    if (!elems)
        return false;
    std::memcpy(static_cast<void*>(elems), m_elems, m_size * sizeof(hkpImpulseLimitBreachedElem));
    if (m_elems != m_inPlace)
        memory.deallocateChunk(m_elems, m_capacity * int(sizeof(hkpImpulseLimitBreachedElem)), HK_MEMORY_CLASS_ARRAY);
    m_elems = elems;
    m_capacity = capacity;
    return true;
}

namespace {

bool exportVelocityFailed(const hkVector4& v) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(v(i)) < 1.0e6f))
            return true;
    return false;
}

// Kept off the loop: a failed solve is rare.
[[gnu::noinline, gnu::cold]] void exportStopFailedBody(hkpVelocityAccumulator& record, const hkpEntity* body) {
    record.linearVelocity.setZero4();
    record.angularVelocity.setZero4();
    record.getSumLinearVelocity().setZero4();
    record.getSumAngularVelocity().setZero4();
    HK_WARN(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING,
            "Body " << body->getUid()
                    << " ended the solve with a NaN or infinite velocity or one of 1e6 or more; it was stopped");
}

using ExportBody = hkpVelocityAccumulator;

// A row at least this close to its limit counts as having reached it.
constexpr hkReal EXPORT_BREACH_FRACTION = 0.99f;

hkReal exportFloat(const hkUint8* record, int offset) {
    hkReal value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

template <class T> T exportWord(const hkUint8* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// v + m x w for the 3 x 4 column matrix m (the fourth float of each column unused).
hkVector4 exportAddMatrixTimes(const hkVector4& v, const hkUint8* matrix, const hkVector4& w) {
    hkVector4 out = v;
    for (int k = 0; k < 3; ++k)
        out(k) = v(k) + (exportFloat(matrix, 4 * k) * w(0) + exportFloat(matrix, 16 + 4 * k) * w(1) +
                         exportFloat(matrix, 32 + 4 * k) * w(2));
    return out;
}

class SolverExport {
public:
    SolverExport(const hkpSolverInfo& info, const hkReal* temps, const hkpVelocityAccumulator* accumulators,
                 const hkpSolverConstraintTable& table, hkpImpulseLimitBreachedList& breaches)
        : m_temps(temps), m_accumulators(reinterpret_cast<const hkUint8*>(accumulators)), m_table(table),
          m_breaches(breaches) {
        m_errorFactor = info.dampingOverTau * info.subStepDeltaTime;
        const hkReal gapFactor =
            hkpContactGapClosingFactor(info.tauOverDamping, info.numSteps, info.subStepInvDeltaTime);
        m_gapFactor = gapFactor > 0.0f ? 1.0f / gapFactor : 0.0f;
        m_frictionFactor = info.dampingOverFrictionTau * info.subStepDeltaTime;
        m_stepFactor = hkReal(info.numSteps) * info.subStepDeltaTime;
        m_subStepFactor = info.subStepDeltaTime;
    }

    void walk(hkUint8* start) {
        if (*start == 0)
            return;
        hkUint8* p = start;
        bool jumpedBack = false;
        takeHeader(p);
        p += sizeof(hkpJacobianHeaderRecord);
        hkInt8 lastType = hkpJacobianRecord::JACOBIAN_HEADER;
        for (;;) {
            const hkInt8 type = static_cast<hkInt8>(*p);
            const bool afterHeader = lastType == hkpJacobianRecord::JACOBIAN_HEADER;
            if (type != hkpJacobianRecord::JACOBIAN_JUMP)
                lastType = type;
            if (!m_results && isConstraintRecord(type)) {
                // No results location: keep the temporaries in step and write nothing.
                const hkUint8 temps = hkpJacobianRecord::s_numSolverTemps[type];
                m_temps += temps == hkpJacobianRecord::NOT_FIXED ? 0 : temps;
                p += hkpJacobianRecord::s_sizes[type];
                continue;
            }
            switch (type) {
            case hkpJacobianRecord::JACOBIAN_END:
                return;
            case hkpJacobianRecord::JACOBIAN_HEADER:
                takeHeader(p);
                p += sizeof(hkpJacobianHeaderRecord);
                break;
            case hkpJacobianRecord::JACOBIAN_JUMP: {
                const hkInt32 offset = exportWord<hkInt32>(p, offsetof(hkpJacobianJumpRecord, offset));
                if (offset == 0 || (offset & 15) != 0 || (offset < 0 && jumpedBack)) {
                    reportUnreadable("a jump that cannot lead on", type, p - start);
                    return;
                }
                jumpedBack = jumpedBack || offset < 0;
                p += offset;
                break;
            }
            case hkpJacobianRecord::JACOBIAN_CONTINUE:
                m_results += p[offsetof(hkpJacobianContinueRecord, numResultsToSkip)] * m_stride;
                p += sizeof(hkpJacobianContinueRecord);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR:
            case hkpJacobianRecord::JACOBIAN_LINEAR_SOFT:
            case hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT:
                linear(p, 12);
                p += hkpJacobianRecord::s_sizes[type];
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT:
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_B:
                contactPoint(p, afterHeader);
                p += hkpJacobianRecord::s_sizes[type];
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
                m_marked = m_marked || EXPORT_BREACH_FRACTION * exportFloat(p, 44) < std::fabs(m_temps[0]);
                linear(p, 12);
                p += sizeof(hkpJacobianLinearRow);
                // A constraint's limited rows lie together: one entry for all of them.
                if (m_marked && *p != hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE) {
                    breach(hkpImpulseLimitBreachedElem::KIND_CONSTRAINT_ROW, nullptr);
                    m_marked = false;
                }
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE:
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B:
                if (EXPORT_BREACH_FRACTION * exportFloat(p, 44) < m_temps[0])
                    breach(hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT,
                           reinterpret_cast<hkpContactPointPropertiesEntry*>(m_results));
                contactPoint(p, afterHeader);
                p += sizeof(hkpJacobianLinearRow);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR:
                addTargetOffset(p, 12, sizeof(hkpJacobianLinearRow));
                [[fallthrough]];
            case hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION: {
                const hkReal drift = exportFloat(p, 12) * m_errorFactor - rowMotion(p) * m_stepFactor;
                store(m_temps[0], internalOf(type == hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR, p,
                                             sizeof(hkpJacobianLinearRow), drift));
                m_temps += type == hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR ? 3 : 2;
                p += hkpJacobianRecord::s_sizes[type];
                break;
            }
            case hkpJacobianRecord::JACOBIAN_PULLEY:
                pulley(p);
                p += sizeof(hkpJacobianPulleyRow);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR:
            case hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT:
                store(m_temps[0], exportFloat(p, 28) * m_subStepFactor - angularMotion(p) * m_stepFactor);
                m_temps += 1;
                p += hkpJacobianRecord::s_sizes[type];
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR:
                addTargetOffset(p, 28, sizeof(hkpJacobianAngularRow));
                [[fallthrough]];
            case hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION: {
                const hkReal drift = exportFloat(p, 28) * m_subStepFactor - angularMotion(p) * m_stepFactor;
                store(m_temps[0], internalOf(type == hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, p,
                                             sizeof(hkpJacobianAngularRow), drift));
                m_temps += type == hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR ? 3 : 2;
                p += hkpJacobianRecord::s_sizes[type];
                break;
            }
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR:
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR_B:
                contactPoint(p, false);
                contactPoint(p + 48, false);
                p += sizeof(hkpJacobianContactPointPair);
                break;
            case hkpJacobianRecord::JACOBIAN_FRICTION_2D:
                friction(p, offsetof(hkpJacobianFriction2d, frictionStateHandle), 2, false);
                m_temps += 3;
                p += sizeof(hkpJacobianFriction2d);
                break;
            case hkpJacobianRecord::JACOBIAN_FRICTION_3D:
                friction(p, offsetof(hkpJacobianFriction3d, frictionStateHandle), 3, true);
                m_temps += 4;
                p += sizeof(hkpJacobianFriction3d);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION_PAIR:
                angularFrictionPair(p);
                m_temps += 4;
                p += sizeof(hkpJacobianAngularFrictionPair);
                break;
            case hkpJacobianRecord::JACOBIAN_MASS_CHANGER:
                p += sizeof(hkpJacobianMassChanger);
                break;
            case hkpJacobianRecord::JACOBIAN_MOVING_SURFACE:
            case hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER:
                shift(p);
                p += hkpJacobianRecord::s_sizes[type];
                break;
            case hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN:
            case hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN:
            case hkpJacobianRecord::JACOBIAN_POWERED_CHAIN: {
                const hkInt32 size = exportWord<hkInt32>(p, type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN
                                                                ? HK_POWERED_CHAIN_SIZE_OFFSET
                                                                : HK_CHAIN_SIZE_OFFSET);
                if (size <= 0 || (size & 15) != 0) {
                    reportUnreadable("a chain record of no or an unaligned size", type, p - start);
                    return;
                }
                const int links = exportWord<hkUint16>(p, type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN
                                                              ? HK_POWERED_CHAIN_NUM_LINKS_OFFSET
                                                              : HK_CHAIN_NUM_LINKS_OFFSET);
                if (size < hkpGetChainRecordSize(type, links)) {
                    reportUnreadable("a chain record shorter than its links", type, p - start);
                    return;
                }
                if (type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN)
                    poweredChain(p);
                else
                    chain(p, type == hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN ? 1 : 3);
                p += size;
                break;
            }
            default:
                reportUnreadable("a record of a type no writer produces", type, p - start);
                return;
            }
        }
    }

private:
    // The records that belong to the constraint of the last header: skips and rows up to the mass changer. The
    // moving surface and the centre-of-mass changer write nothing but move the bodies for the rows under the next
    // header, which may well have results where the modifier's own header has none.
    static bool isConstraintRecord(hkInt8 type) {
        return type == hkpJacobianRecord::JACOBIAN_CONTINUE ||
               (type >= hkpJacobianRecord::JACOBIAN_LINEAR && type <= hkpJacobianRecord::JACOBIAN_MASS_CHANGER);
    }

    [[gnu::noinline, gnu::cold]] static void reportUnreadable(const char* what, int type, hkInt64 offset) {
        HK_ERROR(HK_SOLVER_EXPORT_UNREADABLE_ERROR,
                 "Solver export: " << what << " (type " << type << ", " << offset
                                   << " bytes from the stream's start); the export ends there");
    }

    const hkpSolverConstraintTable::Entry* entry(hkUint32 handle) const {
        if (handle == 0 || handle > hkUint32(m_table.getSize()))
            return nullptr;
        return &m_table[int(handle - 1)];
    }

    const ExportBody* body(hkUint16 index) const {
        return reinterpret_cast<const ExportBody*>(m_accumulators + sizeof(ExportBody) * index);
    }

    void takeHeader(const hkUint8* p) {
        const auto indexA = exportWord<hkUint16>(p, offsetof(hkpJacobianHeaderRecord, bodyIndexA));
        const auto indexB = exportWord<hkUint16>(p, offsetof(hkpJacobianHeaderRecord, bodyIndexB));
        // The rows a modifier shifts follow its child's own header, which names the same bodies: as in the solve,
        // the shift holds until the record that undoes it. A header of other bodies ends whatever is still open.
        if (m_numOpenShifts == 0 || indexA != m_indexA || indexB != m_indexB) {
            m_numOpenShifts = 0;
            m_a = body(indexA);
            m_b = body(indexB);
        }
        m_indexA = indexA;
        m_indexB = indexB;
        m_stride = p[offsetof(hkpJacobianHeaderRecord, resultStride)];
        const hkUint32 index = exportWord<hkUint32>(p, offsetof(hkpJacobianHeaderRecord, constraintIndex));
        const hkpSolverConstraintTable::Entry* constraint = index == hkpSolverConstraintTable::NO_ENTRY
                                                                ? nullptr
                                                                : entry(hkpSolverConstraintTable::handleOf(int(index)));
        m_instance = constraint ? constraint->constraintInstance : nullptr;
        const hkUint32 resultsHandle = exportWord<hkUint32>(p, offsetof(hkpJacobianHeaderRecord, resultsHandle));
        const hkpSolverConstraintTable::Entry* results = entry(resultsHandle);
        m_results = results ? reinterpret_cast<hkUint8*>(results->results) : nullptr;
        m_marked = false;
        fetchResultsAhead(resultsHandle);
    }

    // The results lie in the constraints' own memory, apart on the heap, and the table lists them in the stream's
    // order: the places a few headers on are asked for now, so the writes there need not wait.
    [[gnu::always_inline]] void fetchResultsAhead(hkUint32 handle) const {
        constexpr hkUint32 HEADERS_AHEAD = 4;
        if (handle == 0)
            return;
        if (const hkpSolverConstraintTable::Entry* ahead = entry(handle + HEADERS_AHEAD)) {
            hkpPrefetchLine(ahead->results, 0);
            hkpPrefetchLine(ahead->results, 1);
            hkpPrefetchLine(ahead->frictionState);
        }
    }

    // Writes the current result and moves to the next. Stored as the results' own type: a byte-wise copy may alias
    // every member of the walk, which the compiler would then load again after each row.
    void store(hkReal impulse, hkReal internal) {
        auto* result = reinterpret_cast<hkpSolverResult*>(m_results);
        result->impulseApplied = impulse;
        result->internalSolverData = internal;
        m_results += m_stride;
    }

    void linear(const hkUint8* p, int rhsOffset) {
        store(m_temps[0], exportFloat(p, rhsOffset) * m_errorFactor - rowMotion(p) * m_stepFactor);
        m_temps += 1;
    }

    // A contact row's target holds an open gap at the gap factor where the builder took it so (a contact's lone point,
    // right after its header, of a freely moving body against a fixed one) and everything else at the error factor;
    // the internal value is the distance left after the step either way.
    void contactPoint(const hkUint8* row, bool afterHeader) {
        const hkReal rhs = exportFloat(row, 12);
        const bool lone = afterHeader && !isContactPoint(nextRecordType(row + sizeof(hkpJacobianLinearRow)));
        const bool gap = rhs < 0.0f && lone && hkpContactGapClosesFully(accumulator(m_indexA), accumulator(m_indexB));
        store(m_temps[0], rhs * (gap ? m_gapFactor : m_errorFactor) - rowMotion(row) * m_stepFactor);
        m_temps += 1;
    }

    static bool isContactPoint(hkInt8 type) {
        return type >= hkpJacobianRecord::JACOBIAN_CONTACT_POINT &&
               type <= hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR_B;
    }

    // The type of the record at p, through a jump.
    static hkInt8 nextRecordType(const hkUint8* p) {
        if (static_cast<hkInt8>(*p) == hkpJacobianRecord::JACOBIAN_JUMP)
            p += exportWord<hkInt32>(p, offsetof(hkpJacobianJumpRecord, offset));
        return static_cast<hkInt8>(*p);
    }

    const hkpVelocityAccumulator& accumulator(hkUint32 index) const {
        return *reinterpret_cast<const hkpVelocityAccumulator*>(m_accumulators +
                                                                size_t(index) * sizeof(hkpVelocityAccumulator));
    }

    hkReal rowMotion(const hkUint8* row) const {
        return hkpSolverRules::rowSumVelocity(reinterpret_cast<const hkReal*>(row), *m_a, *m_b);
    }

    hkReal angularMotion(const hkUint8* row) const {
        return hkpSolverRules::angularRowSumVelocity(reinterpret_cast<const hkReal*>(row), *m_a, *m_b);
    }

    static void addToFloat(hkUint8* p, int offset, hkReal value) {
        const hkReal sum = exportFloat(p, offset) + value;
        std::memcpy(p + offset, &sum, sizeof(sum));
    }

    static bool isSpringRow(const hkUint8* p, int motorTermsOffset) {
        return exportFloat(p, motorTermsOffset + int(offsetof(hkpJacobianMotorTerms, stepImpulseFeedback))) > 0.0f;
    }

    // The second word of a friction or motor row's result: the scale times the drift left, but for a spring-damper
    // row its damper's force in its last solver step (the step's impulse less the spring's pull, over the step's
    // time; N or N m), which the next solve starts the row with whatever its step length.
    hkReal internalOf(bool isMotor, const hkUint8* p, int motorTermsOffset, hkReal drift) const {
        if (isMotor && isSpringRow(p, motorTermsOffset))
            return m_subStepFactor > 0.0f ? (m_temps[0] - m_temps[2] - m_temps[1]) / m_subStepFactor : 0.0f;
        return m_temps[1] * drift;
    }

    // A motor row's target offset joins its right-hand side; a spring-damper row keeps an impulse in that temporary
    // and has no offset.
    void addTargetOffset(hkUint8* p, int rhsOffset, int motorTermsOffset) const {
        if (!isSpringRow(p, motorTermsOffset))
            addToFloat(p, rhsOffset, m_temps[2]);
    }

    void pulley(const hkUint8* p) {
        const auto* r = reinterpret_cast<const hkReal*>(p);
        const hkpSolverRules::Body& a = *m_a;
        const hkpSolverRules::Body& b = *m_b;
        const __m128 linear = _mm_sub_ps(_mm_mul_ps(hkpSolverRules::load(r), a.getSumLinearVelocity().m_quad),
                                         _mm_mul_ps(hkpSolverRules::load(r + 4), b.getSumLinearVelocity().m_quad));
        const __m128 angular = _mm_add_ps(_mm_mul_ps(hkpSolverRules::load(r + 8), a.getSumAngularVelocity().m_quad),
                                          _mm_mul_ps(hkpSolverRules::load(r + 12), b.getSumAngularVelocity().m_quad));
        const hkReal motion = hkpSolverRules::sum3(_mm_add_ps(linear, angular));
        store(m_temps[0], r[3] * m_errorFactor - motion * m_stepFactor);
        m_temps += 1;
    }

    // A contact's friction: impulses and drifts of its two tangent rows and, with the rotation row, about the normal,
    // into the friction state its handle names. The temporaries' last one scales the drifts.
    void friction(const hkUint8* p, int handleOffset, int scaleIndex, bool withRotation) {
        const hkpSolverConstraintTable::Entry* contact = entry(exportWord<hkUint32>(p, handleOffset));
        auto* state = contact ? static_cast<hkReal*>(contact->frictionState) : nullptr;
        if (!state)
            return;
        const hkReal scale = m_temps[scaleIndex];
        state[0] = frictionStateValue(m_temps[0]);
        state[1] = frictionStateValue(scale * (exportFloat(p, 12) * m_frictionFactor - rowMotion(p) * m_stepFactor));
        state[2] = frictionStateValue(m_temps[1]);
        state[3] =
            frictionStateValue(scale * (exportFloat(p, 60) * m_frictionFactor - rowMotion(p + 48) * m_stepFactor));
        if (withRotation) {
            state[4] = frictionStateValue(m_temps[2]);
            state[5] = frictionStateValue(
                scale * (exportFloat(p, 124) * m_frictionFactor - angularMotion(p + 96) * m_stepFactor));
        }
    }

    // The drifts are the next solve's friction targets: a failed solve's NaN or infinity kept there would fail every
    // later solve of the pair, so it is dropped and the friction starts afresh.
    static hkReal frictionStateValue(hkReal value) { return std::isfinite(value) ? value : 0.0f; }

    void angularFrictionPair(const hkUint8* p) {
        const hkpSolverConstraintTable::Entry* owner =
            entry(exportWord<hkUint32>(p, offsetof(hkpJacobianAngularFrictionPair, resultsHandle)));
        auto* out = owner ? reinterpret_cast<hkReal*>(owner->results) : nullptr;
        if (!out)
            return;
        out[0] = m_temps[0];
        out[1] = m_temps[2] * (exportFloat(p, 28) * m_subStepFactor - angularMotion(p) * m_stepFactor);
        out[2] = m_temps[1];
        out[3] = m_temps[3] * (exportFloat(p, 60) * m_subStepFactor - angularMotion(p + 32) * m_stepFactor);
    }

    const ExportBody& chainBody(const hkInt32* offsets, int index) const {
        return *reinterpret_cast<const ExportBody*>(m_accumulators + offsets[index]);
    }

    // Stiff-spring (one row per link) and ball-and-socket (three) chains: rows from byte 16, link i between bodies
    // i and i + 1.
    void chain(const hkUint8* p, int rowsPerLink) {
        const int n = exportWord<hkUint16>(p, HK_CHAIN_NUM_LINKS_OFFSET);
        if (m_results) {
            const hkpChainRecordLayout l =
                rowsPerLink == 1 ? hkpGetStiffSpringChainLayout(n) : hkpGetBallSocketChainLayout(n);
            const auto* offsets = reinterpret_cast<const hkInt32*>(p + l.bodyOffsets);
            for (int r = 0; r < rowsPerLink * n; ++r) {
                const int link = r / rowsPerLink;
                const auto* row = reinterpret_cast<const hkReal*>(p + l.rows + 48 * r);
                const hkReal motion =
                    hkpSolverRules::rowSumVelocity(row, chainBody(offsets, link), chainBody(offsets, link + 1));
                store(m_temps[r], row[3] * m_subStepFactor - motion * m_stepFactor);
            }
        }
        m_temps += rowsPerLink * n;
    }

    // The row states go out whether or not the chain has results: the next build starts from them.
    void poweredChain(const hkUint8* p) {
        const int n = exportWord<hkUint16>(p, HK_POWERED_CHAIN_NUM_LINKS_OFFSET);
        const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
        const auto* motors = reinterpret_cast<const hkpPoweredChainMotorData*>(p + l.motorData);
        const hkpSolverConstraintTable::Entry* owner =
            entry(exportWord<hkUint32>(p, HK_POWERED_CHAIN_STATE_HANDLE_OFFSET));
        if (auto* states = owner ? static_cast<hkUint8*>(owner->frictionState) : nullptr)
            for (int i = 0; i < n; ++i)
                states[i] = hkUint8(motors[i].states & 0xFF);
        if (m_results) {
            const auto* offsets = reinterpret_cast<const hkInt32*>(p + l.bodyOffsets);
            for (int i = 0; i < n; ++i) {
                const ExportBody& a = chainBody(offsets, i);
                const ExportBody& b = chainBody(offsets, i + 1);
                for (int k = 0; k < 3; ++k) {
                    const auto* row = reinterpret_cast<const hkReal*>(p + l.linearRows + 48 * (3 * i + k));
                    store(m_temps[6 * i + k],
                          row[3] * m_subStepFactor - hkpSolverRules::rowSumVelocity(row, a, b) * m_stepFactor);
                }
                for (int k = 0; k < 3; ++k) {
                    const auto* row = reinterpret_cast<const hkReal*>(p + l.angularRows + 32 * (3 * i + k));
                    hkReal v =
                        row[7] * m_subStepFactor - hkpSolverRules::angularRowSumVelocity(row, a, b) * m_stepFactor;
                    const hkpPoweredChainMotorData::Row& m = motors[i].rows[k];
                    const int state = motors[i].getState(k);
                    // The bound's velocity divides by the row's scale and tau; where either is 0 there is no such
                    // velocity, and an infinity or NaN here would be the next build's input.
                    if (state == HK_CHAIN_ROW_AT_MIN || state == HK_CHAIN_ROW_AT_MAX) {
                        const hkReal impulse = state == HK_CHAIN_ROW_AT_MIN ? m.minImpulse : m.maxImpulse;
                        const hkReal bound = 1.5f * (impulse / row[3]) * m_subStepFactor / m.tau;
                        if (std::isfinite(bound))
                            v = state == HK_CHAIN_ROW_AT_MIN ? (v > bound ? v : bound) : (v < bound ? v : bound);
                    }
                    store(m_temps[6 * i + 3 + k], v);
                }
            }
        }
        m_temps += 6 * n;
    }

    // A moving-surface or centre-of-mass record either undoes the last shift still open (the builders close each
    // with the exact negation of its opening record) or opens one.
    void shift(const hkUint8* p) {
        if (m_numOpenShifts > 0 && undoes(p, m_openShifts[m_numOpenShifts - 1])) {
            --m_numOpenShifts;
            // From the records as the solve left them, with the shifts still open: adding the negation back
            // would leave rounding in the bodies of the rows that follow.
            m_a = body(m_indexA);
            m_b = body(m_indexB);
            for (int i = 0; i < m_numOpenShifts; ++i)
                applyShift(m_openShifts[i]);
            return;
        }
        if (m_numOpenShifts < MAX_OPEN_SHIFTS)
            m_openShifts[m_numOpenShifts++] = p;
        applyShift(p);
    }

    static bool undoes(const hkUint8* p, const hkUint8* open) {
        if (p[0] != open[0])
            return false;
        const bool surface = p[0] == hkpJacobianRecord::JACOBIAN_MOVING_SURFACE;
        const int offset = surface ? offsetof(hkpJacobianMovingSurface, bodySelector) : 0;
        if (surface && exportWord<hkInt32>(p, offset) != exportWord<hkInt32>(open, offset))
            return false;
        // The velocity, or the three columns of both matrices; their fourth floats are not used.
        const int floats = surface ? 3 : 24;
        for (int i = 0; i < floats; ++i)
            if ((surface || i % 4 != 3) && !(exportFloat(p, 4 * i) == -exportFloat(open, 4 * i)))
                return false;
        return true;
    }

    void applyShift(const hkUint8* p) {
        if (p[0] == hkpJacobianRecord::JACOBIAN_MOVING_SURFACE)
            movingSurface(p);
        else
            centerOfMassChanger(p);
    }

    // The surface body moves: the rows after it see its velocities raised by the surface's.
    void movingSurface(const hkUint8* p) {
        const hkVector4 velocity(exportFloat(p, 0), exportFloat(p, 4), exportFloat(p, 8), exportFloat(p, 12));
        const bool bodyB = exportWord<hkInt32>(p, offsetof(hkpJacobianMovingSurface, bodySelector)) != 0;
        ExportBody& copy = bodyB ? m_copyB : m_copyA;
        copy = bodyB ? *m_b : *m_a;
        copy.linearVelocity.add4(velocity);
        copy.getSumLinearVelocity().add4(velocity);
        (bodyB ? m_b : m_a) = &copy;
    }

    void centerOfMassChanger(const hkUint8* p) {
        const hkUint8* matrices[2] = {p + offsetof(hkpJacobianCenterOfMassChanger, matrixA),
                                      p + offsetof(hkpJacobianCenterOfMassChanger, matrixB)};
        ExportBody* copies[2] = {&m_copyA, &m_copyB};
        const ExportBody* bodies[2] = {m_a, m_b};
        for (int i = 0; i < 2; ++i) {
            ExportBody& copy = *copies[i];
            copy = *bodies[i];
            copy.linearVelocity = exportAddMatrixTimes(copy.linearVelocity, matrices[i], copy.angularVelocity);
            copy.getSumLinearVelocity() =
                exportAddMatrixTimes(copy.getSumLinearVelocity(), matrices[i], copy.getSumAngularVelocity());
        }
        m_a = &m_copyA;
        m_b = &m_copyB;
    }

    void breach(hkpImpulseLimitBreachedElem::Kind kind, hkpContactPointPropertiesEntry* properties) {
        const hkpImpulseLimitBreachedElem elem{hkpImpulseLimitBreachedElem::SOURCE_SOLVER_EXPORT, kind, m_instance,
                                               properties, nullptr};
        if (!m_breaches.append(elem))
            HK_ERROR(HK_SOLVER_BREACH_LIST_FULL_ERROR, "No memory to grow the impulse-limit breach list past "
                                                           << m_breaches.getSize()
                                                           << " entries; the breach is not reported");
    }

    const hkReal* m_temps;
    const hkUint8* m_accumulators;
    const hkpSolverConstraintTable& m_table;
    hkpImpulseLimitBreachedList& m_breaches;
    hkReal m_errorFactor;
    hkReal m_gapFactor; // the inverse of the contact rows' gap factor
    hkReal m_frictionFactor;
    hkReal m_stepFactor;
    hkReal m_subStepFactor;
    const ExportBody* m_a = nullptr;
    const ExportBody* m_b = nullptr;
    hkUint16 m_indexA = 0;
    hkUint16 m_indexB = 0;
    // The modifier records whose shifts are in force, outermost first; modifier chains are far shorter.
    static constexpr int MAX_OPEN_SHIFTS = 16;
    const hkUint8* m_openShifts[MAX_OPEN_SHIFTS] = {};
    int m_numOpenShifts = 0;
    ExportBody m_copyA{};
    ExportBody m_copyB{};
    hkUint8* m_results = nullptr;
    int m_stride = 0;
    hkpConstraintInstance* m_instance = nullptr;
    bool m_marked = false;
};

} // namespace

int hkpExportSolverResults(const hkpSolverInfo& info, const hkReal* temps, void* stream,
                           const hkpVelocityAccumulator* accumulators, const hkpSolverConstraintTable& table,
                           hkpImpulseLimitBreachedList& breaches) {
    breaches.clear();
    auto* start = static_cast<hkUint8*>(stream);
    SolverExport(info, temps, accumulators, table, breaches).walk(start);
    const hkInt32 count = breaches.getSize();
    std::memcpy(start, &count, sizeof(count));
    return count;
}

int hkpStopFailedBodyRecords(hkpVelocityAccumulator* first, hkpEntity* const* bodies, int count) {
    int stopped = 0;
    for (int i = 0; i < count; ++i) {
        // Only the kinds the integration moves by their records; the others' slots may hold anything.
        const int type = bodies[i]->getMotion()->type;
        if (type == hkpMotion::MOTION_KEYFRAMED || type == hkpMotion::MOTION_FIXED || type >= hkpMotion::MOTION_MAX_ID)
            continue;
        hkpVelocityAccumulator& record = first[i];
        if (exportVelocityFailed(record.linearVelocity) || exportVelocityFailed(record.angularVelocity) ||
            exportVelocityFailed(record.getSumLinearVelocity()) ||
            exportVelocityFailed(record.getSumAngularVelocity())) {
            exportStopFailedBody(record, bodies[i]);
            ++stopped;
        }
    }
    return stopped;
}
