#pragma once
// The in-memory mesh shape: its sections, and the indices of all sections in two shared arrays.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/Geometry/Mesh/hkMeshShape.h"

class hkMemoryMeshShape : public hkMeshShape {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkMemoryMeshShape() : name(nullptr) {}
    // Copies the records and their indices; each section's vertex buffer and material gain a reference. A record
    // without a vertex buffer keeps none.
    hkMemoryMeshShape(const hkMeshSectionCinfo* sectionInfos, int numSections);
    explicit hkMemoryMeshShape(hkFinishLoadedObjectFlag flag)
        : hkMeshShape(flag), sections(flag), indices16(flag), indices32(flag) {}
    // Releases each section's vertex buffer and material.
    ~hkMemoryMeshShape() override;

    const hkClass* getClassType() const override;
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    int getNumSections() const override { return sections.getSize(); }
    void lockSection(int sectionIndex, hkUint8 accessFlags, hkMeshSection& sectionOut) const override;
    void unlockSection(const hkMeshSection&) const override {}
    const char* getName() const override { return name; }

    hkArray<hkMeshSectionCinfo> sections;
    hkArray<hkUint16> indices16;
    hkArray<hkUint32> indices32;
    const char* name;
};
