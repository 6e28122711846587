#pragma once
// Chains for the chain records: a reference writer that factorises a chain's block-tridiagonal system in double and
// writes stiff-spring (one row per link) or ball-and-socket (three rows per link) chain records, random chains of
// bodies and rows, and a test chain constraint (a chain instance with its action and a bridge data whose build
// writes one ball-and-socket chain record over the chain's bodies) for world scenes.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/hkpConstraintChainData.h"
#include "constraints/Instance/hkpConstraintChainInstance.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "scenes/JointScenes.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// J M^-1 J^T between two rows of the linear shape: row r joins bodies (ra, rb), row s (sa, sb), named by byte offsets
// from body record 0; the bodies they share carry the coupling.
inline double chainReferenceCoupling(const hkpJacobianLinearRow& r, hkInt32 ra, hkInt32 rb,
                                     const hkpJacobianLinearRow& s, hkInt32 sa, hkInt32 sb,
                                     const hkpVelocityAccumulator* accumulators) {
    const auto* base = reinterpret_cast<const hkUint8*>(accumulators);
    double sum = 0.0;
    const hkInt32 rBodies[2] = {ra, rb};
    const hkInt32 sBodies[2] = {sa, sb};
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            if (rBodies[x] != sBodies[y])
                continue;
            const auto& body = *reinterpret_cast<const hkpVelocityAccumulator*>(base + rBodies[x]);
            const double sign = (x == 0 ? 1.0 : -1.0) * (y == 0 ? 1.0 : -1.0);
            const hkReal* angR = x == 0 ? r.angularA : r.angularB;
            const hkReal* angS = y == 0 ? s.angularA : s.angularB;
            for (int c = 0; c < 3; ++c) {
                sum += sign * double(body.invMasses(3)) * double(r.direction[c]) * double(s.direction[c]);
                sum += double(body.invMasses(c)) * double(angR[c]) * double(angS[c]);
            }
        }
    return sum;
}

// Dense k x k blocks (k = 1 or 3), row-major, in double.
using ChainReferenceBlock = std::array<double, 9>;

inline ChainReferenceBlock chainReferenceMultiply(const ChainReferenceBlock& a, const ChainReferenceBlock& b, int k) {
    ChainReferenceBlock out{};
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            for (int m = 0; m < k; ++m)
                out[i * k + j] += a[i * k + m] * b[m * k + j];
    return out;
}

inline ChainReferenceBlock chainReferenceInverse(const ChainReferenceBlock& a, int k) {
    ChainReferenceBlock out{};
    if (k == 1) {
        out[0] = 1.0 / a[0];
        return out;
    }
    const double det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    out[0] = (a[4] * a[8] - a[5] * a[7]) / det;
    out[1] = (a[2] * a[7] - a[1] * a[8]) / det;
    out[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    out[3] = (a[5] * a[6] - a[3] * a[8]) / det;
    out[4] = (a[0] * a[8] - a[2] * a[6]) / det;
    out[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    out[6] = (a[3] * a[7] - a[4] * a[6]) / det;
    out[7] = (a[1] * a[6] - a[0] * a[7]) / det;
    out[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    return out;
}

// Writes a chain record of `numLinks` links at `cursor`: one row per link (type 29) or three (type 30), link i
// joining the bodies at offsets[i] (A) and offsets[i + 1] (B). The factors come from a block LU factorisation in
// double of the chain's J M^-1 J^T with the bodies' current inverse masses. Returns the record's size.
inline int writeReferenceChainRecord(hkUint8* cursor, int rowsPerLink, int numLinks, const hkpJacobianLinearRow* rows,
                                     const hkInt32* offsets, const hkpVelocityAccumulator* accumulators,
                                     hkReal tauFactor, hkReal dampingFactor) {
    const int k = rowsPerLink;
    const hkpChainRecordLayout l =
        k == 1 ? hkpGetStiffSpringChainLayout(numLinks) : hkpGetBallSocketChainLayout(numLinks);
    std::memset(cursor, 0, l.size);
    cursor[0] = k == 1 ? hkUint8(29) : hkUint8(30);
    const hkUint16 n16 = hkUint16(numLinks);
    const hkInt32 size = l.size;
    std::memcpy(cursor + HK_CHAIN_NUM_LINKS_OFFSET, &n16, 2);
    std::memcpy(cursor + HK_CHAIN_SIZE_OFFSET, &size, 4);
    std::memcpy(cursor + HK_CHAIN_TAU_OFFSET, &tauFactor, 4);
    std::memcpy(cursor + HK_CHAIN_DAMPING_OFFSET, &dampingFactor, 4);
    if (numLinks > 0)
        std::memcpy(cursor + l.rows, rows, sizeof(hkpJacobianLinearRow) * k * numLinks);
    std::memcpy(cursor + l.bodyOffsets, offsets, sizeof(hkInt32) * (numLinks + 1));
    // diagonal(i) and coupling(i) = rows of link i against rows of link i + 1.
    auto block = [&](int i, int j) {
        ChainReferenceBlock out{};
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b)
                out[a * k + b] = chainReferenceCoupling(rows[k * i + a], offsets[i], offsets[i + 1], rows[k * j + b],
                                                        offsets[j], offsets[j + 1], accumulators);
        return out;
    };
    ChainReferenceBlock previousUpper{};
    ChainReferenceBlock lower{};
    for (int i = 0; i < numLinks; ++i) {
        ChainReferenceBlock schur = block(i, i);
        if (i > 0) {
            lower = block(i, i - 1);
            const ChainReferenceBlock product = chainReferenceMultiply(lower, previousUpper, k);
            for (int e = 0; e < k * k; ++e)
                schur[e] -= product[e];
        }
        const ChainReferenceBlock inverse = chainReferenceInverse(schur, k);
        ChainReferenceBlock upper{};
        if (i + 1 < numLinks)
            upper = chainReferenceMultiply(inverse, block(i, i + 1), k);
        if (k == 1) {
            const hkReal triple[3] = {hkReal(i > 0 ? lower[0] : 0.0), hkReal(schur[0]), hkReal(upper[0])};
            std::memcpy(cursor + l.factors + 12 * i, triple, sizeof(triple));
        } else {
            // L, D (the Schur complement's inverse), U as three columns of four floats each.
            const ChainReferenceBlock* blocks[3] = {&lower, &inverse, &upper};
            ChainReferenceBlock zero{};
            if (i == 0)
                blocks[0] = &zero;
            for (int b = 0; b < 3; ++b) {
                hkReal columns[12] = {};
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r)
                        columns[4 * c + r] = hkReal((*blocks[b])[r * 3 + c]);
                std::memcpy(cursor + l.factors + 144 * i + 48 * b, columns, sizeof(columns));
            }
        }
        previousUpper = upper;
    }
    return l.size;
}

// A row of the linear shape along `direction` between points `armA` and `armB` from the bodies' centres (world and
// record frames agree: the bodies' frames are the identity).
inline hkpJacobianLinearRow chainReferenceRow(const hkVector4& direction, const hkVector4& armA, const hkVector4& armB,
                                              hkReal rhs) {
    hkVector4 angA, angB;
    angA.setCross(armA, direction);
    angB.setCross(direction, armB); // the negated lever arm cross product: B's angular part is added
    hkpJacobianLinearRow row{};
    for (int c = 0; c < 3; ++c) {
        row.direction[c] = direction(c);
        row.angularA[c] = angA(c);
        row.angularB[c] = angB(c);
    }
    row.rhs = rhs;
    return row;
}

// A random chain of n links over bodies 1 to n + 1 of an island: masses and principal inertias from 0.1 to 10,
// random velocities, pivots and right-hand sides; one row per link along a random direction (stiff spring) or the
// three world axes at a random pivot (ball and socket).
struct RandomChain {
    RandomChain(std::mt19937& random, int numLinks, int rowsPerLink) : n(numLinks), k(rowsPerLink) {
        std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<hkReal> mass(0.1f, 10.0f);
        auto vector = [&] {
            const hkReal x = unit(random);
            const hkReal y = unit(random);
            const hkReal z = unit(random);
            return hkVector4(x, y, z);
        };
        bodies.resize(n + 3);
        bodies[0].type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
        std::vector<hkVector4> centres(n + 1);
        for (int i = 0; i <= n; ++i) {
            hkpVelocityAccumulator& b = bodies[i + 1];
            b.type = hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC;
            b.worldToLocal.setIdentity();
            const hkReal m = mass(random);
            const hkReal ix = mass(random);
            const hkReal iy = mass(random);
            const hkReal iz = mass(random);
            b.invMasses.set(1.0f / ix, 1.0f / iy, 1.0f / iz, 1.0f / m);
            b.linearVelocity = vector();
            b.angularVelocity = vector();
            b.getSumLinearVelocity().setZero4();
            b.getSumAngularVelocity().setZero4();
            centres[i] = vector();
            centres[i](0) += hkReal(i);
            offsets.push_back(hkInt32(128 * (i + 1)));
        }
        bodies.back().type = hkpVelocityAccumulator::ACCUMULATOR_END;
        for (int i = 0; i < n; ++i) {
            hkVector4 pivot = vector();
            pivot(0) += hkReal(i) + 0.5f;
            hkVector4 armA, armB;
            armA.setSub4(pivot, centres[i]);
            armB.setSub4(pivot, centres[i + 1]);
            if (k == 1) {
                hkVector4 direction = vector();
                direction.normalize3();
                rows.push_back(chainReferenceRow(direction, armA, armB, unit(random)));
            } else {
                for (int axis = 0; axis < 3; ++axis) {
                    hkVector4 direction(0.0f, 0.0f, 0.0f);
                    direction(axis) = 1.0f;
                    rows.push_back(chainReferenceRow(direction, armA, armB, unit(random)));
                }
            }
        }
    }

    // Row r's relative velocity with the bodies' current velocities, in double.
    double rowVelocity(int r) const {
        const int link = r / k;
        const hkpVelocityAccumulator& a = bodies[link + 1];
        const hkpVelocityAccumulator& b = bodies[link + 2];
        const hkpJacobianLinearRow& row = rows[r];
        double v = 0.0;
        for (int c = 0; c < 3; ++c)
            v += double(row.direction[c]) * (double(a.linearVelocity(c)) - double(b.linearVelocity(c))) +
                 double(row.angularA[c]) * double(a.angularVelocity(c)) +
                 double(row.angularB[c]) * double(b.angularVelocity(c));
        return v;
    }

    int n;
    int k;
    std::vector<hkpVelocityAccumulator> bodies; // record 0, the chain's n + 1 bodies, the end record
    std::vector<hkInt32> offsets;
    std::vector<hkpJacobianLinearRow> rows;
};

// The test chain's constraint data: a bridge whose build writes a header (results: three per link in its runtime)
// and one ball-and-socket chain record over the chain's bodies, pivots given in each body's space, factorised
// afresh in every build from the bodies' velocity records.
class TestBallSocketChainData : public hkpConstraintChainData {
public:
    struct Link {
        hkVector4 pivotInA; // in the space of the link's first body (m)
        hkVector4 pivotInB;
    };

    TestBallSocketChainData() { m_atoms.bridgeAtom.init(this); }

    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALL_SOCKET_CHAIN; }
    void getConstraintInfo(hkpConstraintInfo& info) const override {
        const int size = 16 + hkpGetBallSocketChainLayout(int(links.size())).size;
        info.atoms = &m_atoms.bridgeAtom;
        info.sizeOfAllAtoms = sizeof(hkpBridgeAtoms);
        info.maxSizeOfSchema = size;
        info.sizeOfSchemas = size;
        info.numSolverResults = 3 * int(links.size());
        info.numSolverElemTemps = 3 * int(links.size());
    }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& info) const override {
        info.numSolverResults = 3 * int(links.size());
        info.sizeOfRuntime = int(sizeof(hkpSolverResult)) * info.numSolverResults;
    }

    void buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const override {
        hkpWriteHeaderRecord(input, cursor, input.constraintRuntimeAgain, sizeof(hkpSolverResult));
        // Record 0 of the island: body A's record less its index.
        const auto* base = reinterpret_cast<const hkpVelocityAccumulator*>(
            reinterpret_cast<const hkUint8*>(input.accumulatorA) - 128 * input.accumulatorIndexA);
        const int n = int(links.size());
        // Scratch kept between builds: a step builds every chain once, one chain at a time.
        std::vector<hkInt32>& offsets = m_offsets;
        offsets.resize(n + 1);
        for (int i = 0; i <= n; ++i)
            offsets[i] = hkInt32(bodies[i]->solverData);
        std::vector<hkpJacobianLinearRow>& rows = m_rows;
        rows.clear();
        for (int i = 0; i < n; ++i) {
            const hkTransform& ta = bodies[i]->getTransform();
            const hkTransform& tb = bodies[i + 1]->getTransform();
            hkVector4 pivotA, pivotB;
            pivotA.setTransformedPos(ta, links[i].pivotInA);
            pivotB.setTransformedPos(tb, links[i].pivotInB);
            hkVector4 armA, armB;
            armA.setSub4(pivotA, bodies[i]->getMotion()->getCenterOfMassInWorld());
            armB.setSub4(pivotB, bodies[i + 1]->getMotion()->getCenterOfMassInWorld());
            const auto& ra =
                *reinterpret_cast<const hkpVelocityAccumulator*>(reinterpret_cast<const hkUint8*>(base) + offsets[i]);
            const auto& rb = *reinterpret_cast<const hkpVelocityAccumulator*>(reinterpret_cast<const hkUint8*>(base) +
                                                                              offsets[i + 1]);
            for (int axis = 0; axis < 3; ++axis) {
                hkVector4 direction(0.0f, 0.0f, 0.0f);
                direction(axis) = 1.0f;
                const hkReal gap = pivotB(axis) - pivotA(axis);
                hkpJacobianLinearRow row = chainReferenceRow(direction, armA, armB, gap * input.subStepInvDeltaTime);
                // Angular parts go into each record's frame.
                hkVector4 angA(row.angularA[0], row.angularA[1], row.angularA[2]);
                hkVector4 angB(row.angularB[0], row.angularB[1], row.angularB[2]);
                hkVector4 localA, localB;
                localA.setRotatedDir(ra.worldToLocal, angA);
                localB.setRotatedDir(rb.worldToLocal, angB);
                for (int c = 0; c < 3; ++c) {
                    row.angularA[c] = localA(c);
                    row.angularB[c] = localB(c);
                }
                rows.push_back(row);
            }
        }
        // With the solver's tau and damping each row's target is the joints' row's: tau x gap / dt - damping x v.
        // The factorisation is this test's own reference, not the engine's work: its time is kept apart so that a
        // benchmark can leave it out.
        const auto start = std::chrono::steady_clock::now();
        cursor += writeReferenceChainRecord(cursor, 3, n, rows.data(), offsets.data(), base, input.tau, input.damping);
        referenceWriterSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::vector<hkpRigidBody*> bodies; // n + 1, the first may be the world's fixed body; not owned
    std::vector<Link> links;
    // Time spent in the reference writer over every build so far (s).
    mutable double referenceWriterSeconds = 0.0;

private:
    hkpBridgeAtoms m_atoms;
    mutable std::vector<hkInt32> m_offsets;
    mutable std::vector<hkpJacobianLinearRow> m_rows;
};

// Lists the chain's bodies so the world keeps them in one island; applies nothing.
class TestChainAction : public hkpAction {
public:
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpRigidBody* body : bodies)
            if (!body->isFixedOrKeyframed())
                out.pushBack(body);
    }
    std::vector<hkpRigidBody*> bodies;
};

// `chains` chains of `links` boxes released horizontally as in jointSceneChains, each chain held to the world and
// together by one test chain constraint (one ball-and-socket chain record per chain) instead of joints.
class ChainSceneInWorld {
public:
    ChainSceneInWorld(int chains, int links, const std::function<void(hkpWorldCinfo&)>& configure = nullptr)
        : scene(withoutJoints(jointSceneChains(JointSceneKind::BALL_AND_SOCKET, chains, links)), configure) {
        const JointSceneDescription joints = jointSceneChains(JointSceneKind::BALL_AND_SOCKET, chains, links);
        for (int c = 0; c < chains; ++c) {
            auto* data = new TestBallSocketChainData();
            auto* action = new TestChainAction();
            data->bodies.push_back(scene.world->fixedRigidBody);
            for (int i = 0; i < links; ++i) {
                hkpRigidBody* body = scene.bodies[c * links + i];
                data->bodies.push_back(body);
                action->bodies.push_back(body);
                if (i > 0)
                    scene.disableCollisionsBetween(c * links + i - 1, c * links + i);
            }
            for (int i = 0; i < links; ++i) {
                const hkVector4& pivot = joints.joints[c * links + i].pivot;
                TestBallSocketChainData::Link link;
                link.pivotInA.setTransformedInversePos(data->bodies[i]->getTransform(), pivot);
                link.pivotInB.setTransformedInversePos(data->bodies[i + 1]->getTransform(), pivot);
                data->links.push_back(link);
            }
            auto* instance =
                new hkpConstraintChainInstance(data->bodies[1], nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
            instance->action = action;
            scene.world->addConstraint(instance);
            m_datas.push_back(data);
            m_actions.push_back(action);
            m_instances.push_back(instance);
        }
    }
    ~ChainSceneInWorld() {
        for (hkpConstraintChainInstance* instance : m_instances) {
            scene.world->removeConstraint(instance);
            instance->removeReference();
        }
        for (TestChainAction* action : m_actions)
            action->removeReference();
        for (TestBallSocketChainData* data : m_datas)
            data->removeReference();
    }
    ChainSceneInWorld(const ChainSceneInWorld&) = delete;
    ChainSceneInWorld& operator=(const ChainSceneInWorld&) = delete;

    bool step(int steps = 1) { return scene.step(steps); }

    // Time the chains' reference writer took over every step so far (s).
    double referenceWriterSeconds() const {
        double seconds = 0.0;
        for (const TestBallSocketChainData* data : m_datas)
            seconds += data->referenceWriterSeconds;
        return seconds;
    }

    // The largest distance between a link's two pivots in world space (m).
    hkReal maxPivotGap() const {
        hkReal gap = 0.0f;
        for (const TestBallSocketChainData* data : m_datas)
            for (size_t i = 0; i < data->links.size(); ++i) {
                hkVector4 a, b, d;
                a.setTransformedPos(data->bodies[i]->getTransform(), data->links[i].pivotInA);
                b.setTransformedPos(data->bodies[i + 1]->getTransform(), data->links[i].pivotInB);
                d.setSub4(a, b);
                gap = std::fmax(gap, d.length3());
            }
        return gap;
    }

    JointSceneInWorld scene;

private:
    static JointSceneDescription withoutJoints(JointSceneDescription description) {
        description.joints.clear();
        return description;
    }

    std::vector<TestBallSocketChainData*> m_datas;
    std::vector<TestChainAction*> m_actions;
    std::vector<hkpConstraintChainInstance*> m_instances;
};
