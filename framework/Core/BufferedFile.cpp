/*
 * Frees the owned block and resets every pointer, so clearing twice does nothing more.
 */
#include "framework/Core/BufferedFile.h"

namespace Game {

BufferedFile::~BufferedFile() {
    clear();
}

void BufferedFile::clear() {
    delete[] block;
    block = nullptr;
    dataBegin = nullptr;
    dataEnd = nullptr;
    empty = true;
}

} // namespace Game
