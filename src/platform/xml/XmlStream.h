// src/platform/xml/XmlStream.h
//
// An XML document read as its bytes arrive, one node at a time, for documents too large
// to hold whole (a worksheet of a hundred thousand rows). Over libxml2's text reader:
//
//   Source (bytes on demand) ──▶ parser ──Next()──▶ the node in hand: its kind, depth,
//                                                  local name, attributes
//                                        └ReadText()──▶ the text of the element in hand
//
// Only the node in hand is kept, so memory stays flat however long the document is.
// Names are compared without their namespace prefix, as writers differ in the prefixes
// they use. No DTD or other outside file is loaded.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::xml {

class StreamReader {
public:
    // Puts up to `size` bytes into `buffer` and returns how many; 0 at the end of the
    // document, -1 when it cannot be read.
    using Source = std::function<int(char* buffer, int size)>;

    explicit StreamReader(Source source);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Moves to the next node; false after the last. Raises kv::Exception with the
    // parser's reason (and line) when the document is not well-formed or the source fails.
    bool Next();
    bool IsStart() const;  // an element's start tag, or the whole of an empty element
    bool IsEnd() const;    // an element's end tag
    bool IsEmpty() const;  // the element in hand is written as <name/>
    int Depth() const;     // 0 for the root element
    std::string_view LocalName() const;
    // The value of the element's attribute of that local name, or nothing.
    std::optional<std::string> Attribute(std::string_view localName);
    // The text of the element in hand, whitespace kept, nested elements' text included;
    // the reader is left on the element's end.
    std::string ReadText();

private:
    static int Read(void* self, char* buffer, int size);

    Source fSource;
    void* fReader = nullptr;  // xmlTextReaderPtr
    std::string fError;
};

}  // namespace kv::xml
