/*
 * Reads XML node by node from a byte source the caller supplies, using libxml2's text reader. Next
 * advances the reader, and the queries describe the node it stands on. Errors reach NoteError
 * through a callback, which only stores them; Next then raises them as exceptions.
 */
#include "platform/xml/XmlStream.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::xml {

namespace {

xmlTextReaderPtr Reader(void* reader) { return static_cast<xmlTextReaderPtr>(reader); }

std::string_view View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Keeps the first error of the document (with its line) in the reader's error text.
void NoteError(void* errorText, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
    auto& error = *static_cast<std::string*>(errorText);
    // Warnings are passed over, so they do not stop the reading.
    if (severity != XML_PARSER_SEVERITY_ERROR && severity != XML_PARSER_SEVERITY_VALIDITY_ERROR) return;
    if (!error.empty()) return;
    error = Trim(message ? message : "");
    if (const int line = xmlTextReaderLocatorLineNumber(locator); line > 0) error += " on line " + std::to_string(line);
}

}  // namespace

StreamReader::StreamReader(Source source) : fSource(std::move(source)) {
    // The library's global state is made once, before any thread parses.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // The reader keeps the addresses of this object and of its error text, so the object must stay
    // where it is while the reader lives. XML_PARSE_NONET bars network access.
    fReader = xmlReaderForIO(&StreamReader::Read, nullptr, this, nullptr, nullptr, XML_PARSE_NONET);
    if (!fReader) throw Exception("The XML reader cannot be made: there is not enough memory.");
    xmlTextReaderSetErrorHandler(Reader(fReader), &NoteError, &fError);
}

StreamReader::~StreamReader() { xmlFreeTextReader(Reader(fReader)); }

int StreamReader::Read(void* self, char* buffer, int size) {
    // The source's result goes to libxml2 unchanged: the number of bytes written, 0 at the end,
    // negative on failure.
    return static_cast<StreamReader*>(self)->fSource(buffer, size);
}

bool StreamReader::Next() {
    const int got = xmlTextReaderRead(Reader(fReader));
    // A noted error counts even if the read itself succeeded, and as nothing here clears it, later
    // calls raise it again.
    if (got < 0 || !fError.empty()) throw Exception(fError.empty() ? "the document cannot be read" : fError);
    return got == 1;
}

bool StreamReader::IsStart() const { return xmlTextReaderNodeType(Reader(fReader)) == XML_READER_TYPE_ELEMENT; }

bool StreamReader::IsEnd() const { return xmlTextReaderNodeType(Reader(fReader)) == XML_READER_TYPE_END_ELEMENT; }

bool StreamReader::IsEmpty() const { return xmlTextReaderIsEmptyElement(Reader(fReader)) == 1; }

int StreamReader::Depth() const { return xmlTextReaderDepth(Reader(fReader)); }

std::string_view StreamReader::LocalName() const { return View(xmlTextReaderConstLocalName(Reader(fReader))); }

// Compares names without their prefix, and the first match wins; an attribute that is present but
// empty gives an empty string, a missing one nullopt.
std::optional<std::string> StreamReader::Attribute(std::string_view localName) {
    xmlTextReaderPtr reader = Reader(fReader);
    std::optional<std::string> value;
    for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1 && !value;
         more = xmlTextReaderMoveToNextAttribute(reader))
        if (View(xmlTextReaderConstLocalName(reader)) == localName)
            value = std::string(View(xmlTextReaderConstValue(reader)));
    // The search moved the reader onto attributes; without the step back, IsStart and Depth would
    // describe an attribute instead of the element.
    xmlTextReaderMoveToElement(reader);
    return value;
}

// Expects the reader on a start tag and leaves it on the matching end tag. Text of nested elements
// is included: <a>x<b>y</b>z</a> gives "xyz".
std::string StreamReader::ReadText() {
    std::string text;
    // An empty element has no end tag, so looking for one would run on into the nodes after it.
    if (IsEmpty()) return text;
    const int depth = Depth();
    // An end tag has the depth of its start tag, so the end of a nested element, being deeper,
    // does not stop the loop.
    while (Next() && !(IsEnd() && Depth() == depth)) {
        switch (xmlTextReaderNodeType(Reader(fReader))) {
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: text += View(xmlTextReaderConstValue(Reader(fReader))); break;
        default: break;
        }
    }
    return text;
}

}  // namespace kv::xml
