#pragma once
// Reads another reader through a 64-byte aligned buffer and adds marks: bytes read since the mark are kept in the
// buffer (up to the mark limit) so that the reader can rewind to it. Underlying reads start on 512-byte
// boundaries of the buffer.
#include "Common/Base/System/Io/Reader/hkStreamReader.h"

class hkBufferedStreamReader : public hkStreamReader {
public:
    // Holds a reference on the reader while it lives.
    explicit hkBufferedStreamReader(hkStreamReader* stream, int bufferSize = 4096);
    ~hkBufferedStreamReader() override;

    // True while unread bytes are buffered, else the underlying reader's answer.
    bool isOk() const override;
    // Returns nbytes, or fewer when the underlying reader has no more.
    int read(void* buffer, int nbytes) override;
    int skip(int nbytes) override;
    bool markSupported() const override { return m_capacity != 0; }
    // The mark is set all the same when the limit exceeds the buffer; the result then says it may not hold.
    hkResult setMark(int markLimit) override;
    hkResult rewindToMark() override;
    bool seekTellSupported() const override { return m_stream->seekTellSupported(); }
    // Drops the mark and the buffered bytes.
    hkResult seek(int offset, hkSeekWhence whence) override;
    int tell() const override;

private:
    // Moves the bytes to keep for the mark and reads more behind them; fails when nothing new arrived.
    hkResult refill();
    void dropMark();
    // Copies up to nbytes into buffer (none when null), refilling as needed; returns the bytes consumed.
    int consume(void* buffer, int nbytes);

    hkStreamReader* m_stream;
    char* m_buffer;
    int m_current;
    int m_end;
    int m_capacity;
    int m_markPos;   // -1 when no mark
    int m_markLimit; // -1 when no mark
};
