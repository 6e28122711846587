/*
 * Implements the in-memory resource tree: containers hold counted references on handles and child
 * containers, and a handle holds an object, its class and the links still waiting for a target.
 * Resolution starts at a container, which gathers the handles of its whole subtree and asks each
 * to resolve its links. There resolveLink turns a member path into a place inside the object, the
 * map supplies the target, and a link that has been filled in is dropped. Ownership flags tell
 * allocated texts from those in a loaded image, so a text and its flag must change together.
 */
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>
#include <string>

namespace {

// The sites report under this file's historical name and lines, which log filters match.
constexpr const char* RESOURCE_SOURCE = "hkResourceHandle";
constexpr int NOT_STRUCT_ID = static_cast<int>(0xF032EDFE);
constexpr int MISSING_MEMBER_ID = static_cast<int>(0xF032EDF1);
constexpr int LINK_MISMATCH_ID = static_cast<int>(0xF034ED21);
constexpr int FIND_MISMATCH_ID = static_cast<int>(0xF034ED22);
constexpr int CIRCULAR_PARENT_ID = static_cast<int>(0xABBA4554);
constexpr int NOT_IN_CONTAINER_ID = static_cast<int>(0xABBA4555);

void resourceWarn(int id, const std::string& text, int line) {
    hkErrorMessage(hkError::MESSAGE_WARNING, id, text.c_str(), RESOURCE_SOURCE, line);
}

// Counterpart of hkStrDup here: callers check the allocated flag first, since text in a loaded
// image is no heap block of its own.
void resourceFreeText(const char* text) {
    if (text)
        hkThreadMemory::getInstance().deallocateWithHeader(const_cast<char*>(text));
}

// Null equals nothing, not even another null, so an unnamed entry never matches by name.
bool resourceNameEquals(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Where a search after previous starts: 0 without one, -1 when previous is not in the array.
template <typename T> int resourceIndexAfter(const hkArray<T*>& array, const void* previous) {
    if (!previous)
        return 0;
    // With previous at index 2 the search goes on at 3. When previous is the last entry the result
    // equals the size, and the caller's loop does not run.
    for (int i = 0; i < array.getSize(); ++i)
        if (array[i] == previous)
            return i + 1;
    // Kept apart from 0 so that a previous no longer in the array ends the search; starting over
    // could keep a caller's loop running for ever.
    return -1;
}

} // namespace

// A pure virtual destructor still needs a body, because the destructors of derived classes call
// it.
hkResourceBase::~hkResourceBase() = default;
hkResourceHandle::~hkResourceHandle() = default;
hkResourceContainer::~hkResourceContainer() = default;

hkMemoryResourceHandle::hkMemoryResourceHandle(hkFinishLoadedObjectFlag flag)
    : hkResourceHandle(flag), references(flag) {
    if (!flag.m_finishing)
        return;
    // A stored flag that was true would make the destructor free text inside the loaded image.
    nameIsAllocated = false;
    for (hkMemoryResourceHandleExternalLink& link : references) {
        link.externalIdIsAllocated = false;
        link.memberNameIsAllocated = false;
    }
}

hkMemoryResourceHandle::~hkMemoryResourceHandle() {
    // Links are plain structs without a destructor, so their texts have to be freed before the
    // array goes.
    clearExternalLinks();
    if (nameIsAllocated)
        resourceFreeText(name);
    if (objectIsRerencedObject && variant.m_object)
        static_cast<hkReferencedObject*>(variant.m_object)->removeReference();
}

void hkMemoryResourceHandle::setName(const char* newName) {
    // Copied before the old text goes: the new name may be the handle's own.
    char* copy = newName ? hkStrDup(newName) : nullptr;
    if (nameIsAllocated)
        resourceFreeText(name);
    name = copy;
    // True only beside a copy made here; a null name leaves nothing to free.
    nameIsAllocated = newName != nullptr;
}

void hkMemoryResourceHandle::setObject(void* object, const hkClass* klass) {
    // The class decides whether the object is counted. With a null class, or one not derived from
    // hkReferencedObject, the bare pointer is stored and its owner must keep it alive. The casts
    // from void* also need the hkReferencedObject base to lie at the address given.
    const bool referenced = klass && object && hkReferencedObjectClass.isSuperClass(*klass);
    // The new reference first: the object held may be given again and must not go at its last reference.
    if (referenced)
        static_cast<hkReferencedObject*>(object)->addReference();
    // The reference on a previous object would otherwise never be given back.
    if (objectIsRerencedObject && variant.m_object)
        static_cast<hkReferencedObject*>(variant.m_object)->removeReference();
    variant.m_object = object;
    variant.m_class = klass;
    objectIsRerencedObject = referenced;
}

void hkMemoryResourceHandle::addExternalLink(const char* memberName, const char* externalId) {
    // Values follow the field order of the struct, the two ownership flags last. Duplicates are
    // not looked for, so one member may have several links.
    references.pushBack({hkStrDup(memberName), hkStrDup(externalId), true, true});
}

// Leaves dangling pointers in the link, so each caller removes the link or clears the array right
// afterwards.
void hkMemoryResourceHandle::freeLinkTexts(hkMemoryResourceHandleExternalLink& link) {
    if (link.memberNameIsAllocated)
        resourceFreeText(link.memberName);
    if (link.externalIdIsAllocated)
        resourceFreeText(link.externalId);
}

void hkMemoryResourceHandle::removeExternalLink(const char* memberName) {
    for (int i = 0; i < references.getSize(); ++i) {
        // Compares the whole dotted path. Only the first match goes, and a second link on the same
        // path stays.
        if (resourceNameEquals(references[i].memberName, memberName)) {
            freeLinkTexts(references[i]);
            references.removeAt(i);
            return;
        }
    }
}

void hkMemoryResourceHandle::clearExternalLinks() {
    for (hkMemoryResourceHandleExternalLink& link : references)
        freeLinkTexts(link);
    references.clear();
}

// Walks the dotted path one component at a time, moving base and klass together into each embedded
// struct. For a path "a.b.c" with a at offset 16 and b at offset 8 within it, base ends 24 bytes
// into the object and the accessor is built for c there. link is written only on success.
bool hkMemoryResourceHandle::resolveLink(int i, Link& link) const {
    const char* path = references[i].memberName;
    // Without an object there is nothing a path could name.
    if (!variant.m_object || !variant.m_class || !path) {
        resourceWarn(MISSING_MEMBER_ID, std::string("Cannot find member : ") + (path ? path : ""), 217);
        return false;
    }
    const hkClass* klass = variant.m_class;
    char* base = static_cast<char*>(variant.m_object);
    const char* component = path;
    for (;;) {
        const char* dot = std::strchr(component, '.');
        const std::string name = dot ? std::string(component, dot) : std::string(component);
        // klass is null after a struct member that carries no class; the next component is then
        // reported as missing.
        const hkClassMember* member = klass ? klass->getMemberByName(name.c_str()) : nullptr;
        if (!member) {
            resourceWarn(MISSING_MEMBER_ID, std::string("Cannot find member : ") + component, 217);
            return false;
        }
        if (!dot) {
            // Name and id are borrowed from the stored link, not copied, so they hold only until
            // that link is removed. For "a.b.c" the name is "c".
            link.m_memberName = component;
            link.m_externalId = references[i].externalId;
            link.m_memberAccessor = hkClassMemberAccessor(base, member);
            return true;
        }
        // Only an embedded struct continues in the same memory. Adding an offset would not follow
        // a pointer member, so a path cannot pass through one.
        if (member->getType() != hkClassMember::TYPE_STRUCT) {
            resourceWarn(NOT_STRUCT_ID, "Member is not of type struct : " + name, 199);
            return false;
        }
        base += member->getOffset();
        klass = member->getClass();
        component = dot + 1;
    }
}

void hkMemoryResourceHandle::getExternalLinks(hkArray<Link>& linksOut) {
    for (int i = 0; i < references.getSize(); ++i) {
        Link link{nullptr, nullptr, hkClassMemberAccessor(nullptr, nullptr, nullptr)};
        if (resolveLink(i, link))
            linksOut.pushBack(link);
    }
}

void hkMemoryResourceHandle::tryToResolveLinks(hkResourceMap& map) {
    // From the last link, so removing one (the last moves into its place) never skips another.
    for (int i = references.getSize() - 1; i >= 0; --i) {
        Link link{nullptr, nullptr, hkClassMemberAccessor(nullptr, nullptr, nullptr)};
        if (!resolveLink(i, link))
            continue;
        const hkClass* foundClass = nullptr;
        void* found = map.findObjectByName(link.m_externalId, &foundClass);
        // An unknown target is not reported: the link stays, and a later call, perhaps with
        // another map, can try it again.
        if (!found)
            continue;
        // Only a pointer member can take the object; a link from a file may name any member.
        if (link.m_memberAccessor.getClassMember().getType() != hkClassMember::TYPE_POINTER) {
            resourceWarn(LINK_MISMATCH_ID,
                         std::string("Class mismatch, cannot resolve link: ") + link.m_memberName +
                             " != " + (foundClass ? foundClass->getName() : "null"),
                         249);
            continue;
        }
        const hkClass* memberClass = link.m_memberAccessor.getClassMember().getClass();
        // A member without a declared class takes a target of any class. Otherwise the member's
        // class must be a superclass of the target's by isSuperClass, and a target of unknown
        // class is turned down. A rejected link stays in the list.
        if (memberClass && (!foundClass || !memberClass->isSuperClass(*foundClass))) {
            resourceWarn(LINK_MISMATCH_ID,
                         std::string("Class mismatch, cannot resolve link: ") + memberClass->getName() +
                             " != " + (foundClass ? foundClass->getName() : "null"),
                         249);
            continue;
        }
        if (found == variant.m_object)
            return;
        // A bare pointer store that takes no reference, so the target has to outlive its use
        // through this member. The texts that link borrows are freed only after this last use of
        // it.
        link.m_memberAccessor.asPointer() = found;
        freeLinkTexts(references[i]);
        references.removeAt(i);
    }
}

hkMemoryResourceContainer::hkMemoryResourceContainer(hkFinishLoadedObjectFlag flag)
    : hkResourceContainer(flag), resourceHandles(flag), children(flag) {
    if (!flag.m_finishing)
        return;
    // The name gets the same treatment as in a handle. The children's parent pointers are then set
    // from this side; a child's own finish constructor leaves parent alone, so the two may run in
    // either order.
    nameIsAllocated = false;
    for (hkMemoryResourceContainer* child : children)
        child->parent = this;
}

hkMemoryResourceContainer::~hkMemoryResourceContainer() {
    for (hkMemoryResourceHandle* handle : resourceHandles)
        handle->removeReference();
    for (hkMemoryResourceContainer* child : children) {
        // A child that is also referenced elsewhere outlives this container, and its uncounted
        // parent pointer would then dangle.
        child->parent = nullptr;
        child->removeReference();
    }
    if (nameIsAllocated)
        resourceFreeText(name);
}

hkResourceHandle* hkMemoryResourceContainer::createResource(const char* resourceName, void* object,
                                                            const hkClass* klass) {
    hkMemoryResourceHandle* handle = new hkMemoryResourceHandle();
    handle->setName(resourceName);
    handle->setObject(object, klass);
    // The reference that came with new passes to the container. The caller gets a borrowed pointer
    // and ends the handle through destroyResource. Names are not checked, so several handles may
    // share one.
    resourceHandles.pushBack(handle);
    return handle;
}

void hkMemoryResourceContainer::destroyResource(hkResourceHandle* handle) {
    for (int i = 0; i < resourceHandles.getSize(); ++i) {
        if (resourceHandles[i] == handle) {
            // Shifts the later handles down and so keeps their order, which findResourceByName
            // follows.
            resourceHandles.removeAtAndCopy(i);
            // May be the last reference, so handle must not be used after this.
            handle->removeReference();
            return;
        }
    }
    resourceWarn(NOT_IN_CONTAINER_ID, "Cannot destroy a resource that is not in this container.", 370);
}

hkResourceHandle* hkMemoryResourceContainer::findResourceByName(const char* resourceName, const hkClass* klass,
                                                                const hkResourceHandle* previous) const {
    const int start = resourceIndexAfter(resourceHandles, previous);
    if (start < 0)
        return nullptr;
    for (int i = start; i < resourceHandles.getSize(); ++i) {
        hkMemoryResourceHandle* handle = resourceHandles[i];
        if (resourceName && !resourceNameEquals(handle->name, resourceName))
            continue;
        if (!klass || (handle->getClass() && klass->isSuperClass(*handle->getClass())))
            return handle;
        // When a name is given, the first handle of that name after previous decides: a wrong
        // class is reported and ends the search, even if a later handle of the same name would
        // fit. Without a name, handles of other classes are passed over silently.
        if (resourceName) {
            resourceWarn(FIND_MISMATCH_ID,
                         std::string("Class mismatch, cannot resolve link: ") + klass->getName() +
                             " != " + (handle->getClass() ? handle->getClass()->getName() : "null"),
                         403);
            return nullptr;
        }
    }
    return nullptr;
}

hkResourceContainer* hkMemoryResourceContainer::createContainer(const char* containerName) {
    // A null name matches any child, so the first child comes back if there is one, and an unnamed
    // container is made only when there are none.
    if (hkResourceContainer* existing = findContainerByName(containerName, nullptr))
        return existing;
    hkMemoryResourceContainer* child = new hkMemoryResourceContainer();
    child->name = containerName ? hkStrDup(containerName) : nullptr;
    child->nameIsAllocated = containerName != nullptr;
    child->parent = this;
    // The array takes over the reference that came with new, while the child's link back to its
    // parent stays uncounted, so the two do not keep each other alive.
    children.pushBack(child);
    return child;
}

void hkMemoryResourceContainer::destroyContainer(hkResourceContainer* child) {
    for (int i = 0; i < children.getSize(); ++i) {
        if (children[i] == child) {
            // The last child moves into the gap, so the child order may change and a
            // findContainerByName walk in progress can miss one.
            children.removeAt(i);
            // The cast holds because child was just found among children. The pointer is cleared
            // before the release, as the child may live on through another reference.
            static_cast<hkMemoryResourceContainer*>(child)->parent = nullptr;
            child->removeReference();
            return;
        }
    }
    resourceWarn(NOT_IN_CONTAINER_ID, "Cannot destroy a container that is not a child of this container.", 450);
}

hkResourceContainer* hkMemoryResourceContainer::findContainerByName(const char* containerName,
                                                                    const hkResourceContainer* previous) const {
    const int start = resourceIndexAfter(children, previous);
    if (start < 0)
        return nullptr;
    for (int i = start; i < children.getSize(); ++i)
        if (!containerName || resourceNameEquals(children[i]->name, containerName))
            return children[i];
    return nullptr;
}

hkResult hkMemoryResourceContainer::parentTo(hkResourceContainer* newParentBase) {
    // The cast is unchecked: the new parent must be an hkMemoryResourceContainer, not another
    // implementation of the base.
    auto* newParent = static_cast<hkMemoryResourceContainer*>(newParentBase);
    if (!newParent)
        return HK_FAILURE;
    // Climbs from the new parent to the root, the new parent included, so a container cannot be
    // put under itself either. With R holding A and A holding B, parenting A to B visits B, then
    // A, and fails before anything has changed.
    for (const hkMemoryResourceContainer* c = newParent; c; c = c->parent) {
        if (c == this) {
            resourceWarn(CIRCULAR_PARENT_ID,
                         std::string("Cannot parent '") + (name ? name : "") + "' to '" +
                             (newParent->name ? newParent->name : "") + "' as this would create a circular dependency ",
                         500);
            return HK_FAILURE;
        }
    }
    if (parent) {
        // The old parent's reference moves to the new parent.
        for (int i = 0; i < parent->children.getSize(); ++i) {
            if (parent->children[i] == this) {
                parent->children.removeAtAndCopy(i);
                break;
            }
        }
    } else {
        // A root has no parent's reference to hand over, so the new parent's entry gets one of its
        // own and the caller keeps the one it had.
        addReference();
    }
    // Giving the present parent again succeeds and moves this container to the end of its
    // children.
    newParent->children.pushBack(this);
    parent = newParent;
    return HK_SUCCESS;
}

// The order settles name clashes: hkContainerResourceMap lets the later handle win, so a
// container's own handle beats one of the same name further down. The collected pointers are
// borrowed, without references.
void hkMemoryResourceContainer::collectHandles(hkArray<hkMemoryResourceHandle*>& handles) const {
    for (const hkMemoryResourceContainer* child : children)
        child->collectHandles(handles);
    for (hkMemoryResourceHandle* handle : resourceHandles)
        handles.pushBack(handle);
}

void hkMemoryResourceContainer::tryToResolveLinks(hkResourceMap& map) {
    hkArray<hkMemoryResourceHandle*> handles;
    // Resolution covers this container's subtree only, though the map may supply targets from
    // elsewhere. The handles must stay alive until the loop ends.
    collectHandles(handles);
    for (hkMemoryResourceHandle* handle : handles)
        handle->tryToResolveLinks(map);
}
