#pragma once
// A statistics collector that writes each call as one line of text, so a test compares a whole report at once.
// Children are recorded, not walked into.
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Reflection/hkClass.h"

#include <string>
#include <vector>

class RecordingStatisticsCollector : public hkStatisticsCollector {
public:
    explicit RecordingStatisticsCollector(hkVtableClassRegistry* registry = nullptr)
        : hkStatisticsCollector(registry) {}

    void addReferencedObject(const char* name, const hkReferencedObject*, bool embedded) override {
        m_lines.push_back(std::string("ref ") + name + (embedded ? " embedded" : ""));
    }
    void addObject(const hkClass& klass, const char* name, const void*, bool embedded) override {
        m_lines.push_back(std::string("obj ") + klass.getName() + " " + name + (embedded ? " embedded" : ""));
    }
    void addChunk(ChunkKind kind, const char* name, const void*, int size, int allocatedSize) override {
        m_lines.push_back("chunk " + std::to_string(kind) + " " + name + " " + std::to_string(size) + " " +
                          std::to_string(allocatedSize));
    }
    void pushDir(const char* name) override { m_lines.push_back(std::string("push ") + name); }
    void popDir() override { m_lines.push_back("pop"); }

    using hkStatisticsCollector::addChunk;

    std::vector<std::string> m_lines;
};
