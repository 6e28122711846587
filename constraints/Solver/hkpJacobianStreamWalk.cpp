#include "constraints/Solver/hkpJacobianStreamWalk.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpSpringDamperStepSolve.h"

#include <cstring>

namespace {

struct StreamWalkChainSize {
    hkUint32 numLinks;
    hkUint32 numBytes;
};

// Chain records carry their link count and byte size: types 29 and 30 at bytes 2 and 4, type 31 at bytes 4 and 16.
StreamWalkChainSize streamWalkChainSize(const hkUint8* record, hkInt8 type) {
    hkUint16 links;
    hkUint32 bytes;
    std::memcpy(&links, record + (type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN ? 4 : 2), sizeof(links));
    std::memcpy(&bytes, record + (type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN ? 16 : 4), sizeof(bytes));
    return {links, bytes};
}

// Kept off the walk's loop: no writer produces such a record, and past it the stream cannot be read.
[[gnu::noinline, gnu::cold]] void streamWalkReportUnreadable(const char* what, int type, int offset) {
    HK_ERROR(HK_SOLVER_UNREADABLE_STREAM_ERROR,
             "Jacobian record stream: " << what << " (type " << type << ", " << offset
                                        << " bytes from the stream's start); the pass ends there");
}

// Records lie at multiples of 16 bytes from the stream's start: a step of 0 never ends, any other misaligns them.
bool streamWalkIsUnreadableStep(long long distance) {
    return distance == 0 || (distance & 15) != 0;
}

// True when the moving-surface or centre-of-mass changer record p closes the open one: the builders close each with
// the exact negation. The first float carries the type tag in its low byte (and a 0 tags as +2^-23 whatever its
// sign), so there only the magnitude's other bits are compared.
bool streamWalkUndoes(const hkUint8* p, const hkUint8* open) {
    if (p[0] != open[0])
        return false;
    const bool surface = p[0] == hkpJacobianRecord::JACOBIAN_MOVING_SURFACE;
    const int selector = offsetof(hkpJacobianMovingSurface, bodySelector);
    if (surface && std::memcmp(p + selector, open + selector, sizeof(hkInt32)) != 0)
        return false;
    hkUint32 first;
    hkUint32 openFirst;
    std::memcpy(&first, p, sizeof(first));
    std::memcpy(&openFirst, open, sizeof(openFirst));
    if (((first ^ openFirst) & 0x7FFFFF00u) != 0)
        return false;
    // The velocity, or the three columns of both matrices; their fourth floats are not used.
    const int floats = surface ? 3 : 24;
    for (int i = 1; i < floats; ++i) {
        if (!surface && i % 4 == 3)
            continue;
        hkReal a;
        hkReal b;
        std::memcpy(&a, p + 4 * i, sizeof(a));
        std::memcpy(&b, open + 4 * i, sizeof(b));
        if (!(a == -b))
            return false;
    }
    return true;
}

// Where the walk stands: the last header's two body records and the next record's temporaries. Kept in the walk's
// own locals, out of reach of the rules' calls, so that it stays in registers across them.
struct StreamWalkCursor {
    hkpVelocityAccumulator* a;
    hkpVelocityAccumulator* b;
    hkReal* temps;
    // The header's two body indices as they lie in it (A in the low half), and how many modifier shifts are open.
    hkUint32 bodies;
    int numOpenShifts;
};

// SPRINGS: a walk of the spring-damper rows alone (and of the modifiers around them, which change what they see),
// which gathers them for their joint solve.
template <bool RUNS, bool SPRINGS = false> class StreamWalk {
public:
    StreamWalk(const hkpSolverInfo& info, const hkpSolverIterationState& state, hkpVelocityAccumulator* accumulators,
               hkReal* temps, hkpSpringDamperStepSolve* springRows = nullptr)
        : m_context{&info, state}, m_accumulators(reinterpret_cast<hkUint8*>(accumulators)), m_temps(temps),
          m_springRows(springRows) {}

    void walk(const hkUint8* p) {
        if (*p == 0)
            return;
        const hkUint8* const start = p;
        bool jumpedBack = false;
        StreamWalkCursor c{nullptr, nullptr, m_temps, 0, 0};
        takeHeader(p, c);
        p += sizeof(hkpJacobianHeaderRecord);
        for (;;) {
            const hkInt8 type = static_cast<hkInt8>(*p);
            switch (type) {
            case hkpJacobianRecord::JACOBIAN_END:
                return;
            case hkpJacobianRecord::JACOBIAN_HEADER:
                takeHeader(p, c);
                p += sizeof(hkpJacobianHeaderRecord);
                break;
            case hkpJacobianRecord::JACOBIAN_JUMP: {
                hkInt32 offset;
                std::memcpy(&offset, p + offsetof(hkpJacobianJumpRecord, offset), sizeof(offset));
                // The set-up jumps back at most once, into a second block; a second backward jump would loop.
                if (streamWalkIsUnreadableStep(offset) || (offset < 0 && jumpedBack)) {
                    streamWalkReportUnreadable("a jump that cannot lead on", type, int(p - start));
                    return;
                }
                jumpedBack = jumpedBack || offset < 0;
                p += offset;
                break;
            }
            case hkpJacobianRecord::JACOBIAN_CONTINUE:
                p += sizeof(hkpJacobianContinueRecord);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR:
                p = run<hkpSolverRules::solveLinear, 48, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
                p = run<hkpSolverRules::solveLinearMaxImpulse, 48, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_SOFT:
                p = run<hkpSolverRules::solveLinearSoft, 64, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT:
                p = run<hkpSolverRules::solveLinearLimit, 64, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION:
                p = run<hkpSolverRules::solveLinearFriction, 64, 2>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR:
                m_metMotorRows = true;
                p = run<hkpSolverRules::solveLinearMotor, 80, 3>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_PULLEY:
                p = one<hkpSolverRules::solvePulley, 64, 1>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR:
                p = run<hkpSolverRules::solveAngular, 32, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT:
                p = run<hkpSolverRules::solveAngularLimit, 48, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION:
                p = run<hkpSolverRules::solveAngularFriction, 48, 2>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR:
                m_metMotorRows = true;
                p = run<hkpSolverRules::solveAngularMotor, 64, 3>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT:
                p = run<hkpSolverRules::solveContactPoint, 48, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_B:
                p = one<hkpSolverRules::solveContactPoint, 48, 1>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE:
                p = run<hkpSolverRules::solveContactPointMaxImpulse, 48, 1>(p, type, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B:
                p = one<hkpSolverRules::solveContactPointMaxImpulse, 48, 1>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR:
                p = run<hkpSolverRules::solveContactPointPair, 112, 2>(p, type, c);
                // The contact's friction usually follows its points.
                if (RUNS && *p == hkpJacobianRecord::JACOBIAN_FRICTION_3D)
                    p = friction<hkpSolverRules::solveFriction3d, 144, 4>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR_B:
                p = one<hkpSolverRules::solveContactPointPair, 112, 2>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_FRICTION_2D:
                p = friction<hkpSolverRules::solveFriction2d, 112, 3>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_FRICTION_3D:
                p = friction<hkpSolverRules::solveFriction3d, 144, 4>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION_PAIR:
                p = one<hkpSolverRules::solveAngularFrictionPair, 80, 4>(p, c);
                if (RUNS && *p == hkpJacobianRecord::JACOBIAN_FRICTION_2D)
                    p = friction<hkpSolverRules::solveFriction2d, 112, 3>(p, c);
                else if (RUNS && *p == hkpJacobianRecord::JACOBIAN_FRICTION_3D)
                    p = friction<hkpSolverRules::solveFriction3d, 144, 4>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_MASS_CHANGER:
                p = one<hkpSolverRules::solveMassChanger, 32, 0>(p, c);
                keepWorldFixed(c);
                break;
            case hkpJacobianRecord::JACOBIAN_MOVING_SURFACE:
                c.numOpenShifts = trackShift(p, c.numOpenShifts, c.bodies);
                p = one<hkpSolverRules::solveMovingSurface, 32, 0>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER:
                c.numOpenShifts = trackShift(p, c.numOpenShifts, c.bodies);
                p = one<hkpSolverRules::solveCenterOfMassChanger, 96, 0>(p, c);
                break;
            case hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN:
            case hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN:
            case hkpJacobianRecord::JACOBIAN_POWERED_CHAIN: {
                const hkUint32 perLink = type == hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN  ? 1
                                         : type == hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN ? 3
                                                                                                 : 6;
                const StreamWalkChainSize size = streamWalkChainSize(p, type);
                if (streamWalkIsUnreadableStep(size.numBytes)) {
                    streamWalkReportUnreadable("a chain record of no or an unaligned size", type, int(p - start));
                    return;
                }
                // The solver reads the whole layout of the record's links: a shorter record would be read past.
                if (size.numBytes < hkUint32(hkpGetChainRecordSize(type, int(size.numLinks)))) {
                    streamWalkReportUnreadable("a chain record shorter than its links", type, int(p - start));
                    return;
                }
                // A chain keeps its working space (and a powered chain its row states) in its own record.
                if constexpr (!SPRINGS) {
                    void* record = const_cast<hkUint8*>(p);
                    auto* bodies = reinterpret_cast<hkpVelocityAccumulator*>(m_accumulators);
                    if (type == hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN)
                        hkpSolveStiffSpringChainRecord(*m_context.info, m_context.state, bodies, record, c.temps);
                    else if (type == hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN)
                        hkpSolveBallSocketChainRecord(*m_context.info, m_context.state, bodies, record, c.temps);
                    else
                        hkpSolvePoweredChainRecord(*m_context.info, m_context.state, bodies, record, c.temps);
                }
                c.temps += perLink * size.numLinks;
                p += size.numBytes;
                break;
            }
            default:
                streamWalkReportUnreadable("a record of a type no writer produces", type, int(p - start));
                return;
            }
        }
    }

private:
    using Rule = void (*)(const hkReal*, hkpVelocityAccumulator&, hkpVelocityAccumulator&, hkReal*,
                          const hkpSolverRules::Context&);

    [[gnu::always_inline]] void takeHeader(const hkUint8* p, StreamWalkCursor& c) {
        hkUint32 bodies;
        std::memcpy(&bodies, p + offsetof(hkpJacobianHeaderRecord, bodyIndexA), sizeof(bodies));
        // A modifier's child brings its own header, naming the same bodies: A and B stay as they are, so what the
        // modifier's shift added to a copy lasts to the record that undoes it. A header of other bodies ends it.
        if (c.numOpenShifts != 0) [[unlikely]] {
            if (bodies == m_shiftBodies)
                return;
            c.numOpenShifts = 0;
        }
        c.bodies = bodies;
        c.a = readOnlyIfUnmoved(m_accumulators + sizeof(hkpVelocityAccumulator) * (bodies & 0xFFFFu), m_unmovedA);
        c.b = readOnlyIfUnmoved(m_accumulators + sizeof(hkpVelocityAccumulator) * (bodies >> 16), m_unmovedB);
    }

    // A fixed or keyframed record takes no impulse: a finite one leaves it as it is, but a NaN or infinite one (0
    // times NaN is NaN) would pass on to every body that leans on it, in an order the batched solves do not share.
    // Each constraint works on a copy instead. Only the velocities are copied: such a record has no inverse masses
    // (the copy's stay zero) and the rules read nothing else.
    static hkpVelocityAccumulator* readOnlyIfUnmoved(hkUint8* bytes, hkpVelocityAccumulator& copy) {
        auto* record = reinterpret_cast<hkpVelocityAccumulator*>(bytes);
        if (record->type != hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED)
            return record;
        copy.linearVelocity = record->linearVelocity;
        copy.angularVelocity = record->angularVelocity;
        copy.getSumLinearVelocity() = record->getSumLinearVelocity();
        copy.getSumAngularVelocity() = record->getSumAngularVelocity();
        return &copy;
    }

    // Keeps count of the shifts in force (see takeHeader) and returns it: a record that undoes the last open one
    // closes it, any other opens one under the current header.
    [[gnu::noinline]] int trackShift(const hkUint8* p, int open, hkUint32 bodies) {
        if (open > 0 && streamWalkUndoes(p, m_openShifts[open - 1]))
            return open - 1;
        if (open == MAX_OPEN_SHIFTS)
            return open;
        m_openShifts[open] = p;
        m_shiftBodies = bodies;
        return open + 1;
    }

    static hkpVelocityAccumulator unmovedCopy() {
        hkpVelocityAccumulator copy;
        std::memset(static_cast<void*>(&copy), 0, sizeof(copy));
        copy.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
        return copy;
    }

    // Fixed and keyframed records have no inverse masses, scaled or not; but a mass changer's first float, body A's
    // inverse inertia about x, carries the record's tag (about 2^-23), which would let the constraint's later rows
    // turn the world. Such a record is read through its copy here, which is kept the same way, B's as well: the
    // copies outlast the constraint.
    void keepWorldFixed(const StreamWalkCursor& c) const {
        if (c.a->type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED)
            c.a->invMasses.setZero4();
        if (c.b->type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED)
            c.b->invMasses.setZero4();
    }

    // The rule a record gets in this walk; null: none.
    template <Rule RULE> static constexpr Rule walkRule() {
        if constexpr (!SPRINGS)
            return RULE;
        else if constexpr (RULE == hkpSolverRules::solveMassChanger || RULE == hkpSolverRules::solveMovingSurface ||
                           RULE == hkpSolverRules::solveCenterOfMassChanger)
            return RULE;
        else
            return nullptr;
    }

    template <Rule RULE, int SIZE, int TEMPS>
    [[gnu::always_inline]] const hkUint8* one(const hkUint8* p, StreamWalkCursor& c) const {
        constexpr Rule rule = walkRule<RULE>();
        const auto* row = reinterpret_cast<const hkReal*>(p);
        if constexpr (SPRINGS && RULE == hkpSolverRules::solveLinearMotor) {
            m_springRows->gatherLinear(row, *c.a, *c.b, c.temps, m_context);
        } else if constexpr (SPRINGS && RULE == hkpSolverRules::solveAngularMotor) {
            m_springRows->gatherAngular(row, *c.a, *c.b, c.temps, m_context);
        } else if constexpr (rule != nullptr) {
            rule(row, *c.a, *c.b, c.temps, m_context);
        }
        c.temps += TEMPS;
        return p + SIZE;
    }

    // Records of one type in a row stay in this loop, and so do the next constraint's when only its header stands
    // between: contacts without friction follow one another that way.
    template <Rule RULE, int SIZE, int TEMPS>
    [[gnu::always_inline]] const hkUint8* run(const hkUint8* p, hkInt8 type, StreamWalkCursor& c) {
        for (;;) {
            p = one<RULE, SIZE, TEMPS>(p, c);
            if (!RUNS)
                return p;
            if (static_cast<hkInt8>(*p) == type)
                continue;
            if (*p != hkpJacobianRecord::JACOBIAN_HEADER ||
                static_cast<hkInt8>(p[sizeof(hkpJacobianHeaderRecord)]) != type)
                return p;
            takeHeader(p, c);
            p += sizeof(hkpJacobianHeaderRecord);
        }
    }

    // A friction record ends its contact; the next constraint's header is taken here.
    template <Rule RULE, int SIZE, int TEMPS>
    [[gnu::always_inline]] const hkUint8* friction(const hkUint8* p, StreamWalkCursor& c) {
        p = one<RULE, SIZE, TEMPS>(p, c);
        if (RUNS && *p == hkpJacobianRecord::JACOBIAN_HEADER) {
            takeHeader(p, c);
            p += sizeof(hkpJacobianHeaderRecord);
        }
        return p;
    }

public:
    bool metMotorRows() const { return m_metMotorRows; }

private:
    hkpSolverRules::Context m_context;
    hkUint8* m_accumulators;
    hkReal* m_temps;
    hkpVelocityAccumulator m_unmovedA = unmovedCopy();
    hkpVelocityAccumulator m_unmovedB = unmovedCopy();
    // The modifier records whose shifts are in force, outermost first, and the header they were opened under;
    // modifier chains are far shorter.
    static constexpr int MAX_OPEN_SHIFTS = 16;
    const hkUint8* m_openShifts[MAX_OPEN_SHIFTS] = {};
    hkUint32 m_shiftBodies = 0;
    bool m_metMotorRows = false;
    hkpSpringDamperStepSolve* m_springRows;
};

// A pass, and after a step's first pass a solve of its spring-damper rows together: the first pass only starts them
// (hkpSolverRules::motorStepImpulse), so that every row sees every spring's load before any corrects it; the solve
// corrects them before the rows that hold their bodies take their next turn, as many times as those. Streams without
// motor rows walk once.
template <bool RUNS>
void streamWalkPass(const hkpSolverInfo& info, const hkpSolverIterationState& state, const hkUint8* start,
                    hkpVelocityAccumulator* accumulators, hkReal* temps) {
    StreamWalk<RUNS> walk(info, state, accumulators, temps);
    walk.walk(start);
    if (walk.metMotorRows() && state.firstIterationFactor != 0.0f) {
        hkpSpringDamperStepSolve springRows;
        StreamWalk<RUNS, true>(info, {state.stepIndex, 0.0f}, accumulators, temps, &springRows).walk(start);
        springRows.solveAndApply();
    }
}

} // namespace

void hkpWalkJacobianStream(const hkpSolverInfo& info, const hkpSolverIterationState& state, const void* stream,
                           hkpVelocityAccumulator* accumulators, hkReal* temps, hkpStreamWalkMode mode) {
    const auto* start = static_cast<const hkUint8*>(stream);
    if (mode == hkpStreamWalkMode::RUN_LOOPS)
        streamWalkPass<true>(info, state, start, accumulators, temps);
    else
        streamWalkPass<false>(info, state, start, accumulators, temps);
}
