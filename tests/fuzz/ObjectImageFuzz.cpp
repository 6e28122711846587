// Object images and relocation records from outside: any bytes are either refused or give an object whose every
// string, array element and pointer can be read without leaving the buffer. The finish function walks the loaded
// object, so the address sanitizer sees any read that the checks let through.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/System/Error/hkError.h"
#include "Common/serialization/Copier/hkObjectImage.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using M = hkClassMember;

class ObjectImageFuzzErrors : public hkError {
public:
    int message(Message, int, const char*, const char*, int) override { return 0; }
    void setEnabled(int, bool) override {}
    bool isEnabled(int) override { return true; }
    void enableAll() override {}
    void sectionBegin(int, const char*) override {}
    void sectionEnd() override {}
};

hkClassMember imageFuzzInnerMembers[] = {
    {"label", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 0},
    {"values", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_INT32, 0, 0, 0},
};
hkClass imageFuzzInnerClass("ImageFuzzInner", nullptr, 0, nullptr, 0, nullptr, 0, imageFuzzInnerMembers, 2, nullptr,
                            nullptr, 0, 0);
hkClassMember imageFuzzOuterMembers[] = {
    {"name", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 0},
    {"inner", &imageFuzzInnerClass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 0},
    {"items", &imageFuzzInnerClass, nullptr, M::TYPE_ARRAY, M::TYPE_STRUCT, 0, 0, 0},
    {"texts", nullptr, nullptr, M::TYPE_SIMPLEARRAY, M::TYPE_CSTRING, 0, 0, 0},
    {"other", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_VOID, 0, 0, 0},
    {"variant", nullptr, nullptr, M::TYPE_VARIANT, M::TYPE_VOID, 0, 0, 0},
    {"aabbs", nullptr, nullptr, M::TYPE_HOMOGENEOUSARRAY, M::TYPE_VOID, 0, 0, 0},
};
hkClass imageFuzzOuterClass("ImageFuzzOuter", nullptr, 0, nullptr, 0, nullptr, 0, imageFuzzOuterMembers, 7, nullptr,
                            nullptr, 0, 0);

unsigned imageFuzzSink;

template <typename T> T imageFuzzRead(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

void imageFuzzTouchString(const char* at) {
    if (const char* text = imageFuzzRead<const char*>(at))
        imageFuzzSink += static_cast<unsigned>(std::strlen(text));
}

void imageFuzzTouchInner(const char* at) {
    imageFuzzTouchString(at + imageFuzzInnerMembers[0].getOffset());
    const char* values = at + imageFuzzInnerMembers[1].getOffset();
    const hkInt32* data = imageFuzzRead<const hkInt32*>(values);
    for (int i = 0; i < imageFuzzRead<hkInt32>(values + 8); ++i)
        imageFuzzSink += static_cast<unsigned>(data[i]);
}

// Reads everything the loaded object leads to inside its image.
void imageFuzzFinish(void* object, int) {
    const char* at = static_cast<const char*>(object);
    imageFuzzTouchString(at + imageFuzzOuterMembers[0].getOffset());
    imageFuzzTouchInner(at + imageFuzzOuterMembers[1].getOffset());
    const char* items = at + imageFuzzOuterMembers[2].getOffset();
    for (int i = 0; i < imageFuzzRead<hkInt32>(items + 8); ++i)
        imageFuzzTouchInner(imageFuzzRead<const char*>(items) + i * imageFuzzInnerClass.getObjectSize());
    const char* texts = at + imageFuzzOuterMembers[3].getOffset();
    for (int i = 0; i < imageFuzzRead<hkInt32>(texts + 8); ++i)
        imageFuzzTouchString(imageFuzzRead<const char*>(texts) + i * sizeof(void*));
}

const hkTypeInfo imageFuzzOuterInfo("ImageFuzzOuter", imageFuzzFinish, nullptr, nullptr);

struct ObjectImageFuzzEngine {
    ObjectImageFuzzEngine() {
        pool = new hkPoolMemory(16);
        hkMemory::replaceInstance(pool);
        threadMemory = new hkThreadMemory(pool);
        hkThreadMemory::replaceInstance(threadMemory);
        hkError::replaceInstance(&errors);
        hkStructureLayout().computeMemberOffsetsInplace(imageFuzzOuterClass);
        registry = new hkTypeInfoRegistry();
        registry->registerTypeInfo(&imageFuzzOuterInfo);
    }
    hkPoolMemory* pool;
    hkThreadMemory* threadMemory;
    ObjectImageFuzzErrors errors;
    hkTypeInfoRegistry* registry;
};

// Older metadata from bytes: a version byte, a name byte, then 4-byte member rows {type, subtype, flags, array}.
// The update either refuses the list or leaves every row with a known type, laid out.
void metadataFuzz(const uint8_t* data, size_t size) {
    if (size < 2)
        return;
    std::vector<hkClassMember> rows;
    for (size_t at = 2; at + 4 <= size && rows.size() < 64; at += 4) {
        rows.push_back(hkClassMember("m", nullptr, nullptr, M::TYPE_VOID, M::TYPE_VOID, data[at + 3] % 4, data[at + 2], 0));
        // Raw codes, as a file would hold them.
        rows.back().m_type = data[at];
        rows.back().m_subtype = data[at + 1];
    }
    hkClass klass(data[1] & 1 ? "hkpConstraintInstance" : "Older", nullptr, 0, nullptr, 0, nullptr, 0,
                  rows.empty() ? nullptr : rows.data(), static_cast<int>(rows.size()), nullptr, nullptr, 0, 0);
    hkClass* list[] = {&klass, nullptr};
    hkStaticClassNameRegistry registry(list, data[0] % 7, "fuzz");
    if (registry.getClassByName(klass.getName())) {
        for (const hkClassMember& row : rows)
            if (row.m_type >= M::TYPE_MAX || row.m_subtype >= M::TYPE_MAX)
                std::abort(); // an unknown code got through
    }
}

} // namespace

// Input: a mode byte (odd: older metadata, the rest as metadataFuzz reads it), then a count byte, that many 9-byte fix-ups {kind, from offset, to offset} (kind 0 local, 1 and 2 global of
// kind 0 and 1, others global of that kind), then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ObjectImageFuzzEngine engine;
    if (size < 2)
        return 0;
    if (data[0] & 1) {
        metadataFuzz(data + 1, size - 1);
        return 0;
    }
    ++data;
    --size;
    const size_t fixups = data[0];
    size_t at = 1;
    hkRelocationInfo relocations;
    alignas(16) static char globalTarget[256];
    for (size_t i = 0; i < fixups && at + 9 <= size; ++i, at += 9) {
        const int from = imageFuzzRead<hkInt32>(reinterpret_cast<const char*>(data + at + 1));
        const int to = imageFuzzRead<hkInt32>(reinterpret_cast<const char*>(data + at + 5));
        if (data[at] == 0)
            relocations.addLocal(from, to);
        else
            // Global addresses are this process's own: a homogeneous array's class is a real class record.
            relocations.addGlobal(from, data[at] == 2 ? static_cast<void*>(&hkAabbClass) : globalTarget,
                                  data[at] == 2 ? &hkClassClass : nullptr, data[at] - 1);
    }
    const size_t imageSize = size - (at < size ? at : size);
    std::vector<char> image(data + (at < size ? at : size), data + size);
    image.push_back(0); // never empty, so its data is never null
    // An exact heap block, so a read past the image is a read past the allocation.
    char* buffer = static_cast<char*>(std::malloc(imageSize ? imageSize : 1));
    std::memcpy(buffer, image.data(), imageSize);
    if (hkObjectImage::finish(buffer, static_cast<int>(imageSize), 0, imageFuzzOuterClass, relocations,
                              *engine.registry) != HK_SUCCESS &&
        std::memcmp(buffer, image.data(), imageSize) != 0)
        std::abort(); // a refused image must be left as it was
    std::free(buffer);
    return 0;
}
