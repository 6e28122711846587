#pragma once
// A kd-tree over every collidable of a world, kept beside the broad phase to answer ray and linear casts. It
// listens to entity and phantom events to learn when the tree no longer matches the world; the world rebuilds it
// (after a step, or when asked) and queries it only while it is clean.
#include "Collide/Agent/hkpCollisionInput.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"

class hkJobQueue;
class hkKdTree;
struct hkKdTreeBuildArrays;
class hkThreadPool;
class hkpCdPointCollector;
class hkpCollidable;
class hkpCollidableCollidableFilter;
class hkpCollidableMediator;
class hkpCollisionFilter;
class hkpRayCollidableFilter;
class hkpRayHitCollector;
class hkpWorld;
struct hkpWorldLinearCastInput;
struct hkpWorldRayHit;
struct hkpWorldRayInput;

class hkpKdTreeWorldManager : public hkReferencedObject, public hkpEntityListener, public hkpPhantomListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // autoUpdate: a removed object's entry is blanked in the tree at once instead of making the tree stale.
    hkpKdTreeWorldManager(hkpWorld* world, bool autoUpdate = false);
    ~hkpKdTreeWorldManager() override;
    hkpKdTreeWorldManager(const hkpKdTreeWorldManager&) = delete;
    hkpKdTreeWorldManager& operator=(const hkpKdTreeWorldManager&) = delete;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    // Rebuilds the tree from the world's collidables and clears the dirty flag. Both may be null; with both, the
    // build runs as jobs on the queue (whose ray-cast query jobs must be registered; without them the build stays
    // on the calling thread) and returns when the tree is complete. A build that gets no memory leaves no tree and
    // the flag set.
    virtual void updateKdTree(hkJobQueue* jobQueue, hkThreadPool* threadPool);

    void entityAddedCallback(hkpEntity* entity) override;
    void entityRemovedCallback(hkpEntity* entity) override;
    void phantomAddedCallback(hkpPhantom* phantom) override;
    void phantomRemovedCallback(hkpPhantom* phantom) override;

    // The casts walk the current tree whatever the dirty flag says; the world asks only while it is clean. The
    // closest-hit form keeps what the output held unless a nearer hit is found.
    void castRay(const hkpWorldRayInput& input, const hkpCollisionFilter* filter, hkpWorldRayHit& output) const;
    void castRay(const hkpWorldRayInput& input, const hkpCollisionFilter* filter, hkpRayHitCollector& collector) const;
    // startCollector may be null.
    void linearCast(const hkpCollidable* collidable, const hkpWorldLinearCastInput& input,
                    const hkpCollidableCollidableFilter* filter, const hkpCollisionInput& collisionInput,
                    const hkpCollisionAgentConfig* config, hkpCdPointCollector& castCollector,
                    hkpCdPointCollector* startCollector) const;

    bool isDirty() const { return dirty; }
    void setDirty() { dirty = true; }
    const hkKdTree* getTree() const { return tree; }

    // Active islands, inactive islands, phantoms with a shape, then the fixed island without the world's fixed
    // body; the list is emptied first.
    void gatherCollidables(hkArray<hkpCollidable*>& collidablesOut) const;

    hkpWorld* world; // not referenced
    hkKdTree* tree;
    hkBool dirty;
    hkBool autoUpdate;

private:
    // The builds answer false when memory ran out; they then leave no tree.
    bool buildTree(hkJobQueue* jobQueue, hkThreadPool* threadPool);
    // Frees the old tree, maps the gathered list, constructs the new tree, unbuilt, and takes its build arrays;
    // false, with no tree and no arrays, when memory for either is missing.
    bool startTree(bool distributed, hkKdTreeBuildArrays& arrays);
    bool buildTreeSingleThreaded();
    // The kd-tree build jobs on the queue, run by the pool's threads and the calling thread.
    bool buildTreeDistributed(hkJobQueue* jobQueue, hkThreadPool* threadPool);
    void freeTree();
    // Blanks the object's entry (with autoUpdate and a built tree) or marks the tree stale.
    void objectRemoved(hkpCollidable* collidable);

    // Primitive ids are the 32-bit serials of the collidables' handles, so the casts need the build's lookup from
    // serial back to collidable: the mediator of the last build and the list it reads are kept with the tree.
    hkArray<hkpCollidable*> collidables;
    hkpCollidableMediator* mediator;
};
