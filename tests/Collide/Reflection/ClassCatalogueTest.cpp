/*
 * Checks class reflection records against two layouts, one computed for 32-bit rules and one for
 * the host compiler, and checks their links, enumerations, defaults, attributes and virtual
 * tables. One table lists the records with their expected 32-bit sizes and offsets, and the loops
 * over records run on it. Layouts are computed on linked copies, so the global records stay as
 * built and the tests do not depend on their order. A copy has the index of its table entry, which
 * pairs computed with expected values. The last tests use raw byte images to check what finishing
 * a loaded object rebuilds and what it keeps.
 */
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkContactPoint.h"
#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/Convex/hkpConvexTransformShapeBase.h"
#include "Collide/Shape/hkpSingleShapeContainer.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Common/Base/Reflection/hkTypedUnion.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Every record in build order, with the object size and member offsets that 32-bit rules {4, 1, 0, 1} give it.
struct CatalogueEntry {
    // Not owned: the address of a global record. The address is also the record's identity,
    // because copies are looked up by it and set membership is tested on it, while names can
    // repeat.
    const hkClass* record;
    // Size of the whole object in bytes, inherited part and padding included. For hkpWorldClass it
    // also counts the unreflected bytes: the computed size has to come out as 512, since 512 + 320
    // = 832.
    int size32;
    // One offset for each member the class declares itself, in declaration order, measured from
    // the start of the whole object. Empty when the class declares no members: hkpRigidBodyClass
    // has none and shows the same 544 bytes as hkpEntityClass.
    std::vector<int> offsets32;
};

// Built on the first call and shared by later ones. Being const, it keeps index i on the same
// entry for the whole run, which the tests need when they read catalogue()[i] next to copy[i].
const std::vector<CatalogueEntry>& catalogue() {
    // How to read a row: hkpBallSocketConstraintAtomClass starts its own members at 2, has the
    // one-byte stabilizationFactor at 3 and the four-byte maxImpulse at 4, and so ends at 8.
    // Adding a row also means updating the totals of records, names, members and tables that a
    // later test compares exactly.
    static const std::vector<CatalogueEntry> entries = {
        {&hkLocalFrameClass, 8, {}},
        {&hkLocalFrameGroupClass, 12, {8}},
        {&hkSimpleLocalFrameClass, 112, {16, 80, 92, 96, 100}},
        {&hkMonitorStreamStringMapStringMapClass, 16, {0, 8}},
        {&hkMonitorStreamStringMapClass, 12, {0}},
        {&hkMonitorStreamFrameInfoClass, 36, {0, 4, 8, 12, 16, 20, 24, 28, 32}},
        {&hkMonitorStreamColorTableColorPairClass, 8, {0, 4}},
        {&hkMonitorStreamColorTableClass, 24, {8, 20}},
        {&hkReferencedObjectClass, 8, {4, 6}},
        {&hkAabbClass, 32, {0, 16}},
        {&hkAabbUint32Class, 32, {0, 12, 15, 16, 28, 31}},
        {&hkRangeRealAttributeClass, 16, {0, 4, 8, 12}},
        {&hkRangeInt32AttributeClass, 16, {0, 4, 8, 12}},
        {&hkUiAttributeClass, 20, {0, 1, 4, 8, 12, 16, 17, 18}},
        {&hkGizmoAttributeClass, 12, {0, 4, 8}},
        {&hkModelerNodeTypeAttributeClass, 1, {0}},
        {&hkLinkAttributeClass, 1, {0}},
        {&hkSemanticsAttributeClass, 1, {0}},
        {&hkDescriptionAttributeClass, 4, {0}},
        {&hkArrayTypeAttributeClass, 1, {0}},
        {&hkDataObjectTypeAttributeClass, 4, {0}},
        {&hkDocumentationAttributeClass, 4, {0}},
        {&hkBitFieldClass, 16, {0, 12}},
        {&hkClassClass, 48, {0, 4, 8, 12, 16, 24, 32, 36, 40, 44}},
        {&hkClassEnumItemClass, 8, {0, 4}},
        {&hkClassEnumClass, 20, {0, 4, 12, 16}},
        {&hkClassMemberClass, 24, {0, 4, 8, 12, 13, 14, 16, 18, 20}},
        {&hkColorClass, 1, {}},
        {&hkContactPointClass, 32, {0, 16}},
        {&hkContactPointMaterialClass, 8, {0, 4, 5, 6, 7}},
        {&hkCustomAttributesAttributeClass, 12, {0, 4}},
        {&hkCustomAttributesClass, 8, {0}},
        {&hkMotionStateClass, 176, {0, 64, 144, 160, 164, 168, 172, 173, 174}},
        {&hkMultiThreadCheckClass, 8, {0, 4, 6}},
        {&hkSphereClass, 16, {0}},
        {&hkSweptTransformClass, 80, {0, 16, 32, 48, 64}},
        {&hkBaseObjectClass, 4, {}},
        {&hkResourceBaseClass, 8, {}},
        {&hkResourceHandleClass, 8, {}},
        {&hkResourceContainerClass, 8, {}},
        {&hkMemoryResourceHandleExternalLinkClass, 12, {0, 4, 8, 9}},
        {&hkMemoryResourceHandleClass, 36, {8, 16, 17, 20, 24}},
        {&hkMemoryResourceContainerClass, 44, {8, 12, 16, 20, 32}},
        {&hkPackfileHeaderClass, 64, {0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 56}},
        {&hkPackfileSectionHeaderClass, 48, {0, 19, 20, 24, 28, 32, 36, 40, 44}},
        {&hkRootLevelContainerNamedVariantClass, 16, {0, 4, 8}},
        {&hkRootLevelContainerClass, 8, {0}},
        {&hkpHeightFieldShapeClass, 16, {}},
        {&hkpShapeClass, 16, {8, 12}},
        {&hkpShapeCollectionClass, 24, {20, 21}},
        {&hkpConvexShapeClass, 20, {16}},
        {&hkpConvexTransformShapeBaseClass, 32, {20, 28}},
        {&hkpBvTreeShapeClass, 20, {16}},
        {&hkpShapeContainerClass, 4, {}},
        {&hkpSingleShapeContainerClass, 8, {4}},
        {&hkpSphereRepShapeClass, 16, {}},
        {&hkpWorldObjectClass, 136, {8, 12, 16, 108, 116, 120, 132}},
        {&hkpEntitySmallArraySerializeOverrideTypeClass, 8, {0, 4, 6}},
        {&hkpEntitySpuCollisionCallbackClass, 8, {0, 4, 6, 7}},
        {&hkpEntityExtendedListenersClass, 16, {0, 8}},
        {&hkpEntityClass, 544, {136, 148, 152, 156, 160, 164, 166, 168, 176, 188,
                                200, 204, 205, 208, 212, 220, 224, 512, 520, 528}},
        {&hkpPhantomClass, 160, {136, 148}},
        {&hkpPropertyValueClass, 8, {0}},
        {&hkpPropertyClass, 16, {0, 4, 8}},
        {&hkpKeyframedRigidMotionClass, 288, {}},
        {&hkpMaxSizeMotionClass, 288, {}},
        {&hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, 8, {0, 4, 6}},
        {&hkpConstraintInstanceClass, 56, {8, 12, 16, 20, 28, 29, 30, 32, 40, 44, 48, 52}},
        {&hkpMaterialClass, 12, {0, 4, 8}},
        {&hkpBreakableConstraintDataClass, 40, {12, 24, 28, 30, 32, 36, 37}},
        {&hkpMotionClass, 288, {8, 9, 10, 16, 192, 208, 224, 240, 272, 280, 284, 286}},
        {&hkpConstraintAtomClass, 2, {0}},
        {&hkpBridgeConstraintAtomClass, 12, {4, 8}},
        {&hkpBridgeAtomsClass, 12, {0}},
        {&hkpSimpleContactConstraintAtomClass, 48, {2, 4, 6, 8, 9, 10, 12, 16}},
        {&hkpBallSocketConstraintAtomClass, 8, {2, 3, 4}},
        {&hkpStiffSpringConstraintAtomClass, 8, {4}},
        {&hkpSetLocalTransformsConstraintAtomClass, 144, {16, 80}},
        {&hkpSetLocalTranslationsConstraintAtomClass, 48, {16, 32}},
        {&hkpSetLocalRotationsConstraintAtomClass, 112, {16, 64}},
        {&hkpOverwritePivotConstraintAtomClass, 4, {2}},
        {&hkpLinConstraintAtomClass, 4, {2}},
        {&hkpLinSoftConstraintAtomClass, 12, {2, 4, 8}},
        {&hkpLinLimitConstraintAtomClass, 12, {2, 4, 8}},
        {&hkp2dAngConstraintAtomClass, 4, {2}},
        {&hkpAngConstraintAtomClass, 4, {2, 3}},
        {&hkpAngLimitConstraintAtomClass, 16, {2, 3, 4, 8, 12}},
        {&hkpTwistLimitConstraintAtomClass, 20, {2, 3, 4, 8, 12, 16}},
        {&hkpConeLimitConstraintAtomClass, 20, {2, 3, 4, 5, 6, 8, 12, 16}},
        {&hkpAngFrictionConstraintAtomClass, 12, {2, 3, 4, 8}},
        {&hkpAngMotorConstraintAtomClass, 20, {2, 3, 4, 6, 8, 12, 16}},
        {&hkpRagdollMotorConstraintAtomClass, 80, {2, 4, 6, 16, 64}},
        {&hkpLinFrictionConstraintAtomClass, 8, {2, 3, 4}},
        {&hkpLinMotorConstraintAtomClass, 16, {2, 3, 4, 6, 8, 12}},
        {&hkpPulleyConstraintAtomClass, 64, {16, 32, 48, 52}},
        {&hkpModifierConstraintAtomClass, 32, {16, 18, 20, 24}},
        {&hkpSoftContactModifierConstraintAtomClass, 48, {32, 36}},
        {&hkpMassChangerModifierConstraintAtomClass, 64, {32, 48}},
        {&hkpCenterOfMassChangerModifierConstraintAtomClass, 64, {32, 48}},
        {&hkpViscousSurfaceModifierConstraintAtomClass, 32, {}},
        {&hkpMovingSurfaceModifierConstraintAtomClass, 48, {32}},
        {&hkpIgnoreModifierConstraintAtomClass, 32, {}},
        {&hkpConstraintDataClass, 12, {8}},
        {&hkpConstraintMotorClass, 12, {8}},
        {&hkpSimpleContactConstraintDataInfoClass, 32, {0, 2, 4}},
        {&hkpLinkedCollidableClass, 92, {80}},
        {&hkAlignSceneToNodeOptionsClass, 24, {0, 1, 2, 3, 4, 5, 6, 8, 12}},
        {&hkxAnimatedFloatClass, 12, {0, 8}},
        {&hkxAnimatedMatrixClass, 12, {0, 8}},
        {&hkxAnimatedQuaternionClass, 8, {0}},
        {&hkxAnimatedVectorClass, 12, {0, 8}},
        {&hkxAttributeClass, 12, {0, 4}},
        {&hkxAttributeGroupClass, 12, {0, 4}},
        {&hkxAttributeHolderClass, 8, {0}},
        {&hkxCameraClass, 64, {0, 16, 32, 48, 52, 56, 60}},
        {&hkxEdgeSelectionChannelClass, 8, {0}},
        {&hkxEnvironmentVariableClass, 8, {0, 4}},
        {&hkxEnvironmentClass, 12, {0}},
        {&hkxIndexBufferClass, 28, {0, 4, 12, 20, 24}},
        {&hkxLightClass, 64, {0, 16, 32, 48, 52}},
        {&hkxMaterialTextureStageClass, 16, {0, 8, 12}},
        {&hkxMaterialClass, 112, {8, 12, 32, 48, 64, 80, 96, 104}},
        {&hkxMaterialEffectClass, 16, {0, 4, 8}},
        {&hkxMaterialShaderClass, 28, {0, 4, 8, 12, 16, 20}},
        {&hkxMaterialShaderSetClass, 12, {0}},
        {&hkxMeshUserChannelInfoClass, 16, {8, 12}},
        {&hkxMeshClass, 16, {0, 8}},
        {&hkxMeshSectionClass, 24, {0, 4, 12, 16}},
        {&hkxNodeAnnotationDataClass, 8, {0, 4}},
        {&hkxNodeClass, 52, {8, 12, 20, 28, 36, 44, 48}},
        {&hkxNodeSelectionSetClass, 20, {8, 16}},
        {&hkxSceneClass, 128, {0, 4, 8, 12, 16, 24, 32, 40, 48, 56, 64, 72, 80}},
        {&hkxSkinBindingClass, 96, {0, 4, 12, 32}},
        {&hkxSparselyAnimatedBoolClass, 16, {0, 8}},
        {&hkxSparselyAnimatedEnumClass, 20, {16}},
        {&hkxSparselyAnimatedIntClass, 16, {0, 8}},
        {&hkxSparselyAnimatedStringStringTypeClass, 4, {0}},
        {&hkxSparselyAnimatedStringClass, 16, {0, 8}},
        {&hkxTextureFileClass, 12, {0, 4, 8}},
        {&hkxTextureInplaceClass, 20, {0, 4, 12, 16}},
        {&hkxTriangleSelectionChannelClass, 8, {0}},
        {&hkxVertexBufferClass, 16, {0, 12}},
        {&hkxVertexDescriptionElementDeclClass, 8, {0, 4, 6}},
        {&hkxVertexDescriptionClass, 16, {0, 4}},
        {&hkxVertexFloatDataChannelClass, 12, {0, 8}},
        {&hkxVertexIntDataChannelClass, 8, {0}},
        {&hkxVertexP4N4C1T2Class, 48, {0, 16, 32, 36, 40, 44}},
        {&hkxVertexP4N4T4Class, 48, {0, 16, 32, 36, 40, 44}},
        {&hkxVertexP4N4C1T6Class, 64, {0, 16, 32, 36, 40, 44, 48, 52, 56, 60}},
        {&hkxVertexP4N4C1T10Class, 80, {0, 16, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76}},
        {&hkxVertexP4N4T4B4C1T2Class, 80, {0, 16, 32, 48, 64, 68, 72, 76}},
        {&hkxVertexP4N4T4B4T4Class, 80, {0, 16, 32, 48, 64, 68, 72, 76}},
        {&hkxVertexP4N4T4B4C1T6Class, 96, {0, 16, 32, 48, 64, 68, 72, 76, 80, 84, 88, 92}},
        {&hkxVertexP4N4T4B4C1T10Class, 112, {0, 16, 32, 48, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108}},
        {&hkxVertexP4N4T4B4W4I4C1Q2Class, 80, {0, 16, 32, 48, 64, 68, 72, 76, 78}},
        {&hkxVertexP4N4T4B4W4I4Q4Class, 80, {0, 16, 32, 48, 64, 68, 72, 76}},
        {&hkxVertexP4N4T4B4W4I4C1T4Class, 96, {0, 16, 32, 48, 64, 65, 66, 67, 68, 69, 70, 71, 72, 76, 80, 84, 88, 92}},
        {&hkxVertexP4N4T4B4W4I4T6Class, 96, {0, 16, 32, 48, 64, 65, 66, 67, 68, 69, 70, 71, 72, 76, 80, 84, 88, 92}},
        {&hkxVertexP4N4T4B4W4I4C1T8Class, 112, {0,  16, 32, 48, 64, 65, 66, 67, 68,  69,  70,
                                                71, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108}},
        {&hkxVertexP4N4T4B4W4I4C1T12Class, 128, {0,  16, 32, 48, 64, 65, 66,  67,  68,  69,  70,  71,  72,
                                                 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124}},
        {&hkxVertexP4N4W4I4C1Q2Class, 48, {0, 16, 32, 36, 40, 44, 46}},
        {&hkxVertexP4N4W4I4C1T4Class, 64, {0, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 44, 48, 52, 56, 60}},
        {&hkxVertexP4N4W4I4T2Class, 48, {0, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 44}},
        {&hkxVertexP4N4W4I4T6Class, 64, {0, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 44, 48, 52, 56, 60}},
        {&hkxVertexP4N4W4I4C1T8Class, 80, {0,  16, 32, 33, 34, 35, 36, 37, 38, 39,
                                           40, 44, 48, 52, 56, 60, 64, 68, 72, 76}},
        {&hkxVertexP4N4W4I4C1T12Class, 96, {0,  16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 44,
                                            48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92}},
        {&hkxVertexSelectionChannelClass, 8, {0}},
        {&hkxVertexVectorDataChannelClass, 8, {0}},
        {&hkMemoryMeshShapeClass, 48, {8, 20, 32, 44}},
        {&hkMeshMaterialClass, 8, {}},
        {&hkMeshSectionClass, 40, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}},
        {&hkMeshSectionCinfoClass, 32, {0, 4, 8, 12, 16, 20, 24, 28}},
        {&hkMeshShapeClass, 8, {}},
        {&hkMeshVertexBufferClass, 8, {}},
        {&hkClassWithHasVtableOlderClass, 36, {0, 4, 8, 12, 16, 24, 32}},
        {&hkClassWithDefaultsOlderClass, 36, {0, 4, 8, 12, 16, 24, 32}},
        {&hkClassMemberOlderClass, 20, {0, 4, 8, 12, 13, 14, 16, 18}},
        {&hkClassEnumItemOlderClass, 8, {0, 4}},
        {&hkClassEnumOlderClass, 12, {0, 4}},
        {&hkpCollidableBoundingVolumeDataClass, 44, {0, 12, 15, 16, 28, 31, 32, 34, 36, 40}},
        {&hkpCollidableClass, 80, {16, 17, 18, 20, 32, 76}},
        {&hkpTypedBroadPhaseHandleClass, 12, {4, 5, 6, 8}},
        {&hkpCdBodyClass, 16, {0, 4, 8, 12}},
        {&hkpSimulationClass, 44, {8, 12, 16, 20, 24, 28, 32, 36, 40}},
        {&hkpWorldClass, 832, {8,   16,  32,  36,  40,  52,  64,  76,  80,  84,  88,  92,  96,  100, 104, 108,
                               112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 153, 156, 160, 164, 172,
                               176, 180, 184, 188, 192, 196, 200, 204, 208, 209, 210, 212, 216, 220, 224, 228,
                               232, 236, 240, 244, 248, 252, 256, 260, 272, 284, 296, 308, 320, 332, 344, 356,
                               368, 380, 392, 404, 416, 428, 432, 768, 800, 804, 808, 812, 816}},
        {&hkpRigidBodyClass, 544, {}},
        {&hkpBroadPhaseHandleClass, 4, {0}},
    };
    return entries;
}

// Copies of every record, pointing at each other, for laying them out under other rules without touching the
// records themselves.
class CatalogueCopy {
public:
    // Works in two passes, because a record can name a parent or member class that stands further
    // down the catalogue. The first pass creates all the copies and the map from original to copy,
    // the second redirects the pointers.
    CatalogueCopy() {
        for (const CatalogueEntry& entry : catalogue()) {
            // Copying an hkClass copies only the pointer to its members, so the member array needs
            // a copy of its own; otherwise the layout would write its offsets into the global
            // record. A class without members still adds an empty vector, which keeps the indices
            // in step with m_classes.
            m_members.emplace_back(entry.record->m_declaredMembers,
                                   entry.record->m_declaredMembers + entry.record->m_numDeclaredMembers);
            // Allocated one by one so that the address stays the same while m_classes grows;
            // m_copyOf and the links between copies hold plain pointers to these objects.
            m_classes.push_back(std::make_unique<hkClass>(*entry.record));
            m_copyOf[entry.record] = m_classes.back().get();
        }
        for (std::size_t i = 0; i < m_classes.size(); ++i) {
            hkClass& copy = *m_classes[i];
            // Up to here the copied m_parent still holds the address of the original parent, which
            // is the key the map expects. Redirecting it a second time would look up a copy's
            // address and give null.
            copy.m_parent = copyOf(copy.m_parent);
            // Redirects the class each member refers to in the same way, so that a nested member
            // takes its size from the copy laid out under the same rules and not from the original
            // record.
            for (hkClassMember& member : m_members[i])
                member.m_class = copyOf(member.m_class);
            // Set only after the first pass, when no more member vectors are added. The class
            // borrows this buffer, so m_members has to live as long as m_classes, and its vectors
            // must not grow.
            copy.m_declaredMembers = m_members[i].data();
        }
    }

    // Takes the catalogue index and does no range check.
    hkClass& operator[](std::size_t i) { return *m_classes[i]; }

    // Copies of the classes kept keep the size and offsets they were copied with.
    void layOut(const hkStructureLayout::LayoutRules& rules, const std::set<const hkClass*>& kept = {}) {
        const hkStructureLayout layout(rules);
        // A single set for the whole run, handed to each computation below, so that what it
        // records about finished classes carries over from one class to the next.
        hkStructureLayout::DoneSet done;
        // Classes to be kept are entered as already done before the loop starts. Entered later,
        // they could have been recomputed as the base or member of some other class. The caller
        // passes original records, which are translated to their copies here.
        for (const hkClass* klass : kept)
            done.insert(copyOf(klass));
        // Catalogue order does not put bases first: hkpLinkedCollidableClass comes well before
        // hkpCollidableClass. A class therefore cannot count on an earlier turn of this loop
        // having laid out what it builds on.
        for (auto& copy : m_classes)
            layout.computeMemberOffsetsInplace(*copy, done);
    }

    // Nulls stay null; a class outside the catalogue has no copy.
    hkClass* copyOf(const hkClass* original) const {
        // A class without a parent and a member that names no class both come through here during
        // construction, so null is an ordinary input.
        if (!original)
            return nullptr;
        // Uses find because the method is const and because operator[] would add an empty entry
        // for an unknown class.
        auto found = m_copyOf.find(original);
        return found == m_copyOf.end() ? nullptr : found->second;
    }

private:
    // Owns the copies, in catalogue order.
    std::vector<std::unique_ptr<hkClass>> m_classes;
    // Owns the member arrays the copies point to, with the same index as m_classes.
    std::vector<std::vector<hkClassMember>> m_members;
    // Maps an original record to its copy without owning either. If a record were listed twice,
    // the later copy would replace the earlier one here, and the links would lead to that one.
    std::map<const hkClass*, hkClass*> m_copyOf;
};

// A class with members the records leave out: the reflected members after the gap sit that much further on.
struct UnreflectedGap {
    // Compared by address with the catalogue entry, so a gap applies to this record alone and not
    // to classes derived from it.
    const hkClass* record;
    // Name of a member the record declares itself. This member and the ones after it are shifted;
    // those before it keep their computed offsets.
    const char* firstMemberAfter;
    // Added unchanged to offsets and object size. That works only if the amount keeps the
    // alignment of what follows it: 320 is a multiple of 16, so an offset aligned to 16 stays
    // aligned after the shift.
    int bytes;
};
// The world keeps 320 bytes of run-time state between its last listener array and its broad-phase settings.
const UnreflectedGap unreflectedGaps[] = {{&hkpWorldClass, "broadPhaseExtents", 320}};

// Lays out the copies from their reflected members and compares the result with the table. No
// class is kept back, so the expected numbers describe the reflected members alone, apart from the
// gap added for the world.
TEST(ClassCatalogueTest, ThirtyTwoBitRulesReproduceTheCatalogue) {
    CatalogueCopy copy;
    copy.layOut({4, 1, 0, 1});
    for (std::size_t i = 0; i < catalogue().size(); ++i) {
        const CatalogueEntry& entry = catalogue()[i];
        // The EXPECT checks carry on after a failure, so the trace is what tells which of the many
        // records a message belongs to.
        SCOPED_TRACE(entry.record->getName());
        // Starts one past the last member, so that for a record without a gap no member index
        // reaches it and nothing is shifted.
        int gapStart = entry.record->getNumDeclaredMembers();
        int gap = 0;
        for (const UnreflectedGap& g : unreflectedGaps) {
            if (g.record == entry.record) {
                gapStart = entry.record->getDeclaredMemberIndexByName(g.firstMemberAfter);
                gap = g.bytes;
            }
        }
        // The size grows by the gap as well, because the unreflected bytes lie inside the object.
        EXPECT_EQ(copy[i].getObjectSize() + gap, entry.size32);
        // Has to be fatal: the loop below indexes offsets32 by member number and would read past
        // its end if the record had more members than the row. It ends the whole test, so later
        // records are not compared.
        ASSERT_EQ(copy[i].getNumDeclaredMembers(), static_cast<int>(entry.offsets32.size()));
        // For the world, a member before the gap is compared as computed, while the last one,
        // expected at 816, has to be computed at 496, since 496 + 320 = 816.
        for (int m = 0; m < copy[i].getNumDeclaredMembers(); ++m)
            EXPECT_EQ(copy[i].getDeclaredMember(m).getOffset() + (m >= gapStart ? gap : 0), entry.offsets32[m])
                << copy[i].getDeclaredMember(m).getName();
    }
}

// Compares exact totals first and then checks that the links are closed. CatalogueCopy relies on
// the closure: a parent or member class missing from the catalogue would turn into null in the
// copy, and the layout would go wrong without saying why.
TEST(ClassCatalogueTest, EveryRecordIsBuiltOnceAndEveryClassItNamesIsInTheCatalogue) {
    std::set<const hkClass*> records;
    std::set<std::string> names;
    int rows = 0;
    int tables = 0;
    for (const CatalogueEntry& entry : catalogue()) {
        // The sets merge repeated entries, while rows and tables are summed per entry. Listing a
        // record with members twice would thus leave the record count alone but raise both sums.
        records.insert(entry.record);
        names.insert(entry.record->getName());
        rows += entry.record->getNumDeclaredMembers();
        // The comparison adds 1 for a record that declares at least one member and 0 otherwise.
        tables += entry.record->getNumDeclaredMembers() > 0;
    }
    // Counts distinct addresses, so records that share a name still count separately: 187 records
    // with five repeated names leave the 182 names expected next.
    EXPECT_EQ(records.size(), 187u);
    // The older metadata layout of the reflection records repeats five names.
    EXPECT_EQ(names.size(), 182u);
    EXPECT_EQ(rows, 899);
    // The other 17 of the 187 records are the rows with an empty offset list, such as hkColorClass
    // and hkpRigidBodyClass.
    EXPECT_EQ(tables, 170);
    // Needs a loop of its own, because the set of records is complete only after the first one and
    // a record may refer to a later entry.
    for (const CatalogueEntry& entry : catalogue()) {
        SCOPED_TRACE(entry.record->getName());
        EXPECT_TRUE(!entry.record->getParent() || records.count(entry.record->getParent()));
        for (int m = 0; m < entry.record->getNumDeclaredMembers(); ++m) {
            const hkClass* memberClass = entry.record->getDeclaredMember(m).getClass();
            EXPECT_TRUE(!memberClass || records.count(memberClass)) << entry.record->getDeclaredMember(m).getName();
        }
    }
}

// Sorts the enum and flags members into those with an enumeration and those without. The first
// group is checked by its count and the second by name, so a member that loses its enumeration
// shows up in the failure message.
TEST(ClassCatalogueTest, EnumTypedRowsHaveTheirEnumerationExceptTheThreeWithout) {
    int withEnumeration = 0;
    std::set<std::string> without;
    for (const CatalogueEntry& entry : catalogue()) {
        for (int m = 0; m < entry.record->getNumDeclaredMembers(); ++m) {
            const hkClassMember& member = entry.record->getDeclaredMember(m);
            if (member.getType() != hkClassMember::TYPE_ENUM && member.getType() != hkClassMember::TYPE_FLAGS)
                continue;
            if (member.getEnumClass()) {
                ++withEnumeration;
                // The enumeration is one its class or another record declares.
                EXPECT_GT(member.getEnumClass()->getNumItems(), 0) << member.getName();
            } else {
                // Qualified with the class name, since a member name such as type would not say
                // which record it comes from.
                without.insert(std::string(entry.record->getName()) + "::" + member.getName());
            }
        }
    }
    // Together with the three names below this makes 43 enum or flags members. A new one changes
    // either this count or the set.
    EXPECT_EQ(withEnumeration, 40);
    EXPECT_EQ(without, (std::set<std::string>{"hkpShape::type", "hkpWorld::contactPointGeneration",
                                              "hkpWorld::simulationType"}));
    // A member may use an enumeration declared by a different class. The pointers are compared, so
    // an equal enumeration built a second time would not pass.
    EXPECT_EQ(hkMonitorStreamColorTableColorPairClass.getMemberByName("color")->getEnumClass(),
              hkColorClass.getDeclaredEnumByName("ExtendedColors"));
    EXPECT_EQ(hkxAnimatedFloatClass.getMemberByName("hint")->getEnumClass(),
              hkxAttributeClass.getDeclaredEnumByName("Hint"));
}

// Follows the parent links to the topmost class and decides from that root alone. Two roots count
// as virtual, the base object and the shape container; a record under another root must report no
// table.
TEST(ClassCatalogueTest, ClassesUnderTheBaseObjectHaveAVirtualTableAndPlainRecordsNone) {
    for (const CatalogueEntry& entry : catalogue()) {
        // A record without a parent is its own root, so the loop below may not run at all.
        const hkClass* root = entry.record;
        while (root->getParent())
            root = root->getParent();
        SCOPED_TRACE(entry.record->getName());
        if (root == &hkBaseObjectClass || root == &hkpShapeContainerClass)
            EXPECT_TRUE(entry.record->hasVtable());
        else
            EXPECT_FALSE(entry.record->hasVtable());
    }
    // These two fixed cases do not depend on the walk above, so they still catch a record whose
    // parent link and table flag are wrong together.
    EXPECT_TRUE(hkpRigidBodyClass.hasVtable());
    EXPECT_FALSE(hkAabbClass.hasVtable());
}

// One default value: the bytes the block holds for the member.
struct DefaultCase {
    const hkClass* record;
    // Looked up by name, so the case survives a change in member order.
    const char* member;
    // The length matters as much as the content, because it sets how many bytes are read from the
    // stored default. A one-byte member therefore needs defaultBytes<hkUint8>, and a float needs a
    // float.
    std::vector<unsigned char> bytes;
};

// Turns a value into its object bytes in host byte order. The type T fixes the length, so callers
// name it where the literal would give another one: a plain 1 would yield an int. It suits only
// types that may be copied bytewise.
template <class T> std::vector<unsigned char> defaultBytes(const T& value) {
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(ClassCatalogueTest, DefaultBlocksHoldTheirValuesAndTheBallSocketOnesAreCompleted) {
    // Three groups of four floats, with the ones at positions 0, 5 and 10 and a zero closing each
    // group. That makes 48 bytes, which fits the 32-bit row of hkxSceneClass: its last member
    // starts at 80, and 80 + 48 = 128.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const std::vector<unsigned char> identityBytes(reinterpret_cast<const unsigned char*>(identity),
                                                   reinterpret_cast<const unsigned char*>(identity) + sizeof(identity));
    // The cases name nine different classes, the same number as the count of classes with defaults
    // at the end of this test. A further class with defaults needs that count raised and a case
    // here. The maxImpulse value is given as a bit pattern, so the comparison is exact and
    // involves no float rounding.
    const DefaultCase cases[] = {
        {&hkpShapeCollectionClass, "collectionType", defaultBytes<int>(3)},
        {&hkpBvTreeShapeClass, "bvTreeType", defaultBytes<int>(2)},
        {&hkpEntityClass, "damageMultiplier", defaultBytes(1.0f)},
        {&hkpEntityClass, "uid", defaultBytes(0xFFFFFFFFu)},
        {&hkpBallSocketConstraintAtomClass, "stabilizationFactor", defaultBytes(hkPackRealToUint8(1.0f))},
        {&hkpBallSocketConstraintAtomClass, "maxImpulse", defaultBytes(0x7F7FFFEEu)},
        {&hkpAngLimitConstraintAtomClass, "angularLimitsTauFactor", defaultBytes(1.0f)},
        {&hkpTwistLimitConstraintAtomClass, "angularLimitsTauFactor", defaultBytes(1.0f)},
        {&hkpConeLimitConstraintAtomClass, "memOffsetToAngleOffset", defaultBytes<hkUint8>(1)},
        {&hkpConeLimitConstraintAtomClass, "angularLimitsTauFactor", defaultBytes(1.0f)},
        {&hkxMaterialTextureStageClass, "tcoordChannel", defaultBytes(-1)},
        {&hkxSceneClass, "appliedTransform", identityBytes},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.record->getName()) + "::" + c.member);
        const int index = c.record->getMemberIndexByName(c.member);
        // Fatal, as is the check after it: without a default the typed union would hold nothing to
        // compare.
        ASSERT_TRUE(c.record->hasDefault(index));
        hkTypedUnion value;
        ASSERT_EQ(c.record->getDefault(index, value), HK_SUCCESS);
        // An enum default is read as a value and not from raw storage, so its expected bytes need
        // the width of what getEnumValue returns. Comparing vectors compares their lengths too,
        // and a case of the wrong width fails.
        if (value.getType() == hkClassMember::TYPE_ENUM)
            EXPECT_EQ(defaultBytes(value.getEnumValue()), c.bytes);
        else
            EXPECT_EQ(
                std::vector<unsigned char>(static_cast<const unsigned char*>(value.getStorage()),
                                           static_cast<const unsigned char*>(value.getStorage()) + c.bytes.size()),
                c.bytes);
    }
    // Having a block of defaults does not give each member a default: the other two members of
    // this class have one, the first does not.
    EXPECT_FALSE(hkpBallSocketConstraintAtomClass.hasDeclaredDefault(0));
    // Adds 1 for each record that has a block of defaults, however many members the block covers.
    int classesWithDefaults = 0;
    for (const CatalogueEntry& entry : catalogue())
        classesWithDefaults += entry.record->m_defaults != nullptr;
    EXPECT_EQ(classesWithDefaults, 9);
}

// Counts the members with attributes over the whole catalogue and then looks at the two expected
// ones. Since the count is exactly 2, no other member can carry attributes once both lookups
// succeed.
TEST(ClassCatalogueTest, MotionMembersNameTheClassTheyAreStoredAs) {
    int membersWithAttributes = 0;
    for (const CatalogueEntry& entry : catalogue())
        for (int m = 0; m < entry.record->getNumDeclaredMembers(); ++m)
            membersWithAttributes += entry.record->getDeclaredMember(m).getAttributes() != nullptr;
    EXPECT_EQ(membersWithAttributes, 2);
    for (const hkClassMember* member :
         {hkpEntityClass.getDeclaredMemberByName("motion"), hkpMotionClass.getDeclaredMemberByName("savedMotion")}) {
        const hkVariant* value = member->getAttribute("hk.DataObjectType");
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(value, nullptr);
        // The object is reached through an untyped pointer, so the class stored beside it is
        // checked before the cast that relies on it.
        EXPECT_EQ(value->m_class, &hkDataObjectTypeAttributeClass);
        EXPECT_STREQ(static_cast<const hkDataObjectTypeAttribute*>(value->m_object)->typeName, "hkpMotion");
        // A name the member does not carry has to give null, which shows that the lookup compares
        // names and does not just return the first attribute.
        EXPECT_EQ(member->getAttribute("hk.Other"), nullptr);
    }
}

// Reads the records themselves and not the copies, so it covers the host offsets. It walks
// inherited members as well as declared ones, which also checks that a class places its own
// members after those of its bases.
TEST(ClassCatalogueTest, OffsetsRiseInDeclarationOrderAndStayBelowTheObjectSize) {
    for (const CatalogueEntry& entry : catalogue()) {
        SCOPED_TRACE(entry.record->getName());
        // Lies below any real offset, so that a first member at offset 0 passes the strict
        // comparison.
        int previous = -1;
        for (int m = 0; m < entry.record->getNumMembers(); ++m) {
            const hkClassMember& member = entry.record->getMember(m);
            // Strictly greater, so two members at the same offset fail as well.
            EXPECT_GT(member.getOffset(), previous) << member.getName();
            // Equality is allowed: a last member may end exactly at the object's end when no
            // padding follows it.
            EXPECT_LE(member.getOffset() + member.getSizeInBytes(), entry.record->getObjectSize()) << member.getName();
            previous = member.getOffset();
        }
    }
}

// Classes that hold more than their records say (the handle's 32-bit serial, the environment's list of its own
// texts): the computation cannot know their size, so their copies keep the compiler's.
const std::set<const hkClass*> classesWithUnreflectedMembers = {&hkpTypedBroadPhaseHandleClass,
                                                                &hkxEnvironmentClass};

// Runs the computation under the host's rules and expects the offsets and sizes the records
// already have. Agreement here supports using the same computation for rules that no compiler in
// this build can confirm.
TEST(ClassCatalogueTest, TheHostLayoutComputationAgreesWithTheCompilerOnEveryRecord) {
    CatalogueCopy copy;
    // The kept classes also matter to the classes that contain them. hkpCollidable holds a
    // broad-phase handle, so a handle computed too small would move the collidable's later
    // members.
    copy.layOut(hkStructureLayout::HostLayoutRules, classesWithUnreflectedMembers);
    for (std::size_t i = 0; i < catalogue().size(); ++i) {
        const hkClass& record = *catalogue()[i].record;
        SCOPED_TRACE(record.getName());
        // No gap is added here, unlike in the 32-bit test, so the record of the world has to match
        // the computed layout as it stands.
        for (int m = 0; m < record.getNumDeclaredMembers(); ++m)
            EXPECT_EQ(copy[i].getDeclaredMember(m).getOffset(), record.getDeclaredMember(m).getOffset())
                << record.getDeclaredMember(m).getName();
        // Checked apart from the offsets, since padding at the end changes the size without moving
        // a member.
        EXPECT_EQ(copy[i].getObjectSize(), record.getObjectSize());
    }
}

TEST(ClassCatalogueTest, NativeRecordsKeepTheCompilersSizesAndLaidOutRecordsMatchWhatExists) {
    // Pairs a record with the size of the real C++ type, so these checks do not lean on the layout
    // computation at all. A change to one of the classes that is not carried into its record shows
    // up here.
    const std::pair<const hkClass*, std::size_t> sizes[] = {
        {&hkBaseObjectClass, sizeof(hkBaseObject)},
        {&hkReferencedObjectClass, sizeof(hkReferencedObject)},
        {&hkAabbClass, sizeof(hkAabb)},
        {&hkMotionStateClass, sizeof(hkMotionState)},
        {&hkpShapeClass, sizeof(hkpShape)},
        {&hkpShapeCollectionClass, sizeof(hkpShapeCollection)},
        {&hkpConvexTransformShapeBaseClass, sizeof(hkpConvexTransformShapeBase)},
        {&hkpBvTreeShapeClass, sizeof(hkpBvTreeShape)},
        {&hkpCdBodyClass, sizeof(hkpCdBody)},
        {&hkpTypedBroadPhaseHandleClass, sizeof(hkpTypedBroadPhaseHandle)},
        {&hkpBroadPhaseHandleClass, sizeof(hkpBroadPhaseHandle)},
        {&hkpCollidableBoundingVolumeDataClass, sizeof(hkpCollidableBoundingVolumeData)},
        {&hkpCollidableClass, sizeof(hkpCollidable)},
        {&hkpLinkedCollidableClass, sizeof(hkpLinkedCollidable)},
        // Laid out at static construction although the class exists: it lives with the collision library.
        {&hkContactPointClass, sizeof(hkContactPoint)},
    };
    // The sizes are cast to int to match the type of getObjectSize and avoid a signed and unsigned
    // comparison.
    for (const auto& [record, size] : sizes)
        EXPECT_EQ(record->getObjectSize(), static_cast<int>(size)) << record->getName();
    // Checks the second member too, because the size alone would stay the same if the two members
    // were swapped.
    EXPECT_EQ(hkContactPointClass.getMemberByName("separatingNormal")->getOffset(),
              static_cast<int>(offsetof(hkContactPoint, separatingNormal)));
    // The collidable derives from a record with members, so only the compiler knows where its own members go.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const std::pair<const char*, std::size_t> collidable[] = {
        {"ownerOffset", offsetof(hkpCollidable, ownerOffset)},
        {"forceCollideOntoPpu", offsetof(hkpCollidable, forceCollideOntoPpu)},
        {"shapeSizeOnSpu", offsetof(hkpCollidable, shapeSizeOnSpu)},
        {"broadPhaseHandle", offsetof(hkpCollidable, broadPhaseHandle)},
        {"boundingVolumeData", offsetof(hkpCollidable, boundingVolumeData)},
        {"allowedPenetrationDepth", offsetof(hkpCollidable, allowedPenetrationDepth)},
    };
#pragma GCC diagnostic pop
    // Compares the record with offsets taken from the compiler. These are host offsets and may
    // differ from the 32-bit row, where the same members start at 16.
    for (const auto& [name, offset] : collidable)
        EXPECT_EQ(hkpCollidableClass.getMemberByName(name)->getOffset(), static_cast<int>(offset)) << name;
}

} // namespace

namespace {

// Checks a type whose glue is in place next to eight that have none. Giving one of the eight a
// finish function, a cleanup function or a table makes the loop fail, so the list has to change
// along with it.
TEST(PhysicsTypeInfoTest, TheShapeContainerIsFinishedAndTheLaterClassesHaveNoGlueYet) {
    EXPECT_EQ(hkpSingleShapeContainerTypeInfo.getVtable(), hkGetVirtualTable<hkpSingleShapeContainer>());
    EXPECT_NE(hkpSingleShapeContainerTypeInfo.getVtable(), nullptr);
    for (const hkTypeInfo* info : std::initializer_list<const hkTypeInfo*>{&hkpEntityTypeInfo, &hkpKeyframedRigidMotionTypeInfo, &hkpMaxSizeMotionTypeInfo,
                                   &hkpConstraintInstanceTypeInfo, &hkpBreakableConstraintDataTypeInfo,
                                   &hkpSimulationTypeInfo, &hkpWorldTypeInfo, &hkpRigidBodyTypeInfo}) {
        SCOPED_TRACE(info->getTypeName());
        EXPECT_FALSE(info->hasFinishFunction());
        EXPECT_FALSE(info->hasCleanupFunction());
        EXPECT_EQ(info->getVtable(), nullptr);
    }

    // A loaded container: the child pointer stays, the table comes back.
    alignas(hkpSingleShapeContainer) unsigned char image[sizeof(hkpSingleShapeContainer)];
    // A made-up address that is only stored and compared, never followed.
    const hkpShape* child = reinterpret_cast<const hkpShape*>(0x1234);
    // Zeroing clears the place of the table pointer, so finding the right table there later proves
    // that finishing wrote it.
    std::memset(image, 0, sizeof(image));
    // Writes at the offset given by the record, as a loader working from reflection would, so the
    // test also fails if the record's offset differs from the compiler's.
    std::memcpy(image + hkpSingleShapeContainerClass.getMemberByName("childShape")->getOffset(), &child, sizeof(child));
    // The flag 1 asks for the object to be finished; the collidable test below shows that 0 leaves
    // the bytes unchanged.
    hkpSingleShapeContainerTypeInfo.finishLoadedObject(image, 1);
    // Relies on the platform placing the table pointer in the first bytes of the object. The bytes
    // are copied out because image is a plain array of unsigned char.
    const void* table;
    std::memcpy(&table, image, sizeof(table));
    EXPECT_EQ(table, hkpSingleShapeContainerTypeInfo.getVtable());
    EXPECT_EQ(reinterpret_cast<hkpSingleShapeContainer*>(image)->childShape, child);
}

// A collidable image as loading leaves it: the bytes of a collidable from elsewhere, with its box, a stale cache and
// a handle whose owner distance was never true here.
TEST(PhysicsTypeInfoTest, FinishingACollidableImageEmptiesItsBoundingVolumeDataAndPointsItsHandleBack) {
    // Builds a real collidable, fills it with recognisable values, copies its bytes into an image
    // and finishes the image. The original stays untouched and serves as the reference for what
    // changed.
    hkTransform transform;
    transform.setIdentity();
    hkpCollidable original(nullptr, &transform, hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
    // A minimum below the maximum makes a box with extent, so the inverted values found after
    // finishing cannot be left over from here.
    original.boundingVolumeData.min[0] = 10;
    original.boundingVolumeData.max[0] = 20;
    original.boundingVolumeData.numChildShapeAabbs = 3;
    original.boundingVolumeData.capacityChildShapeAabbs = 4;
    // Both pointers are invented and the counts are not zero. Finishing therefore has to drop them
    // without reading or freeing what they point to.
    original.boundingVolumeData.childShapeAabbs = reinterpret_cast<hkAabbUint32*>(0x1000);
    original.boundingVolumeData.childShapeKeys = reinterpret_cast<hkpShapeKey*>(0x2000);
    // Replaces the distance the constructor stored by an arbitrary one, so a correct owner later
    // on can only come from finishing.
    original.broadPhaseHandle.ownerOffset = 0x11;
    original.allowedPenetrationDepth = 0.25f;

    // The array needs the alignment of the class, because it is later read through an
    // hkpCollidable pointer.
    alignas(hkpCollidable) unsigned char image[sizeof(hkpCollidable)];
    std::memcpy(image, static_cast<const void*>(&original), sizeof(image));
    // Unfinished images and null pointers are left alone.
    hkpCollidableTypeInfo.finishLoadedObject(image, 0);
    // Comparing all the bytes, padding included, works because the image was copied bytewise from
    // an original that has not changed since.
    EXPECT_EQ(std::memcmp(image, static_cast<const void*>(&original), sizeof(image)), 0);
    // There is nothing to compare for null; the calls pass by returning. The bounding volume data
    // is tried separately because it has type information of its own.
    hkpCollidableTypeInfo.finishLoadedObject(nullptr, 1);
    hkpCollidableBoundingVolumeDataTypeInfo.finishLoadedObject(nullptr, 1);

    // One call on the collidable also has to reach the bounding volume data and the handle nested
    // in it, as the checks below show.
    hkpCollidableTypeInfo.finishLoadedObject(image, 1);
    const auto* finished = reinterpret_cast<const hkpCollidable*>(image);
    const hkpCollidableBoundingVolumeData& data = finished->boundingVolumeData;
    EXPECT_FALSE(data.isValid());
    // An empty box has its minimum above its maximum. The values are unsigned, so 1 over 0 is the
    // smallest such pair, and it replaces the 10 and 20 set above.
    EXPECT_EQ(data.min[0], 1u);
    EXPECT_EQ(data.max[0], 0u);
    EXPECT_EQ(data.numChildShapeAabbs, 0);
    EXPECT_EQ(data.capacityChildShapeAabbs, 0);
    EXPECT_FALSE(data.hasAllocations());
    EXPECT_EQ(data.childShapeKeys, nullptr);
    // The handle stores its owner as a distance from itself, so the result must be the address of
    // the image and not that of the original.
    EXPECT_EQ(finished->broadPhaseHandle.getOwner(), static_cast<const void*>(finished));
    // The byte copy carried the original's serial along. Finishing has to hand out another one, or
    // two handles would share the same number.
    EXPECT_NE(finished->broadPhaseHandle.getSerial(), original.broadPhaseHandle.getSerial());
    // Plain data must survive. An exact comparison is fine here, because the value is only copied
    // and never computed with.
    EXPECT_EQ(finished->allowedPenetrationDepth, 0.25f);
    // The type shows that the handle is not reset as a whole: its owner distance and serial are
    // replaced, while what was loaded into the type stays.
    EXPECT_EQ(finished->broadPhaseHandle.getType(), hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
}

} // namespace
