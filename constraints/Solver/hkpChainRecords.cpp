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

ChainRecordHead chainRecordHead(const hkUint8* record) {
    hkUint16 links;
    std::memcpy(&links, record + HK_CHAIN_NUM_LINKS_OFFSET, sizeof(links));
    ChainRecordHead head{links, 0.0f, 0.0f};
    std::memcpy(&head.tauFactor, record + HK_CHAIN_TAU_OFFSET, sizeof(hkReal));
    std::memcpy(&head.dampingFactor, record + HK_CHAIN_DAMPING_OFFSET, sizeof(hkReal));
    return head;
}

hkpVelocityAccumulator& chainRecordBody(hkpVelocityAccumulator* accumulators, const hkInt32* offsets, int index) {
    return *reinterpret_cast<hkpVelocityAccumulator*>(reinterpret_cast<hkUint8*>(accumulators) + offsets[index]);
}

// The row's target: tauFactor x rhs - (tauFactor x dOT x summed velocity + dampingFactor x split velocity).
hkReal chainRecordTarget(const hkReal* row, const ChainRecordHead& head, hkReal dampingOverTau,
                         const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    return head.tauFactor * row[3] - (head.tauFactor * dampingOverTau * hkpSolverRules::rowSumVelocity(row, a, b) +
                                      head.dampingFactor * hkpSolverRules::rowSplitVelocity(row, a, b));
}

// (M x v)_k over the three columns of four floats.
void chainRecordMul3(const hkReal* m, const hkReal* v, hkReal* out) {
    for (int k = 0; k < 3; ++k)
        out[k] = m[k] * v[0] + m[4 + k] * v[1] + m[8 + k] * v[2];
}

} // namespace

hkpChainRecordLayout hkpGetStiffSpringChainLayout(int n) {
    hkpChainRecordLayout l;
    l.rows = 16;
    l.factors = 16 + 48 * n;
    l.elimination = 16 + 60 * n;
    l.bodyOffsets = 20 + 64 * n;
    l.size = (24 + 68 * n + 15) & ~15;
    return l;
}

hkpChainRecordLayout hkpGetBallSocketChainLayout(int n) {
    hkpChainRecordLayout l;
    l.rows = 16;
    l.factors = 16 + 144 * n;
    l.elimination = 16 + 288 * n;
    l.bodyOffsets = 32 + 304 * n;
    l.size = (36 + 308 * n + 15) & ~15;
    return l;
}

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
    y[0] = 0.0f;
    for (int i = 0; i < n; ++i) {
        const hkReal* row = rows + 12 * i;
        const hkReal* f = factors + 3 * i;
        const hkReal b = chainRecordTarget(row, head, dampingOverTau, chainRecordBody(accumulators, offsets, i),
                                           chainRecordBody(accumulators, offsets, i + 1));
        // Records come from writers outside the solver: a divisor that is not a positive number leaves the link
        // without an impulse rather than filling the bodies with infinities.
        const bool usable = f[1] > 0.0f && std::isfinite(f[1]);
        y[i + 1] = usable ? (b - f[0] * y[i]) / f[1] : 0.0f;
    }
    hkReal x = 0.0f;
    for (int i = n - 1; i >= 0; --i) {
        const hkReal* f = factors + 3 * i;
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
    y[0] = y[1] = y[2] = y[3] = 0.0f;
    for (int i = 0; i < n; ++i) {
        const hkpVelocityAccumulator& a = chainRecordBody(accumulators, offsets, i);
        const hkpVelocityAccumulator& b = chainRecordBody(accumulators, offsets, i + 1);
        hkReal target[3];
        for (int k = 0; k < 3; ++k)
            target[k] = chainRecordTarget(rows + 12 * (3 * i + k), head, dampingOverTau, a, b);
        hkReal coupled[3];
        chainRecordMul3(blocks + 36 * i, y + 4 * i, coupled);
        for (int k = 0; k < 3; ++k)
            target[k] -= coupled[k];
        hkReal* out = y + 4 * (i + 1);
        chainRecordMul3(blocks + 36 * i + 12, target, out);
        out[3] = 0.0f;
    }
    hkReal x[3] = {0.0f, 0.0f, 0.0f};
    for (int i = n - 1; i >= 0; --i) {
        hkReal coupled[3];
        chainRecordMul3(blocks + 36 * i + 24, x, coupled);
        hkpVelocityAccumulator& a = chainRecordBody(accumulators, offsets, i);
        hkpVelocityAccumulator& b = chainRecordBody(accumulators, offsets, i + 1);
        for (int k = 0; k < 3; ++k)
            x[k] = y[4 * (i + 1) + k] - coupled[k];
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyRow(x[k], rows + 12 * (3 * i + k), a, b);
            temps[3 * i + k] += x[k];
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
    for (;;) {
        hkpChainForwardSweep(chain);
        const int link = hkpFindChainRowToRelease(chain, row);
        if (link < 0)
            break;
        hkpRefactorizeChainFrom(link, n, chain.motorData, chain.blocks);
        hkpRecomputeAngularRowRightHandSide(chain, link, row);
    }
    for (;;) {
        hkpChainForwardSweep(chain);
        const int link = hkpFindChainRowToClamp(chain, row);
        if (link < 0)
            break;
        hkpRefactorizeChainFrom(link, n, chain.motorData, chain.blocks);
        hkpSetClampedRowRightHandSide(chain, link, row);
    }
    hkpBlockVector6 x{};
    for (int i = n - 1; i >= 0; --i) {
        hkpBlockVector6 coupled;
        hkpBlock6MultiplyVector(chain.blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_UPPER], x, coupled);
        for (int k = 0; k < 8; ++k)
            x.lane[k] = chain.forwardSweep[i + 1].lane[k] - coupled.lane[k];
        hkpVelocityAccumulator& a = chain.body(i);
        hkpVelocityAccumulator& b = chain.body(i + 1);
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyRow(x.at(k), chain.linearRows + 12 * (3 * i + k), a, b);
            temps[6 * i + k] += x.at(k);
        }
        for (int k = 0; k < 3; ++k) {
            hkpSolverRules::applyAngularRow(x.at(3 + k), chain.angularRows + 8 * (3 * i + k), a, b);
            temps[6 * i + 3 + k] += x.at(3 + k);
        }
    }
}
