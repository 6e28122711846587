#pragma once
// A statistics collector that walks the whole tree of an object's report, as a memory browser would: each child
// object is walked once however often it is named, and every chunk's allocated bytes are summed, so a test
// compares the total with what the objects really allocated. Chunks are also listed by their group path.
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

#include <set>
#include <string>
#include <vector>

class TotallingStatisticsCollector : public hkStatisticsCollector {
public:
    // Child objects' own blocks are left out (their content is walked): the total is what the objects own.
    void addReferencedObject(const char* name, const hkReferencedObject* object, bool) override {
        m_children.push_back(path() + name);
        if (!object || !m_walked.insert(object).second)
            return;
        pushDir(name);
        object->calcContentStatistics(this, getClassOf(object));
        popDir();
    }
    void addObject(const hkClass&, const char* name, const void*, bool) override {
        m_children.push_back(path() + name);
    }
    void addChunk(ChunkKind kind, const char* name, const void*, int, int allocatedSize) override {
        m_chunks.push_back(path() + name + " " + std::to_string(kind));
        m_allocatedBytes += allocatedSize;
    }
    void pushDir(const char* name) override { m_dirs.push_back(name); }
    void popDir() override { m_dirs.pop_back(); }

    using hkStatisticsCollector::addChunk;

    long long m_allocatedBytes = 0;
    std::vector<std::string> m_chunks;   // "group/name kind"
    std::vector<std::string> m_children; // "group/name"
    std::vector<std::string> m_dirs;

private:
    std::string path() const {
        std::string p;
        for (const std::string& d : m_dirs)
            p += d + "/";
        return p;
    }
    std::set<const hkReferencedObject*> m_walked;
};
