#pragma once
// Keeps a point of body A (the pivot, frame A's origin) on a path fixed in body B (path space = frame B), with
// optional friction along the path and body A's orientation optionally tied to the path's direction. On an open
// path the travel stops at the path's ends. The data writes its own records: its atom list is one bridge.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstddef>

class hkpConstraintPath;

class hkpPointToPathConstraintData : public hkpConstraintData {
public:
    enum OrientationMode : hkUint8 {
        ORIENTATION_INVALID = 0,
        ORIENTATION_POSITION_ONLY = 1,
        ORIENTATION_ALIGN_AXIS = 2,  // frame A's column 0 follows the path's tangent
        ORIENTATION_ALIGN_FRAME = 3, // and its column 1 the path's binormal
    };

    static constexpr int NUM_SOLVER_RESULTS = 7;
    // The results of the rows written, in row order, then the parameter where the last step's search ended, so each
    // step's search starts near the answer (0 once the instance is added: its runtime starts zeroed).
    struct Runtime {
        hkpSolverResult solverResults[NUM_SOLVER_RESULTS];
        hkReal parameter;
    };

    hkpPointToPathConstraintData();
    // Keeps the loaded fields and points the bridge at this object again.
    explicit hkpPointToPathConstraintData(hkFinishLoadedObjectFlag flag);
    // Releases the path.
    ~hkpPointToPathConstraintData() override;
    hkpPointToPathConstraintData(const hkpPointToPathConstraintData&) = delete;
    hkpPointToPathConstraintData& operator=(const hkpPointToPathConstraintData&) = delete;

    // Holds one reference to the path; null is allowed (the data is then invalid).
    void setPath(hkpConstraintPath* newPath);
    hkpConstraintPath* getPath() const { return path; }
    // The pivot in A's space, the path's origin in B's space; both frames unrotated.
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkpConstraintPath* newPath);
    // The pivot in world space, projected on the path: frame A becomes the path's frame at that point (tangent,
    // binormal, their cross product). pathToBodyB places the path in B's space.
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         hkpConstraintPath* newPath, const hkTransform& pathToBodyB);
    // Where the pivot is when body A stands at bodyATransform (m).
    void getPivotAInWorld(const hkTransform& bodyATransform, hkVector4& pivotOut) const;

    bool isValid() const override;
    ConstraintType getType() const override;
    // A runtime whatever wantRuntime says: the search needs its parameter.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    // The header, the friction row when there is friction, two rows that hold the pivot on the path, the angular
    // rows of the orientation mode and, on an open path, the limit row at its ends.
    void buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    hkpBridgeAtoms atoms;
    hkpConstraintPath* path;
    hkReal maxFrictionForce; // along the path (N); 0: no friction row
    hkUint8 orientationMode; // OrientationMode
    hkTransform transformA;  // constraint frame in A's space; its origin is the pivot
    hkTransform transformB;  // path space in B's space

private:
    struct Loaded;
    // The fields of a loaded image, read before any member is constructed over them.
    static Loaded readLoaded(const void* object);
    hkpPointToPathConstraintData(hkFinishLoadedObjectFlag flag, const Loaded& loaded);
};

static_assert(sizeof(hkpPointToPathConstraintData::Runtime) == 60);
static_assert(offsetof(hkpPointToPathConstraintData::Runtime, parameter) == 56);
