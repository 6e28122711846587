#include "constraints/Solver/hkpConstraintRowVelocities.h"

#include "constraints/Solver/hkpSolverRules.h"

#include <cstring>

namespace {

using RowVelocityBody = hkpVelocityAccumulator;

// Chain records carry their byte size: types 29 and 30 at byte 4, type 31 at byte 16.
hkUint32 rowVelocitiesChainSize(const hkUint8* record, hkUint8 type) {
    hkUint32 bytes;
    std::memcpy(&bytes, record + (type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN ? 16 : 4), sizeof(bytes));
    return bytes;
}

// A step of 0 would never end and any other step off the 16-byte grid lands inside a record.
bool rowVelocitiesIsBadStep(long long bytes) {
    return bytes == 0 || (bytes & 15) != 0;
}

// Same arithmetic as the solver's pulley rule: direction A at 0, direction B (with the leverage) at 4, angular
// parts at 8 and 12.
hkReal rowVelocitiesPulley(const hkReal* r, const RowVelocityBody& a, const RowVelocityBody& b) {
    using namespace hkpSolverRules;
    const __m128 linA = hkVector4::maskW(load(r));
    const __m128 linB = hkVector4::maskW(load(r + 4));
    return sum3(
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(linA, a.linearVelocity.m_quad), _mm_mul_ps(linB, b.linearVelocity.m_quad)),
                   _mm_add_ps(_mm_mul_ps(load(r + 8), a.angularVelocity.m_quad),
                              _mm_mul_ps(load(r + 12), b.angularVelocity.m_quad))));
}

hkReal rowVelocitiesClampContact(hkReal v) {
    return v < 0.0f ? v : 0.0f;
}

} // namespace

int hkpEvaluateConstraintRowVelocities(const void*, const void* header, const hkpVelocityAccumulator* accumulators,
                                       int maxRows, hkReal* velocitiesOut) {
    const auto* h = static_cast<const hkpJacobianHeaderRecord*>(header);
    const auto* base = reinterpret_cast<const hkUint8*>(accumulators);
    const RowVelocityBody* a = reinterpret_cast<const RowVelocityBody*>(base + sizeof(RowVelocityBody) * h->bodyIndexA);
    const RowVelocityBody* b = reinterpret_cast<const RowVelocityBody*>(base + sizeof(RowVelocityBody) * h->bodyIndexB);
    // A centre-of-mass changer shifts the velocities the later rows see; the body records themselves stay as they are.
    RowVelocityBody shiftedA;
    RowVelocityBody shiftedB;

    int rows = 0;
    bool jumpedBack = false;
    const auto* p = static_cast<const hkUint8*>(header) + sizeof(hkpJacobianHeaderRecord);
    for (;;) {
        const hkUint8 type = *p;
        const auto* r = reinterpret_cast<const hkReal*>(p);
        switch (type) {
        case hkpJacobianRecord::JACOBIAN_JUMP: {
            hkInt32 offset;
            std::memcpy(&offset, p + offsetof(hkpJacobianJumpRecord, offset), sizeof(offset));
            // A stream jumps back at most once, into its second block; a second backward jump would loop.
            if (rowVelocitiesIsBadStep(offset) || (offset < 0 && jumpedBack))
                return rows;
            jumpedBack = jumpedBack || offset < 0;
            p += offset;
            break;
        }
        case hkpJacobianRecord::JACOBIAN_LINEAR:
        case hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE:
        case hkpJacobianRecord::JACOBIAN_LINEAR_SOFT:
            if (rows + 1 > maxRows)
                return rows;
            velocitiesOut[rows++] = hkpSolverRules::rowVelocity(r, *a, *b);
            p += hkpJacobianRecord::s_sizes[type];
            break;
        case hkpJacobianRecord::JACOBIAN_PULLEY:
            if (rows + 1 > maxRows)
                return rows;
            velocitiesOut[rows++] = rowVelocitiesPulley(r, *a, *b);
            p += sizeof(hkpJacobianPulleyRow);
            break;
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT:
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_B:
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE:
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B:
            if (rows + 1 > maxRows)
                return rows;
            velocitiesOut[rows++] = rowVelocitiesClampContact(hkpSolverRules::rowVelocity(r, *a, *b));
            p += sizeof(hkpJacobianLinearRow);
            break;
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR:
        case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR_B: {
            if (rows + 2 > maxRows)
                return rows;
            // The second point's row follows the first's 48 bytes.
            const auto* pair = reinterpret_cast<const hkpJacobianContactPointPair*>(p);
            velocitiesOut[rows++] = rowVelocitiesClampContact(hkpSolverRules::rowVelocity(r, *a, *b));
            velocitiesOut[rows++] = rowVelocitiesClampContact(
                hkpSolverRules::rowVelocity(reinterpret_cast<const hkReal*>(&pair->row[1]), *a, *b));
            p += sizeof(hkpJacobianContactPointPair);
            break;
        }
        case hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER:
            if (a != &shiftedA) {
                shiftedA = *a;
                shiftedB = *b;
                a = &shiftedA;
                b = &shiftedB;
            }
            hkpSolverRules::solveCenterOfMassChanger(r, shiftedA, shiftedB, nullptr, {});
            p += sizeof(hkpJacobianCenterOfMassChanger);
            break;
        case hkpJacobianRecord::JACOBIAN_CONTINUE:
        case hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT:
        case hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION:
        case hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR:
        case hkpJacobianRecord::JACOBIAN_ANGULAR:
        case hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT:
        case hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION:
        case hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR:
        case hkpJacobianRecord::JACOBIAN_MASS_CHANGER:
        case hkpJacobianRecord::JACOBIAN_MOVING_SURFACE:
            p += hkpJacobianRecord::s_sizes[type];
            break;
        case hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN:
        case hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN:
        case hkpJacobianRecord::JACOBIAN_POWERED_CHAIN: {
            const hkUint32 bytes = rowVelocitiesChainSize(p, type);
            if (rowVelocitiesIsBadStep(bytes))
                return rows;
            p += bytes;
            break;
        }
        default:
            // The end, the next constraint's header, a friction record (which closes a contact) and types no
            // writer produces.
            return rows;
        }
    }
}
