/*
 * Builds the engine's built-in type tables during static construction and queues the creators of
 * the singletons that use them. First come the type-info records, then steps that store virtual
 * table addresses and settle the layout of the reflection records, sharing one set of records
 * already dealt with. Two null-terminated arrays then gather the records' addresses, a class-name
 * registry is built over the first, and start-up nodes are pushed for the registries and the trace
 * stream. The builtin type registry's creator is handed both arrays and that class-name registry
 * when start-up runs it. Because initializers run top to bottom, moving a definition can change
 * what is ready when, and which singleton is created first.
 */
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamColorTable.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/Singleton/hkSingleton.h"
#include "Common/Base/System/Io/TraceStream/hkTraceStream.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"
#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"
#include "Common/serialization/Catalogue/hkCatalogueLayout.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"
#include "Common/serialization/Version/hkVersionRegistry.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"

// The engine's static construction. Every initializer of this file runs before main, one after the other in the
// order written, which no link order can change: the start-up list runs its singletons in the reverse of the
// order their nodes are pushed here, and each record is laid out before anything lists it.

// Named in the link options of the serialization library, so that every program that links it links this file.
extern "C" const int hkStaticLinkedClassesAnchor = 1;

namespace {

// Type-info records: those of classes with a virtual table receive its address during static construction.
hkTypeInfo hkBaseObjectTypeInfo("hkBaseObject", nullptr, nullptr, nullptr);
// The arguments are the class name, the function that finishes an object, the one that cleans it
// up, and a last one that is null throughout this block. Both functions here are template
// instances for the C++ class, so its header has to be included. The record is not const because a
// build step further down writes its m_vtable. The block also has to stand above those steps: a
// constructor that ran after them could wipe out the address they had stored.
hkTypeInfo hkLocalFrameGroupTypeInfo("hkLocalFrameGroup", hkFinishVirtualObject<hkLocalFrameGroup>,
                                     hkCleanupVirtualObject<hkLocalFrameGroup>, nullptr);
hkTypeInfo hkMonitorStreamColorTableTypeInfo("hkMonitorStreamColorTable",
                                             hkFinishVirtualObject<hkMonitorStreamColorTable>,
                                             hkCleanupVirtualObject<hkMonitorStreamColorTable>, nullptr);
// The record's own m_vtable belongs to hkReferencedObject itself. A derived class such as
// hkSimpleLocalFrame has a different table, and so a separate record with its own assignment in
// the base layer step.
hkTypeInfo hkReferencedObjectTypeInfo("hkReferencedObject", hkFinishVirtualObject<hkReferencedObject>,
                                      hkCleanupVirtualObject<hkReferencedObject>, nullptr);
hkTypeInfo hkSimpleLocalFrameTypeInfo("hkSimpleLocalFrame", hkFinishVirtualObject<hkSimpleLocalFrame>,
                                      hkCleanupVirtualObject<hkSimpleLocalFrame>, nullptr);
// The two resource records get their table addresses in the serialization step, not in the base
// layer step that serves the five records above them.
hkTypeInfo hkMemoryResourceContainerTypeInfo("hkMemoryResourceContainer",
                                             hkFinishVirtualObject<hkMemoryResourceContainer>,
                                             hkCleanupVirtualObject<hkMemoryResourceContainer>, nullptr);
hkTypeInfo hkMemoryResourceHandleTypeInfo("hkMemoryResourceHandle", hkFinishVirtualObject<hkMemoryResourceHandle>,
                                          hkCleanupVirtualObject<hkMemoryResourceHandle>, nullptr);
// The last record that is written to after construction. Its table address is set by the scene
// data step, which runs after the builtin registry's node has been pushed but still during static
// construction.
hkTypeInfo hkMemoryMeshShapeTypeInfo("hkMemoryMeshShape", hkFinishVirtualObject<hkMemoryMeshShape>,
                                     hkCleanupVirtualObject<hkMemoryMeshShape>, nullptr);
// From here on the records are const: no build step assigns their m_vtable. A class whose table
// address has to be recorded needs a non-const record like those above and an assignment in one of
// the build steps. Null for the finish and cleanup functions means the record supplies neither.
// The names have internal linkage, so code elsewhere reaches these records through
// StaticLinkedTypeInfos.
const hkTypeInfo hkAabbTypeInfo("hkAabb", nullptr, nullptr, nullptr);
const hkTypeInfo hkAabbUint32TypeInfo("hkAabbUint32", nullptr, nullptr, nullptr);
const hkTypeInfo hkArrayTypeAttributeTypeInfo("hkArrayTypeAttribute", nullptr, nullptr, nullptr);
// Cleanup without a finish function. The template argument of hkCleanupOwnedArrays is the
// reflection record, an object, rather than a C++ type. It can therefore serve hkBitField, whose
// record is not marked native but is laid out by the base layer step. Cleanup through such a
// record relies on that layout having been done first.
const hkTypeInfo hkBitFieldTypeInfo("hkBitField", nullptr, hkCleanupOwnedArrays<hkBitFieldClass>, nullptr);
const hkTypeInfo hkClassTypeInfo("hkClass", nullptr, nullptr, nullptr);
const hkTypeInfo hkClassEnumTypeInfo("hkClassEnum", nullptr, nullptr, nullptr);
const hkTypeInfo hkClassEnumItemTypeInfo("hkClassEnumItem", nullptr, nullptr, nullptr);
const hkTypeInfo hkClassMemberTypeInfo("hkClassMember", nullptr, nullptr, nullptr);
const hkTypeInfo hkColorTypeInfo("hkColor", nullptr, nullptr, nullptr);
const hkTypeInfo hkContactPointTypeInfo("hkContactPoint", nullptr, nullptr, nullptr);
const hkTypeInfo hkContactPointMaterialTypeInfo("hkContactPointMaterial", nullptr, nullptr, nullptr);
const hkTypeInfo hkCustomAttributesTypeInfo("hkCustomAttributes", nullptr, nullptr, nullptr);
const hkTypeInfo hkCustomAttributesAttributeTypeInfo("hkCustomAttributesAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkDataObjectTypeAttributeTypeInfo("hkDataObjectTypeAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkDescriptionAttributeTypeInfo("hkDescriptionAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkDocumentationAttributeTypeInfo("hkDocumentationAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkGizmoAttributeTypeInfo("hkGizmoAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkLinkAttributeTypeInfo("hkLinkAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkModelerNodeTypeAttributeTypeInfo("hkModelerNodeTypeAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkMonitorStreamColorTableColorPairTypeInfo("hkMonitorStreamColorTableColorPair", nullptr, nullptr,
                                                            nullptr);
const hkTypeInfo hkMonitorStreamFrameInfoTypeInfo("hkMonitorStreamFrameInfo", nullptr, nullptr, nullptr);
// hkFinishPlainObject takes no template argument, so the same function serves the three records
// that name it: this one, hkAlignSceneToNodeOptions and hkxVertexDescription. The cleanup is
// specific to the class, through its reflection record. Here that record is marked native, so its
// offsets are the compiler's.
const hkTypeInfo hkMonitorStreamStringMapTypeInfo("hkMonitorStreamStringMap", hkFinishPlainObject,
                                                  hkCleanupOwnedArrays<hkMonitorStreamStringMapClass>, nullptr);
const hkTypeInfo hkMonitorStreamStringMapStringMapTypeInfo("hkMonitorStreamStringMapStringMap", nullptr, nullptr,
                                                           nullptr);
const hkTypeInfo hkMotionStateTypeInfo("hkMotionState", nullptr, nullptr, nullptr);
const hkTypeInfo hkMultiThreadCheckTypeInfo("hkMultiThreadCheck", nullptr, nullptr, nullptr);
const hkTypeInfo hkRangeInt32AttributeTypeInfo("hkRangeInt32Attribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkRangeRealAttributeTypeInfo("hkRangeRealAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkSemanticsAttributeTypeInfo("hkSemanticsAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkSphereTypeInfo("hkSphere", nullptr, nullptr, nullptr);
const hkTypeInfo hkSweptTransformTypeInfo("hkSweptTransform", nullptr, nullptr, nullptr);
const hkTypeInfo hkUiAttributeTypeInfo("hkUiAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkMemoryResourceHandleExternalLinkTypeInfo("hkMemoryResourceHandleExternalLink", nullptr, nullptr,
                                                            nullptr);
const hkTypeInfo hkPackfileHeaderTypeInfo("hkPackfileHeader", nullptr, nullptr, nullptr);
const hkTypeInfo hkPackfileSectionHeaderTypeInfo("hkPackfileSectionHeader", nullptr, nullptr, nullptr);
const hkTypeInfo hkRootLevelContainerTypeInfo("hkRootLevelContainer", nullptr, nullptr, nullptr);
const hkTypeInfo hkRootLevelContainerNamedVariantTypeInfo("hkRootLevelContainerNamedVariant", nullptr, nullptr,
                                                          nullptr);
// Finished and cleaned up like hkMonitorStreamStringMap. Its reflection record is marked native in
// the scene data step, ahead of the layout call there that lists it as well.
const hkTypeInfo hkAlignSceneToNodeOptionsTypeInfo("hkAlignSceneToNodeOptions", hkFinishPlainObject,
                                                   hkCleanupOwnedArrays<hkAlignSceneToNodeOptionsClass>, nullptr);
const hkTypeInfo hkxAnimatedFloatTypeInfo("hkxAnimatedFloat", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAnimatedMatrixTypeInfo("hkxAnimatedMatrix", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAnimatedQuaternionTypeInfo("hkxAnimatedQuaternion", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAnimatedVectorTypeInfo("hkxAnimatedVector", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAttributeTypeInfo("hkxAttribute", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAttributeGroupTypeInfo("hkxAttributeGroup", nullptr, nullptr, nullptr);
const hkTypeInfo hkxAttributeHolderTypeInfo("hkxAttributeHolder", nullptr, nullptr, nullptr);
const hkTypeInfo hkxCameraTypeInfo("hkxCamera", nullptr, nullptr, nullptr);
const hkTypeInfo hkxEdgeSelectionChannelTypeInfo("hkxEdgeSelectionChannel", nullptr, nullptr, nullptr);
// Finishing sets up the environment's unreflected list of its own copies; cleaning up frees them.
const hkTypeInfo hkxEnvironmentTypeInfo("hkxEnvironment", hkFinishVirtualObject<hkxEnvironment>,
                                        hkCleanupVirtualObject<hkxEnvironment>, nullptr);
const hkTypeInfo hkxEnvironmentVariableTypeInfo("hkxEnvironmentVariable", nullptr, nullptr, nullptr);
const hkTypeInfo hkxIndexBufferTypeInfo("hkxIndexBuffer", nullptr, nullptr, nullptr);
const hkTypeInfo hkxLightTypeInfo("hkxLight", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMaterialTypeInfo("hkxMaterial", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMaterialEffectTypeInfo("hkxMaterialEffect", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMaterialShaderTypeInfo("hkxMaterialShader", nullptr, nullptr, nullptr);
// Paired like hkBitField: no finish function, but a cleanup driven by the reflection record. That
// record is not native, so its offsets come from the layout call in the scene data step.
const hkTypeInfo hkxMaterialShaderSetTypeInfo("hkxMaterialShaderSet", nullptr,
                                              hkCleanupOwnedArrays<hkxMaterialShaderSetClass>, nullptr);
const hkTypeInfo hkxMaterialTextureStageTypeInfo("hkxMaterialTextureStage", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMeshTypeInfo("hkxMesh", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMeshSectionTypeInfo("hkxMeshSection", nullptr, nullptr, nullptr);
const hkTypeInfo hkxMeshUserChannelInfoTypeInfo("hkxMeshUserChannelInfo", nullptr, nullptr, nullptr);
const hkTypeInfo hkxNodeTypeInfo("hkxNode", nullptr, nullptr, nullptr);
const hkTypeInfo hkxNodeAnnotationDataTypeInfo("hkxNodeAnnotationData", nullptr, nullptr, nullptr);
const hkTypeInfo hkxNodeSelectionSetTypeInfo("hkxNodeSelectionSet", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSceneTypeInfo("hkxScene", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSkinBindingTypeInfo("hkxSkinBinding", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSparselyAnimatedBoolTypeInfo("hkxSparselyAnimatedBool", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSparselyAnimatedEnumTypeInfo("hkxSparselyAnimatedEnum", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSparselyAnimatedIntTypeInfo("hkxSparselyAnimatedInt", nullptr, nullptr, nullptr);
const hkTypeInfo hkxSparselyAnimatedStringTypeInfo("hkxSparselyAnimatedString", nullptr, nullptr, nullptr);
// Each string in this block is the variable's name without the TypeInfo ending. The class name
// here itself ends in Type, hence the doubled TypeType. Keep the string and the variable in step
// when adding a record.
const hkTypeInfo hkxSparselyAnimatedStringStringTypeTypeInfo("hkxSparselyAnimatedStringStringType", nullptr, nullptr,
                                                             nullptr);
const hkTypeInfo hkxTextureFileTypeInfo("hkxTextureFile", nullptr, nullptr, nullptr);
const hkTypeInfo hkxTextureInplaceTypeInfo("hkxTextureInplace", nullptr, nullptr, nullptr);
const hkTypeInfo hkxTriangleSelectionChannelTypeInfo("hkxTriangleSelectionChannel", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexBufferTypeInfo("hkxVertexBuffer", nullptr, nullptr, nullptr);
// The third user of hkFinishPlainObject. The element record that follows has neither function.
const hkTypeInfo hkxVertexDescriptionTypeInfo("hkxVertexDescription", hkFinishPlainObject,
                                              hkCleanupOwnedArrays<hkxVertexDescriptionClass>, nullptr);
const hkTypeInfo hkxVertexDescriptionElementDeclTypeInfo("hkxVertexDescriptionElementDecl", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexFloatDataChannelTypeInfo("hkxVertexFloatDataChannel", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexIntDataChannelTypeInfo("hkxVertexIntDataChannel", nullptr, nullptr, nullptr);
// The next twenty records, up to hkxVertexP4N4W4I4T6, supply no finish or cleanup function. Their
// reflection records are marked native in the scene data step, so a new one of this kind needs an
// entry there as well as in the two arrays below.
const hkTypeInfo hkxVertexP4N4C1T10TypeInfo("hkxVertexP4N4C1T10", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4C1T2TypeInfo("hkxVertexP4N4C1T2", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4C1T6TypeInfo("hkxVertexP4N4C1T6", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4TypeInfo("hkxVertexP4N4T4", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4C1T10TypeInfo("hkxVertexP4N4T4B4C1T10", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4C1T2TypeInfo("hkxVertexP4N4T4B4C1T2", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4C1T6TypeInfo("hkxVertexP4N4T4B4C1T6", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4T4TypeInfo("hkxVertexP4N4T4B4T4", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4C1Q2TypeInfo("hkxVertexP4N4T4B4W4I4C1Q2", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4C1T12TypeInfo("hkxVertexP4N4T4B4W4I4C1T12", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4C1T4TypeInfo("hkxVertexP4N4T4B4W4I4C1T4", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4C1T8TypeInfo("hkxVertexP4N4T4B4W4I4C1T8", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4Q4TypeInfo("hkxVertexP4N4T4B4W4I4Q4", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4T4B4W4I4T6TypeInfo("hkxVertexP4N4T4B4W4I4T6", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4C1Q2TypeInfo("hkxVertexP4N4W4I4C1Q2", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4C1T12TypeInfo("hkxVertexP4N4W4I4C1T12", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4C1T4TypeInfo("hkxVertexP4N4W4I4C1T4", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4C1T8TypeInfo("hkxVertexP4N4W4I4C1T8", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4T2TypeInfo("hkxVertexP4N4W4I4T2", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexP4N4W4I4T6TypeInfo("hkxVertexP4N4W4I4T6", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexSelectionChannelTypeInfo("hkxVertexSelectionChannel", nullptr, nullptr, nullptr);
const hkTypeInfo hkxVertexVectorDataChannelTypeInfo("hkxVertexVectorDataChannel", nullptr, nullptr, nullptr);
// These two close the block and also close StaticLinkedTypeInfos. In StaticLinkedClasses, seven
// further class records follow their counterparts.
const hkTypeInfo hkMeshSectionTypeInfo("hkMeshSection", nullptr, nullptr, nullptr);
const hkTypeInfo hkMeshSectionCinfoTypeInfo("hkMeshSectionCinfo", nullptr, nullptr, nullptr);

// Records of classes this build has take their layout from the compiler; the others are laid out below.
void staticClassesMarkNative(hkStructureLayout::DoneSet& done, std::initializer_list<const hkClass*> classes) {
    // Notes the address of the record and changes nothing in it. A record is thus identified by
    // its address, and a copy of one would not count as done.
    for (const hkClass* klass : classes)
        done.insert(klass);
}

// The set is shared by the four build steps, so a record settled in one is known to be settled in
// the later ones. As a function-local static it is constructed on the first call, which comes from
// the base layer step, and needs no place of its own in the order of initializers. It is returned
// by reference because a copy would lose the marks between steps.
hkStructureLayout::DoneSet& staticClassesDone() {
    static hkStructureLayout::DoneSet done;
    return done;
}

// Creator for the builtin type registry's start-up node. The other nodes pushed below pass a
// class's create function directly; this create needs three arguments, so this function without
// parameters supplies them. Nothing is built when the node is pushed. The arrays and the
// class-name registry are read when start-up calls the function, by which time the build steps
// have filled in the records.
hkReferencedObject* staticClassesCreateBuiltinTypeRegistry() {
    return hkDefaultBuiltinTypeRegistry::create(hkBuiltinTypeRegistry::StaticLinkedTypeInfos,
                                                hkBuiltinTypeRegistry::StaticLinkedClasses,
                                                hkBuiltinTypeRegistry::StaticLinkedClassRegistry);
}

// The base layer: the virtual tables of the base objects, then the layouts of the records this build lacks.
bool staticClassesBuildBaseLayer() {
    // No constructor call above passes a table address, so a class with a non-const record has
    // none until it is assigned in a build step. The five base classes get theirs here. The arrays
    // hold pointers to these same records, so the addresses show through them without any further
    // registration.
    hkBaseObjectTypeInfo.m_vtable = hkGetVirtualTable<hkBaseObject>();
    hkLocalFrameGroupTypeInfo.m_vtable = hkGetVirtualTable<hkLocalFrameGroup>();
    hkSimpleLocalFrameTypeInfo.m_vtable = hkGetVirtualTable<hkSimpleLocalFrame>();
    hkMonitorStreamColorTableTypeInfo.m_vtable = hkGetVirtualTable<hkMonitorStreamColorTable>();
    hkReferencedObjectTypeInfo.m_vtable = hkGetVirtualTable<hkReferencedObject>();
    // Has to be a reference: the marks made here must still be there when the serialization and
    // scene data steps ask for the set.
    hkStructureLayout::DoneSet& done = staticClassesDone();
    // Marking comes before any layout call, so that a native record met during layout already
    // counts as done and keeps the compiler's offsets. The set also takes in hkLocalFrameClass,
    // which has a class record but no type-info record. When a class gains or loses its C++
    // definition, its record has to move between this list and the one below.
    staticClassesMarkNative(done, {&hkLocalFrameClass,
                                   &hkLocalFrameGroupClass,
                                   &hkSimpleLocalFrameClass,
                                   &hkMonitorStreamStringMapStringMapClass,
                                   &hkMonitorStreamStringMapClass,
                                   &hkMonitorStreamFrameInfoClass,
                                   &hkMonitorStreamColorTableColorPairClass,
                                   &hkMonitorStreamColorTableClass,
                                   &hkReferencedObjectClass,
                                   &hkAabbClass,
                                   &hkAabbUint32Class,
                                   &hkDataObjectTypeAttributeClass,
                                   &hkClassClass,
                                   &hkClassEnumItemClass,
                                   &hkClassEnumClass,
                                   &hkClassMemberClass,
                                   &hkCustomAttributesAttributeClass,
                                   &hkCustomAttributesClass,
                                   &hkMotionStateClass,
                                   &hkMultiThreadCheckClass,
                                   &hkSweptTransformClass,
                                   &hkBaseObjectClass});
    // These fifteen records are absent from the native list above, so their layout is worked out
    // here. Passing the shared set along lets later steps treat them as finished, just like the
    // native ones.
    hkCatalogueLayOut(done, {&hkRangeRealAttributeClass, &hkRangeInt32AttributeClass, &hkUiAttributeClass,
                             &hkGizmoAttributeClass, &hkModelerNodeTypeAttributeClass, &hkLinkAttributeClass,
                             &hkSemanticsAttributeClass, &hkDescriptionAttributeClass, &hkArrayTypeAttributeClass,
                             &hkDocumentationAttributeClass, &hkBitFieldClass, &hkColorClass, &hkContactPointClass,
                             &hkContactPointMaterialClass, &hkSphereClass});
    return true;
}

// Follows the same pattern as the base layer: mark the native records, lay out the rest, then
// store table addresses. It runs after the base layer, so the set it receives already holds that
// step's native records, hkReferencedObject and hkBaseObject among them.
bool staticClassesBuildSerialization() {
    hkStructureLayout::DoneSet& done = staticClassesDone();
    staticClassesMarkNative(done, {&hkResourceBaseClass, &hkResourceHandleClass, &hkResourceContainerClass,
                                   &hkMemoryResourceHandleExternalLinkClass, &hkMemoryResourceHandleClass,
                                   &hkMemoryResourceContainerClass});
    // The packfile headers and the root-level container are not marked native. The named variant
    // is listed ahead of the container whose name it extends, whereas StaticLinkedClasses has them
    // the other way round; the two lists do not share an order and should not be generated from
    // one another.
    hkCatalogueLayOut(done, {&hkPackfileHeaderClass, &hkPackfileSectionHeaderClass,
                             &hkRootLevelContainerNamedVariantClass, &hkRootLevelContainerClass});
    // The handle and the container are the two serialization classes with a type-info record that
    // holds a table address. hkResourceBase, hkResourceHandle and hkResourceContainer are marked
    // native above but have no type-info record to fill.
    hkMemoryResourceHandleTypeInfo.m_vtable = hkGetVirtualTable<hkMemoryResourceHandle>();
    hkMemoryResourceContainerTypeInfo.m_vtable = hkGetVirtualTable<hkMemoryResourceContainer>();
    return true;
}

// Settles the mesh and scene records. It runs after the builtin and version registry nodes are
// pushed, which is early enough because those nodes only queue a creator. The class-name registry
// constructed above refers to the same records by address, so it is this step that completes the
// layout of the scene classes it lists.
bool staticClassesBuildSceneData() {
    hkStructureLayout::DoneSet& done = staticClassesDone();
    // Thirty-one records are marked. The six hkMesh and hkMemoryMeshShape ones do not recur in the
    // layout list below; the other twenty-five do. For those the mark is what tells the layout
    // call that the work is done, so this call must stay first.
    staticClassesMarkNative(done, {&hkMemoryMeshShapeClass, &hkMeshMaterialClass, &hkMeshSectionClass,
                                   &hkMeshSectionCinfoClass, &hkMeshShapeClass, &hkMeshVertexBufferClass,
                                   &hkAlignSceneToNodeOptionsClass, &hkxEnvironmentVariableClass,
                                   &hkxEnvironmentClass, &hkxVertexDescriptionElementDeclClass,
                                   &hkxVertexDescriptionClass, &hkxVertexP4N4C1T2Class, &hkxVertexP4N4T4Class,
                                   &hkxVertexP4N4C1T6Class, &hkxVertexP4N4C1T10Class, &hkxVertexP4N4T4B4C1T2Class,
                                   &hkxVertexP4N4T4B4T4Class, &hkxVertexP4N4T4B4C1T6Class,
                                   &hkxVertexP4N4T4B4C1T10Class, &hkxVertexP4N4T4B4W4I4C1Q2Class,
                                   &hkxVertexP4N4T4B4W4I4Q4Class, &hkxVertexP4N4T4B4W4I4C1T4Class,
                                   &hkxVertexP4N4T4B4W4I4T6Class, &hkxVertexP4N4T4B4W4I4C1T8Class,
                                   &hkxVertexP4N4T4B4W4I4C1T12Class, &hkxVertexP4N4W4I4C1Q2Class,
                                   &hkxVertexP4N4W4I4C1T4Class, &hkxVertexP4N4W4I4T2Class, &hkxVertexP4N4W4I4T6Class,
                                   &hkxVertexP4N4W4I4C1T8Class, &hkxVertexP4N4W4I4C1T12Class});
    // Holds native and non-native records together. hkxEnvironmentClass, for example, is already
    // in the set and keeps the compiler's layout, while hkxSceneClass is not and gets its layout
    // here. Dropping a mark above would therefore send a native record through the same path as
    // hkxSceneClass, and the result would have to match the real C++ object. A new scene class
    // without a C++ definition belongs in this list.
    hkCatalogueLayOut(done, {&hkAlignSceneToNodeOptionsClass,
                             &hkxAnimatedFloatClass,
                             &hkxAnimatedMatrixClass,
                             &hkxAnimatedQuaternionClass,
                             &hkxAnimatedVectorClass,
                             &hkxAttributeClass,
                             &hkxAttributeGroupClass,
                             &hkxAttributeHolderClass,
                             &hkxCameraClass,
                             &hkxEdgeSelectionChannelClass,
                             &hkxEnvironmentVariableClass,
                             &hkxEnvironmentClass,
                             &hkxIndexBufferClass,
                             &hkxLightClass,
                             &hkxMaterialTextureStageClass,
                             &hkxMaterialClass,
                             &hkxMaterialEffectClass,
                             &hkxMaterialShaderClass,
                             &hkxMaterialShaderSetClass,
                             &hkxMeshUserChannelInfoClass,
                             &hkxMeshClass,
                             &hkxMeshSectionClass,
                             &hkxNodeAnnotationDataClass,
                             &hkxNodeClass,
                             &hkxNodeSelectionSetClass,
                             &hkxSceneClass,
                             &hkxSkinBindingClass,
                             &hkxSparselyAnimatedBoolClass,
                             &hkxSparselyAnimatedEnumClass,
                             &hkxSparselyAnimatedIntClass,
                             &hkxSparselyAnimatedStringStringTypeClass,
                             &hkxSparselyAnimatedStringClass,
                             &hkxTextureFileClass,
                             &hkxTextureInplaceClass,
                             &hkxTriangleSelectionChannelClass,
                             &hkxVertexBufferClass,
                             &hkxVertexDescriptionElementDeclClass,
                             &hkxVertexDescriptionClass,
                             &hkxVertexFloatDataChannelClass,
                             &hkxVertexIntDataChannelClass,
                             &hkxVertexP4N4C1T2Class,
                             &hkxVertexP4N4T4Class,
                             &hkxVertexP4N4C1T6Class,
                             &hkxVertexP4N4C1T10Class,
                             &hkxVertexP4N4T4B4C1T2Class,
                             &hkxVertexP4N4T4B4T4Class,
                             &hkxVertexP4N4T4B4C1T6Class,
                             &hkxVertexP4N4T4B4C1T10Class,
                             &hkxVertexP4N4T4B4W4I4C1Q2Class,
                             &hkxVertexP4N4T4B4W4I4Q4Class,
                             &hkxVertexP4N4T4B4W4I4C1T4Class,
                             &hkxVertexP4N4T4B4W4I4T6Class,
                             &hkxVertexP4N4T4B4W4I4C1T8Class,
                             &hkxVertexP4N4T4B4W4I4C1T12Class,
                             &hkxVertexP4N4W4I4C1Q2Class,
                             &hkxVertexP4N4W4I4C1T4Class,
                             &hkxVertexP4N4W4I4T2Class,
                             &hkxVertexP4N4W4I4T6Class,
                             &hkxVertexP4N4W4I4C1T8Class,
                             &hkxVertexP4N4W4I4C1T12Class,
                             &hkxVertexSelectionChannelClass,
                             &hkxVertexVectorDataChannelClass});
    // The one table address set by this step. hkxEnvironment also uses the finish and cleanup
    // functions for virtual objects, but its type-info record is const and gets no address, so the
    // choice of those functions does not by itself call for an assignment here.
    hkMemoryMeshShapeTypeInfo.m_vtable = hkGetVirtualTable<hkMemoryMeshShape>();
    return true;
}

// Lays out the five records of the older metadata layout. None is marked native first, so their
// offsets come from the layout call. They do not appear in StaticLinkedClasses either, which keeps
// them out of the class-name registry built over that array; metadata updates have to refer to the
// records directly.
bool staticClassesBuildOlderMetadata() {
    hkCatalogueLayOut(staticClassesDone(),
                      {&hkClassWithHasVtableOlderClass, &hkClassWithDefaultsOlderClass, &hkClassMemberOlderClass,
                       &hkClassEnumItemOlderClass, &hkClassEnumOlderClass});
    return true;
}

// In build order. Each node pushes itself at the head of the start-up list; the base library's two come first.
const bool baseSingletonsLinked = (hkBaseSystem::linkSingletonNodes(), true);
// Gives the statistics collector, which belongs to the base library, a way to ask a serialization
// registry for the class of an object with a virtual table. The lambda captures nothing and keeps
// no registry; the caller passes one in with each call. The assignment is wrapped in a comma
// expression ending in true so that it can serve as an initializer and run at this point of static
// construction.
const bool statisticsRegistryLookupInstalled =
    (hkStatisticsCollector::s_classFromVirtualInstance =
         [](const hkVtableClassRegistry& registry, const void* object) {
             return registry.getClassFromVirtualInstance(object);
         },
     true);
// The bool is there to give the call an initializer, which fixes when it runs: after the type-info
// records are constructed and before the serialization step. The function returns true
// unconditionally, so the value reports no success or failure.
const bool baseLayerBuilt = staticClassesBuildBaseLayer();
// Must follow the base layer, which creates the shared set and enters the base records in it.
const bool serializationBuilt = staticClassesBuildSerialization();

} // namespace

// Ends with a null entry, and the class-name registry below is constructed with -1 in place of a
// count, so the null marks where the list stops; a new record has to go before it. Up to
// hkMeshSectionCinfoClass the order matches StaticLinkedTypeInfos entry for entry. The seven
// records after that, from hkLocalFrameClass to hkMeshVertexBufferClass, have no type-info record.
// Put a class that has one into both arrays at the same place, ahead of those seven. The entries
// are plain addresses, so the array is filled before any initializer with code runs.
const hkClass* const hkBuiltinTypeRegistry::StaticLinkedClasses[] = {
    &hkBaseObjectClass,
    &hkLocalFrameGroupClass,
    &hkMonitorStreamColorTableClass,
    &hkReferencedObjectClass,
    &hkSimpleLocalFrameClass,
    &hkMemoryResourceContainerClass,
    &hkMemoryResourceHandleClass,
    &hkMemoryMeshShapeClass,
    &hkAabbClass,
    &hkAabbUint32Class,
    &hkArrayTypeAttributeClass,
    &hkBitFieldClass,
    &hkClassClass,
    &hkClassEnumClass,
    &hkClassEnumItemClass,
    &hkClassMemberClass,
    &hkColorClass,
    &hkContactPointClass,
    &hkContactPointMaterialClass,
    &hkCustomAttributesClass,
    &hkCustomAttributesAttributeClass,
    &hkDataObjectTypeAttributeClass,
    &hkDescriptionAttributeClass,
    &hkDocumentationAttributeClass,
    &hkGizmoAttributeClass,
    &hkLinkAttributeClass,
    &hkModelerNodeTypeAttributeClass,
    &hkMonitorStreamColorTableColorPairClass,
    &hkMonitorStreamFrameInfoClass,
    &hkMonitorStreamStringMapClass,
    &hkMonitorStreamStringMapStringMapClass,
    &hkMotionStateClass,
    &hkMultiThreadCheckClass,
    &hkRangeInt32AttributeClass,
    &hkRangeRealAttributeClass,
    &hkSemanticsAttributeClass,
    &hkSphereClass,
    &hkSweptTransformClass,
    &hkUiAttributeClass,
    &hkMemoryResourceHandleExternalLinkClass,
    &hkPackfileHeaderClass,
    &hkPackfileSectionHeaderClass,
    &hkRootLevelContainerClass,
    &hkRootLevelContainerNamedVariantClass,
    &hkAlignSceneToNodeOptionsClass,
    &hkxAnimatedFloatClass,
    &hkxAnimatedMatrixClass,
    &hkxAnimatedQuaternionClass,
    &hkxAnimatedVectorClass,
    &hkxAttributeClass,
    &hkxAttributeGroupClass,
    &hkxAttributeHolderClass,
    &hkxCameraClass,
    &hkxEdgeSelectionChannelClass,
    &hkxEnvironmentClass,
    &hkxEnvironmentVariableClass,
    &hkxIndexBufferClass,
    &hkxLightClass,
    &hkxMaterialClass,
    &hkxMaterialEffectClass,
    &hkxMaterialShaderClass,
    &hkxMaterialShaderSetClass,
    &hkxMaterialTextureStageClass,
    &hkxMeshClass,
    &hkxMeshSectionClass,
    &hkxMeshUserChannelInfoClass,
    &hkxNodeClass,
    &hkxNodeAnnotationDataClass,
    &hkxNodeSelectionSetClass,
    &hkxSceneClass,
    &hkxSkinBindingClass,
    &hkxSparselyAnimatedBoolClass,
    &hkxSparselyAnimatedEnumClass,
    &hkxSparselyAnimatedIntClass,
    &hkxSparselyAnimatedStringClass,
    &hkxSparselyAnimatedStringStringTypeClass,
    &hkxTextureFileClass,
    &hkxTextureInplaceClass,
    &hkxTriangleSelectionChannelClass,
    &hkxVertexBufferClass,
    &hkxVertexDescriptionClass,
    &hkxVertexDescriptionElementDeclClass,
    &hkxVertexFloatDataChannelClass,
    &hkxVertexIntDataChannelClass,
    &hkxVertexP4N4C1T10Class,
    &hkxVertexP4N4C1T2Class,
    &hkxVertexP4N4C1T6Class,
    &hkxVertexP4N4T4Class,
    &hkxVertexP4N4T4B4C1T10Class,
    &hkxVertexP4N4T4B4C1T2Class,
    &hkxVertexP4N4T4B4C1T6Class,
    &hkxVertexP4N4T4B4T4Class,
    &hkxVertexP4N4T4B4W4I4C1Q2Class,
    &hkxVertexP4N4T4B4W4I4C1T12Class,
    &hkxVertexP4N4T4B4W4I4C1T4Class,
    &hkxVertexP4N4T4B4W4I4C1T8Class,
    &hkxVertexP4N4T4B4W4I4Q4Class,
    &hkxVertexP4N4T4B4W4I4T6Class,
    &hkxVertexP4N4W4I4C1Q2Class,
    &hkxVertexP4N4W4I4C1T12Class,
    &hkxVertexP4N4W4I4C1T4Class,
    &hkxVertexP4N4W4I4C1T8Class,
    &hkxVertexP4N4W4I4T2Class,
    &hkxVertexP4N4W4I4T6Class,
    &hkxVertexSelectionChannelClass,
    &hkxVertexVectorDataChannelClass,
    &hkMeshSectionClass,
    &hkMeshSectionCinfoClass,
    &hkLocalFrameClass,
    &hkResourceBaseClass,
    &hkResourceContainerClass,
    &hkResourceHandleClass,
    &hkMeshMaterialClass,
    &hkMeshShapeClass,
    &hkMeshVertexBufferClass,
    nullptr,
};

// Also null-terminated, and in the order of the class array as far as that array's paired part
// goes. The entries are pointers to const, yet eight of them refer to records that are not const
// themselves, so table addresses assigned by the build steps are visible here.
// hkMemoryMeshShapeTypeInfo, for instance, gets its address after this array and the builtin
// registry's node already exist, and still before main.
const hkTypeInfo* const hkBuiltinTypeRegistry::StaticLinkedTypeInfos[] = {
    &hkBaseObjectTypeInfo,
    &hkLocalFrameGroupTypeInfo,
    &hkMonitorStreamColorTableTypeInfo,
    &hkReferencedObjectTypeInfo,
    &hkSimpleLocalFrameTypeInfo,
    &hkMemoryResourceContainerTypeInfo,
    &hkMemoryResourceHandleTypeInfo,
    &hkMemoryMeshShapeTypeInfo,
    &hkAabbTypeInfo,
    &hkAabbUint32TypeInfo,
    &hkArrayTypeAttributeTypeInfo,
    &hkBitFieldTypeInfo,
    &hkClassTypeInfo,
    &hkClassEnumTypeInfo,
    &hkClassEnumItemTypeInfo,
    &hkClassMemberTypeInfo,
    &hkColorTypeInfo,
    &hkContactPointTypeInfo,
    &hkContactPointMaterialTypeInfo,
    &hkCustomAttributesTypeInfo,
    &hkCustomAttributesAttributeTypeInfo,
    &hkDataObjectTypeAttributeTypeInfo,
    &hkDescriptionAttributeTypeInfo,
    &hkDocumentationAttributeTypeInfo,
    &hkGizmoAttributeTypeInfo,
    &hkLinkAttributeTypeInfo,
    &hkModelerNodeTypeAttributeTypeInfo,
    &hkMonitorStreamColorTableColorPairTypeInfo,
    &hkMonitorStreamFrameInfoTypeInfo,
    &hkMonitorStreamStringMapTypeInfo,
    &hkMonitorStreamStringMapStringMapTypeInfo,
    &hkMotionStateTypeInfo,
    &hkMultiThreadCheckTypeInfo,
    &hkRangeInt32AttributeTypeInfo,
    &hkRangeRealAttributeTypeInfo,
    &hkSemanticsAttributeTypeInfo,
    &hkSphereTypeInfo,
    &hkSweptTransformTypeInfo,
    &hkUiAttributeTypeInfo,
    &hkMemoryResourceHandleExternalLinkTypeInfo,
    &hkPackfileHeaderTypeInfo,
    &hkPackfileSectionHeaderTypeInfo,
    &hkRootLevelContainerTypeInfo,
    &hkRootLevelContainerNamedVariantTypeInfo,
    &hkAlignSceneToNodeOptionsTypeInfo,
    &hkxAnimatedFloatTypeInfo,
    &hkxAnimatedMatrixTypeInfo,
    &hkxAnimatedQuaternionTypeInfo,
    &hkxAnimatedVectorTypeInfo,
    &hkxAttributeTypeInfo,
    &hkxAttributeGroupTypeInfo,
    &hkxAttributeHolderTypeInfo,
    &hkxCameraTypeInfo,
    &hkxEdgeSelectionChannelTypeInfo,
    &hkxEnvironmentTypeInfo,
    &hkxEnvironmentVariableTypeInfo,
    &hkxIndexBufferTypeInfo,
    &hkxLightTypeInfo,
    &hkxMaterialTypeInfo,
    &hkxMaterialEffectTypeInfo,
    &hkxMaterialShaderTypeInfo,
    &hkxMaterialShaderSetTypeInfo,
    &hkxMaterialTextureStageTypeInfo,
    &hkxMeshTypeInfo,
    &hkxMeshSectionTypeInfo,
    &hkxMeshUserChannelInfoTypeInfo,
    &hkxNodeTypeInfo,
    &hkxNodeAnnotationDataTypeInfo,
    &hkxNodeSelectionSetTypeInfo,
    &hkxSceneTypeInfo,
    &hkxSkinBindingTypeInfo,
    &hkxSparselyAnimatedBoolTypeInfo,
    &hkxSparselyAnimatedEnumTypeInfo,
    &hkxSparselyAnimatedIntTypeInfo,
    &hkxSparselyAnimatedStringTypeInfo,
    &hkxSparselyAnimatedStringStringTypeTypeInfo,
    &hkxTextureFileTypeInfo,
    &hkxTextureInplaceTypeInfo,
    &hkxTriangleSelectionChannelTypeInfo,
    &hkxVertexBufferTypeInfo,
    &hkxVertexDescriptionTypeInfo,
    &hkxVertexDescriptionElementDeclTypeInfo,
    &hkxVertexFloatDataChannelTypeInfo,
    &hkxVertexIntDataChannelTypeInfo,
    &hkxVertexP4N4C1T10TypeInfo,
    &hkxVertexP4N4C1T2TypeInfo,
    &hkxVertexP4N4C1T6TypeInfo,
    &hkxVertexP4N4T4TypeInfo,
    &hkxVertexP4N4T4B4C1T10TypeInfo,
    &hkxVertexP4N4T4B4C1T2TypeInfo,
    &hkxVertexP4N4T4B4C1T6TypeInfo,
    &hkxVertexP4N4T4B4T4TypeInfo,
    &hkxVertexP4N4T4B4W4I4C1Q2TypeInfo,
    &hkxVertexP4N4T4B4W4I4C1T12TypeInfo,
    &hkxVertexP4N4T4B4W4I4C1T4TypeInfo,
    &hkxVertexP4N4T4B4W4I4C1T8TypeInfo,
    &hkxVertexP4N4T4B4W4I4Q4TypeInfo,
    &hkxVertexP4N4T4B4W4I4T6TypeInfo,
    &hkxVertexP4N4W4I4C1Q2TypeInfo,
    &hkxVertexP4N4W4I4C1T12TypeInfo,
    &hkxVertexP4N4W4I4C1T4TypeInfo,
    &hkxVertexP4N4W4I4C1T8TypeInfo,
    &hkxVertexP4N4W4I4T2TypeInfo,
    &hkxVertexP4N4W4I4T6TypeInfo,
    &hkxVertexSelectionChannelTypeInfo,
    &hkxVertexVectorDataChannelTypeInfo,
    &hkMeshSectionTypeInfo,
    &hkMeshSectionCinfoTypeInfo,
    nullptr,
};

// Its classes need no metadata update: the registry is ready at once.
const hkStaticClassNameRegistry
    hkBuiltinTypeRegistry::StaticLinkedClassRegistry(hkBuiltinTypeRegistry::StaticLinkedClasses, -1,
                                                     "Physics-6.6.0-r1");

namespace {

// The type_identity argument carries the singleton type, because a constructor template cannot be
// given its template arguments explicitly. Constructing the node queues the creator without
// calling it. Of the six nodes constructed from here on, this is the first pushed and therefore
// the last to be created.
hkSingletonInitNode builtinTypeRegistryNode(std::type_identity<hkBuiltinTypeRegistry>{},
                                            staticClassesCreateBuiltinTypeRegistry);
// Pushed second, so start-up creates the version registry just before the builtin type registry.
hkSingletonInitNode versionRegistryNode(std::type_identity<hkVersionRegistry>{}, hkVersionRegistry::create);
// Its position among the nodes does not alter the creation order, since it pushes none. What
// matters is that it runs during static construction, so the scene records are complete before
// start-up calls the creators queued around it.
const bool sceneDataBuilt = staticClassesBuildSceneData();
// Creation runs backwards through the pushes. Among the nodes of this block the order is trace
// stream, virtual table registry, type-info registry, default class-name registry, version
// registry, builtin type registry, followed by the base library's two. A new node pushed between
// two of these is created between the same two, so place it above whatever it needs to find
// already created.
hkSingletonInitNode defaultClassNameRegistryNode(std::type_identity<hkDefaultClassNameRegistry>{},
                                                 hkDefaultClassNameRegistry::create);
// Being pushed after the builtin registry's node, the type-info registry exists by the time that
// registry's creator is called.
hkSingletonInitNode typeInfoRegistryNode(std::type_identity<hkTypeInfoRegistry>{}, hkTypeInfoRegistry::create);
// Created second, right after the trace stream. The table addresses it may be asked about are
// already in the type-info records, as the build steps set them during static construction.
hkSingletonInitNode vtableClassRegistryNode(std::type_identity<hkVtableClassRegistry>{}, hkVtableClassRegistry::create);
// Pushed last, so start-up creates it first.
hkSingletonInitNode traceStreamNode(std::type_identity<hkTraceStream>{}, hkTraceStream::create);
// Pushes no node, so the trace stream stays at the head of this block's pushes. It comes last of
// the build steps and shares their set, but no array or registry above refers to its records.
const bool olderMetadataBuilt = staticClassesBuildOlderMetadata();

} // namespace
