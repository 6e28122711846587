/*
 * Builds skipping and single-byte reads on the derived reader's read.
 */
#include "Common/Base/System/Io/Reader/hkStreamReader.h"

#include <algorithm>

int hkStreamReader::skip(int nbytes) {
    char scratch[512];
    int skipped = 0;
    while (skipped < nbytes) {
        // Skipping 1200 bytes takes reads of 512, 512 and 176.
        const int n = read(scratch, std::min(nbytes - skipped, int(sizeof(scratch))));
        if (n <= 0)
            break;
        skipped += n;
    }
    return skipped;
}

int hkStreamReader::readByte() {
    signed char c;
    return read(&c, 1) == 1 ? c : -1;
}
