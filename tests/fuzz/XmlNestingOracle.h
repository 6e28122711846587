#pragma once
#include <string_view>

namespace Game::Testing {

// Stops the fuzzer when TinyXML builds the text deeper than the nesting guard counted: a guard that
// counts too low would let a document through that overflows the parser's stack.
void checkNestingCount(std::string_view text);

} // namespace Game::Testing
