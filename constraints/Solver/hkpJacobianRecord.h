#pragma once
// The Jacobian record stream that the builders write and the solver and the export read: records back to back, each
// a multiple of 16 bytes, its type in byte 0. A row record's byte 0 is at the same time the lowest byte of its first
// float: the writer adds 2^-23 to that float before storing the type there, and readers use the float as it is.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>
#include <cstring>

class hkpJacobianRecord {
public:
    enum Type : hkUint8 {
        JACOBIAN_END = 0,
        JACOBIAN_HEADER = 1,
        JACOBIAN_JUMP = 2,
        JACOBIAN_CONTINUE = 3, // also skips solver results in the export: the count is at byte 4
        JACOBIAN_LINEAR = 5,
        JACOBIAN_LINEAR_MAX_IMPULSE = 6,
        JACOBIAN_LINEAR_SOFT = 7,
        JACOBIAN_LINEAR_LIMIT = 8,
        JACOBIAN_LINEAR_FRICTION = 9,
        JACOBIAN_LINEAR_MOTOR = 10,
        JACOBIAN_PULLEY = 11,
        JACOBIAN_ANGULAR = 12,
        JACOBIAN_ANGULAR_LIMIT = 13,
        JACOBIAN_ANGULAR_FRICTION = 14,
        JACOBIAN_ANGULAR_MOTOR = 15,
        JACOBIAN_CONTACT_POINT = 16,
        JACOBIAN_CONTACT_POINT_B = 17,
        JACOBIAN_CONTACT_POINT_MAX_IMPULSE = 18,
        JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B = 19,
        JACOBIAN_CONTACT_POINT_PAIR = 20,
        JACOBIAN_CONTACT_POINT_PAIR_B = 21,
        JACOBIAN_FRICTION_2D = 22,
        JACOBIAN_FRICTION_3D = 23,
        JACOBIAN_ANGULAR_FRICTION_PAIR = 24,
        JACOBIAN_MASS_CHANGER = 25,
        JACOBIAN_MOVING_SURFACE = 26,
        JACOBIAN_CENTER_OF_MASS_CHANGER = 27,
        JACOBIAN_STIFF_SPRING_CHAIN = 29,
        JACOBIAN_BALL_SOCKET_CHAIN = 30,
        JACOBIAN_POWERED_CHAIN = 31,
    };
    static constexpr int NUM_TYPES = 32;
    // In both tables: the type has no fixed value (variable size, or not a row, or never written).
    static constexpr hkUint8 NOT_FIXED = 255;
    static const hkUint8 s_sizes[NUM_TYPES];
    static const hkUint8 s_numSolverTemps[NUM_TYPES];

    // Copies the record's type byte into out and returns out.
    static hkUint8* getType(hkUint8* out, const void* record);
    // The temporaries count of the record's type; the type byte is read as signed.
    static int getNumSolverTemps(const void* record);
};

// 2^-23, added to a record's first float before its type is stored in byte 0.
inline constexpr hkReal HK_JACOBIAN_TAG_EPSILON = 1.1920928955078125e-07f;

// Tags a record whose payload is written: adds 2^-23 to the float at offset 0, then stores the type in byte 0.
// Inline: every row of every build and rebuild is tagged.
inline void hkpTagJacobianRecord(void* record, hkUint8 type) {
    hkReal first;
    std::memcpy(&first, record, sizeof(first));
    first += HK_JACOBIAN_TAG_EPSILON;
    std::memcpy(record, &first, sizeof(first));
    std::memcpy(record, &type, sizeof(type));
}
// A record with no payload float at offset 0 (header, jump, continue) starts from 0.0, so no byte of the stream is
// read before it is written. Inline, as every header is tagged.
inline void hkpTagEmptyJacobianRecord(void* record, hkUint8 type) {
    const hkReal first = 0.0f;
    std::memcpy(record, &first, sizeof(first));
    hkpTagJacobianRecord(record, type);
}

// Record layouts. Float fields in the order the solver reads them; every offset is part of the format.

// Handles are 32-bit: constraintIndex indexes the solve's constraint table (all bits set when the table had no room);
// resultsHandle is 0 when the constraint has no results location or entry, else 1 + that index.
struct hkpJacobianHeaderRecord {
    hkUint8 type;
    hkUint8 resultStride; // bytes between the constraint's consecutive solver results
    hkUint8 tagRest[2];
    hkUint16 bodyIndexA;
    hkUint16 bodyIndexB;
    hkUint32 resultsHandle;
    hkUint32 constraintIndex;
};

struct hkpJacobianJumpRecord {
    hkUint8 type;
    hkUint8 tagRest[3];
    hkInt32 offset; // bytes from this record's start to the next record's
    hkUint8 notWritten[8];
};

struct hkpJacobianContinueRecord {
    hkUint8 type;
    hkUint8 tagRest[3];
    hkUint8 numResultsToSkip;
    hkUint8 notWritten[11];
};

// Types 5 to 10 and 16 to 19 start like this.
struct alignas(16) hkpJacobianLinearRow {
    hkReal direction[3];
    hkReal rhs;
    hkReal angularA[3];
    hkReal invEffMass;
    hkReal angularB[3];
    hkReal effMassDenominator; // D; types 6, 18 and 19: the maximum impulse
};

struct alignas(16) hkpJacobianLinearSoftRow {
    hkpJacobianLinearRow row;
    hkReal tauFactor;
    hkReal dampingFactor;
    hkReal notWritten[2];
};

struct alignas(16) hkpJacobianLinearLimitRow {
    hkpJacobianLinearRow row;
    hkReal lowerLimitTerm;
    hkReal upperLimitTerm;
    hkReal notWritten[2];
};

struct alignas(16) hkpJacobianLinearFrictionRow {
    hkpJacobianLinearRow row;
    hkReal maxImpulse; // per pass
    hkReal notWritten[3];
};

// The motor terms behind a motor row's Jacobian: per-pass impulse bounds, the target's growth per solver step and
// the spring and damping factors.
struct hkpJacobianMotorTerms {
    hkReal maxImpulse;
    hkReal minImpulse;
    hkReal targetIncrement;
    hkReal tauFactor;
    hkReal dampingFactor;
    // Above 0: the bounds hold the row's impulse over the solver step, and each walk takes back this share of it (a
    // spring-damper's implicit step). 0: the bounds hold each walk's impulse, which takes nothing back.
    hkReal stepImpulseFeedback;
    // With feedback: the damper's impulse the row starts the solve's first step with, its force in the last solve's
    // last step over this step's length (N s).
    hkReal warmStartImpulse;
    hkReal notWritten;
};

struct alignas(16) hkpJacobianLinearMotorRow {
    hkpJacobianLinearRow row;
    hkpJacobianMotorTerms motor;
};

struct alignas(16) hkpJacobianPulleyRow {
    hkReal directionA[3];
    hkReal rhs;
    hkReal directionB[4]; // the pulley's leverage times the direction for body B
    hkReal angularA[3];
    hkReal invEffMass;
    hkReal angularB[3];
    hkReal unused;
};

struct alignas(16) hkpJacobianAngularRow {
    hkReal angularA[3];
    hkReal invEffMass;
    hkReal angularB[3];
    hkReal rhs;
};

struct alignas(16) hkpJacobianAngularLimitRow {
    hkpJacobianAngularRow row;
    hkReal lowerLimitTerm;
    hkReal upperLimitTerm;
    hkReal tauFactor;
    hkReal notWritten;
};

struct alignas(16) hkpJacobianAngularFrictionRow {
    hkpJacobianAngularRow row;
    hkReal maxImpulse;
    hkReal notWritten[3];
};

struct alignas(16) hkpJacobianAngularMotorRow {
    hkpJacobianAngularRow row;
    hkpJacobianMotorTerms motor;
};

// Row 0's D is M00, row 1's M11.
struct alignas(16) hkpJacobianContactPointPair {
    hkpJacobianLinearRow row[2];
    hkReal m01;
    hkReal notWritten[3];
};

// Row 0 runs along the second tangent, row 1 along the first; their D fields hold M00 and M11.
struct alignas(16) hkpJacobianFriction2d {
    hkpJacobianLinearRow row[2];
    hkReal m01;
    hkReal maxImpulse;            // per pass
    hkUint32 frictionStateHandle; // 1 + constraint table index of the contact, 0 for none
    hkReal notWritten;
};

struct alignas(16) hkpJacobianFriction3d {
    hkpJacobianLinearRow row[2];
    hkpJacobianAngularRow twist; // its invEffMass is divided by the radius
    hkReal m01;
    hkReal maxImpulse; // per pass
    hkReal radius;     // (m)
    hkUint32 frictionStateHandle;
};

struct alignas(16) hkpJacobianAngularFrictionPair {
    hkpJacobianAngularRow row[2];
    hkReal maxImpulse;
    hkUint32 resultsHandle;
    hkReal notWritten[2];
};

struct alignas(16) hkpJacobianMassChanger {
    hkReal invMassesA[4];
    hkReal invMassesB[4];
};

struct alignas(16) hkpJacobianMovingSurface {
    hkReal velocity[4];
    hkInt32 bodySelector; // 0: body A, 1: body B
    hkReal notWritten[3];
};

struct alignas(16) hkpJacobianCenterOfMassChanger {
    hkReal matrixA[12]; // three columns of four floats, the fourth unused
    hkReal matrixB[12];
};

static_assert(sizeof(hkpJacobianHeaderRecord) == 16 && offsetof(hkpJacobianHeaderRecord, resultStride) == 1);
static_assert(offsetof(hkpJacobianHeaderRecord, bodyIndexA) == 4 && offsetof(hkpJacobianHeaderRecord, bodyIndexB) == 6);
static_assert(offsetof(hkpJacobianHeaderRecord, resultsHandle) == 8);
static_assert(offsetof(hkpJacobianHeaderRecord, constraintIndex) == 12);
static_assert(sizeof(hkpJacobianJumpRecord) == 16 && offsetof(hkpJacobianJumpRecord, offset) == 4);
static_assert(sizeof(hkpJacobianContinueRecord) == 16 && offsetof(hkpJacobianContinueRecord, numResultsToSkip) == 4);
static_assert(sizeof(hkpJacobianLinearRow) == 48 && offsetof(hkpJacobianLinearRow, rhs) == 12);
static_assert(offsetof(hkpJacobianLinearRow, angularA) == 16 && offsetof(hkpJacobianLinearRow, invEffMass) == 28);
static_assert(offsetof(hkpJacobianLinearRow, angularB) == 32);
static_assert(offsetof(hkpJacobianLinearRow, effMassDenominator) == 44);
static_assert(sizeof(hkpJacobianLinearSoftRow) == 64 && offsetof(hkpJacobianLinearSoftRow, tauFactor) == 48);
static_assert(offsetof(hkpJacobianLinearSoftRow, dampingFactor) == 52);
static_assert(sizeof(hkpJacobianLinearLimitRow) == 64 && offsetof(hkpJacobianLinearLimitRow, lowerLimitTerm) == 48);
static_assert(offsetof(hkpJacobianLinearLimitRow, upperLimitTerm) == 52);
static_assert(sizeof(hkpJacobianLinearFrictionRow) == 64);
static_assert(offsetof(hkpJacobianLinearFrictionRow, maxImpulse) == 48);
static_assert(sizeof(hkpJacobianMotorTerms) == 32 && offsetof(hkpJacobianMotorTerms, minImpulse) == 4);
static_assert(offsetof(hkpJacobianMotorTerms, targetIncrement) == 8 &&
              offsetof(hkpJacobianMotorTerms, tauFactor) == 12);
static_assert(offsetof(hkpJacobianMotorTerms, dampingFactor) == 16);
static_assert(offsetof(hkpJacobianMotorTerms, stepImpulseFeedback) == 20);
static_assert(offsetof(hkpJacobianMotorTerms, warmStartImpulse) == 24);
static_assert(sizeof(hkpJacobianLinearMotorRow) == 80 && offsetof(hkpJacobianLinearMotorRow, motor) == 48);
static_assert(sizeof(hkpJacobianPulleyRow) == 64 && offsetof(hkpJacobianPulleyRow, rhs) == 12);
static_assert(offsetof(hkpJacobianPulleyRow, directionB) == 16 && offsetof(hkpJacobianPulleyRow, angularA) == 32);
static_assert(offsetof(hkpJacobianPulleyRow, invEffMass) == 44 && offsetof(hkpJacobianPulleyRow, angularB) == 48);
static_assert(sizeof(hkpJacobianAngularRow) == 32 && offsetof(hkpJacobianAngularRow, invEffMass) == 12);
static_assert(offsetof(hkpJacobianAngularRow, angularB) == 16 && offsetof(hkpJacobianAngularRow, rhs) == 28);
static_assert(sizeof(hkpJacobianAngularLimitRow) == 48);
static_assert(offsetof(hkpJacobianAngularLimitRow, lowerLimitTerm) == 32);
static_assert(offsetof(hkpJacobianAngularLimitRow, upperLimitTerm) == 36);
static_assert(offsetof(hkpJacobianAngularLimitRow, tauFactor) == 40);
static_assert(sizeof(hkpJacobianAngularFrictionRow) == 48);
static_assert(offsetof(hkpJacobianAngularFrictionRow, maxImpulse) == 32);
static_assert(sizeof(hkpJacobianAngularMotorRow) == 64 && offsetof(hkpJacobianAngularMotorRow, motor) == 32);
static_assert(sizeof(hkpJacobianContactPointPair) == 112 && offsetof(hkpJacobianContactPointPair, m01) == 96);
static_assert(sizeof(hkpJacobianFriction2d) == 112 && offsetof(hkpJacobianFriction2d, m01) == 96);
static_assert(offsetof(hkpJacobianFriction2d, maxImpulse) == 100);
static_assert(offsetof(hkpJacobianFriction2d, frictionStateHandle) == 104);
static_assert(sizeof(hkpJacobianFriction3d) == 144 && offsetof(hkpJacobianFriction3d, twist) == 96);
static_assert(offsetof(hkpJacobianFriction3d, m01) == 128 && offsetof(hkpJacobianFriction3d, maxImpulse) == 132);
static_assert(offsetof(hkpJacobianFriction3d, radius) == 136);
static_assert(offsetof(hkpJacobianFriction3d, frictionStateHandle) == 140);
static_assert(sizeof(hkpJacobianAngularFrictionPair) == 80);
static_assert(offsetof(hkpJacobianAngularFrictionPair, maxImpulse) == 64);
static_assert(offsetof(hkpJacobianAngularFrictionPair, resultsHandle) == 68);
static_assert(sizeof(hkpJacobianMassChanger) == 32 && offsetof(hkpJacobianMassChanger, invMassesB) == 16);
static_assert(sizeof(hkpJacobianMovingSurface) == 32 && offsetof(hkpJacobianMovingSurface, bodySelector) == 16);
static_assert(sizeof(hkpJacobianCenterOfMassChanger) == 96);
static_assert(offsetof(hkpJacobianCenterOfMassChanger, matrixB) == 48);
