/*
 * Solves for the impulses of a chain of links as one block-tridiagonal system kept inside a solver
 * record. The writer fills the record around rows already in place, builds each link's diagonal
 * and coupling blocks from them and factorises from the first link to the last. The solve steps
 * share that memory through a context: right-hand sides first, then the forward sweep, then a back
 * sweep run inside the clamp and release searches. A search changes one row state and nothing
 * else, so that row's right-hand side, the factors from its link on and the forward sweep must be
 * renewed before the next search.
 */
#include "constraints/Solver/hkpPoweredChainSolver.h"

#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverRules.h"

#include <cmath>
#include <cstring>

namespace {

// The smallest pivot the inversion divides by, relative to the block's scale.
constexpr hkReal POWERED_CHAIN_PIVOT_FLOOR = 1.1920929e-7f;
// A free row is held only once its impulse passes a bound by this factor, so rows do not flip on rounding.
constexpr hkReal POWERED_CHAIN_CLAMP_MARGIN = 1.05f;

// A linear row is 12 floats: direction in 0-2, right-hand side in 3, first-body angular part in
// 4-6, second-body part in 8-10. Link 2, row 1 starts at float 12 x 7 = 84.
const hkReal* poweredChainLinearRow(const hkpPoweredChainContext& c, int link, int row) {
    return c.linearRows + 12 * (3 * link + row);
}

// An angular row is 8 floats: first-body part in 0-2, second-body part in 4-6, right-hand side in
// 7.
const hkReal* poweredChainAngularRow(const hkpPoweredChainContext& c, int link, int row) {
    return c.angularRows + 8 * (3 * link + row);
}

// HK_CHAIN_ROW_OFF does not count as held, so the release search never frees a row that is
// switched off.
bool poweredChainIsHeld(int state) {
    return state == HK_CHAIN_ROW_AT_MAX || state == HK_CHAIN_ROW_AT_MIN;
}

// The target of linear row k of a link: tau x rhs - (damping x split velocity + sigma x tau x summed velocity).
hkReal poweredChainLinearTarget(const hkpPoweredChainContext& c, int link, int row) {
    // With tau 0.5, rhs 2, damping 0.5, split velocity 1, sigma 1 and summed velocity 0.5 the
    // target is 1 - (0.5 + 0.25) = 0.25.
    const hkReal* r = poweredChainLinearRow(c, link, row);
    hkpVelocityAccumulator& a = c.body(link);
    hkpVelocityAccumulator& b = c.body(link + 1);
    const hkReal sigma = c.info->dampingOverTauVector(0);
    return c.tau * r[3] - (c.damping * hkpSolverRules::rowSplitVelocity(r, a, b) +
                           sigma * c.tau * hkpSolverRules::rowSumVelocity(r, a, b));
}

// Same form as the linear target, but tau and damping come from the row's own motor data instead
// of the chain's; only sigma is shared. It ignores the row's state, so the release search can ask
// what a held row would aim for.
hkReal poweredChainAngularTarget(const hkpPoweredChainContext& c, int link, int row) {
    const hkReal* r = poweredChainAngularRow(c, link, row);
    hkpVelocityAccumulator& a = c.body(link);
    hkpVelocityAccumulator& b = c.body(link + 1);
    const hkpPoweredChainMotorData::Row& m = c.motorData[link].rows[row];
    const hkReal sigma = c.info->dampingOverTauVector(0);
    return m.tau * r[7] - (m.damping * hkpSolverRules::angularRowSplitVelocity(r, a, b) +
                           sigma * m.tau * hkpSolverRules::angularRowSumVelocity(r, a, b));
}

// x(i) = y(i + 1) - upper(i) x(i + 1), from the last link down with x(n) = 0, one link at a time.
class PoweredChainBackSweep {
public:
    explicit PoweredChainBackSweep(const hkpPoweredChainContext& c) : m_chain(c), m_x{} {}

    // Must be called for the last link first and then for each lower link in turn, since m_x still
    // holds x(link + 1) on entry. The reference returned is to that same member: the next call
    // overwrites it, so a caller that needs older values has to copy them.
    const hkpBlockVector6& next(int link) {
        hkpBlockVector6 coupled;
        hkpBlock6MultiplyVector(m_chain.blocks[HK_CHAIN_NUM_BLOCKS * link + HK_CHAIN_BLOCK_UPPER], m_x, coupled);
        for (int k = 0; k < 8; ++k)
            m_x.lane[k] = m_chain.forwardSweep[link + 1].lane[k] - coupled.lane[k];
        return m_x;
    }

private:
    const hkpPoweredChainContext& m_chain;
    hkpBlockVector6 m_x;
};

// Rows and columns of a 6x6 block: linear products of a row pair, each part three floats.
hkReal poweredChainDot3(const hkReal* a, const hkReal* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The weights are a body's three inverse inertias, so this is one body's angular share of a system
// entry, with the inertia taken as diagonal in the frame the rows are written in.
hkReal poweredChainWeighted(const hkReal* weights, const hkReal* a, const hkReal* b) {
    return weights[0] * a[0] * b[0] + weights[1] * a[1] * b[1] + weights[2] * a[2] * b[2];
}

// A row of the system as parts: linear direction (null for angular rows), first-body and second-body angular parts.
struct PoweredChainRowParts {
    const hkReal* linear;
    const hkReal* first;
    const hkReal* second;
};

// Maps a system row 0-5 to its floats: 0-2 are linear rows, 3-5 angular ones. The null linear part
// of an angular row is what keeps the inverse-mass term out of every entry it shares in.
PoweredChainRowParts poweredChainParts(const hkReal* linearRows, const hkReal* angularRows, int link, int row) {
    if (row < 3) {
        const hkReal* r = linearRows + 12 * (3 * link + row);
        return {r, r + 4, r + 8};
    }
    // Row 4 of link 1 is angular row 1 of that link, at float 8 x (3 + 1) = 32.
    const hkReal* r = angularRows + 8 * (3 * link + row - 3);
    return {nullptr, r, r + 4};
}

} // namespace

void hkpBlock6::setZero() {
    std::memset(quadrant, 0, sizeof(quadrant));
}

void hkpBlock6::setIdentity() {
    setZero();
    for (int i = 0; i < 6; ++i)
        at(i, i) = 1.0f;
}

// Built in a local block, so out may be a itself. The clearing covers the fourth float of each
// column, which at() cannot reach.
void hkpBlock6Transpose(const hkpBlock6& a, hkpBlock6& out) {
    hkpBlock6 t;
    t.setZero();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            t.at(c, r) = a.at(r, c);
    out = t;
}

// Goes entry by entry over all twelve floats of each quadrant, so out may be a or b, and the
// unused floats stay 0 as long as they are 0 in both inputs.
void hkpBlock6Add(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out) {
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 12; ++k)
            out.quadrant[q][k] = a.quadrant[q][k] + b.quadrant[q][k];
}

void hkpBlock6Subtract(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out) {
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 12; ++k)
            out.quadrant[q][k] = a.quadrant[q][k] - b.quadrant[q][k];
}

void hkpBlock6Multiply(const hkpBlock6& a, const hkpBlock6& b, hkpBlock6& out) {
    // Clearing out before a and b are read is why neither may alias it.
    out.setZero();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            hkReal sum = 0.0f;
            for (int k = 0; k < 6; ++k)
                sum += a.at(r, k) * b.at(k, c);
            out.at(r, c) = sum;
        }
}

void hkpBlock6MultiplyVector(const hkpBlock6& a, const hkpBlockVector6& v, hkpBlockVector6& out) {
    // Collected apart from out, so out may be v. Lanes 3 and 7 start at 0 and are not written,
    // which the back sweep relies on when it subtracts all eight lanes.
    hkpBlockVector6 result{};
    for (int r = 0; r < 6; ++r) {
        hkReal sum = 0.0f;
        for (int k = 0; k < 6; ++k)
            sum += a.at(r, k) * v.at(k);
        result.at(r) = sum;
    }
    out = result;
}

// The row operations that reduce m to the identity turn inv from the identity into the inverse.
// The input is copied first and out written last, so the two may be the same block.
void hkpBlock6Invert(const hkpBlock6& a, hkpBlock6& out) {
    hkReal m[6][6];
    hkReal inv[6][6];
    // Starting at 1 keeps the floor from shrinking with a block of small entries. A largest
    // diagonal of 4 gives a floor of about 4.8e-7.
    hkReal scale = 1.0f;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            m[r][c] = a.at(r, c);
            inv[r][c] = r == c ? 1.0f : 0.0f;
        }
        scale = std::fabs(m[r][r]) > scale ? std::fabs(m[r][r]) : scale;
    }
    const hkReal floor = POWERED_CHAIN_PIVOT_FLOOR * scale;
    for (int p = 0; p < 6; ++p) {
        hkReal pivot = m[p][p];
        // A pivot that vanished during the elimination (dependent rows) is taken at the floor's size.
        if (std::fabs(pivot) <= floor)
            pivot = pivot < 0.0f ? -floor : floor;
        const hkReal invPivot = 1.0f / pivot;
        for (int c = 0; c < 6; ++c) {
            m[p][c] *= invPivot;
            inv[p][c] *= invPivot;
        }
        for (int r = 0; r < 6; ++r) {
            if (r == p)
                continue;
            // Read before the inner loop, which changes m[r][p] itself on its way along the row.
            const hkReal f = m[r][p];
            for (int c = 0; c < 6; ++c) {
                m[r][c] -= f * m[p][c];
                inv[r][c] -= f * inv[p][c];
            }
        }
    }
    hkpBlock6 result;
    result.setZero();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            result.at(r, c) = inv[r][c];
    out = result;
}

// The areas follow each other without gaps, and only the end is rounded up. For two links: linear
// rows at 32, angular rows at 320, blocks at 512, forward sweep at 2432, right-hand sides at 2528,
// body offsets at 2592, motor data at 2604, and a size of 2732 rounded to 2736.
hkpPoweredChainLayout hkpGetPoweredChainLayout(int n) {
    hkpPoweredChainLayout l;
    l.linearRows = 32;
    l.angularRows = 32 + 144 * n;
    l.blocks = 32 + 240 * n;
    l.forwardSweep = 32 + 1200 * n;
    l.rhsVectors = 64 + 1232 * n;
    l.bodyOffsets = 64 + 1264 * n;
    l.motorData = 68 + 1268 * n;
    l.size = (68 + 1332 * n + 15) & ~15;
    return l;
}

// The context owns nothing: its pointers lead into the record, so sweeps and state changes made
// through it are written there. The record, the accumulators and info must all outlive it.
hkpPoweredChainContext hkpPoweredChainContext::fromRecord(const hkpSolverInfo& info, hkUint8* record,
                                                          hkUint8* accumulators) {
    hkUint16 n;
    std::memcpy(&n, record + HK_POWERED_CHAIN_NUM_LINKS_OFFSET, sizeof(n));
    const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
    hkpPoweredChainContext c;
    c.info = &info;
    c.numLinks = n;
    std::memcpy(&c.tau, record + HK_POWERED_CHAIN_TAU_OFFSET, sizeof(hkReal));
    std::memcpy(&c.damping, record + HK_POWERED_CHAIN_DAMPING_OFFSET, sizeof(hkReal));
    c.linearRows = reinterpret_cast<hkReal*>(record + l.linearRows);
    c.angularRows = reinterpret_cast<hkReal*>(record + l.angularRows);
    c.blocks = reinterpret_cast<hkpBlock6*>(record + l.blocks);
    c.forwardSweep = reinterpret_cast<hkpBlockVector6*>(record + l.forwardSweep);
    c.rhs = reinterpret_cast<hkpBlockVector6*>(record + l.rhsVectors);
    c.bodyOffsets = reinterpret_cast<const hkInt32*>(record + l.bodyOffsets);
    c.motorData = reinterpret_cast<hkpPoweredChainMotorData*>(record + l.motorData);
    c.accumulators = accumulators;
    return c;
}

// Offsets count bytes from body record 0, not records. Valid indices run from 0 to numLinks; link
// i ties body(i) to body(i + 1).
hkpVelocityAccumulator& hkpPoweredChainContext::body(int index) const {
    return *reinterpret_cast<hkpVelocityAccumulator*>(accumulators + bodyOffsets[index]);
}

// Each entry is one row's response to a unit impulse on another, through the inverse masses of the
// bodies they share. Rows of links further apart than neighbours share no body, which is why a
// diagonal and one coupling block per link describe the whole system.
void hkpBuildPoweredChainSystem(int n, const hkReal cfm[4], const hkpPoweredChainMotorData* motorData,
                                const hkReal* linearRows, const hkReal* angularRows, const hkInt32* bodyOffsets,
                                const hkpVelocityAccumulator* accumulators, hkpBlock6* blocks) {
    const auto* base = reinterpret_cast<const hkUint8*>(accumulators);
    auto bodyAt = [&](int i) -> const hkpVelocityAccumulator& {
        return *reinterpret_cast<const hkpVelocityAccumulator*>(base + bodyOffsets[i]);
    };
    for (int i = 0; i < n; ++i) {
        const hkpVelocityAccumulator& b1 = bodyAt(i);
        const hkpVelocityAccumulator& b2 = bodyAt(i + 1);
        const hkReal i1[3] = {b1.invMasses(0), b1.invMasses(1), b1.invMasses(2)};
        const hkReal i2[3] = {b2.invMasses(0), b2.invMasses(1), b2.invMasses(2)};
        const hkReal m1 = b1.invMasses(3);
        const hkReal m2 = b2.invMasses(3);
        hkpBlock6& d = blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_DIAGONAL];
        d.setZero();
        for (int j = 0; j < 6; ++j) {
            const PoweredChainRowParts rj = poweredChainParts(linearRows, angularRows, i, j);
            for (int k = 0; k < 6; ++k) {
                const PoweredChainRowParts rk = poweredChainParts(linearRows, angularRows, i, k);
                hkReal e =
                    poweredChainWeighted(i1, rj.first, rk.first) + poweredChainWeighted(i2, rj.second, rk.second);
                // The two bodies take opposite linear impulses, but within one link the signs
                // cancel in the product, so the inverse masses add.
                if (rj.linear && rk.linear)
                    e += (m1 + m2) * poweredChainDot3(rj.linear, rk.linear);
                // Mixing touches the diagonal only: an entry of 2 with multiplier 1.1 and addend
                // 0.01 becomes 2.21. cfm holds the linear addend and multiplier, then the angular
                // pair.
                if (j == k)
                    e = j < 3 ? e * cfm[1] + cfm[0] : e * cfm[3] + cfm[2];
                d.at(j, k) = e;
            }
        }
        hkpBlock6& coupling = blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_COUPLING];
        // The last link keeps this zero block, so its upper block also comes out as zero.
        coupling.setZero();
        if (i + 1 < n) {
            // Through the shared body: body 2 of this link, body 1 of the next.
            const hkReal is[3] = {i2[0], i2[1], i2[2]};
            for (int j = 0; j < 6; ++j) {
                const PoweredChainRowParts rj = poweredChainParts(linearRows, angularRows, i, j);
                for (int k = 0; k < 6; ++k) {
                    const PoweredChainRowParts rk = poweredChainParts(linearRows, angularRows, i + 1, k);
                    hkReal e = poweredChainWeighted(is, rj.second, rk.first);
                    // The shared body is pushed against this link's direction and along the next
                    // link's, hence the minus: inverse mass 0.5 and equal unit directions give
                    // -0.5.
                    if (rj.linear && rk.linear)
                        e -= m2 * poweredChainDot3(rj.linear, rk.linear);
                    coupling.at(j, k) = e;
                }
            }
        }
    }
    hkpRefactorizeChainFrom(0, n, motorData, blocks);
}

void hkpFactorizeChainLink(bool notLast, hkpBlock6* linkBlocks, const hkpPoweredChainMotorData& motorData,
                           hkpBlock6& running, const hkpBlock6*& previousUpper) {
    // Adjusted on copies: the stored diagonal and coupling must stay as built, because later
    // factorisations start from them and the release search multiplies with them.
    hkpBlock6 diagonal = linkBlocks[HK_CHAIN_BLOCK_DIAGONAL];
    hkpBlock6 coupling = linkBlocks[HK_CHAIN_BLOCK_COUPLING];
    // A row that is not free is an identity row: its impulse is known, so it takes no part in the coupling.
    for (int k = 0; k < 3; ++k) {
        if (motorData.getState(k) == HK_CHAIN_ROW_FREE)
            continue;
        const int row = 3 + k;
        // Only the row is cleared in the diagonal and coupling; its column stays, so the free rows
        // still feel the known impulse. Clearing the column of running clears the same row of
        // lower, its transpose. For k = 1 row 4 then reads x(4) = rhs(4).
        for (int c = 0; c < 6; ++c) {
            diagonal.at(row, c) = 0.0f;
            if (notLast)
                coupling.at(row, c) = 0.0f;
            running.at(c, row) = 0.0f;
        }
        diagonal.at(row, row) = 1.0f;
    }
    hkpBlock6& lower = linkBlocks[HK_CHAIN_BLOCK_LOWER];
    hkpBlock6Transpose(running, lower);
    hkpBlock6 product;
    hkpBlock6Multiply(lower, *previousUpper, product);
    hkpBlock6 schur;
    hkpBlock6Subtract(diagonal, product, schur);
    // This floor is absolute and also lifts negative diagonal entries, which the inversion,
    // judging by magnitude alone, would accept as pivots.
    for (int k = 0; k < 6; ++k)
        if (schur.at(k, k) < POWERED_CHAIN_PIVOT_FLOOR)
            schur.at(k, k) = POWERED_CHAIN_PIVOT_FLOOR;
    hkpBlock6Invert(schur, linkBlocks[HK_CHAIN_BLOCK_SCHUR_INVERSE]);
    hkpBlock6Multiply(linkBlocks[HK_CHAIN_BLOCK_SCHUR_INVERSE], coupling, linkBlocks[HK_CHAIN_BLOCK_UPPER]);
    // The coupling as built is handed on, not the adjusted copy: the next link's free rows must
    // still feel the impulses of this link's held rows.
    running = linkBlocks[HK_CHAIN_BLOCK_COUPLING];
    previousUpper = &linkBlocks[HK_CHAIN_BLOCK_UPPER];
}

// A link's factors depend on its own row states and on the links before it, so everything after a
// changed link has to be redone and the factors before start remain valid. A change at link 5
// restarts at link 4 from the coupling and upper blocks of link 3. State changes at links before
// start are not picked up.
void hkpRefactorizeChainFrom(int link, int n, const hkpPoweredChainMotorData* motorData, hkpBlock6* blocks) {
    const int start = link - 1 > 0 ? link - 1 : 0;
    // Stands in for the upper block before link 0, which makes that link's Schur complement its
    // plain diagonal. previousUpper points at it, so it has to live through the loop.
    hkpBlock6 zero;
    zero.setZero();
    hkpBlock6 running = zero;
    const hkpBlock6* previousUpper = &zero;
    if (start > 0) {
        running = blocks[HK_CHAIN_NUM_BLOCKS * (start - 1) + HK_CHAIN_BLOCK_COUPLING];
        previousUpper = &blocks[HK_CHAIN_NUM_BLOCKS * (start - 1) + HK_CHAIN_BLOCK_UPPER];
    }
    for (int i = start; i < n; ++i)
        hkpFactorizeChainLink(i + 1 < n, blocks + HK_CHAIN_NUM_BLOCKS * i, motorData[i], running, previousUpper);
}

void hkpWritePoweredChainRecord(const hkpPoweredChainBuildInput& in, hkUint8*& cursor) {
    const int n = in.numLinks;
    const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
    // The rows must already lie at cursor + 32 onwards; nothing below overwrites them.
    hkUint8* record = cursor;
    // The head's bytes the solver does not read start as 0, so no byte of the record is left unwritten.
    std::memset(record + 4, 0, 28);
    hkpTagJacobianRecord(record, hkpJacobianRecord::JACOBIAN_POWERED_CHAIN);
    const hkUint16 links = hkUint16(n);
    std::memcpy(record + HK_POWERED_CHAIN_NUM_LINKS_OFFSET, &links, sizeof(links));
    // Handle 0 means there is nowhere to export row states to: no byte array, no table, or an
    // append that returned a negative index.
    hkUint32 stateHandle = 0;
    if (in.stateBytes && in.table) {
        const int index = in.table->append(nullptr, nullptr);
        if (index >= 0) {
            (*in.table)[index].frictionState = in.stateBytes;
            stateHandle = hkpSolverConstraintTable::handleOf(index);
        }
    }
    std::memcpy(record + HK_POWERED_CHAIN_STATE_HANDLE_OFFSET, &stateHandle, sizeof(stateHandle));
    const hkInt32 size = l.size;
    std::memcpy(record + HK_POWERED_CHAIN_SIZE_OFFSET, &size, sizeof(size));
    std::memcpy(record + HK_POWERED_CHAIN_PASS_THROUGH_OFFSET, &in.passThroughWord, sizeof(hkUint32));
    std::memcpy(record + HK_POWERED_CHAIN_TAU_OFFSET, &in.tau, sizeof(hkReal));
    std::memcpy(record + HK_POWERED_CHAIN_DAMPING_OFFSET, &in.damping, sizeof(hkReal));
    // Offsets and motor data go in before the system is built, because the build reads both from
    // the record. A chain of n links has n + 1 bodies.
    std::memcpy(record + l.bodyOffsets, in.bodyOffsets, sizeof(hkInt32) * (n + 1));
    // An empty chain may come without motor data.
    if (n > 0)
        std::memcpy(record + l.motorData, in.motorData, sizeof(hkpPoweredChainMotorData) * n);
    // Clears the forward sweep and the right-hand sides, which lie next to each other.
    std::memset(record + l.forwardSweep, 0, l.bodyOffsets - l.forwardSweep);
    // Clears the padding that rounds the size up, 4 bytes for two links.
    std::memset(record + l.motorData + 64 * n, 0, l.size - (l.motorData + 64 * n));
    const hkReal cfm[4] = {in.linearAddend, in.linearMultiplier, in.angularAddend, in.angularMultiplier};
    hkpBuildPoweredChainSystem(n, cfm, reinterpret_cast<const hkpPoweredChainMotorData*>(record + l.motorData),
                               reinterpret_cast<const hkReal*>(record + l.linearRows),
                               reinterpret_cast<const hkReal*>(record + l.angularRows),
                               reinterpret_cast<const hkInt32*>(record + l.bodyOffsets), in.accumulators,
                               reinterpret_cast<hkpBlock6*>(record + l.blocks));
    cursor += l.size;
}

// Writes the velocity targets for every row whatever its state. A row held at a bound therefore
// needs hkpSetClampedRowRightHandSide afterwards, before the forward sweep reads it.
void hkpComputeChainRightHandSides(const hkpPoweredChainContext& c) {
    for (int i = 0; i < c.numLinks; ++i) {
        hkpBlockVector6& e = c.rhs[i];
        for (int k = 0; k < 3; ++k) {
            e.at(k) = poweredChainLinearTarget(c, i, k);
            e.at(3 + k) = poweredChainAngularTarget(c, i, k);
        }
        e.lane[3] = 0.0f;
        e.lane[7] = 0.0f;
    }
}

// A held row is an identity row in the factors, so its right-hand side is the impulse itself.
// Every state other than HK_CHAIN_ROW_AT_MAX takes minImpulse, so call this only for a row at one
// of its bounds, after the search has set the state.
void hkpSetClampedRowRightHandSide(const hkpPoweredChainContext& c, int link, int row) {
    const hkpPoweredChainMotorData& m = c.motorData[link];
    c.rhs[link].at(3 + row) = m.getState(row) == HK_CHAIN_ROW_AT_MAX ? m.rows[row].maxImpulse : m.rows[row].minImpulse;
}

// Puts the velocity target back over the bound once a row has been released.
void hkpRecomputeAngularRowRightHandSide(const hkpPoweredChainContext& c, int link, int row) {
    c.rhs[link].at(3 + row) = poweredChainAngularTarget(c, link, row);
}

// Computes y(i + 1) = inverse(i) x (rhs(i) - lower(i) y(i)) from y(0) = 0. Results sit one place
// after their link, hence n + 1 vectors, and the back sweep reads them with the same shift.
void hkpChainForwardSweep(const hkpPoweredChainContext& c) {
    c.forwardSweep[0] = hkpBlockVector6{};
    for (int i = 0; i < c.numLinks; ++i) {
        const hkpBlock6* b = c.blocks + HK_CHAIN_NUM_BLOCKS * i;
        hkpBlockVector6 coupled;
        hkpBlock6MultiplyVector(b[HK_CHAIN_BLOCK_LOWER], c.forwardSweep[i], coupled);
        hkpBlockVector6 reduced{};
        for (int k = 0; k < 6; ++k)
            reduced.at(k) = c.rhs[i].at(k) - coupled.at(k);
        hkpBlock6MultiplyVector(b[HK_CHAIN_BLOCK_SCHUR_INVERSE], reduced, c.forwardSweep[i + 1]);
    }
}

// Runs the back sweep and picks the single free motor row furthest past its widened bound,
// measured in impulse. On a tie the first one met stays, which is the higher link and then the
// lower row. When no row qualifies, rowOut is left untouched.
int hkpFindChainRowToClamp(const hkpPoweredChainContext& c, int& rowOut) {
    int bestLink = -1;
    hkReal best = 0.0f;
    hkReal bestValue = 0.0f;
    PoweredChainBackSweep sweep(c);
    for (int i = c.numLinks - 1; i >= 0; --i) {
        const hkpBlockVector6& x = sweep.next(i);
        const hkpPoweredChainMotorData& m = c.motorData[i];
        for (int k = 0; k < 3; ++k) {
            if (m.getState(k) != HK_CHAIN_ROW_FREE)
                continue;
            const hkReal f = x.at(3 + k);
            // With bounds of 10 and -10, an impulse of 10.4 gives -0.1 and stays free, while 11
            // gives 0.5 and is a candidate; -11 gives the same 0.5 through below.
            const hkReal above = f - POWERED_CHAIN_CLAMP_MARGIN * m.rows[k].maxImpulse;
            const hkReal below = POWERED_CHAIN_CLAMP_MARGIN * m.rows[k].minImpulse - f;
            const hkReal violation = above > below ? above : below;
            if (violation > best) {
                best = violation;
                bestLink = i;
                bestValue = f;
                rowOut = k;
            }
        }
    }
    if (bestLink >= 0) {
        hkpPoweredChainMotorData& m = c.motorData[bestLink];
        m.setState(rowOut, bestValue > m.rows[rowOut].maxImpulse ? HK_CHAIN_ROW_AT_MAX : HK_CHAIN_ROW_AT_MIN);
    }
    return bestLink;
}

namespace {

// Link i's rows of the full system as built (without the held-row changes): C(i-1)^T x(i-1) + D(i) x(i) +
// C(i) x(i+1); a missing neighbour is null.
hkpBlockVector6 poweredChainSystemRows(const hkpPoweredChainContext& c, int i, const hkpBlockVector6* previous,
                                       const hkpBlockVector6& x, const hkpBlockVector6* following) {
    hkpBlockVector6 product;
    hkpBlock6MultiplyVector(c.blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_DIAGONAL], x, product);
    hkpBlockVector6 term;
    if (previous) {
        hkpBlock6 transposed;
        // Transposed anew because the stored lower block has the held rows cleared, and those are
        // the rows the release search asks about.
        hkpBlock6Transpose(c.blocks[HK_CHAIN_NUM_BLOCKS * (i - 1) + HK_CHAIN_BLOCK_COUPLING], transposed);
        hkpBlock6MultiplyVector(transposed, *previous, term);
        for (int k = 0; k < 8; ++k)
            product.lane[k] += term.lane[k];
    }
    if (following) {
        hkpBlock6MultiplyVector(c.blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_COUPLING], *following, term);
        for (int k = 0; k < 8; ++k)
            product.lane[k] += term.lane[k];
    }
    return product;
}

} // namespace

// Compares what the present impulses yield at each held row with the target that row would have if
// free, and frees the one with the largest gap in the direction that leads back inside its bounds.
// Needs a forward sweep that matches the current states.
int hkpFindChainRowToRelease(const hkpPoweredChainContext& c, int& rowOut) {
    const int n = c.numLinks;
    int bestLink = -1;
    hkReal best = 0.0f;
    // Link i needs x of its neighbours: it is looked at once the sweep has reached link i - 1.
    auto consider = [&](int i, const hkpBlockVector6* previous, const hkpBlockVector6& x,
                        const hkpBlockVector6* following) {
        const hkpPoweredChainMotorData& m = c.motorData[i];
        if (!poweredChainIsHeld(m.getState(0)) && !poweredChainIsHeld(m.getState(1)) &&
            !poweredChainIsHeld(m.getState(2)))
            return;
        const hkpBlockVector6 product = poweredChainSystemRows(c, i, previous, x, following);
        for (int k = 0; k < 3; ++k) {
            const int state = m.getState(k);
            if (!poweredChainIsHeld(state))
                continue;
            const hkReal p = product.at(3 + k);
            // The right-hand side lane of a held row contains its bound, so the target is worked
            // out again from the velocities.
            const hkReal e = poweredChainAngularTarget(c, i, k);
            // At the maximum, p = 3 against e = 2 overshoots, so less impulse would do and the row
            // may go free; p = 1.5 still falls short and the row stays held. At the minimum the
            // test is mirrored. An exact match is not released, as the gap must exceed 0.
            const bool candidate = state == HK_CHAIN_ROW_AT_MAX ? p >= e : p <= e;
            const hkReal difference = std::fabs(p - e);
            if (candidate && difference > best) {
                best = difference;
                bestLink = i;
                rowOut = k;
            }
        }
    };
    PoweredChainBackSweep sweep(c);
    // Copies are needed since the sweep reuses one vector. With three links, link 2 is looked at
    // when i is 1, link 1 when i is 0, and link 0 after the loop.
    hkpBlockVector6 window[3]; // x(i), x(i + 1), x(i + 2)
    for (int i = n - 1; i >= 0; --i) {
        window[2] = window[1];
        window[1] = window[0];
        window[0] = sweep.next(i);
        if (i + 1 < n)
            consider(i + 1, &window[0], window[1], i + 2 < n ? &window[2] : nullptr);
    }
    if (n > 0)
        consider(0, nullptr, window[0], n > 1 ? &window[1] : nullptr);
    if (bestLink >= 0)
        c.motorData[bestLink].setState(rowOut, HK_CHAIN_ROW_FREE);
    return bestLink;
}
