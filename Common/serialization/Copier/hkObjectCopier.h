#pragma once
// Copies one reflected object, matched member by member by name, from a source class in one layout into a byte
// stream laid out for a target class and target layout rules, swapping bytes between byte orders, and records the
// pointer fix-ups a loader applies. The stream is written in two passes: the object's body with every pointer
// null, then the out-of-line data (strings, array elements) after it.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/serialization/Util/hkStructureLayout.h"

class hkClass;
class hkClassMember;
class hkOArchive;
class hkRelocationInfo;
class hkStreamWriter;

class hkObjectCopier : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum ObjectCopierFlags {
        FLAG_NONE = 0,
        // A target member marked SERIALIZE_IGNORED gets the target class's default.
        FLAG_APPLY_DEFAULT_IF_SERIALIZE_IGNORED = 1,
        // A target member marked SERIALIZE_IGNORED gets zeros (wins over the default).
        FLAG_RESPECT_SERIALIZE_IGNORED = 2
    };

    hkObjectCopier(const hkStructureLayout::LayoutRules& sourceRules, const hkStructureLayout::LayoutRules& targetRules,
                   int flags = FLAG_NONE);

    // The writer must support seek and tell; fix-up offsets are relative to its position at the call. 1 when the
    // writer failed.
    virtual hkResult copyObject(const void* source, const hkClass& sourceClass, hkStreamWriter* writer,
                                const hkClass& targetClass, hkRelocationInfo& relocations);

    const hkStructureLayout::LayoutRules& getSourceRules() const { return m_sourceRules; }
    const hkStructureLayout::LayoutRules& getTargetRules() const { return m_targetRules; }

private:
    struct Pass;

    hkStructureLayout::LayoutRules m_sourceRules;
    hkStructureLayout::LayoutRules m_targetRules;
    int m_flags;
    bool m_byteSwap;
};
