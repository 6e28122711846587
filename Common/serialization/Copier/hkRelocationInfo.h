#pragma once
// The pointer fix-ups of an object image written by the copier, relative to the image's start, and their
// application to a buffer that holds the image. The record may come from outside the process, so applying it
// checks every entry against the buffer before writing any word.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkClass;

class hkRelocationInfo {
public:
    // A pointer field to a place inside the same image.
    struct Local {
        int m_fromOffset;
        int m_toOffset;
    };
    // A pointer field to an object outside the image. 16 bytes with 4-byte addresses; grown to fit two pointers.
    struct Global {
        int m_fromOffset;
        void* m_toAddress;
        const hkClass* m_toClass;
        int m_kind;
    };
    // An object of the image whose virtual table must be stamped on load: the class name sits in the image.
    struct Virtual {
        int m_fromOffset;
        int m_classNameOffset;
    };
    // A pointer field to an object that the loader finds by name.
    struct Import {
        int m_fromOffset;
        const char* m_identifier;
    };
    static_assert(sizeof(Local) == 8 && sizeof(Virtual) == 8);

    enum GlobalKind { GLOBAL_OBJECT = 0, GLOBAL_HOMOGENEOUS_CLASS = 1 };

    hkRelocationInfo() = default;
    // Frees the interned import names.
    ~hkRelocationInfo();
    hkRelocationInfo(const hkRelocationInfo&) = delete;
    hkRelocationInfo& operator=(const hkRelocationInfo&) = delete;

    void addLocal(int fromOffset, int toOffset) { m_local.pushBack({fromOffset, toOffset}); }
    void addGlobal(int fromOffset, void* toAddress, const hkClass* toClass, int kind = GLOBAL_OBJECT) {
        m_global.pushBack({fromOffset, toAddress, toClass, kind});
    }
    void addVirtual(int fromOffset, int classNameOffset) { m_virtual.pushBack({fromOffset, classNameOffset}); }
    // The name is copied once per distinct text and owned by the record.
    void addImport(int fromOffset, const char* name);

    // Checks the whole record against a buffer of bufferSize bytes: every local and global field lies inside
    // and is pointer-aligned, every local target lies inside, every global kind is known. On a bad entry reports
    // one Error and returns 1 with the buffer unchanged; otherwise writes base + target into each local field and
    // the address into each global field.
    hkResult applyLocalAndGlobal(void* buffer, int bufferSize) const;
    // The same check without writing.
    hkResult check(int bufferSize) const;

    // True when some local or global fix-up writes the pointer field at that offset.
    bool isFixedUp(int fromOffset) const;
    const Local* findLocal(int fromOffset) const;
    const Global* findGlobal(int fromOffset) const;

    hkArray<Local> m_local;
    hkArray<Global> m_global;
    hkArray<Virtual> m_virtual;
    hkArray<Import> m_imports;
    hkStringMap<char*> m_pool;
};
