#pragma once
// Formatted text into a stream writer.
#include "Common/Base/Object/hkReferencedObject.h"

class hkStreamWriter;

class hkOstream : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    // Holds a reference on the writer while the stream lives.
    explicit hkOstream(hkStreamWriter* writer);
    ~hkOstream() override;

    bool isOk() const;
    // A zero-terminated text without its terminator; null writes "(null)".
    hkOstream& operator<<(const char* text);

private:
    hkStreamWriter* m_writer;
};
