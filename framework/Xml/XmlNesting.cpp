#include "framework/Xml/XmlNesting.h"

#include <algorithm>
#include <string>
#include <tinyxml.h>

namespace Game {
namespace {

// TinyXML's own lexical helpers, so that the scan reads the text exactly as the parser will.
struct TinyXmlLexer : TiXmlBase {
    using TiXmlBase::IsAlpha;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

enum class NodeKind { None, Declaration, Comment, CData, Unknown, Element };

// Walks the text the way TiXmlDocument::Parse does. Leaf nodes (declarations, comments, texts, unknown
// nodes) and attributes are read by TinyXML itself on scratch nodes; only the element recursion, which
// is what overflows, is followed here, with its depth bounded. Where TinyXML stops on an error the
// scan stops too, since nothing after that point enters the document.
class NestingScan {
public:
    int run(const char* p) {
        if (!p || !*p)
            return 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            encoding = TIXML_ENCODING_UTF8;
        p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        while (p && *p) {
            const NodeKind kind = identify(p);
            if (kind == NodeKind::None)
                break;
            if (kind == NodeKind::Declaration && encoding == TIXML_ENCODING_UNKNOWN) {
                TiXmlDeclaration declaration;
                p = declaration.Parse(p, nullptr, encoding);
                encoding = declaredEncoding(declaration.Encoding());
            } else {
                p = node(kind, p, 1);
            }
            p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        }
        return deepest;
    }

private:
    static TiXmlEncoding declaredEncoding(const char* name) {
        if (!*name || TinyXmlLexer::StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            TinyXmlLexer::StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }

    NodeKind identify(const char* p) const {
        p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        if (!p || *p != '<')
            return NodeKind::None;
        if (TinyXmlLexer::StringEqual(p, "<?xml", true, encoding))
            return NodeKind::Declaration;
        if (TinyXmlLexer::StringEqual(p, "<!--", false, encoding))
            return NodeKind::Comment;
        if (TinyXmlLexer::StringEqual(p, "<![CDATA[", false, encoding))
            return NodeKind::CData;
        if (TinyXmlLexer::StringEqual(p, "<!", false, encoding))
            return NodeKind::Unknown;
        const auto next = static_cast<unsigned char>(p[1]);
        if (TinyXmlLexer::IsAlpha(next, encoding) || next == '_')
            return NodeKind::Element;
        return NodeKind::Unknown;
    }

    // One node of the given kind at the given depth (the depth an element there would have).
    const char* node(NodeKind kind, const char* p, int depth) {
        switch (kind) {
        case NodeKind::Declaration: {
            TiXmlDeclaration declaration;
            return declaration.Parse(p, nullptr, encoding);
        }
        case NodeKind::Comment: {
            TiXmlComment comment;
            return comment.Parse(p, nullptr, encoding);
        }
        case NodeKind::CData: {
            TiXmlText text("");
            text.SetCDATA(true);
            return text.Parse(p, nullptr, encoding);
        }
        case NodeKind::Unknown: {
            TiXmlUnknown unknown;
            return unknown.Parse(p, nullptr, encoding);
        }
        case NodeKind::Element:
            return element(p, depth);
        case NodeKind::None:
            break;
        }
        return nullptr;
    }

    const char* element(const char* p, int depth) {
        deepest = std::max(deepest, depth);
        if (depth > maxXmlNesting)
            return nullptr;
        p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        if (!p || *p != '<')
            return nullptr;
        p = TinyXmlLexer::SkipWhiteSpace(p + 1, encoding);
        std::string name;
        p = TinyXmlLexer::ReadName(p, &name, encoding);
        if (!p || !*p)
            return nullptr;
        const std::string endTag = "</" + name;
        while (p && *p) {
            p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
            if (!p || !*p)
                return nullptr;
            if (*p == '/')
                return p[1] == '>' ? p + 2 : nullptr;
            if (*p == '>') {
                p = content(p + 1, depth);
                if (!p || !*p || !TinyXmlLexer::StringEqual(p, endTag.c_str(), false, encoding))
                    return nullptr;
                p = TinyXmlLexer::SkipWhiteSpace(p + endTag.size(), encoding);
                return p && *p == '>' ? p + 1 : nullptr;
            }
            TiXmlAttribute attribute;
            p = attribute.Parse(p, nullptr, encoding);
            if (!p || !*p)
                return nullptr;
        }
        return p;
    }

    // The children of an element at the given depth, up to its end tag.
    const char* content(const char* p, int depth) {
        const char* withWhiteSpace = p;
        p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        while (p && *p) {
            if (*p != '<') {
                TiXmlText text("");
                p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
            } else if (TinyXmlLexer::StringEqual(p, "</", false, encoding)) {
                return p;
            } else {
                p = node(identify(p), p, depth + 1);
            }
            withWhiteSpace = p;
            p = TinyXmlLexer::SkipWhiteSpace(p, encoding);
        }
        return p;
    }

    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
    int deepest = 0;
};

} // namespace

int xmlNestingDepth(const char* text) {
    return NestingScan().run(text);
}

} // namespace Game
