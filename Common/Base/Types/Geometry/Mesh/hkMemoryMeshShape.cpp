#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"

#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"

hkMeshShape::~hkMeshShape() = default;

hkMemoryMeshShape::~hkMemoryMeshShape() {
    for (hkMeshSectionCinfo& section : sections) {
        if (section.vertexBuffer)
            section.vertexBuffer->removeReference();
        if (section.material)
            section.material->removeReference();
    }
}

const hkClass* hkMemoryMeshShape::getClassType() const {
    return &hkMemoryMeshShapeClass;
}
