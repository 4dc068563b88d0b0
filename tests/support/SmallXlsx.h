// tests/support/SmallXlsx.h
//
// Writes a small .xlsx workbook for a test, so a test shows its cells beside its
// checks. Every cell is an inline string, except a text that starts with "=" (a
// number, the rest its value) or "@" (a date serial shown in the built-in date format).
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/ZipArchive.h"

namespace kv::test {

using XlsxSheet = std::vector<std::vector<std::string>>;  // rows of cells from A1

// The marker is dropped and the rest goes out unescaped as the raw value, so "=42" at B3 gives <c
// r="B3"><v>42</v></c>. An empty text still makes a cell, holding an empty string.
inline std::string XlsxCell(const std::string& ref, const std::string& text) {
    if (!text.empty() && text[0] == '=') return "<c r=\"" + ref + "\"><v>" + text.substr(1) + "</v></c>";
    // The style number is a zero-based index into the cellXfs list that WriteXlsx puts in
    // styles.xml: 1 picks its second entry, the date format. Reordering that list would change how
    // these cells show.
    if (!text.empty() && text[0] == '@') return "<c r=\"" + ref + "\" s=\"1\"><v>" + text.substr(1) + "</v></c>";
    std::string escaped;
    // Escaping goes character by character over the source text, so the "&" of an inserted entity
    // is not escaped again: "a<b&c" becomes "a&lt;b&amp;c".
    for (char c : text) escaped += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escaped + "</t></is></c>";
}

// `active` is the sheet the workbook was saved with in front.
inline void WriteXlsx(const std::string& path, const std::vector<XlsxSheet>& sheets, int active = 0) {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::pair<std::string, std::string>> parts;
    parts.push_back({"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rel +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    // The tab index counts from 0, while sheet names and ids below count from 1, so active = 1
    // brings S2 to the front.
    std::string workbook = "<workbook " + ns + "><bookViews><workbookView activeTab=\"" + std::to_string(active) +
                           "\"/></bookViews><sheets>";
    // The styles id ends in a letter, so it cannot collide with the numbered ids of the sheets.
    std::string workbookRels = rels + "<Relationship Id=\"rIdS\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // The r:id here must equal the Id of the relationship added next, since that is the link
        // from a sheet to its XML file.
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        workbookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" +
                        n + ".xml\"/>";
        std::string data;
        for (std::size_t r = 0; r < sheets[i].size(); ++r) {
            data += "<row r=\"" + std::to_string(r + 1) + "\">";
            // The column is a single letter counted from 'A', so a row may hold at most 26 cells;
            // r = 0, c = 2 gives C1.
            for (std::size_t c = 0; c < sheets[i][r].size(); ++c)
                data += XlsxCell(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), sheets[i][r][c]);
            data += "</row>";
        }
        parts.push_back(
            {"xl/worksheets/sheet" + n + ".xml", "<worksheet " + ns + "><sheetData>" + data + "</sheetData></worksheet>"});
    }
    parts.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    parts.push_back({"xl/_rels/workbook.xml.rels", workbookRels + "</Relationships>"});
    parts.push_back({"xl/styles.xml", "<styleSheet " + ns +
                                          "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"});

    // Parts are first written to disk under plain numbers, as their archive names contain slashes;
    // each entry then pairs the disk file with its archive name.
    const std::filesystem::path folder = path + ".parts";
    std::vector<os::ZipEntry> entries;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string file = (folder / std::to_string(i)).string();
        std::filesystem::create_directories(folder);
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the archive is built.
        std::ofstream(file, std::ios::binary) << parts[i].second;
        entries.push_back({file, parts[i].first});
    }
    os::WriteZipArchive(path, entries);
    std::filesystem::remove_all(folder);
}

}  // namespace kv::test
