/*
 * Brings objects from an older class layout to a newer one by running a chain of updaters, each
 * leading from one version string to another. A path search picks the chain, and its steps then
 * run in order on one shared object list, with replacements and renames reported to a tracker.
 * Class lookups for older versions go through registries built from the running version backwards,
 * each resting on the next newer one, and are cached in a map that holds a reference to each. The
 * static class registry has to exist before the first lookup, because nothing is built without it.
 */
#include "Common/serialization/Version/hkVersionRegistry.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/serialization/Copier/hkObjectCopier.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Version/hkBindingClassNameRegistry.h"
#include "Common/serialization/Version/hkObjectUpdateTracker.h"

#include <cstring>

const char* const hkVersionRegistry::RunningVersion = "Physics-6.6.0-r1";
const hkVersionRegistry::Updater* const hkVersionRegistry::StaticLinkedUpdaters[] = {nullptr};
// Matched by name against a version string when that version's binding registry is built; an entry
// with another name contributes nothing.
const hkStaticClassNameRegistry* const hkVersionRegistry::StaticLinkedClassRegistries[] = {
    &hkBuiltinTypeRegistry::StaticLinkedClassRegistry, nullptr};

namespace {

// A null text equals nothing, not even another null, so a null version or class name never
// matches.
bool versionTextEqual(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Searches the whole chain of descriptions, so the first match wins: an action in an earlier
// description hides one for the same class in a later one. A null action table counts as empty.
const hkVersionRegistry::ClassAction* versionFindAction(const hkVersionRegistry::UpdateDescription& description,
                                                        const char* className) {
    for (const hkVersionRegistry::UpdateDescription* d = &description; d; d = d->m_next)
        for (const hkVersionRegistry::ClassAction* a = d->m_actions; a && a->m_className; ++a)
            if (versionTextEqual(a->m_className, className))
                return a;
    return nullptr;
}

// Points a class pointer at the new class of the same (renamed) name, when there is one.
void versionRebindClass(const hkClass*& klass, const hkClassNameRegistry& renamed) {
    // A class the registry does not know keeps its old pointer, as does a null one.
    if (klass)
        if (const hkClass* updated = renamed.getClassByName(klass->getName()))
            klass = updated;
}

// Here klass must already describe the object's present layout, since the field addresses come
// from its member offsets. That is why this runs after the copies.
void versionRebindMembers(void* object, const hkClass& klass, int flags, const hkClassNameRegistry& renamed) {
    for (int i = 0; i < klass.getNumMembers(); ++i) {
        const hkClassMember& member = klass.getMember(i);
        char* field = static_cast<char*>(object) + member.getOffset();
        if ((flags & hkVersionRegistry::VERSION_VARIANT) && member.getType() == hkClassMember::TYPE_VARIANT) {
            // An array size of 0 marks a plain member, which still holds one variant; a member
            // declared with size 3 has three class pointers to rebind.
            const int n = member.getCstyleArraySize() ? member.getCstyleArraySize() : 1;
            for (int e = 0; e < n; ++e)
                versionRebindClass(reinterpret_cast<hkVariant*>(field)[e].m_class, renamed);
        }
        // The class pointer is read from the very start of the field.
        if ((flags & hkVersionRegistry::VERSION_HOMOGENEOUSARRAY) &&
            member.getType() == hkClassMember::TYPE_HOMOGENEOUSARRAY)
            versionRebindClass(*reinterpret_cast<const hkClass**>(field), renamed);
    }
}

// Writes the new class's defaults of the members the old class lacks, into the object in place.
void versionApplyDefaults(void* object, const hkClass& oldClass, const hkClass& newClass) {
    hkArray<char> bytes;
    for (int i = 0; i < newClass.getNumMembers(); ++i) {
        const hkClassMember& member = newClass.getMember(i);
        // Members are matched by name alone, so one present in both classes keeps its stored
        // bytes, and a new one without a default is left as it is.
        if (oldClass.getMemberByName(member.getName()) || !newClass.hasDefault(i))
            continue;
        // Emptied for each member, so that the array's size is the length of this default alone.
        bytes.clear();
        hkArrayStreamWriter* writer = new hkArrayStreamWriter(&bytes, hkArrayStreamWriter::ARRAY_BORROW);
        // The default must end within the new class's size: with size 16, a 4-byte default at
        // offset 12 is written (12 + 4 = 16), while an 8-byte one is skipped silently.
        if (newClass.getDefault(i, writer) == HK_SUCCESS && member.getOffset() + bytes.getSize() <= newClass.getObjectSize())
            std::memcpy(static_cast<char*>(object) + member.getOffset(), bytes.begin(),
                        static_cast<std::size_t>(bytes.getSize()));
        writer->removeReference();
    }
}

} // namespace

hkVersionRegistry::hkVersionRegistry() {
    for (const Updater* const* u = StaticLinkedUpdaters; *u; ++u)
        m_updaters.pushBack(*u);
}

hkVersionRegistry::~hkVersionRegistry() {
    for (auto it = m_versionToRegistry.getIterator(); m_versionToRegistry.isValid(it);
         it = m_versionToRegistry.getNext(it))
        m_versionToRegistry.getValue(it)->removeReference();
}

hkReferencedObject* hkVersionRegistry::create() {
    return new hkVersionRegistry();
}

// Only the pointer is kept, so the updater must outlive this registry. Class registries already
// cached are not rebuilt, but a version that had no path before may gain one.
void hkVersionRegistry::registerUpdater(const Updater* updater) {
    m_updaters.pushBack(updater);
}

// A breadth-first search, so the path found has the fewest steps. With updater 0 from A to B and
// updater 1 from B to C, asking for A to C starts at updater 1, then sets next[0] = 1 and returns
// 0, 1. Equal versions succeed with an empty path.
hkResult hkVersionRegistry::getVersionPath(const char* fromVersion, const char* toVersion,
                                           hkArray<const Updater*>& path) const {
    path.clear();
    if (versionTextEqual(fromVersion, toVersion))
        return HK_SUCCESS;
    // Searched backwards from the target; next[i] is the updater that follows updater i on its way there.
    const int n = m_updaters.getSize();
    hkArray<int> next;
    hkArray<int> frontier;
    for (int i = 0; i < n; ++i) {
        next.pushBack(-2); // not reached
        if (versionTextEqual(m_updaters[i]->m_toVersion, toVersion)) {
            // -1 marks an updater that ends at the target, which also stops the loop that writes
            // out the path.
            next[i] = -1;
            frontier.pushBack(i);
        }
    }
    while (!frontier.isEmpty()) {
        for (int f : frontier) {
            if (versionTextEqual(m_updaters[f]->m_fromVersion, fromVersion)) {
                for (int step = f; step >= 0; step = next[step])
                    path.pushBack(m_updaters[step]);
                return HK_SUCCESS;
            }
        }
        hkArray<int> following;
        for (int f : frontier) {
            for (int i = 0; i < n; ++i) {
                // Taking only updaters still at -2 visits each at most once, so a cycle of
                // versions cannot keep the search running.
                if (next[i] == -2 && versionTextEqual(m_updaters[i]->m_toVersion, m_updaters[f]->m_fromVersion)) {
                    next[i] = f;
                    following.pushBack(i);
                }
            }
        }
        frontier.clear();
        for (int i : following)
            frontier.pushBack(i);
    }
    return HK_FAILURE;
}

const hkClassNameRegistry* hkVersionRegistry::getClassNameRegistry(const char* version) {
    if (!version)
        return nullptr;
    if (const hkClassNameRegistry* cached = m_versionToRegistry.getWithDefault(version, nullptr))
        return cached;
    if (versionTextEqual(version, RunningVersion)) {
        // This null is not cached, so a later call succeeds once the default registry has been
        // created.
        if (!hkDefaultClassNameRegistry::isInstanceCreated())
            return nullptr;
        const hkClassNameRegistry* running = &hkDefaultClassNameRegistry::getInstance();
        // Balances the release in the destructor, which drops one reference for every map entry,
        // including this shared singleton.
        running->addReference();
        m_versionToRegistry.insert(RunningVersion, running);
        return running;
    }
    hkArray<const Updater*> path;
    // The second call is needed for its effect too: it puts the running registry in the map, where
    // the first pass of the loop below finds it as the newer one.
    if (getVersionPath(version, RunningVersion, path) != HK_SUCCESS || !getClassNameRegistry(RunningVersion))
        return nullptr;
    // Goes from the running end back to the requested version, because each binding needs the
    // registry of its step's target version, which the previous pass has cached.
    for (int i = path.getSize() - 1; i >= 0; --i) {
        const Updater* step = path[i];
        if (m_versionToRegistry.getWithDefault(step->m_fromVersion, nullptr))
            continue;
        const hkClassNameRegistry* newer = m_versionToRegistry.getWithDefault(step->m_toVersion, nullptr);
        hkBindingClassNameRegistry* binding =
            new hkBindingClassNameRegistry(step->m_desc ? step->m_desc->m_renames : nullptr, newer);
        binding->setName(step->m_fromVersion);
        for (const hkStaticClassNameRegistry* const* r = StaticLinkedClassRegistries; *r; ++r)
            if (versionTextEqual((*r)->getName(), step->m_fromVersion))
                binding->merge(**r);
        // The map takes over the reference from new, so the binding is not released here.
        m_versionToRegistry.insert(step->m_fromVersion, binding);
    }
    return m_versionToRegistry.getWithDefault(version, nullptr);
}

hkResult hkVersionRegistry::updateSingleVersion(hkArray<hkVariant>& objects, hkObjectUpdateTracker& tracker,
                                                const UpdateDescription& description,
                                                const hkClassNameRegistry* newRegistry) {
    // Looks up an old class name through this step's renames, so the old name leads directly to
    // the new class.
    hkRenamedClassNameRegistry renamed(description.m_renames, newRegistry);
    struct Pending {
        int m_index;
        const hkClass* m_oldClass;
        const ClassAction* m_action;
    };
    hkArray<int> removals;
    hkArray<Pending> copies;
    hkArray<Pending> rebinds;
    hkArray<Pending> versioned;
    // Every new class is looked up before any object changes, so that a missing one fails the step with the
    // objects still whole in their old layout.
    for (int i = 0; i < objects.getSize(); ++i) {
        const hkClass* oldClass = objects[i].m_class;
        const ClassAction* action = oldClass ? versionFindAction(description, oldClass->getName()) : nullptr;
        // Removed objects need no new class, and objects without a class or an action are left
        // alone by this step.
        if (action && !(action->m_versionFlags & VERSION_REMOVED) && !renamed.getClassByName(oldClass->getName()))
            return HK_FAILURE;
    }
    for (int i = 0; i < objects.getSize(); ++i) {
        hkVariant& object = objects[i];
        if (!object.m_class)
            continue;
        const ClassAction* action = versionFindAction(description, object.m_class->getName());
        if (!action)
            continue;
        if (action->m_versionFlags & VERSION_REMOVED) {
            removals.pushBack(i);
            continue;
        }
        const hkClass* oldClass = object.m_class;
        const hkClass* newClass = renamed.getClassByName(oldClass->getName());
        // The flags have a precedence: manual turns off both copying and defaults, and copy wins
        // over defaults. Flags of 12 (copy and defaults) therefore only copy, while 10 (manual and
        // copy) does neither; rebinding and the version function still apply in both cases.
        if (!(action->m_versionFlags & VERSION_MANUAL)) {
            if (action->m_versionFlags & VERSION_COPY)
                copies.pushBack({i, oldClass, action});
            else if (action->m_versionFlags & VERSION_DEFAULTS)
                versionApplyDefaults(object.m_object, *oldClass, *newClass);
        }
        // Deferred, as are the version functions, because a copy may still give the object a new
        // address; the list index stays valid until the removals at the end.
        if (action->m_versionFlags & (VERSION_VARIANT | VERSION_HOMOGENEOUSARRAY))
            rebinds.pushBack({i, oldClass, action});
        if (action->m_versionFunc)
            versioned.pushBack({i, oldClass, action});
        // From here on the list holds the new class, so later passes take the target layout from
        // it and the old class from the pending entry.
        object.m_class = newClass;
        if (!versionTextEqual(oldClass->getName(), newClass->getName()))
            tracker.classRenamed(object.m_object, oldClass, newClass);
    }

    if (!copies.isEmpty()) {
        hkArray<char> stream;
        hkRelocationInfo relocations;
        hkArray<int> starts;
        hkArrayStreamWriter* writer = new hkArrayStreamWriter(&stream, hkArrayStreamWriter::ARRAY_BORROW);
        hkObjectCopier* copier =
            new hkObjectCopier(hkStructureLayout::HostLayoutRules, hkStructureLayout::HostLayoutRules);
        for (const Pending& pending : copies) {
            // Kept as an offset, because the final address of the object is known only after the
            // whole stream has been copied into its block.
            starts.pushBack(writer->tell());
            copier->copyObject(objects[pending.m_index].m_object, *pending.m_oldClass, writer,
                               *objects[pending.m_index].m_class, relocations);
        }
        copier->removeReference();
        writer->removeReference();
        char* block = static_cast<char*>(
            hkThreadMemory::getInstance().allocateWithHeader(stream.getSize(), HK_MEMORY_CLASS_BASE));
        std::memcpy(block, stream.begin(), static_cast<std::size_t>(stream.getSize()));
        // Has to follow the memcpy, since pointers are patched for the block's final address and
        // not for the temporary stream.
        relocations.applyLocalAndGlobal(block, stream.getSize());
        // The block is not freed here; the tracker is told of it before it hears of the objects
        // inside it.
        tracker.blockAllocated(block, stream.getSize());
        for (int c = 0; c < copies.getSize(); ++c) {
            hkVariant& object = objects[copies[c].m_index];
            void* oldObject = object.m_object;
            object.m_object = block + starts[c];
            for (Pending& v : versioned)
                if (v.m_index == copies[c].m_index)
                    v.m_oldClass = copies[c].m_oldClass;
            tracker.objectReplaced(oldObject, object.m_object, object.m_class);
        }
    }
    for (const Pending& pending : rebinds)
        versionRebindMembers(objects[pending.m_index].m_object, *objects[pending.m_index].m_class,
                             pending.m_action->m_versionFlags, renamed);
    // Version functions run after copying and rebinding, and receive the list entry itself by
    // reference, so they can change its pointer or class. The old variant is a local whose changes
    // are lost.
    for (const Pending& pending : versioned) {
        hkVariant& object = objects[pending.m_index];
        hkVariant oldObject = {object.m_object, pending.m_oldClass};
        pending.m_action->m_versionFunc(oldObject, object, tracker);
    }
    // Goes from the highest index down, so the last entry moved into the gap is never one still
    // waiting for removal. Removing 1 and 3 from objects 0 to 4 leaves 0, 4, 2: the list order is
    // not kept.
    for (int r = removals.getSize() - 1; r >= 0; --r) {
        const int index = removals[r];
        // Reported with a null replacement before the slot is overwritten by the last entry.
        tracker.objectReplaced(objects[index].m_object, nullptr, objects[index].m_class);
        objects[index] = objects[objects.getSize() - 1];
        objects.setSize(objects.getSize() - 1);
    }
    return HK_SUCCESS;
}

hkResult hkVersionRegistry::updateBetweenVersions(hkArray<hkVariant>& objects, hkObjectUpdateTracker& tracker,
                                                  const char* fromVersion, const char* toVersion) {
    hkArray<const Updater*> path;
    if (getVersionPath(fromVersion, toVersion, path) != HK_SUCCESS)
        return HK_FAILURE;
    for (const Updater* step : path) {
        hkResult result;
        // A custom function replaces the description entirely, even when both are set. A step with
        // neither changes no object and simply counts as done.
        if (step->m_optionalCustomFunction)
            result = step->m_optionalCustomFunction(objects, tracker);
        else if (step->m_desc)
            result = updateSingleVersion(objects, tracker, *step->m_desc, getClassNameRegistry(step->m_toVersion));
        else
            result = HK_SUCCESS;
        // Earlier steps are not undone, so a failure at the third step leaves the objects as the
        // first two made them.
        if (result != HK_SUCCESS)
            return HK_FAILURE;
    }
    return HK_SUCCESS;
}
