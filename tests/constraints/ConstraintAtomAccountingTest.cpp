#include "Common/Base/System/Error/hkDebugBreak.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

// An atom list assembled in a 16-aligned block: each atom copied in at the next offset its alignment allows.
class AccountingAtomList {
public:
    AccountingAtomList() { std::memset(m_bytes, 0, sizeof(m_bytes)); }
    template <class Atom> Atom& add(const Atom& atom) {
        m_size = (m_size + int(alignof(Atom)) - 1) & ~(int(alignof(Atom)) - 1);
        auto* placed = new (m_bytes + m_size) Atom(atom);
        m_size += int(sizeof(Atom));
        return *placed;
    }
    // Padding: a zero type, and then the next atom starts on the next 16-byte boundary.
    void pad(int bytes) { m_size += bytes; }
    const hkpConstraintAtom* atoms() const { return reinterpret_cast<const hkpConstraintAtom*>(m_bytes); }
    int size() const { return m_size; }
    hkpConstraintInfo info() const {
        hkpConstraintInfo info;
        hkpGetConstraintInfoFromAtoms(atoms(), m_size, info);
        return info;
    }

private:
    alignas(16) hkUint8 m_bytes[512];
    int m_size = 0;
};

int accountingDebugBreaks = 0;

struct AccountingDebugBreakGuard {
    AccountingDebugBreakGuard() : previous(hkSetDebugBreakHook([] { ++accountingDebugBreaks; })) {
        accountingDebugBreaks = 0;
    }
    ~AccountingDebugBreakGuard() { hkSetDebugBreakHook(previous); }
    hkDebugBreakHook previous;
};

} // namespace

TEST(ConstraintAtomAccountingTest, PrismaticAtomsCountTheirRows) {
    hkpPrismaticConstraintData::Atoms atoms;
    hkpConstraintInfo info;
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms(), info);
    EXPECT_EQ(464, info.sizeOfSchemas);
    EXPECT_EQ(0, info.maxSizeOfSchema);
    EXPECT_EQ(8, info.numSolverResults);
    EXPECT_EQ(11, info.numSolverElemTemps);
    EXPECT_EQ(&atoms.transforms, info.atoms);
    EXPECT_EQ(hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms(), info.sizeOfAllAtoms);
}

// Each row atom alone behind the 16-byte header; the counted atoms' figures add up.
TEST(ConstraintAtomAccountingTest, EachAtomAddsItsFigures) {
    hkpAngConstraintAtom ang2;
    ang2.numConstrainedAxes = 2;
    hkpAngFrictionConstraintAtom friction3;
    friction3.numFrictionAxes = 3;
    struct Case {
        const char* name;
        AccountingAtomList list;
        int schemas, results, temps;
    };
    auto single = [](auto atom) {
        AccountingAtomList list;
        list.add(atom);
        return list;
    };
    Case cases[] = {
        {"frames", single(hkpSetLocalTranslationsConstraintAtom()), 16, 0, 0},
        {"ball socket", single(hkpBallSocketConstraintAtom()), 160, 3, 3},
        {"stiff spring", single(hkpStiffSpringConstraintAtom()), 64, 1, 1},
        {"lin soft", single(hkpLinSoftConstraintAtom()), 80, 1, 1},
        {"2d ang", single(hkp2dAngConstraintAtom()), 112, 2, 2},
        {"ang of 2 axes", single(ang2), 112, 2, 2},
        {"twist", single(hkpTwistLimitConstraintAtom()), 64, 1, 1},
        {"cone", single(hkpConeLimitConstraintAtom()), 64, 1, 1},
        {"ang friction of 3 axes", single(friction3), 160, 3, 6},
        {"ang motor", single(hkpAngMotorConstraintAtom()), 80, 1, 3},
        {"ragdoll motor", single(hkpRagdollMotorConstraintAtom()), 208, 3, 9},
        {"pulley", single(hkpPulleyConstraintAtom()), 80, 1, 1},
        {"empty: the header alone", AccountingAtomList(), 16, 0, 0},
    };
    for (const Case& c : cases) {
        const hkpConstraintInfo info = c.list.info();
        EXPECT_EQ(c.schemas, info.sizeOfSchemas) << c.name;
        EXPECT_EQ(c.results, info.numSolverResults) << c.name;
        EXPECT_EQ(c.temps, info.numSolverElemTemps) << c.name;
    }
}

// Bridges and modifiers build (and count) their own records: what comes after them is not counted here.
TEST(ConstraintAtomAccountingTest, BridgeAndModifiersEndTheWalk) {
    AccountingAtomList bridged;
    bridged.add(hkpLinConstraintAtom());
    bridged.add(hkpBridgeConstraintAtom());
    bridged.add(hkpLinConstraintAtom());
    EXPECT_EQ(64, bridged.info().sizeOfSchemas);

    AccountingAtomList modified;
    modified.add(hkpIgnoreModifierConstraintAtom());
    modified.add(hkpLinConstraintAtom());
    EXPECT_EQ(16, modified.info().sizeOfSchemas);
    EXPECT_EQ(0, modified.info().numSolverResults);
}

// Atoms that no plain list holds end the walk after a debug break, so the builders (which stop at the same place)
// never write more than was counted.
TEST(ConstraintAtomAccountingTest, UnexpectedAtomEndsTheWalk) {
    for (hkUint16 type : {hkUint16(21), hkUint16(22), hkUint16(29), hkUint16(400)}) {
        AccountingDebugBreakGuard guard;
        AccountingAtomList list;
        list.add(hkpLinConstraintAtom());
        hkpLinConstraintAtom stray;
        stray.type = type;
        list.add(stray);
        list.add(hkpLinConstraintAtom());
        const hkpConstraintInfo info = list.info();
        EXPECT_EQ(64, info.sizeOfSchemas) << type;
        EXPECT_EQ(1, info.numSolverResults) << type;
        EXPECT_EQ(1, accountingDebugBreaks) << type;
    }
}

// Padding that already sits on a 16-byte boundary must be passed, not read again in place.
TEST(ConstraintAtomAccountingTest, PaddingOnABoundaryIsPassedOnce) {
    alignas(16) hkUint8 block[48] = {};
    const auto* padding = reinterpret_cast<const hkpConstraintAtom*>(block + 16);
    EXPECT_EQ(reinterpret_cast<const hkpConstraintAtom*>(block + 32), hkpGetNextAtom(padding));
    EXPECT_EQ(reinterpret_cast<const hkpConstraintAtom*>(block + 16),
              hkpGetNextAtom(reinterpret_cast<const hkpConstraintAtom*>(block + 4)));

    AccountingAtomList list;
    list.add(hkpLinConstraintAtom()); // 4 bytes, then padding up to 16
    list.pad(12);
    list.pad(16); // a padding atom right on the boundary
    list.add(hkpLinLimitConstraintAtom());
    const hkpConstraintInfo info = list.info();
    EXPECT_EQ(16 + 48 + 64, info.sizeOfSchemas);
    EXPECT_EQ(2, info.numSolverResults);
}

TEST(ConstraintAtomAccountingTest, WalkAdvancesByTheNativeAtomSizes) {
    struct Case {
        hkpConstraintAtom::AtomType type;
        int size;
    };
    // Atoms that hold pointers grew; the others keep their figures.
    for (const Case c : {Case{hkpConstraintAtom::TYPE_BRIDGE, 32}, Case{hkpConstraintAtom::TYPE_LIN_MOTOR, 32},
                         Case{hkpConstraintAtom::TYPE_ANG_MOTOR, 32}, Case{hkpConstraintAtom::TYPE_RAGDOLL_MOTOR, 96},
                         Case{hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS, 144},
                         Case{hkpConstraintAtom::TYPE_TWIST_LIMIT, 20}, Case{hkpConstraintAtom::TYPE_CONTACT, 0}}) {
        alignas(16) hkUint8 block[160] = {};
        std::memcpy(block, &c.type, sizeof(hkUint16));
        EXPECT_EQ(c.size, hkpGetAtomSize(reinterpret_cast<const hkpConstraintAtom*>(block))) << c.type;
    }
    hkpMassChangerModifierConstraintAtom massChanger;
    EXPECT_EQ(80, hkpGetAtomSize(&massChanger));
    EXPECT_EQ(80, massChanger.modifierAtomSize);
}
