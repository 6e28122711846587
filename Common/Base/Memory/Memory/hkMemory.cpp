#include "Common/Base/Memory/Memory/hkMemory.h"

int hkMemory::getAllocatedSize(int nbytes) {
    if (nbytes <= 16)
        return nbytes + 8;
    return ((nbytes + 15) & ~15) + 16;
}

void hkMemory::removeReference() {
    if (--m_referenceCount == 0)
        delete this;
}

void hkMemory::replaceInstance(hkMemory* m) {
    if (m)
        m->addReference();
    hkMemory* previous = s_instance;
    s_instance = m;
    if (previous)
        previous->removeReference();
}
