/*
 * Answers lookups by old class name, building the older classes on demand from those of the next
 * registry. A lookup that misses locally translates the name and runs a Copier in two phases:
 * copy() clones the class and whatever serializable classes it reaches, then finish() lays the
 * clones out and registers them. m_copies outlives the single lookup, so a class reached by
 * several lookups is cloned once. Records and texts of the clones come from allocate(), whose
 * block list the destructor frees.
 */
#include "Common/serialization/Version/hkBindingClassNameRegistry.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Container/String/hkString.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <cstring>
#include <new>

namespace {

// Class copies of older versions.
constexpr HK_MEMORY_CLASS BINDING_COPY_MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(6);

} // namespace

// Copies one lookup's classes; the copies are laid out together once all of them exist.
class hkBindingClassNameRegistry::Copier {
public:
    explicit Copier(const hkBindingClassNameRegistry& registry) : m_registry(registry) {}

    // Recurses through the parent and the member classes. Classes that are not serializable come
    // back as null, so a copy holds no parent or member class of that kind.
    hkClass* copy(const hkClass* source) {
        if (!source || (source->getFlags() & hkClass::FLAGS_NOT_SERIALIZABLE))
            return nullptr;
        // The cache is keyed by the newer name. A hit may come from an earlier lookup, and such a
        // class does not join m_made again.
        if (hkClass* done = m_registry.m_copies.getWithDefault(source->getName(), nullptr))
            return done;
        // A class without a rename keeps its name.
        const char* oldName = m_registry.m_newToOld.getWithDefault(source->getName(), source->getName());
        // Parent, enumerations, members and defaults start out empty and are filled in below. The
        // object size stays 0 until finish() computes it.
        hkClass* klass = new (m_registry.allocate(sizeof(hkClass)))
            hkClass(m_registry.copyText(oldName), nullptr, 0, nullptr, source->getNumDeclaredInterfaces(), nullptr, 0,
                    nullptr, 0, nullptr, nullptr, source->getFlags(), 0);
        // Cached before the members are copied: classes may reach themselves.
        m_registry.m_copies.insert(source->getName(), klass);
        m_made.pushBack(klass);
        klass->m_parent = copy(source->getParent());
        copyEnums(*source, *klass);
        copyMembers(*source, *klass);
        copyDefaults(*source, *klass);
        return klass;
    }

    // Lays out the copies for this build and registers them under their old names.
    void finish() {
        // One set for the whole run, so a class embedded by several of the copies is laid out
        // once.
        hkStructureLayout::DoneSet done;
        for (hkClass* klass : m_made)
            hkStructureLayout().computeMemberOffsetsInplace(*klass, done);
        for (hkClass* klass : m_made)
            const_cast<hkBindingClassNameRegistry&>(m_registry).registerClass(klass, klass->getName());
    }

private:
    void copyEnums(const hkClass& source, hkClass& klass) {
        const int n = source.getNumDeclaredEnums();
        if (!n)
            return;
        auto* enums = static_cast<hkClassEnum*>(m_registry.allocate(n * int(sizeof(hkClassEnum))));
        for (int e = 0; e < n; ++e) {
            const hkClassEnum& from = source.getDeclaredEnum(e);
            // At least one item is allocated, so an empty enumeration never asks for a block of
            // zero bytes.
            auto* items = static_cast<hkClassEnumItem*>(
                m_registry.allocate((from.getNumItems() ? from.getNumItems() : 1) * int(sizeof(hkClassEnumItem))));
            for (int i = 0; i < from.getNumItems(); ++i)
                new (&items[i]) hkClassEnumItem(from.getItem(i).getValue(), m_registry.copyText(from.getItem(i).getName()));
            new (&enums[e]) hkClassEnum(m_registry.copyText(from.getName()), items, from.getNumItems(), nullptr,
                                        from.m_flags);
        }
        klass.m_declaredEnums = enums;
        klass.m_numDeclaredEnums = n;
    }

    void copyMembers(const hkClass& source, hkClass& klass) {
        const int n = source.getNumDeclaredMembers();
        if (!n)
            return;
        auto* members = static_cast<hkClassMember*>(m_registry.allocate(n * int(sizeof(hkClassMember))));
        for (int i = 0; i < n; ++i) {
            const hkClassMember& from = source.getDeclaredMember(i);
            // The copied record still points at the newer member class until the last loop
            // replaces it. An enumeration that the class does not declare itself, such as a
            // base's, stays the source's own, so the source classes must outlive the copies.
            hkClassMember* to = new (&members[i]) hkClassMember(from);
            to->m_name = m_registry.copyText(from.getName());
            to->m_attributes = nullptr;
            // An enumeration the class declares itself points at the copy of it.
            for (int e = 0; e < source.getNumDeclaredEnums(); ++e)
                if (from.m_enum == &source.getDeclaredEnum(e))
                    to->m_enum = &klass.getDeclaredEnum(e);
        }
        klass.m_declaredMembers = members;
        klass.m_numDeclaredMembers = n;
        // Member classes after the table exists, so a class reaching itself finds a complete record.
        for (int i = 0; i < n; ++i)
            members[i].m_class = copy(source.getDeclaredMember(i).getClass());
    }

    // The offsets, then the values up to the end of the last defaulted member's value.
    void copyDefaults(const hkClass& source, hkClass& klass) {
        if (!source.m_defaults)
            return;
        const int n = source.getNumDeclaredMembers();
        // The block starts with one 32-bit offset per member, counted from the start of the block,
        // and a negative offset means no default. With three members, offsets -1, 12 and 16, and
        // value sizes 4 and 2, the end moves from 12 to 16 and then to 18.
        int end = n * int(sizeof(hkInt32));
        for (int i = 0; i < n; ++i) {
            hkInt32 offset;
            std::memcpy(&offset, static_cast<const char*>(source.m_defaults) + i * sizeof(hkInt32), sizeof(offset));
            const int size = source.getDeclaredMember(i).getSizeInBytes();
            if (offset >= 0 && offset + (size > 0 ? size : 0) > end)
                end = offset + (size > 0 ? size : 0);
        }
        void* block = m_registry.allocate(end);
        // The offsets are relative to the block, so they hold in the copy without adjustment.
        std::memcpy(block, source.m_defaults, static_cast<std::size_t>(end));
        klass.m_defaults = block;
    }

    const hkBindingClassNameRegistry& m_registry;
    hkArray<hkClass*> m_made;
};

hkBindingClassNameRegistry::hkBindingClassNameRegistry(const hkRenamedClassNameRegistry::Rename* renames,
                                                       const hkClassNameRegistry* next)
    : hkChainedClassNameRegistry(next) {
    // Called during construction, so this class's own version runs even if a derived class
    // overrides it.
    registerRenames(renames);
}

hkBindingClassNameRegistry::~hkBindingClassNameRegistry() {
    // The copies are released as raw memory without running destructors. Class pointers handed out
    // from them die with the registry.
    for (const Block& block : m_blocks)
        hkThreadMemory::getInstance().deallocateChunk(block.m_memory, block.m_size, BINDING_COPY_MEMORY_CLASS);
}

void* hkBindingClassNameRegistry::allocate(int size) const {
    void* memory = hkThreadMemory::getInstance().allocateChunk(size, BINDING_COPY_MEMORY_CLASS);
    std::memset(memory, 0, static_cast<std::size_t>(size));
    // The size is kept because deallocateChunk() needs it again. The list is mutable, since copies
    // are made inside const lookups.
    m_blocks.pushBack({memory, size});
    return memory;
}

char* hkBindingClassNameRegistry::copyText(const char* text) const {
    if (!text)
        return nullptr;
    const int size = hkStrLen(text) + 1;
    char* copy = static_cast<char*>(allocate(size));
    std::memcpy(copy, text, static_cast<std::size_t>(size));
    return copy;
}

void hkBindingClassNameRegistry::registerRenames(const hkStringMap<const char*>& oldToNew) {
    for (auto it = oldToNew.getIterator(); oldToNew.isValid(it); it = oldToNew.getNext(it)) {
        m_oldToNew.insert(oldToNew.getKey(it), oldToNew.getValue(it));
        // Both maps keep the text pointers, so the names must outlive the registry. If two old
        // names share one newer name, the later entry decides what its copy is called.
        m_newToOld.insert(oldToNew.getValue(it), oldToNew.getKey(it));
    }
}

void hkBindingClassNameRegistry::registerRenames(const hkRenamedClassNameRegistry::Rename* renames) {
    for (const hkRenamedClassNameRegistry::Rename* r = renames; r && r->m_oldName; ++r) {
        m_oldToNew.insert(r->m_oldName, r->m_newName);
        m_newToOld.insert(r->m_newName, r->m_oldName);
    }
}

const hkClass* hkBindingClassNameRegistry::getClassByNameLocal(const char* className) const {
    // The qualified call avoids virtual dispatch, which would lead back into getClassByName() and
    // from there to here.
    return hkDynamicClassNameRegistry::getClassByName(className);
}

const hkClass* hkBindingClassNameRegistry::getClassByName(const char* className) const {
    if (const hkClass* own = getClassByNameLocal(className))
        return own;
    if (!className || !m_nextRegistry)
        return nullptr;
    // A name without a rename is asked for unchanged.
    const hkClass* found = m_nextRegistry->getClassByName(m_oldToNew.getWithDefault(className, className));
    // Classes that are not serializable are handed on as they are, neither copied nor registered,
    // so the next lookup asks the next registry again.
    if (!found || (found->getFlags() & hkClass::FLAGS_NOT_SERIALIZABLE))
        return found;
    Copier copier(*this);
    copier.copy(found);
    copier.finish();
    return found;
}
