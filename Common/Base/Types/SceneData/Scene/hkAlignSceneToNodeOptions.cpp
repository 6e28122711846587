#include "Common/Base/Types/SceneData/Scene/hkAlignSceneToNodeOptions.h"

#include "Common/Base/Container/String/hkString.h"

void hkAlignSceneToNodeOptions::setNodeName(const char* text) {
    // Growing would free the storage the text is read from.
    if (text == nodeName.begin())
        return;
    const int size = hkStrLen(text) + 1;
    if (nodeName.setSize(size) != HK_SUCCESS)
        return;
    // The text may be the end of the name itself (shrinking keeps the storage): the ranges may overlap.
    hkMemMove(nodeName.begin(), text, size);
}
