// Handles, containers and the resolution of named links between their objects.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/ResourceDatabase/hkContainerResourceMap.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"
#include "support/BaseTestContext.h"

#include <string>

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
    root->removeReference();
}
