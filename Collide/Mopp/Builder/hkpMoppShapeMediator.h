#pragma once
// The plain mediator: projections are the children's own support projections. Each child is asked for once per
// compile, when the split directions are given, and its extents along all of them are kept: the splitter projects
// every primitive along several directions at every level of the tree, and fetching the child each time cost most
// of a build. A projection along any other direction asks the container for the child again.
#include "Collide/Mopp/Builder/hkpMoppMediator.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include <typeinfo>

class hkpShape;
class hkpTriangleShape;

class hkpMoppShapeMediator : public hkpMoppMediator {
public:
    // Directions past this many are projected afresh.
    static constexpr int MAX_KEPT_DIRECTIONS = 13;

    explicit hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer);
    // For a compile that follows at once, with nothing in between that could change the container's children: an
    // extended mesh's counting walk keeps its keys for that compile's split directions, which drop them. Each key
    // step tests its triangle for degeneracy, so this spares a walk over the whole mesh. Takes the thread memory.
    struct CompiledAtOnce {};
    hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer, CompiledAtOnce);
    ~hkpMoppShapeMediator() override;
    hkpMoppShapeMediator(const hkpMoppShapeMediator&) = delete;
    hkpMoppShapeMediator& operator=(const hkpMoppShapeMediator&) = delete;

    void setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) override;
    int getNumPrimitives() override { return numChildShapes; }
    // Each record's cacheIndex is its child's position in the container's key order.
    hkUint32 writePrimitives(hkpMoppPrimitive* records) override;
    void projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records, int numRecords,
                           hkReal& minimumOut, hkReal& maximumOut) override;
    void findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records, int numRecords,
                    hkReal& minimumOut, hkReal& maximumOut) override;
    // Only this class itself: a class derived from it may project in its own way.
    const hkReal* getKeptExtents(const hkpMoppSplitDirection& direction, hkUint32& numKeptOut) const override;
    // One property, 0 for every primitive.
    int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) override;
    // Only this class itself: a class derived from it may give its primitives properties of their own.
    bool hasUniformProperties() const override { return typeid(*this) == typeid(hkpMoppShapeMediator); }

    const hkpShapeContainer* container;
    int numChildShapes;

private:
    // The child's extent along the direction; [0, 0] for a key the container gives no child for.
    void childExtent(hkUint32 key, const hkVector4& direction, hkReal& minimum, hkReal& maximum) const;
    static void shapeExtent(const hkpShape* child, const hkVector4& direction, hkReal& minimum, hkReal& maximum);
    // shapeExtent of a triangle child, read from its vertices.
    static void triangleExtent(const hkpTriangleShape& triangle, const hkVector4& direction, hkReal& minimum,
                               hkReal& maximum);
    // triangleExtent along every kept direction: minimum and maximum at out, the next direction's stride floats
    // further.
    void triangleExtents(const hkpTriangleShape& triangle, hkReal* out, hkInt64 stride) const;
    // The kept extents of the first child along the direction (the next children's follow), or null when they were
    // not kept.
    const hkReal* keptDirection(const hkVector4& direction, int directionIndex) const;

    void keepExtents(const hkpMoppSplitDirection* directions, int numDirections);
    void freeExtents();
    // The child count; an extended mesh's keys are kept from the counting walk.
    int walkMeshKeys();
    void freeWalkedKeys();
    // The kept keys while container and child count are those they were walked for; null otherwise.
    const hkUint32* walkedKeys() const;

    hkVector4 m_directions[MAX_KEPT_DIRECTIONS];
    // The kept directions by groups of four, one vector per axis with a direction in each lane (0 past the last).
    static constexpr int NUM_DIRECTION_GROUPS = (MAX_KEPT_DIRECTIONS + 3) / 4;
    hkVector4 m_directionLanes[NUM_DIRECTION_GROUPS][3];
    int m_numDirections = 0;
    // What the extents were taken of: a container or child count set since is projected afresh.
    const hkpShapeContainer* m_keptContainer = nullptr;
    int m_numKeptChildren = 0;
    // Minimum and maximum per child in key order, the children of a direction together (a projection reads one
    // direction's block); null when there was no memory for them. Taken from the thread memory directly: a refusal
    // is no fault here, the build only goes slower, so it must not be reported as an array's would be.
    hkReal* m_extents = nullptr;
    // The children's keys in order, behind the extents in the same block, and the key the walk ended on.
    hkUint32* m_keys = nullptr;
    hkUint32 m_keyAfterLast = 0;
    int m_extentsBytes = 0;
    // The keys of the counting walk until the next split directions, from the thread memory like the extents.
    hkUint32* m_walkedKeys = nullptr;
    int m_walkedKeysBytes = 0;
    int m_numWalkedKeys = 0;
    const hkpShapeContainer* m_walkedContainer = nullptr;
};
