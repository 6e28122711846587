#pragma once
// What aligning a scene to one of its nodes changes, and the node's name.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkClassAllocator.h"

struct hkAlignSceneToNodeOptions {
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    // The flags and the key frame are left as the memory held them.
    hkAlignSceneToNodeOptions() {}
    explicit hkAlignSceneToNodeOptions(hkFinishLoadedObjectFlag flag) : nodeName(flag) {}

    // The zero-terminated name (null while none was ever set).
    const char* getNodeName() const { return nodeName.begin(); }
    // Copies text with its zero.
    void setNodeName(const char* text);

    hkBool invert;
    hkBool transformPositionX;
    hkBool transformPositionY;
    hkBool transformPositionZ;
    hkBool transformRotation;
    hkBool transformScale;
    hkBool transformSkew;
    hkInt32 keyframe;
    hkArray<char> nodeName;
};
