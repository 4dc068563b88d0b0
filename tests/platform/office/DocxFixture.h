// tests/platform/office/DocxFixture.h
//
// Small .docx files for the tests of the document layer and of the Word documents:
// a body written as WordprocessingML text goes into a minimal package, and a saved
// file is read back from its word/document.xml with pugixml, as readable text.
//
//   WriteDocx(path, body) ──libzip──▶ [Content_Types].xml, _rels, word/document.xml, word/styles.xml
//   BodyText(path) ──word/document.xml──▶ "para\n" per paragraph, "a|b|" per table row, "<page>"
#pragma once
#include <zip.h>

#include <stdexcept>
#include <string>

#include <pugixml.hpp>

namespace kv::test {

inline const char* const kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A paragraph of one run per text (a run of "" is skipped).
inline std::string Para(const std::string& text, const std::string& rPr = "") {
    return "<w:p><w:r>" + rPr + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A table row of cells 1440 twips wide; `exactTwips` above 0 fixes its height exactly.
inline std::string TableRow(std::initializer_list<std::string> cells, int exactTwips = 0, int cellTwips = 1440) {
    std::string row = "<w:tr>";
    if (exactTwips > 0) row += "<w:trPr><w:trHeight w:val=\"" + std::to_string(exactTwips) + "\" w:hRule=\"exact\"/></w:trPr>";
    for (const std::string& c : cells)
        row += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(cellTwips) + "\" w:type=\"dxa\"/></w:tcPr>" + Para(c) +
               "</w:tc>";
    return row + "</w:tr>";
}

inline std::string Table(const std::string& rows, int columns, int cellTwips = 1440) {
    std::string grid = "<w:tblGrid>";
    for (int i = 0; i < columns; ++i) grid += "<w:gridCol w:w=\"" + std::to_string(cellTwips) + "\"/>";
    return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>" + grid + "</w:tblGrid>" + rows + "</w:tbl>";
}

// Letter paper with margins of one inch unless a page height (twips) is given.
inline void WriteDocx(const std::string& path, const std::string& body, int pageHeight = 15840) {
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " +
                            std::string(kW) + "><w:body>" + body + "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"" +
                            std::to_string(pageHeight) +
                            "\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>"
                            "</w:sectPr></w:body></w:document>";
    const std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles " + std::string(kW) +
        "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\"/><w:sz w:val=\"20\"/></w:rPr>"
        "</w:rPrDefault></w:docDefaults></w:styles>";
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw std::runtime_error("cannot write " + path);
    const std::string* parts[][1] = {{&types}, {&rels}, {&doc}, {&styles}};
    const char* names[] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml"};
    for (int i = 0; i < 4; ++i) {
        zip_source_t* s = zip_source_buffer(zip, parts[i][0]->data(), parts[i][0]->size(), 0);
        zip_file_add(zip, names[i], s, ZIP_FL_OVERWRITE);
    }
    if (zip_close(zip) < 0) throw std::runtime_error("cannot close " + path);
}

// One part of a package as text; "" when the package or the part is missing.
inline std::string PartOf(const std::string& path, const std::string& part) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip) return "";
    std::string out;
    if (zip_file_t* f = zip_fopen(zip, part.c_str(), 0)) {
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
        zip_fclose(f);
    }
    zip_discard(zip);
    return out;
}

namespace detail {
// An element that holds its parent's content as shown: a content control (its content),
// a smart tag, a hyperlink, a tracked insertion or a simple field.
inline bool ShowsContent(const std::string& name) {
    return name == "w:sdt" || name == "w:sdtContent" || name == "w:smartTag" || name == "w:hyperlink" ||
           name == "w:ins" || name == "w:fldSimple";
}

inline void AppendRuns(pugi::xml_node parent, std::string& out) {
    for (pugi::xml_node r : parent.children()) {
        if (ShowsContent(r.name())) AppendRuns(r, out);
        if (std::string(r.name()) != "w:r") continue;
        for (pugi::xml_node c : r.children()) {
            const std::string k = c.name();
            if (k == "w:t") out += c.text().get();
            else if (k == "w:br") out += std::string(c.attribute("w:type").value()) == "page" ? "<page>" : "<br>";
            else if (k == "w:tab") out += "\t";
        }
    }
}

// Calls `fn` with each child of `parent` named `name`, looking through content controls.
template <class Fn>
void ForEachShown(pugi::xml_node parent, const char* name, Fn fn) {
    for (pugi::xml_node n : parent.children()) {
        if (std::string(n.name()) == name) fn(n);
        else if (ShowsContent(n.name())) ForEachShown(n, name, fn);
    }
}

inline void AppendBody(pugi::xml_node container, std::string& out) {
    for (pugi::xml_node n : container.children()) {
        const std::string name = n.name();
        if (name == "w:p") {
            AppendRuns(n, out);
            out += "\n";
        } else if (name == "w:tbl") {
            ForEachShown(n, "w:tr", [&out](pugi::xml_node tr) {
                ForEachShown(tr, "w:tc", [&out](pugi::xml_node tc) {
                    std::string cell;
                    AppendBody(tc, cell);
                    while (!cell.empty() && cell.back() == '\n') cell.pop_back();
                    out += cell + "|";
                });
                out += "\n";
            });
        } else if (ShowsContent(name)) {
            AppendBody(n, out);
        }
    }
}
}  // namespace detail

// The body of a saved file as text: each paragraph a line, each table row a line of
// cells ended by "|", page breaks as "<page>"; content controls show their content.
inline std::string BodyText(const std::string& path) {
    const std::string xml = PartOf(path, "word/document.xml");
    pugi::xml_document d;
    if (!d.load_string(xml.c_str())) return "<no document>";
    std::string out;
    detail::AppendBody(d.child("w:document").child("w:body"), out);
    return out;
}

}  // namespace kv::test
