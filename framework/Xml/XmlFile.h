#pragma once
#include <cstdint>
#include <string_view>

class TiXmlDocument;

namespace Game {

// Parses XML text into the document with TinyXML's default encoding, reading it as
// TiXmlDocument::LoadFile does (the text ends at its first zero byte; CR LF and lone CR become LF).
// A text that nests deeper than maxXmlNesting is refused unparsed. Returns false, with the document
// left empty, when the text is refused or is not well-formed.
bool parseXmlText(std::string_view text, TiXmlDocument& document);

// The largest XML file read, in bytes; a larger one is refused before any of it is read.
constexpr std::uint64_t largestXmlFile = std::uint64_t{64} << 20;

// Reads the file (a Windows-style relative path such as "Levels\Level.xml", resolved by the platform
// layer) and parses it as parseXmlText does. A missing or unreadable file gives false.
bool loadXmlFile(const char* path, TiXmlDocument& document);

} // namespace Game
