// Handles, containers and the resolution of named links between their objects.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Copier/hkObjectCopier.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/ResourceDatabase/hkContainerResourceMap.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"
#include "support/BaseTestContext.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using M = hkClassMember;

struct ResourceNode;
struct ResourceInner {
    ResourceNode* target;
};
struct ResourceNode {
    ResourceInner inner;
    ResourceNode* next;
    struct ResourceOther* other;
};
struct ResourceOther {
    int value;
};

extern hkClass resourceNodeClass;
hkClassMember resourceInnerMembers[] = {{"target", &resourceNodeClass, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0,
                                         offsetof(ResourceInner, target)}};
hkClass resourceInnerClass("ResourceInner", nullptr, sizeof(ResourceInner), nullptr, 0, nullptr, 0,
                           resourceInnerMembers, 1, nullptr, nullptr, 0, 0);
hkClass resourceOtherClass("ResourceOther", nullptr, sizeof(ResourceOther), nullptr, 0, nullptr, 0, nullptr, 0,
                           nullptr, nullptr, 0, 0);
hkClassMember resourceNodeMembers[] = {
    {"inner", &resourceInnerClass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, offsetof(ResourceNode, inner)},
    {"next", &resourceNodeClass, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, offsetof(ResourceNode, next)},
    {"other", &resourceOtherClass, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, offsetof(ResourceNode, other)}};
hkClass resourceNodeClass("ResourceNode", nullptr, sizeof(ResourceNode), nullptr, 0, nullptr, 0, resourceNodeMembers, 3,
                          nullptr, nullptr, 0, 0);
// One byte: a link naming its member must not get a pointer written over it.
struct ResourceFlag {
    hkUint8 flag;
};
hkClassMember resourceFlagMembers[] = {{"flag", nullptr, nullptr, M::TYPE_UINT8, M::TYPE_VOID, 0, 0, 0}};
hkClass resourceFlagClass("ResourceFlag", nullptr, sizeof(ResourceFlag), nullptr, 0, nullptr, 0, resourceFlagMembers, 1,
                          nullptr, nullptr, 0, 0);

} // namespace

class ResourceDatabaseTest : public BaseTestContext {
public:
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const RecordingError::Report& r : reports())
            if (r.kind == hkError::MESSAGE_WARNING)
                texts.push_back(r.text);
        return texts;
    }
    hkMemoryResourceContainer* newRoot(const char* name) {
        auto* root = new hkMemoryResourceContainer();
        root->name = name;
        return root;
    }
};

TEST_F(ResourceDatabaseTest, LinksResolveThroughNestedMembers) {
    hkMemoryResourceContainer* root = newRoot("root");
    ResourceNode a{}, b{};
    ResourceOther other{7};
    hkResourceHandle* ha = root->createResource("a", &a, &resourceNodeClass);
    root->createResource("b", &b, &resourceNodeClass);
    root->createResource("other", &other, &resourceOtherClass);
    ha->addExternalLink("inner.target", "b");
    ha->addExternalLink("next", "b");
    ha->addExternalLink("other", "b");        // a node where an other belongs: kept, reported
    ha->addExternalLink("next.inner", "b");   // through a pointer: not a path
    ha->addExternalLink("missing", "b");

    hkArray<hkResourceHandle::Link> links;
    ha->getExternalLinks(links);
    ASSERT_EQ(links.getSize(), 3);
    EXPECT_STREQ(links[0].m_memberName, "target");
    EXPECT_EQ(links[0].m_memberAccessor.getAddress(), &a.inner.target);

    m_error.reports.clear();
    hkContainerResourceMap map(root);
    root->tryToResolveLinks(map);
    EXPECT_EQ(a.inner.target, &b);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(a.other, nullptr);
    const std::vector<std::string> expected = {"Cannot find member : missing", "Member is not of type struct : next",
                                               "Class mismatch, cannot resolve link: ResourceOther != ResourceNode"};
    EXPECT_EQ(warnings(), expected);
    links.clear();
    static_cast<hkMemoryResourceHandle*>(ha)->references.getSize();
    EXPECT_EQ(static_cast<hkMemoryResourceHandle*>(ha)->references.getSize(), 3) << "unresolved links stay";
    root->removeReference();
}

TEST_F(ResourceDatabaseTest, ContainerEdgeCases) {
    hkMemoryResourceContainer* root = newRoot("root");
    hkResourceContainer* child = root->createContainer("child");
    EXPECT_EQ(root->createContainer("child"), child);
    EXPECT_EQ(root->getNumContainers(), 1);
    hkResourceContainer* grandchild = child->createContainer("grandchild");
    EXPECT_EQ(grandchild->getParent(), child);

    m_error.reports.clear();
    EXPECT_EQ(root->parentTo(grandchild), HK_FAILURE);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xABBA4554u);
    EXPECT_EQ(reports()[0].text,
              "Cannot parent 'root' to 'grandchild' as this would create a circular dependency ");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(child->getNumContainers(), 1);

    // Unnamed handles answer "null"; a wrong class by name ends the search.
    int plain = 0;
    hkResourceHandle* unnamed = root->createResource(nullptr, &plain, &resourceOtherClass);
    EXPECT_STREQ(unnamed->getName(), "null");
    root->createResource("node", &plain, &resourceOtherClass);
    m_error.reports.clear();
    EXPECT_EQ(root->findResourceByName("node", &resourceNodeClass, nullptr), nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xF034ED22u);
    EXPECT_EQ(root->findResourceByName(nullptr, &resourceOtherClass, unnamed)->getName(), std::string("node"));
    root->removeReference();
}

// Setting what a handle already holds: the old value used to go first, so the object held lost its last reference
// and the name was copied from freed text.
TEST_F(ResourceDatabaseTest, AHandleGivenWhatItAlreadyHoldsKeepsIt) {
    hkMemoryResourceHandle* held = new hkMemoryResourceHandle();
    hkMemoryResourceHandle* handle = new hkMemoryResourceHandle();
    handle->setName("wheel");
    handle->setObject(held, &hkMemoryResourceHandleClass);
    held->removeReference();
    ASSERT_EQ(held->getReferenceCount(), 1);

    handle->setObject(handle->getObject(), &hkMemoryResourceHandleClass);
    EXPECT_EQ(held->getReferenceCount(), 1);
    EXPECT_EQ(handle->getObject(), held);
    handle->setName(handle->getName());
    EXPECT_STREQ(handle->getName(), "wheel");
    // The handle's release gives back its one reference to the object.
    held->addReference();
    handle->removeReference();
    EXPECT_EQ(held->getReferenceCount(), 1);
    held->removeReference();
}

// Each of these crashed or misbehaved when built as first described; each row must now leave the tree sound.
TEST_F(ResourceDatabaseTest, MissingParentsObjectsAndNamesAreHandled) {
    hkMemoryResourceContainer* root = newRoot("root");
    hkMemoryResourceContainer* stray = newRoot("stray");
    // A container without a parent: nothing to remove it from, and the new parent takes its own reference.
    EXPECT_EQ(stray->parentTo(root), HK_SUCCESS);
    EXPECT_EQ(stray->getParent(), root);
    EXPECT_EQ(root->getNumContainers(), 1);
    stray->removeReference(); // the test's own; the root's keeps it alive
    EXPECT_EQ(root->findContainerByName("stray", nullptr), stray);

    // Objects that are not in the container: a warning, nothing removed.
    hkMemoryResourceContainer* elsewhere = newRoot("elsewhere");
    int value = 0;
    hkResourceHandle* foreign = elsewhere->createResource("x", &value, &resourceOtherClass);
    root->createResource("kept", &value, &resourceOtherClass);
    m_error.reports.clear();
    root->destroyResource(foreign);
    root->destroyContainer(elsewhere);
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(root->getNumResources(), 1);
    EXPECT_EQ(root->getNumContainers(), 1);
    elsewhere->removeReference();

    // A handle really named "null" is found; an unnamed one is not in the map at all.
    root->createResource("null", &value, &resourceOtherClass);
    int unnamedValue = 0;
    root->createResource(nullptr, &unnamedValue, &resourceOtherClass);
    hkContainerResourceMap map(root);
    const hkClass* klass = nullptr;
    EXPECT_EQ(map.findObjectByName("null", &klass), &value);
    EXPECT_EQ(klass, &resourceOtherClass);

    // Links of a handle without an object are reported and left out.
    hkResourceHandle* empty = root->createResource("empty", nullptr, nullptr);
    empty->addExternalLink("next", "kept");
    m_error.reports.clear();
    hkArray<hkResourceHandle::Link> links;
    empty->getExternalLinks(links);
    EXPECT_TRUE(links.isEmpty());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xF032EDF1u);

    // A link naming a member that holds no pointer (a file may say anything) keeps the member as it was.
    ResourceFlag* flagged = new ResourceFlag{5};
    hkResourceHandle* flaggedHandle = root->createResource("flagged", flagged, &resourceFlagClass);
    flaggedHandle->addExternalLink("flag", "kept");
    m_error.reports.clear();
    static_cast<hkMemoryResourceHandle*>(flaggedHandle)->tryToResolveLinks(map);
    EXPECT_EQ(flagged->flag, 5);
    EXPECT_EQ(static_cast<hkMemoryResourceHandle*>(flaggedHandle)->references.getSize(), 1);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xF034ED21u);
    root->removeReference();
    delete flagged;
}

namespace {

// Writes every object into one stream with the copier and turns the pointers between them into local fix-ups, as a
// file of several objects holds them.
struct ResourceTreeImage {
    hkArray<char> bytes;
    hkRelocationInfo relocations;
    std::vector<std::pair<const void*, int>> starts;

    void add(const void* object, const hkClass& klass, hkObjectCopier& copier) {
        hkArrayStreamWriter* writer = new hkArrayStreamWriter(&bytes, hkArrayStreamWriter::ARRAY_BORROW);
        writer->seek(0, HK_STREAM_END);
        starts.push_back({object, writer->tell()});
        copier.copyObject(object, klass, writer, klass, relocations);
        writer->removeReference();
    }
    int startOf(const void* object) const {
        for (const auto& s : starts)
            if (s.first == object)
                return s.second;
        return -1;
    }
    void linkInside() {
        for (int i = relocations.m_global.getSize() - 1; i >= 0; --i) {
            const int start = startOf(relocations.m_global[i].m_toAddress);
            if (start < 0)
                continue;
            relocations.addLocal(relocations.m_global[i].m_fromOffset, start);
            relocations.m_global.removeAt(i);
        }
    }
};

} // namespace

TEST_F(ResourceDatabaseTest, ContainerTreeRoundTripsAndResolvesItsLinks) {
    // Three levels: the root, two children, four grandchildren; twenty handles over them, each node linking to two
    // others anywhere in the tree.
    hkMemoryResourceContainer* root = newRoot("root");
    std::vector<hkMemoryResourceContainer*> containers = {root};
    for (int c = 0; c < 2; ++c) {
        auto* child = static_cast<hkMemoryResourceContainer*>(root->createContainer(("c" + std::to_string(c)).c_str()));
        containers.push_back(child);
        for (int g = 0; g < 2; ++g)
            containers.push_back(static_cast<hkMemoryResourceContainer*>(
                child->createContainer(("g" + std::to_string(c) + std::to_string(g)).c_str())));
    }
    constexpr int HANDLES = 20;
    std::vector<ResourceNode> nodes(HANDLES);
    std::vector<hkMemoryResourceHandle*> handles;
    for (int i = 0; i < HANDLES; ++i) {
        const std::string name = "node" + std::to_string(i);
        handles.push_back(static_cast<hkMemoryResourceHandle*>(
            containers[static_cast<std::size_t>(i % 7)]->createResource(name.c_str(), &nodes[static_cast<std::size_t>(i)], &resourceNodeClass)));
        handles.back()->addExternalLink("inner.target", ("node" + std::to_string((i + 7) % HANDLES)).c_str());
        handles.back()->addExternalLink("next", ("node" + std::to_string((i * 3 + 1) % HANDLES)).c_str());
    }

    ResourceTreeImage image;
    hkObjectCopier* copier = new hkObjectCopier(hkStructureLayout::HostLayoutRules, hkStructureLayout::HostLayoutRules);
    for (hkMemoryResourceContainer* c : containers)
        image.add(c, hkMemoryResourceContainerClass, *copier);
    for (int i = 0; i < HANDLES; ++i) {
        image.add(handles[static_cast<std::size_t>(i)], hkMemoryResourceHandleClass, *copier);
        image.add(&nodes[static_cast<std::size_t>(i)], resourceNodeClass, *copier);
    }
    copier->removeReference();
    image.linkInside();
    ASSERT_EQ(image.relocations.applyLocalAndGlobal(image.bytes.begin(), image.bytes.getSize()), HK_SUCCESS);

    hkTypeInfoRegistry* registry = new hkTypeInfoRegistry();
    for (const hkTypeInfo* const* t = hkBuiltinTypeRegistry::StaticLinkedTypeInfos; *t; ++t)
        registry->registerTypeInfo(*t);
    // Leaves first: finishing a container writes into its children, which must be objects by then.
    for (auto c = containers.rbegin(); c != containers.rend(); ++c)
        registry->finishLoadedObject(image.bytes.begin() + image.startOf(*c), "hkMemoryResourceContainer");
    for (const hkMemoryResourceHandle* h : handles)
        registry->finishLoadedObject(image.bytes.begin() + image.startOf(h), "hkMemoryResourceHandle");
    registry->removeReference();

    auto* loadedRoot = reinterpret_cast<hkMemoryResourceContainer*>(image.bytes.begin());
    // Finishing marks loaded names as not owned and leads every child back to its container.
    EXPECT_FALSE(loadedRoot->nameIsAllocated);
    ASSERT_EQ(loadedRoot->getNumContainers(), 2);
    for (const hkMemoryResourceContainer* child : loadedRoot->children) {
        EXPECT_EQ(child->getParent(), loadedRoot);
        for (const hkMemoryResourceContainer* grandchild : child->children)
            EXPECT_EQ(grandchild->getParent(), child);
    }
    m_error.reports.clear();
    hkContainerResourceMap map(loadedRoot);
    loadedRoot->tryToResolveLinks(map);
    EXPECT_TRUE(reports().empty());
    for (int i = 0; i < HANDLES; ++i) {
        const hkClass* klass = nullptr;
        auto* loaded = static_cast<ResourceNode*>(map.findObjectByName(("node" + std::to_string(i)).c_str(), &klass));
        ASSERT_NE(loaded, nullptr);
        EXPECT_NE(loaded, &nodes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(loaded->inner.target, map.findObjectByName(("node" + std::to_string((i + 7) % HANDLES)).c_str(), &klass));
        EXPECT_EQ(loaded->next, map.findObjectByName(("node" + std::to_string((i * 3 + 1) % HANDLES)).c_str(), &klass));
        EXPECT_TRUE(reinterpret_cast<hkMemoryResourceHandle*>(image.bytes.begin() + image.startOf(handles[static_cast<std::size_t>(i)]))
                        ->references.isEmpty());
    }
    root->removeReference();
}
