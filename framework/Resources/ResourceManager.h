#pragma once
// The reference-counted cache behind every file-backed resource: one entry per normalised file name, loaded
// by the first handle for the name, shared by later ones, destroyed with the last. A failed load is cached
// like a success, marked not loaded, and not retried while the entry lives.
#include "framework/Core/ReferencedObject.h"

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <utility>

struct ID3DXConstantTable;

namespace Game {

template <class T> class ResourceManager;

// The name with the ASCII capitals A to Z lowered; nothing else changes, so "/" and "\" spell different names.
std::string normaliseResourceName(std::string name);

// One per name. Each resource kind gives load and unload by specialisation, declared beside its manager.
template <class T> class ResourceEntry {
public:
    // Loads at once.
    ResourceEntry(std::string name, void* context, ResourceManager<T>* manager)
        : name(std::move(name)), context(context), manager(manager) {
        load();
    }
    ~ResourceEntry() { unload(); }
    ResourceEntry(const ResourceEntry&) = delete;
    ResourceEntry& operator=(const ResourceEntry&) = delete;

    // Unloads first, then loads from name again.
    void load();
    // Releases what is loaded; data and extra null, loaded false.
    void unload();

    std::string name; // normalised; also the path of the file
    bool loaded = false;
    T data{};
    void* context;
    ID3DXConstantTable* extra = nullptr; // the constant table of a shader entry
    ResourceManager<T>* manager;         // not counted
};

// Each concrete manager names itself with a plain, non-virtual getTypeName: a manager is a ReferencedObject, not
// an ObjectBase, so no base declares the name and nothing asks for it through a base pointer.
template <class T> class ResourceManager : public ReferencedObject {
public:
    explicit ResourceManager(void* context = nullptr) : context(context) {}
    // Destroys every entry left, whatever its use count.
    ~ResourceManager() override {
        for (auto& [name, use] : names)
            delete use.second;
    }
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The name's entry with one more use; a new entry loads now. Null when no entry could be allocated (the
    // name is still counted, so that its release balances).
    ResourceEntry<T>* acquire(const std::string& name) {
        std::string key = normaliseResourceName(name);
        auto found = names.find(key);
        if (found != names.end()) {
            ++found->second.first;
            return found->second.second;
        }
        auto* entry = new (std::nothrow) ResourceEntry<T>(key, context, this);
        names.emplace(std::move(key), std::make_pair(std::int32_t{1}, entry));
        return entry;
    }

    // One use less; the last destroys the entry. A name not in the map is ignored.
    void release(const std::string& name) {
        auto found = names.find(normaliseResourceName(name));
        if (found == names.end() || --found->second.first > 0)
            return;
        ResourceEntry<T>* entry = found->second.second;
        names.erase(found);
        delete entry;
    }

    std::map<std::string, std::pair<std::int32_t, ResourceEntry<T>*>> names; // use count and entry
    void* context;
};

// A counted reference to a manager and one use of a name.
template <class T> class ResourceHandle {
public:
    ResourceHandle() = default;

    ResourceHandle(ResourceManager<T>* manager, const std::string& name) : manager(manager) {
        if (manager) {
            addReference(manager);
            entry = manager->acquire(name);
        }
    }

    ResourceHandle(const ResourceHandle& other) : manager(other.manager) {
        if (manager) {
            addReference(manager);
            if (other.entry)
                entry = manager->acquire(other.entry->name);
        }
    }

    // The new name is acquired before the old one is released, so that a handle for the same name never lets
    // the entry go (and reload).
    ResourceHandle& operator=(const ResourceHandle& other) {
        if (this == &other)
            return *this;
        ResourceHandle copy(other);
        std::swap(entry, copy.entry);
        std::swap(manager, copy.manager);
        return *this;
    }

    ~ResourceHandle() {
        if (!manager)
            return;
        if (entry)
            manager->release(entry->name);
        releaseReference(manager);
    }

    bool isLoaded() const { return entry && manager && entry->loaded; }
    // For a loaded handle.
    T getData() const { return entry->data; }
    ID3DXConstantTable* getConstantTable() const { return entry->extra; }
    ResourceEntry<T>* getEntry() const { return entry; }
    ResourceManager<T>* getManager() const { return manager; }
    std::string getName() const { return entry ? entry->name : std::string(); }

private:
    ResourceEntry<T>* entry = nullptr;
    ResourceManager<T>* manager = nullptr; // counted
};

} // namespace Game
