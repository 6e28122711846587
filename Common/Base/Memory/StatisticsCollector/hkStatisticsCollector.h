#pragma once
// The receiver of content statistics: objects tell it about the memory they own (chunks), the objects they hold
// (children) and named groups, so that a memory browser can show a tree of named chunks. Abstract: the engine
// itself never builds one.
#include "Common/Base/Object/hkReferencedObject.h"

class hkClass;
class hkClassMember;
class hkVtableClassRegistry;

// The bytes the installed memory manager really reserves for a request of nbytes (nbytes without a manager).
int hkMemoryGetAllocatedSize(int nbytes);

class hkStatisticsCollector : public hkReferencedObject {
public:
    enum ChunkKind {
        MEMORY_OBJECT = 0,
        MEMORY_NORMAL = 1,
        // A block together with its allocation header.
        MEMORY_ALLOCATED = 2,
        MEMORY_ARRAY = 3,
        MEMORY_OTHER = 4
    };

    // Bit of the own-object reports' flags: the object's own block is not reported.
    static constexpr int SKIP_OWN_OBJECT = 2;

    // The registry finds the class of an object whose class getter answers null; it may be null.
    explicit hkStatisticsCollector(hkVtableClassRegistry* vtableRegistry = nullptr);
    ~hkStatisticsCollector() override;

    // A child object with a virtual table.
    virtual void addReferencedObject(const char* name, const hkReferencedObject* object, bool embedded) = 0;
    // A child object without a virtual table, described by klass.
    virtual void addObject(const hkClass& klass, const char* name, const void* object, bool embedded) = 0;
    virtual void addChunk(ChunkKind kind, const char* name, const void* address, int size, int allocatedSize) = 0;
    virtual void pushDir(const char* name) = 0;
    virtual void popDir() = 0;

    // A plain block (kind 1); an allocated size of 0 for a positive size is asked of the memory manager.
    void addChunk(const char* name, const void* address, int size, int allocatedSize = 0);
    // The same for an object's own block (kind 0).
    void addObjectChunk(const char* name, const void* address, int size, int allocatedSize = 0);

    // The object's own block: its allocated size, or for an object not on the engine's heap its class's size
    // when unowned memory is asked for (nothing is known otherwise).
    void addOwnObjectChunk(const char* name, const hkReferencedObject* object, int flags);
    void addOwnObjectChunk(const char* name, const hkClass& klass, const void* object, int flags);

    // Reports the owned strings, arrays, embedded structs and children of object's members declared in klass.
    void calcMemberStatistics(const void* object, const hkClass& klass);

    // The object's class from its own class getter, else from the vtable registry; null when unknown.
    const hkClass* getClassOf(const hkReferencedObject* object) const;

    // Seven characters per kind: "Object ", "Normal ", "Alloc'd", "Array  ", "Other  ", else "Unknown".
    static const char* getChunkKindLabel(int kind);
    // "%i Bytes" below 1 Kb, "%.1f Kb" below 10 Kb, "%i Kb" below 1 Mb, then "%.2f Mb"; returns the full length.
    static int getSizeText(int size, char* buffer, int bufferSize);

    bool getReportUnownedArrays() const { return m_reportUnownedArrays; }
    void setReportUnownedArrays(bool report) { m_reportUnownedArrays = report; }
    hkVtableClassRegistry* getVtableRegistry() const { return m_vtableRegistry; }

protected:
    // Free for a concrete collector's own use; cleared when the collector goes.
    void* m_clientData;
    hkVtableClassRegistry* m_vtableRegistry;
    // Arrays whose storage is not owned are reported too.
    bool m_reportUnownedArrays;

private:
    void addChild(const char* name, const hkClass& klass, const void* object, bool embedded);
    void addArrayContents(const hkClassMember& member, const void* data, int count, int elementSize);
};
