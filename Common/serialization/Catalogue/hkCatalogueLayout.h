#pragma once
// Static construction lays out the records of classes this build does not have yet with this build's rules.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <initializer_list>

// In the order given; classes already done (the compiler's layouts among them) keep theirs.
inline void hkCatalogueLayOut(hkStructureLayout::DoneSet& done, std::initializer_list<hkClass*> classes) {
    const hkStructureLayout layout;
    for (hkClass* klass : classes)
        layout.computeMemberOffsetsInplace(*klass, done);
}
