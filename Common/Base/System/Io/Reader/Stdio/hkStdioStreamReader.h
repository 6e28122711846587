#pragma once
// Reads a file through the C library. Marks are file offsets.
#include "Common/Base/System/Io/Reader/hkStreamReader.h"

#include <cstdio>

class hkStdioStreamReader : public hkSeekableStreamReader {
public:
    // The name as the C library takes it; a file that cannot be opened gives a reader that is not ok.
    explicit hkStdioStreamReader(const char* fileName);
    ~hkStdioStreamReader() override;

    bool isOk() const override { return m_isOk; }
    // A read that gives nothing makes the reader not ok.
    int read(void* buffer, int nbytes) override;
    bool markSupported() const override { return true; }
    hkResult setMark(int markLimit) override;
    hkResult rewindToMark() override { return seek(m_mark, HK_STREAM_SET); }
    bool seekTellSupported() const override { return true; }
    hkResult seek(int offset, hkSeekWhence whence) override;
    int tell() const override;

private:
    int m_mark = -1;
    std::FILE* m_handle;
    bool m_isOk;
};
