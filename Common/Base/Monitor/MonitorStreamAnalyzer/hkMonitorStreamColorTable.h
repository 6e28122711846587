#pragma once
// Colours of the timer graph by timer name (0xAARRGGBB), with a colour for every other name.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkMonitorStreamColorTable : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MONITOR)

    struct ColorPair {
        const char* colorName;
        hkUint32 color;
    };

    hkMonitorStreamColorTable() : defaultColor(0xFFFFFFFFu) {}
    explicit hkMonitorStreamColorTable(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag), colorPairs(flag) {}


    // The name is kept as given: it must outlive the table.
    void addColor(const char* name, hkUint32 color);
    // Compared without regard to ASCII letter case; the default colour when no pair matches.
    hkUint32 findColor(const char* name) const;
    // The engine's colours of its own timers.
    void setupDefaultColorTable();

    hkArray<ColorPair> colorPairs;
    hkUint32 defaultColor;
};
