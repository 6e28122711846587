#pragma once
// Writes a file, or the standard output or error stream, through the C library.
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <cstdio>

class hkStdioStreamWriter : public hkStreamWriter {
public:
    // Creates the file and closes it with the writer; a null name leaves the writer closed.
    explicit hkStdioStreamWriter(const char* fileName);
    // 2 selects the standard error stream, any other number the standard output; neither is ever closed.
    explicit hkStdioStreamWriter(int standardStream);
    ~hkStdioStreamWriter() override;

    bool isOk() const override { return m_handle != nullptr; }
    // A write that gives nothing closes an owned file and forgets the handle.
    int write(const void* buffer, int nbytes) override;
    void flush() override;
    bool seekTellSupported() const override { return true; }
    hkResult seek(int offset, hkSeekWhence whence) override;
    int tell() const override;

private:
    std::FILE* m_handle;
    bool m_owned;
};
