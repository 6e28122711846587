/*
 * Fills a synthetic island once, in the constructor, then turns its constraints into solver
 * records on demand. One step input is shared by them all: build points it at a body pair, writes
 * that constraint's records at a moving cursor, and goes on to the next, contacts first and wheels
 * after. exportResults then walks the same stream with the temporaries, so build has to run before
 * it, with the same table.
 */
#pragma once
// An island's constraints before their records are built: 1,000 contacts of one to four points each (every second
// one with its second point paired to the first, every eighth against the fixed world) and 100 wheel constraints
// (prismatic, spring-damper motor on) over 200 bodies. The points carry impulses, so every contact gets friction;
// the solver temporaries the export reads are 0.5 each.
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "support/ContactAtomBlock.h"
#include "support/JacobianBuildInput.h"

#include <random>

struct ConstraintRecordScene {
    static constexpr int NUM_BODIES = 200;
    static constexpr int NUM_CONTACTS = 1000;
    static constexpr int NUM_WHEELS = 100;
    static constexpr hkReal DELTA_TIME = 1.0f / 60.0f;

    // Sizes follow the counts: the temporaries get 8 per contact and 11 per wheel, 1,000 x 8 + 100
    // x 11 = 9,100 values. Changing a count or the points per contact means checking these
    // factors, since build writes through a bare cursor.
    explicit ConstraintRecordScene(unsigned seed = 11)
        : island(NUM_BODIES), transforms(NUM_BODIES + 1), room(NUM_CONTACTS + NUM_WHEELS),
          info(makeTestSolverInfo(4, 4, DELTA_TIME)), stream(NUM_CONTACTS * 384 + NUM_WHEELS * 464 + 16),
          temps(NUM_CONTACTS * 8 + NUM_WHEELS * 11, 0.5f), runtimes(NUM_WHEELS * 5) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
        fillTestStepFigures(input, info, DELTA_TIME);
        // The bound is inclusive because index 0 is the fixed world and the bodies are 1 to 200;
        // body i sits at (i, 0.5, 0).
        for (int i = 0; i <= NUM_BODIES; ++i) {
            transforms[size_t(i)].setIdentity();
            transforms[size_t(i)].getTranslation().set(hkReal(i), 0.5f, 0.0f);
            island[i].centerOfMass = transforms[size_t(i)].getTranslation();
        }
        contacts.reserve(NUM_CONTACTS);
        for (int c = 0; c < NUM_CONTACTS; ++c) {
            // Cycles through 1, 2, 3, 4 points, so odd contacts have two or four and the point
            // paired below exists.
            const int n = 1 + c % 4;
            ContactAtomBlock& block = contacts.emplace_back(n);
            for (int i = 0; i < n; ++i) {
                // Separate statements fix the order of the random draws; as call arguments their
                // order would be unspecified.
                const hkReal x = unit(random);
                const hkReal z = unit(random);
                const hkReal depth = unit(random);
                block.setPoint(i, hkVector4(x, 0.0f, z), hkVector4(0.0f, 1.0f, 0.0f), 0.01f * depth);
                block.properties(i).material.friction = 48;
                block.properties(i).result.impulseApplied = 0.5f;
                block.properties(i).allowedPenetration = -0.01f;
            }
            if (n > 1 && c % 2)
                block.properties(1).material.flags = hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2;
            block.atom()->info.flags = hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;
        }
        hkTransform identity;
        identity.setIdentity();
        for (int w = 0; w < NUM_WHEELS; ++w) {
            auto* wheel = new hkpPrismaticConstraintData();
            wheel->setInWorldSpace(identity, identity, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
            auto* motor = new hkpSpringDamperConstraintMotor(20000.0f, 1000.0f, 5000.0f);
            wheel->setMotor(motor);
            // Gives up the creating reference, leaving the motor to the wheel.
            motor->removeReference();
            wheel->setMotorEnabled(nullptr, true);
            wheel->atoms.linLimit.min = -0.25f;
            wheel->atoms.linLimit.max = 0.25f;
            wheels.push_back(wheel);
        }
    }
    ~ConstraintRecordScene() {
        for (hkpPrismaticConstraintData* wheel : wheels)
            wheel->removeReference();
    }
    // The wheels are held as raw owning pointers, so a copy would release them twice.
    ConstraintRecordScene(const ConstraintRecordScene&) = delete;
    ConstraintRecordScene& operator=(const ConstraintRecordScene&) = delete;

    // Builds every constraint's records into the stream and ends it; returns the bytes written.
    int build(hkpSolverConstraintTable& table) {
        input.constraintTable = &table;
        // Every build starts again at the front, overwriting the previous records.
        hkUint8* cursor = stream.bytes();
        for (int c = 0; c < NUM_CONTACTS; ++c) {
            // Contact 6 joins bodies 7 and 8; contact 7 joins body 8 to the fixed world, index 0.
            setBodies(1 + c % NUM_BODIES, c % 8 == 7 ? 0 : 1 + (c + 1) % NUM_BODIES);
            hkpBuildContactJacobianRecords(contacts[size_t(c)].atom(), input, true, cursor);
        }
        for (int w = 0; w < NUM_WHEELS; ++w) {
            // Wheel 0 takes bodies 1 and 2, wheel 99 bodies 199 and 200, so no two wheels share a
            // body.
            setBodies(1 + (2 * w) % NUM_BODIES, 1 + (2 * w + 1) % NUM_BODIES);
            auto* results = reinterpret_cast<hkpSolverResult*>(&runtimes[size_t(5 * w)]);
            input.constraintRuntime = results;
            input.constraintRuntimeAgain = results;
            // Starts at the first atom and passes the size of the whole sequence.
            hkpBuildJacobianRecordsFromAtoms(&wheels[size_t(w)]->atoms.transforms,
                                             hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms(), input, cursor);
        }
        // Measured before the stream is ended, so the count covers the constraint records alone.
        // The cursor moved outside the stream's knowledge, hence the seek before the end.
        const int written = int(cursor - stream.bytes());
        stream.seek(written);
        stream.end();
        return written;
    }

    int exportResults(const hkpSolverConstraintTable& table, hkpImpulseLimitBreachedList& breaches) {
        return hkpExportSolverResults(info, temps.data(), stream.bytes(), island.data(), table, breaches);
    }

    TestIsland island;
    std::vector<hkTransform> transforms;
    std::vector<hkpSolverConstraintTable::Entry> room;
    hkpSolverInfo info;
    hkpSolverStepInput input{};
    JacobianStreamBuilder stream;
    std::vector<hkReal> temps;
    std::vector<hkVector4> runtimes; // 80 bytes per wheel
    std::vector<ContactAtomBlock> contacts;
    std::vector<hkpPrismaticConstraintData*> wheels;

private:
    // Pointers, indices and transforms must change together: a build may step back from a record
    // by its index to find record 0, as TestBallSocketChainData does.
    void setBodies(int a, int b) {
        input.accumulatorA = &island[a];
        input.accumulatorB = &island[b];
        input.accumulatorIndexA = hkUint32(a);
        input.accumulatorIndexB = hkUint32(b);
        input.transformA = &transforms[size_t(a)];
        input.transformB = &transforms[size_t(b)];
    }
};
