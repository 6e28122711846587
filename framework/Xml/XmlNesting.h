#pragma once

namespace Game {

// TinyXML parses nested elements by recursion, so a hostile document of a few hundred thousand
// nested tags overflows the stack. Documents are refused before parsing when they nest deeper.
inline constexpr int maxXmlNesting = 256;

// How deep TinyXML would nest elements when parsing the zero-terminated text: the largest number of
// elements open at once, the root element counting 1. Follows TinyXML's own reading of the text
// (comments, CDATA, declarations, quoted attribute values, UTF-8 sequences) and stops counting once
// the depth exceeds maxXmlNesting, so the result is then maxXmlNesting + 1.
int xmlNestingDepth(const char* text);

} // namespace Game
