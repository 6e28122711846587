#pragma once
// The chain of version updaters that brings objects written by an older engine version to the running one, the
// class registries of older versions, and the update of a list of objects by one version step.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Reflection/hkVariant.h"
#include "Common/Base/Singleton/hkSingleton.h"
#include "Common/serialization/Registry/hkRenamedClassNameRegistry.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkClassNameRegistry;
class hkObjectUpdateTracker;
class hkStaticClassNameRegistry;

class hkVersionRegistry : public hkReferencedObject, public hkSingleton<hkVersionRegistry> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum VersionFlags {
        VERSION_MANUAL = 2,
        VERSION_DEFAULTS = 4,
        VERSION_COPY = 8,
        VERSION_REMOVED = 0x10,
        VERSION_VARIANT = 0x20,
        VERSION_HOMOGENEOUSARRAY = 0x40
    };

    using VersionFunction = void (*)(hkVariant& oldObject, hkVariant& newObject, hkObjectUpdateTracker& tracker);

    struct ClassAction {
        const char* m_className;
        // -1: computed when the updater is registered.
        hkUint32 m_oldSignature;
        hkUint32 m_newSignature;
        int m_versionFlags;
        VersionFunction m_versionFunc;
    };

    // A chain of descriptions; renames and actions end with an entry whose name is null.
    struct UpdateDescription {
        const hkRenamedClassNameRegistry::Rename* m_renames;
        const ClassAction* m_actions;
        const UpdateDescription* m_next;
    };

    using UpdateFunction = hkResult (*)(hkArray<hkVariant>& objects, hkObjectUpdateTracker& tracker);

    struct Updater {
        const char* m_fromVersion;
        const char* m_toVersion;
        const UpdateDescription* m_desc;
        UpdateFunction m_optionalCustomFunction;
    };

    static const char* const RunningVersion;
    // Null-terminated; empty in this program.
    static const Updater* const StaticLinkedUpdaters[];
    // The static class registries known to versioning, null-terminated.
    static const hkStaticClassNameRegistry* const StaticLinkedClassRegistries[];

    hkVersionRegistry();
    // Releases every cached registry.
    ~hkVersionRegistry() override;

    void registerUpdater(const Updater* updater);

    // The updaters leading from one version to the other, in order; 1 when there is no path.
    hkResult getVersionPath(const char* fromVersion, const char* toVersion, hkArray<const Updater*>& path) const;

    // The classes of a version: the running version's registry, or a binding registry built along the path from
    // the version to the running one. Null when there is no path. The registry is cached and stays owned here.
    const hkClassNameRegistry* getClassNameRegistry(const char* version);

    // One version step over the objects; 1 when a kept object's new class is missing.
    static hkResult updateSingleVersion(hkArray<hkVariant>& objects, hkObjectUpdateTracker& tracker,
                                        const UpdateDescription& description, const hkClassNameRegistry* newRegistry);

    // Every step of the path in order; 1 (objects untouched) when there is no path, or at the first failing step.
    hkResult updateBetweenVersions(hkArray<hkVariant>& objects, hkObjectUpdateTracker& tracker,
                                   const char* fromVersion, const char* toVersion);

    // The singleton's create function.
    static hkReferencedObject* create();

private:
    hkArray<const Updater*> m_updaters;
    hkStringMap<const hkClassNameRegistry*> m_versionToRegistry;
};
