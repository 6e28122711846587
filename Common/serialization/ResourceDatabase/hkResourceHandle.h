#pragma once
// Named, reflected objects kept in a tree of named containers, with named links between them that a resource map
// resolves. The abstract bases and the in-memory implementation; handles and containers may also be loaded in
// place, so their finish constructors keep every loaded field and only mark what the loaded image owns.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Reflection/hkClassMemberAccessor.h"
#include "Common/Base/Reflection/hkVariant.h"

class hkResourceMap;

// Handles and containers and their storage.
constexpr HK_MEMORY_CLASS HK_MEMORY_CLASS_RESOURCE = static_cast<HK_MEMORY_CLASS>(5);

class hkResourceBase : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_RESOURCE)

    enum Type { TYPE_RESOURCE = 0, TYPE_CONTAINER = 1 };

    hkResourceBase() = default;
    explicit hkResourceBase(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkResourceBase() override = 0;
};

class hkResourceHandle : public hkResourceBase {
public:
    // One resolvable link: the member (last part of its path), the id of the object it should point at, and the
    // member in the handle's object.
    struct Link {
        const char* m_memberName;
        const char* m_externalId;
        hkClassMemberAccessor m_memberAccessor;
    };

    hkResourceHandle() = default;
    explicit hkResourceHandle(hkFinishLoadedObjectFlag flag) : hkResourceBase(flag) {}
    ~hkResourceHandle() override = 0;

    // "null" for a handle without a name.
    virtual const char* getName() const = 0;
    // Keeps a copy; null clears the name.
    virtual void setName(const char* name) = 0;
    virtual void* getObject() const = 0;
    virtual const hkClass* getClass() const = 0;
    // Holds a reference on an object whose class derives from hkReferencedObject.
    virtual void setObject(void* object, const hkClass* klass) = 0;
    // memberName may be a dotted path through embedded structs.
    virtual void addExternalLink(const char* memberName, const char* externalId) = 0;
    virtual void removeExternalLink(const char* memberName) = 0;
    // The links whose member path resolves against the object; the others are reported and left out.
    virtual void getExternalLinks(hkArray<Link>& linksOut) = 0;
    virtual void clearExternalLinks() = 0;
    virtual void tryToResolveLinks(hkResourceMap& map) = 0;
};

class hkResourceContainer : public hkResourceBase {
public:
    hkResourceContainer() = default;
    explicit hkResourceContainer(hkFinishLoadedObjectFlag flag) : hkResourceBase(flag) {}
    ~hkResourceContainer() override = 0;

    virtual const char* getName() const = 0;
    virtual hkResourceHandle* createResource(const char* name, void* object, const hkClass* klass) = 0;
    virtual void destroyResource(hkResourceHandle* handle) = 0;
    virtual int getNumResources() const = 0;
    // The next handle after previous (from the start when null) of that name (any when null) and class.
    virtual hkResourceHandle* findResourceByName(const char* name, const hkClass* klass,
                                                 const hkResourceHandle* previous) const = 0;
    virtual hkResourceContainer* getParent() const = 0;
    // The existing child of that name, or a new one.
    virtual hkResourceContainer* createContainer(const char* name) = 0;
    virtual void destroyContainer(hkResourceContainer* child) = 0;
    virtual int getNumContainers() const = 0;
    virtual hkResourceContainer* findContainerByName(const char* name, const hkResourceContainer* previous) const = 0;
    // 1 (reported) when the new parent lies below this container.
    virtual hkResult parentTo(hkResourceContainer* newParent) = 0;
    virtual void tryToResolveLinks(hkResourceMap& map) = 0;
};

// Finds objects by the names links use.
class hkResourceMap {
public:
    virtual void* findObjectByName(const char* name, const hkClass** klassOut) const = 0;
    virtual ~hkResourceMap() = default;
};

// A named link from a member of the handle's object to another object, resolved by id. Texts marked allocated
// belong to the link.
struct hkMemoryResourceHandleExternalLink {
    const char* memberName;
    const char* externalId;
    hkBool externalIdIsAllocated;
    hkBool memberNameIsAllocated;
};

class hkMemoryResourceHandle : public hkResourceHandle {
public:
    hkMemoryResourceHandle()
        : variant{nullptr, nullptr}, objectIsRerencedObject(false), nameIsAllocated(false), name(nullptr) {}
    // Finishing: the name and the link texts live in the loaded image, so the handle owns none of them.
    explicit hkMemoryResourceHandle(hkFinishLoadedObjectFlag flag);
    // Frees what it owns and releases the object when it holds a reference on it.
    ~hkMemoryResourceHandle() override;

    const char* getName() const override { return name ? name : "null"; }
    void setName(const char* newName) override;
    void* getObject() const override { return variant.m_object; }
    const hkClass* getClass() const override { return variant.m_class; }
    void setObject(void* object, const hkClass* klass) override;
    void addExternalLink(const char* memberName, const char* externalId) override;
    void removeExternalLink(const char* memberName) override;
    void getExternalLinks(hkArray<Link>& linksOut) override;
    void clearExternalLinks() override;
    void tryToResolveLinks(hkResourceMap& map) override;

    hkVariant variant;
    hkBool objectIsRerencedObject;
    hkBool nameIsAllocated;
    const char* name;
    hkArray<hkMemoryResourceHandleExternalLink> references;

private:
    // The member that link i names, resolved through embedded structs; reported and false when it does not resolve.
    bool resolveLink(int i, Link& link) const;
    void freeLinkTexts(hkMemoryResourceHandleExternalLink& link);
};

class hkMemoryResourceContainer : public hkResourceContainer {
public:
    hkMemoryResourceContainer() : nameIsAllocated(false), name(nullptr), parent(nullptr) {}
    // Finishing: the name lives in the loaded image, and each child leads back to this container.
    explicit hkMemoryResourceContainer(hkFinishLoadedObjectFlag flag);
    // Releases every handle and child and frees an owned name.
    ~hkMemoryResourceContainer() override;

    const char* getName() const override { return name; }
    hkResourceHandle* createResource(const char* name, void* object, const hkClass* klass) override;
    void destroyResource(hkResourceHandle* handle) override;
    int getNumResources() const override { return resourceHandles.getSize(); }
    hkResourceHandle* findResourceByName(const char* name, const hkClass* klass,
                                         const hkResourceHandle* previous) const override;
    hkResourceContainer* getParent() const override { return parent; }
    hkResourceContainer* createContainer(const char* name) override;
    void destroyContainer(hkResourceContainer* child) override;
    int getNumContainers() const override { return children.getSize(); }
    hkResourceContainer* findContainerByName(const char* name, const hkResourceContainer* previous) const override;
    hkResult parentTo(hkResourceContainer* newParent) override;
    void tryToResolveLinks(hkResourceMap& map) override;

    // Every handle of the tree: each child's subtree first, in child order, then this container's own.
    void collectHandles(hkArray<hkMemoryResourceHandle*>& handles) const;

    hkBool nameIsAllocated;
    const char* name;
    hkMemoryResourceContainer* parent; // not counted
    hkArray<hkMemoryResourceHandle*> resourceHandles;
    hkArray<hkMemoryResourceContainer*> children;
};
