#pragma once
// Writes into a character array at a movable position. The array always holds a zero after its last character
// (not counted in its size), so its contents can be read as a zero-terminated text.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

class hkArrayStreamWriter : public hkStreamWriter {
public:
    enum ArrayOwnership { ARRAY_TAKE = 0, ARRAY_BORROW = 1 };

    // Writes after the array's current contents. A taken array (made with new) is deleted with the writer.
    hkArrayStreamWriter(hkArray<char>* array, ArrayOwnership ownership);
    ~hkArrayStreamWriter() override;

    bool isOk() const override { return true; }
    int write(const void* buffer, int nbytes) override;
    bool seekTellSupported() const override { return true; }
    // A target past the size extends the array with zero bytes; a negative one gives 1 and changes nothing.
    hkResult seek(int offset, hkSeekWhence whence) override;
    int tell() const override { return m_position; }
    virtual void clear();

private:
    // Makes the size n, with room for the zero after it, which is stored.
    hkResult resizeTerminated(int n);

    hkArray<char>* m_array;
    int m_position;
    ArrayOwnership m_ownership;
};
