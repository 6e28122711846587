#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"
#include "constraints/Data/PointToPath/hkpConstraintPath.h"
#include "constraints/Data/hkpConstraintDataLoadedField.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"

#include <cstddef>

// Header 16, friction 64, two linear rows 48 each, three angular rows 48 each, the limit 64.
static constexpr int POINT_TO_PATH_SIZE_OF_SCHEMAS = 384;
static constexpr int POINT_TO_PATH_NUM_SOLVER_ELEM_TEMPS = 8;

struct hkpPointToPathConstraintData::Loaded {
    hkpConstraintPath* path;
    hkReal maxFrictionForce;
    hkUint8 orientationMode;
    hkTransform transformA;
    hkTransform transformB;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define HK_POINT_TO_PATH_LOADED(object, member) HK_CONSTRAINT_DATA_LOADED(hkpPointToPathConstraintData, object, member)

hkpPointToPathConstraintData::Loaded hkpPointToPathConstraintData::readLoaded(const void* object) {
    return {HK_POINT_TO_PATH_LOADED(object, path), HK_POINT_TO_PATH_LOADED(object, maxFrictionForce),
            HK_POINT_TO_PATH_LOADED(object, orientationMode), HK_POINT_TO_PATH_LOADED(object, transformA),
            HK_POINT_TO_PATH_LOADED(object, transformB)};
}
#undef HK_POINT_TO_PATH_LOADED
#pragma GCC diagnostic pop

hkpPointToPathConstraintData::hkpPointToPathConstraintData()
    : path(nullptr), maxFrictionForce(0.0f), orientationMode(ORIENTATION_POSITION_ONLY) {
    transformA.setIdentity();
    transformB.setIdentity();
    atoms.bridgeAtom.init(this);
}

hkpPointToPathConstraintData::hkpPointToPathConstraintData(hkFinishLoadedObjectFlag flag)
    : hkpPointToPathConstraintData(flag, readLoaded(this)) {}

hkpPointToPathConstraintData::hkpPointToPathConstraintData(hkFinishLoadedObjectFlag flag, const Loaded& loaded)
    : hkpConstraintData(flag), path(loaded.path), maxFrictionForce(loaded.maxFrictionForce),
      orientationMode(loaded.orientationMode), transformA(loaded.transformA), transformB(loaded.transformB) {
    atoms.bridgeAtom.init(this);
}

hkpPointToPathConstraintData::~hkpPointToPathConstraintData() {
    if (path)
        path->removeReference();
}

void hkpPointToPathConstraintData::setPath(hkpConstraintPath* newPath) {
    // The new one first: the same path given again must not go at its last reference.
    if (newPath)
        newPath->addReference();
    if (path)
        path->removeReference();
    path = newPath;
}

void hkpPointToPathConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                  hkpConstraintPath* newPath) {
    setPath(newPath);
    transformA.setIdentity();
    transformB.setIdentity();
    transformA.getTranslation() = pivotA;
    transformB.getTranslation() = pivotB;
}

void hkpPointToPathConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                                   const hkVector4& pivot, hkpConstraintPath* newPath,
                                                   const hkTransform& pathToBodyB) {
    setPath(newPath);
    transformB = pathToBodyB;
    // Without a path there is nothing to project the pivot on: frame A stays as it was.
    if (!path)
        return;
    hkTransform pathToWorld;
    pathToWorld.setMul(bodyBTransform, pathToBodyB);
    hkVector4 pivotInPath;
    pivotInPath.setTransformedInversePos(pathToWorld, pivot);

    hkTransform pathFrame;
    const hkReal t = path->getNearestPoint(0.0f, pivotInPath, pathFrame.getTranslation());
    hkVector4 tangent, binormal;
    path->getTangent(t, tangent);
    path->getBinormal(t, binormal);
    hkpConstraintSetFrameColumns(pathFrame.getRotation(), tangent, binormal);

    hkTransform frameInWorld;
    frameInWorld.setMul(pathToWorld, pathFrame);
    transformA.setMulInverseMul(bodyATransform, frameInWorld);
}

void hkpPointToPathConstraintData::getPivotAInWorld(const hkTransform& bodyATransform, hkVector4& pivotOut) const {
    pivotOut.setTransformedPos(bodyATransform, transformA.getTranslation());
}

bool hkpPointToPathConstraintData::isValid() const {
    return path != nullptr && orientationMode != ORIENTATION_INVALID;
}

hkpConstraintData::ConstraintType hkpPointToPathConstraintData::getType() const {
    return CONSTRAINT_TYPE_POINTTOPATH;
}

void hkpPointToPathConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    infoOut.sizeOfRuntime = int(sizeof(Runtime));
    infoOut.numSolverResults = NUM_SOLVER_RESULTS;
}

void hkpPointToPathConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    infoOut.maxSizeOfSchema = 0;
    infoOut.sizeOfSchemas = POINT_TO_PATH_SIZE_OF_SCHEMAS;
    infoOut.numSolverResults = NUM_SOLVER_RESULTS;
    infoOut.numSolverElemTemps = POINT_TO_PATH_NUM_SOLVER_ELEM_TEMPS;
    infoOut.atoms = &atoms.bridgeAtom;
    infoOut.sizeOfAllAtoms = int(sizeof(atoms));
}

void hkpPointToPathConstraintData::buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const {
    auto* runtime = reinterpret_cast<Runtime*>(input.constraintRuntime);
    hkpWriteHeaderRecord(input, cursor, input.constraintRuntime, int(sizeof(hkpSolverResult)));
    // A data without a path (isValid says so) holds nothing; its header alone keeps the stream whole.
    if (!path)
        return;

    hkTransform frameA, frameB;
    frameA.setMul(*input.transformA, transformA);
    frameB.setMul(*input.transformB, transformB);
    const hkVector4& pivot = frameA.getTranslation();

    hkVector4 pivotInPath;
    pivotInPath.setTransformedInversePos(frameB, pivot);
    hkVector4 nearestInPath;
    const hkReal start = runtime ? runtime->parameter : 0.0f;
    const hkReal t = path->getNearestPoint(start, pivotInPath, nearestInPath);
    if (runtime)
        runtime->parameter = t;
    hkVector4 target;
    target.setTransformedPos(frameB, nearestInPath);

    hkVector4 tangent, d;
    path->getTangent(t, tangent);
    d.setRotatedDir(frameB.getRotation(), tangent);
    const hkVector4 p = hkpConstraintPerpendicular(d);
    hkVector4 q;
    q.setCross(d, p);

    // The pivot's distance along the path, measured from r: friction and the limit see it as the gap along d.
    const hkReal s = path->getLengthFromParameter(t);
    hkVector4 r = pivot;
    r.addMul4(-s, d);

    // Every row keeps its result slot whichever rows are written (friction 0, linear 1-2, angular 3-5, limit 6):
    // a result read by another row after friction or the mode changes would start it from a foreign drift.
    // The friction row keeps its drift in its result, so it needs the runtime.
    if (maxFrictionForce > 0.0f && runtime)
        hkpBuildLinearFrictionRow({{pivot, r, d}, maxFrictionForce, input.constraintRuntime}, input, cursor);
    else
        hkpWriteSkipRecord(cursor, 1);
    hkpBuildLinearRow({pivot, target, p}, input, cursor);
    hkpBuildLinearRow({pivot, target, q}, input, cursor);

    int angularRows = 0;
    if (orientationMode > ORIENTATION_POSITION_ONLY) {
        angularRows = orientationMode == ORIENTATION_ALIGN_FRAME ? 3 : 2;
        const hkRotation& a = frameA.getRotation();
        hkVector4 negD;
        negD.setNeg4(d);
        // Turning about column 1 moves column 2 onto d, turning about column 2 moves column 1 off it: each error
        // grows with its turn, as the rows expect.
        hkpBuildAngularRow({a.getColumn(2), a.getColumn(1), d}, input, cursor);
        hkpBuildAngularRow({a.getColumn(1), a.getColumn(2), negD}, input, cursor);
        if (orientationMode == ORIENTATION_ALIGN_FRAME) {
            hkVector4 binormal, b;
            path->getBinormal(t, binormal);
            b.setRotatedDir(frameB.getRotation(), binormal);
            b.setNeg4(b);
            hkpBuildAngularRow({a.getColumn(2), a.getColumn(0), b}, input, cursor);
        }
    }

    if (!path->isClosedLoop()) {
        const hkReal min = path->getLengthFromParameter(path->getStartParameter());
        const hkReal max = path->getLengthFromParameter(path->getEndParameter());
        if (angularRows < 3)
            hkpWriteSkipRecord(cursor, 3 - angularRows);
        hkpBuildLinearLimitRow({{pivot, r, d}, min, max}, input, cursor);
    }
}
