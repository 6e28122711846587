/*
 * Solves the links of a chain together, since neighbouring links share a body and so influence
 * each other. Each solver works on one packed record: it forms a target per row from the current
 * velocities, eliminates from the first link to the last with factors kept in the record, then
 * substitutes back from the last link and applies the impulses on the way. The powered chain also
 * settles which motor rows are clamped before it substitutes back. The elimination results are
 * written into the record itself, so one record must not be solved by two threads at once.
 * Impulses are added to temps, which the caller has to initialise.
 */
#include "constraints/Solver/hkpChainRecords.h"

#include "constraints/Solver/hkpPoweredChainSolver.h"

#include <cmath>
#include <cstring>

namespace {

struct ChainRecordHead {
    int numLinks;
    hkReal tauFactor;
    hkReal dampingFactor;
};

// The link count is stored in 16 bits and widened here. The fields are copied out with memcpy, so
// reading them puts no alignment demand on the header.
ChainRecordHead chainRecordHead(const hkUint8* record) {
    hkUint16 links;
    std::memcpy(&links, record + HK_CHAIN_NUM_LINKS_OFFSET, sizeof(links));
    ChainRecordHead head{links, 0.0f, 0.0f};
    std::memcpy(&head.tauFactor, record + HK_CHAIN_TAU_OFFSET, sizeof(hkReal));
    std::memcpy(&head.dampingFactor, record + HK_CHAIN_DAMPING_OFFSET, sizeof(hkReal));
    return head;
}

// Offsets are in bytes from the start of the accumulators, not indices. A chain of n links has n +
// 1 of them, and link i joins entries i and i + 1.
hkpVelocityAccumulator& chainRecordBody(hkpVelocityAccumulator* accumulators, const hkInt32* offsets, int index) {
    return *reinterpret_cast<hkpVelocityAccumulator*>(reinterpret_cast<hkUint8*>(accumulators) + offsets[index]);
}

// The row's target: tauFactor x rhs - (tauFactor x dOT x summed velocity + dampingFactor x split velocity).
hkReal chainRecordTarget(const hkReal* row, const ChainRecordHead& head, hkReal dampingOverTau,
                         const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    // The right-hand side sits in the fourth float of the row. With tauFactor 0.5, rhs 4,
    // dampingOverTau 2, summed velocity 1 and split velocity 0 the target is 2 - 1 = 1.
    return head.tauFactor * row[3] - (head.tauFactor * dampingOverTau * hkpSolverRules::rowSumVelocity(row, a, b) +
                                      head.dampingFactor * hkpSolverRules::rowSplitVelocity(row, a, b));
}

// (M x v)_k = m[k] v0 + m[4 + k] v1 + m[8 + k] v2 over the three columns of four floats, all three rows at once in
// that order of sums; lane 3 is not meaningful.
__m128 chainRecordMul3(const hkReal* m, __m128 v) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    // The aligned loads need every block on a 16-byte boundary.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(m), x), _mm_mul_ps(_mm_load_ps(m + 4), y)),
                      _mm_mul_ps(_mm_load_ps(m + 8), z));
}

// A link's three rows' relative velocities for the given velocity differences and angular velocities, in lanes
// 0-2, each summed x + y + z as a single row's is so that the bits agree with the row-by-row rules.
__m128 chainRecordLinkVelocities(const hkReal* rows, __m128 linearDifference, __m128 wA, __m128 wB) {
    __m128 p[4];
    for (int k = 0; k < 3; ++k) {
        const hkReal* row = rows + 12 * k;
        p[k] =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(row), linearDifference), _mm_mul_ps(_mm_load_ps(row + 4), wA)),
                       _mm_mul_ps(_mm_load_ps(row + 8), wB));
    }
    p[3] = _mm_setzero_ps();
    // After the transpose p[0], p[1] and p[2] hold the x, y and z products of all three rows. The
    // fourth products, which include the right-hand side stored in the row, land in p[3] and are
    // left out of the sum.
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    return _mm_add_ps(_mm_add_ps(p[0], p[1]), p[2]);
}

// chainRecordTarget of a link's three rows at once.
__m128 chainRecordLinkTargets(const hkReal* rows, const ChainRecordHead& head, hkReal dampingOverTau,
                              const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    const __m128 sumA = a.getSumLinearVelocity().m_quad, sumB = b.getSumLinearVelocity().m_quad;
    const __m128 sumWA = a.getSumAngularVelocity().m_quad, sumWB = b.getSumAngularVelocity().m_quad;
    const __m128 summed = chainRecordLinkVelocities(rows, _mm_sub_ps(sumA, sumB), sumWA, sumWB);
    // The split velocity is the accumulator's velocity minus its summed part, taken for each body
    // before the difference between the bodies.
    const __m128 split = chainRecordLinkVelocities(
        rows, _mm_sub_ps(_mm_sub_ps(a.linearVelocity.m_quad, sumA), _mm_sub_ps(b.linearVelocity.m_quad, sumB)),
        _mm_sub_ps(a.angularVelocity.m_quad, sumWA), _mm_sub_ps(b.angularVelocity.m_quad, sumWB));
    const __m128 rhs = _mm_setr_ps(rows[3], rows[12 + 3], rows[24 + 3], 0.0f);
    const __m128 tau = _mm_set1_ps(head.tauFactor);
    // tauFactor and dampingOverTau are multiplied first, in the order of the scalar version, so
    // that rounding agrees.
    return _mm_sub_ps(_mm_mul_ps(tau, rhs), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(head.tauFactor * dampingOverTau), summed),
                                                       _mm_mul_ps(_mm_set1_ps(head.dampingFactor), split)));
}

} // namespace

// Offsets and size in bytes: 48 per row, 12 for a link's three factors, n + 1 elimination floats
// and n + 1 body offsets, rounded up to 16. For n = 3 the parts start at 16, 160, 196 and 212, and
// the end at 228 rounds to 240. Any change here has to match whatever writes the records.
hkpChainRecordLayout hkpGetStiffSpringChainLayout(int n) {
    hkpChainRecordLayout l;
    l.rows = 16;
    l.factors = 16 + 48 * n;
    l.elimination = 16 + 60 * n;
    l.bodyOffsets = 20 + 64 * n;
    l.size = (24 + 68 * n + 15) & ~15;
    return l;
}

// Each link takes three rows (144 bytes) and three 48-byte blocks, and the elimination holds n + 1
// vectors of 16 bytes. All float sections start at multiples of 16, which the aligned loads rely
// on once the record itself is aligned. For n = 2 they start at 16, 304 and 592, the body offsets
// at 640, and the end at 652 rounds to 656.
hkpChainRecordLayout hkpGetBallSocketChainLayout(int n) {
    hkpChainRecordLayout l;
    l.rows = 16;
    l.factors = 16 + 144 * n;
    l.elimination = 16 + 288 * n;
    l.bodyOffsets = 32 + 304 * n;
    l.size = (36 + 308 * n + 15) & ~15;
    return l;
}

// Any type other than the two tested gets the powered layout, so the caller must pass only chain
// types.
int hkpGetChainRecordSize(int type, int numLinks) {
    if (type == hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN)
        return hkpGetStiffSpringChainLayout(numLinks).size;
    if (type == hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN)
        return hkpGetBallSocketChainLayout(numLinks).size;
    return hkpGetPoweredChainLayout(numLinks).size;
}

void hkpSolveStiffSpringChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState&,
                                    hkpVelocityAccumulator* accumulators, void* recordIn, hkReal* temps) {
    auto* record = static_cast<hkUint8*>(recordIn);
    const ChainRecordHead head = chainRecordHead(record);
    const int n = head.numLinks;
    const hkpChainRecordLayout l = hkpGetStiffSpringChainLayout(n);
    const auto* rows = reinterpret_cast<const hkReal*>(record + l.rows);
    const auto* factors = reinterpret_cast<const hkReal*>(record + l.factors);
    auto* y = reinterpret_cast<hkReal*>(record + l.elimination); // y[i + 1] is link i's
    const auto* offsets = reinterpret_cast<const hkInt32*>(record + l.bodyOffsets);
    const hkReal dampingOverTau = info.dampingOverTauVector(0);
    // The leading zero lets the first link use the same formula as the others.
    y[0] = 0.0f;
    // All targets are read in this pass, before any impulse changes a body; applying impulses here
    // would make later links see velocities the factors do not account for.
    for (int i = 0; i < n; ++i) {
        const hkReal* row = rows + 12 * i;
        const hkReal* f = factors + 3 * i;
        const hkReal b = chainRecordTarget(row, head, dampingOverTau, chainRecordBody(accumulators, offsets, i),
                                           chainRecordBody(accumulators, offsets, i + 1));
        // Records come from writers outside the solver: a divisor that is not a positive number leaves the link
        // without an impulse rather than filling the bodies with infinities.
        const bool usable = f[1] > 0.0f && std::isfinite(f[1]);
        // Two links with f = (0, 2, 0.5) and (1, 1.5, 0) and targets 4 and 5 give y = 4 / 2 = 2,
        // then (5 - 1 x 2) / 1.5 = 2. The pass below then finds x = 2 for the last link and 2 -
        // 0.5 x 2 = 1 for the first.
        y[i + 1] = usable ? (b - f[0] * y[i]) / f[1] : 0.0f;
    }
    hkReal x = 0.0f;
    for (int i = n - 1; i >= 0; --i) {
        const hkReal* f = factors + 3 * i;
        // The test is repeated because a zero in y is not enough: the term f[2] x would still give
        // the unusable link an impulse.
        const bool usable = f[1] > 0.0f && std::isfinite(f[1]);
        x = usable ? y[i + 1] - f[2] * x : 0.0f;
        hkpSolverRules::applyRow(x, rows + 12 * i, chainRecordBody(accumulators, offsets, i),
                                 chainRecordBody(accumulators, offsets, i + 1));
        temps[i] += x;
    }
}

void hkpSolveBallSocketChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState&,
                                   hkpVelocityAccumulator* accumulators, void* recordIn, hkReal* temps) {
    auto* record = static_cast<hkUint8*>(recordIn);
    const ChainRecordHead head = chainRecordHead(record);
    const int n = head.numLinks;
    const hkpChainRecordLayout l = hkpGetBallSocketChainLayout(n);
    const auto* rows = reinterpret_cast<const hkReal*>(record + l.rows);
    const auto* blocks = reinterpret_cast<const hkReal*>(record + l.factors); // L, D, U: 12 floats each
    auto* y = reinterpret_cast<hkReal*>(record + l.elimination);              // y[4 (i + 1)] is link i's
    const auto* offsets = reinterpret_cast<const hkInt32*>(record + l.bodyOffsets);
    const hkReal dampingOverTau = info.dampingOverTauVector(0);
    __m128 previous = _mm_setzero_ps();
    _mm_store_ps(y, previous);
    for (int i = 0; i < n; ++i) {
        const hkpVelocityAccumulator& a = chainRecordBody(accumulators, offsets, i);
        const hkpVelocityAccumulator& b = chainRecordBody(accumulators, offsets, i + 1);
        // Block form of the scalar elimination: the previous link's result, times L, is taken off
        // the target. The D block is multiplied in rather than divided by, so it has to be stored
        // already inverted.
        const __m128 target = _mm_sub_ps(chainRecordLinkTargets(rows + 36 * i, head, dampingOverTau, a, b),
                                         chainRecordMul3(blocks + 36 * i, previous));
        previous = hkVector4::maskW(chainRecordMul3(blocks + 36 * i + 12, target));
        _mm_store_ps(y + 4 * (i + 1), previous);
    }
    __m128 x = _mm_setzero_ps();
    for (int i = n - 1; i >= 0; --i) {
        // x still holds the impulses of link i + 1 here, zero for the last link, and U carries
        // their effect back to link i.
        x = _mm_sub_ps(_mm_load_ps(y + 4 * (i + 1)), chainRecordMul3(blocks + 36 * i + 24, x));
        alignas(16) hkReal impulses[4];
        _mm_store_ps(impulses, x);
        hkpVelocityAccumulator& a = chainRecordBody(accumulators, offsets, i);
        hkpVelocityAccumulator& b = chainRecordBody(accumulators, offsets, i + 1);
        // Only three of the four lanes are impulses. temps has three entries per link, in row
        // order.
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyRow(impulses[k], rows + 12 * (3 * i + k), a, b);
            temps[3 * i + k] += impulses[k];
        }
    }
}

void hkpSolvePoweredChainRecord(const hkpSolverInfo& info, const hkpSolverIterationState& state,
                                hkpVelocityAccumulator* accumulators, void* recordIn, hkReal* temps) {
    auto* record = static_cast<hkUint8*>(recordIn);
    const hkpPoweredChainContext chain =
        hkpPoweredChainContext::fromRecord(info, record, reinterpret_cast<hkUint8*>(accumulators));
    const int n = chain.numLinks;
    // The angular targets move once per solver step, on its first pass.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            chain.angularRows[8 * (3 * i + k) + 7] +=
                chain.motorData[i].rows[k].targetTerm * state.firstIterationFactor;
    hkpComputeChainRightHandSides(chain);
    // Overrides the right-hand sides just computed according to the state each motor row starts
    // in: an off row aims for zero, a free row keeps its value, and a row in any other state takes
    // its clamped value.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const int rowState = chain.motorData[i].getState(k);
            if (rowState == HK_CHAIN_ROW_OFF)
                chain.rhs[i].at(3 + k) = 0.0f;
            else if (rowState != HK_CHAIN_ROW_FREE)
                hkpSetClampedRowRightHandSide(chain, i, k);
        }
    // Each round of either loop changes one row's state and never back within the loop, so each ends within 3n
    // rounds.
    int row = 0;
    // First lets go of rows that should no longer be clamped. The sweep is repeated every round
    // because the previous round changed both the factors and a right-hand side.
    for (;;) {
        hkpChainForwardSweep(chain);
        const int link = hkpFindChainRowToRelease(chain, row);
        if (link < 0)
            break;
        // Elimination runs from the first link to the last, so a changed row leaves the blocks
        // before its link valid and only those from there to the end are factorized again.
        hkpRefactorizeChainFrom(link, n, chain.motorData, chain.blocks);
        hkpRecomputeAngularRowRightHandSide(chain, link, row);
    }
    // Clamping starts once no row is left to release. The loop exits straight after a sweep that
    // found nothing to change, so forwardSweep matches the final row states when the substitution
    // below reads it.
    for (;;) {
        hkpChainForwardSweep(chain);
        const int link = hkpFindChainRowToClamp(chain, row);
        if (link < 0)
            break;
        hkpRefactorizeChainFrom(link, n, chain.motorData, chain.blocks);
        hkpSetClampedRowRightHandSide(chain, link, row);
    }
    // Starts at zero because the last link has no successor to couple with.
    hkpBlockVector6 x{};
    for (int i = n - 1; i >= 0; --i) {
        hkpBlockVector6 coupled;
        // The product goes to a separate vector because x is its input and is overwritten just
        // after.
        hkpBlock6MultiplyVector(chain.blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_UPPER], x, coupled);
        // forwardSweep is shifted by one, so entry i + 1 belongs to link i.
        for (int k = 0; k < 8; ++k)
            x.lane[k] = chain.forwardSweep[i + 1].lane[k] - coupled.lane[k];
        hkpVelocityAccumulator& a = chain.body(i);
        hkpVelocityAccumulator& b = chain.body(i + 1);
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyRow(x.at(k), chain.linearRows + 12 * (3 * i + k), a, b);
            temps[6 * i + k] += x.at(k);
        }
        // A link's angular impulses follow its three linear ones, six entries per link in temps:
        // link 2, angular row 1 is entry 12 + 3 + 1 = 16. Angular rows are 8 floats long, against
        // 12 for linear ones.
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyAngularRow(x.at(3 + k), chain.angularRows + 8 * (3 * i + k), a, b);
            temps[6 * i + 3 + k] += x.at(3 + k);
        }
    }
}
