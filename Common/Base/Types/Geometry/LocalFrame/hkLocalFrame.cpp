#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"

hkLocalFrame::~hkLocalFrame() = default;

hkSimpleLocalFrame::~hkSimpleLocalFrame() {
    for (hkLocalFrame* child : children)
        child->removeReference();
    if (group)
        group->removeReference();
}
