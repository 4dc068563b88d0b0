// src/platform/report/ReportExport.cpp
//
// The export filters. PDF draws every item where it stands; the other formats write
// the page's lines (PageLines) in their own markup.
//
//   pages ──PdfExport──▶ PdfReport components ──(password: R3, 128 bit)──▶ file
//   pages ──PageLines──▶ RTF paragraphs | DOCX paragraphs | XLSX rows | HTML boxes | text grid
#include "platform/report/ReportExport.h"

#include <hpdf.h>
#include <openssl/rand.h>
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/os/ZipArchive.h"
#include "platform/print/PdfReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/HtmlText.h"
#include "platform/rtl/Text.h"

namespace kv::report {

namespace fs = std::filesystem;

// The returned pointers point into page.items, so the page must outlive the result and its items
// must not move meanwhile.
std::vector<std::vector<const PreparedItem*>> PageLines(const PreparedPage& page) {
    std::vector<const PreparedItem*> items;
    // Pictures have no place in a line of text. Barcodes stay, so the text formats write the data
    // they encode.
    for (const PreparedItem& item : page.items)
        if (item.kind != PreparedItem::Kind::Picture) items.push_back(&item);
    // Grouping below is one pass that compares an item only with the line being built, so it needs
    // the items from top to bottom.
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem* a, const PreparedItem* b) {
        return a->y < b->y || (a->y == b->y && a->x < b->x);
    });
    std::vector<std::vector<const PreparedItem*>> lines;
    double lineTop = 0;
    for (const PreparedItem* item : items) {
        // The distance is taken from the item that opened the line, not from the previous one, so
        // a slow drift downwards cannot grow a line without end. Tops of 100, 104 and 107 give two
        // lines: 104 is 4 below 100 and joins it, 107 is 7 below and starts the next.
        if (lines.empty() || item->y - lineTop >= 6) {
            lines.emplace_back();
            lineTop = item->y;
        }
        lines.back().push_back(item);
    }
    // Tops within one line may differ by a few points, and the first sort put the higher item
    // first whatever its x, so each line is sorted again by x alone.
    for (auto& line : lines)
        std::stable_sort(line.begin(), line.end(), [](const PreparedItem* a, const PreparedItem* b) { return a->x < b->x; });
    return lines;
}

namespace {

void WriteText(const std::string& path, const std::string& content) {
    // Binary mode keeps line ends as the callers wrote them: "\n" in RTF and HTML, "\r\n" in the
    // character grid. An existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream in its failed state, so this test reports that case too.
    if (!out) throw EInOutError(EIO, "Cannot write the export file " + path);
}

// The separator depends on whether text has been gathered yet, not on the item's position: "",
// "A", "B" gives A and B with one separator, while "A", "", "B" gives two separators between them.
std::string LineText(const std::vector<const PreparedItem*>& line, const char* between) {
    std::string text;
    for (const PreparedItem* item : line) text += (text.empty() ? "" : between) + item->text;
    return text;
}

// Points with one decimal, as the CSS lengths of the HTML export: 12.34 becomes "12.3".
std::string FormatPt(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Each source character is looked at once, so the ampersands this adds are not escaped again.
// Bytes of multi-byte UTF-8 characters never equal these four signs and pass unchanged.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    return out;
}

// A zip package of named parts, written through work files beside the target.
void WritePackage(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    const fs::path work = fs::path(path).string() + ".parts";
    std::error_code ec;
    // A directory left by an interrupted export would mix old parts with new ones. With the error
    // code given, its absence is no error.
    fs::remove_all(work, ec);
    fs::create_directories(work);
    std::vector<os::ZipEntry> entries;
    int n = 0;
    for (const auto& [name, content] : parts) {
        // Part names such as "_rels/.rels" hold slashes, so the work files are numbered instead
        // and need no subdirectories. The part's real name goes only into the zip entry.
        const std::string file = (work / std::to_string(n++)).string();
        WriteText(file, content);
        entries.push_back({file, name});
    }
    try {
        os::WriteZipArchive(path, entries);
    } catch (...) {
        // The error_code form does not throw on a failed removal, so the exception passed on is
        // the one from writing the archive.
        fs::remove_all(work, ec);
        throw;
    }
    fs::remove_all(work, ec);
}

// Gives two digits a byte, high half first: 0xa7 becomes "a7", and 16 bytes make 32 characters.
std::string RandomHex(int bytes) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    // The buffer must not be used unless RAND_bytes returns 1, so a failure stops the export
    // rather than yielding a predictable value.
    if (RAND_bytes(buffer.data(), bytes) != 1) throw Exception("No random owner password could be made");
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : buffer) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// A type that matches none of the three names is drawn as Code 128.
int Symbology(const std::string& type) {
    if (SameText(type, "code39")) return BARCODE_CODE39;
    if (SameText(type, "ean13")) return BARCODE_EANX;
    if (SameText(type, "qr")) return BARCODE_QRCODE;
    return BARCODE_CODE128;
}

// The barcode drawn by libzint as an RGB picture; an error for data the symbology refuses.
std::shared_ptr<print::PdfPicture> BarcodePicture(const PreparedItem& item) {
    // The deleter frees the symbol on the error paths below as well as on return.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) throw Exception("The barcode library is not available");
    symbol->symbology = Symbology(item.barcodeType);
    // Leaves out the readable text that zint would otherwise print under the bars.
    symbol->show_hrt = 0;
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(item.text.data()),
                                              static_cast<int>(item.text.size()), 0);
    // Codes below ZINT_ERROR are warnings: zint still made a symbol, so it is used.
    if (rc >= ZINT_ERROR) throw Exception("Barcode \"" + item.text + "\": " + symbol->errtxt);
    auto picture = std::make_shared<print::PdfPicture>();
    picture->kind = print::PdfPicture::Kind::Rgb;
    picture->width = symbol->bitmap_width;
    picture->height = symbol->bitmap_height;
    // The bitmap belongs to the symbol and is freed with it at the end of this function, so its
    // pixels are copied. At three bytes a pixel, 200 x 100 pixels take 60000 bytes; the cast makes
    // the product a size_t.
    picture->bytes.assign(reinterpret_cast<const char*>(symbol->bitmap),
                          static_cast<std::size_t>(symbol->bitmap_width) * symbol->bitmap_height * 3);
    return picture;
}

// Turns a prepared item into a component with whole-number coordinates. A barcode that zint
// refuses throws from here and ends the whole PDF export.
void AddItem(print::PdfPage& page, const PreparedItem& item) {
    const int left = static_cast<int>(std::lround(item.x)), top = static_cast<int>(std::lround(item.y));
    const int width = static_cast<int>(std::lround(item.width)), height = static_cast<int>(std::lround(item.height));
    if (item.kind == PreparedItem::Kind::Text) {
        auto text = std::make_unique<print::PdfText>("t");
        text->text = item.text;
        text->font.name = "Arial";
        // Rounding could bring a tiny size down to 0, so 1 is the least: 0.4 becomes 1, and 10.5
        // becomes 11.
        text->font.size = std::max(1, static_cast<int>(std::lround(item.fontSize)));
        text->font.style.bold = item.bold;
        text->font.color = "clBlack";
        // An item whose width rounds to 0 or less gets a width of 500 instead.
        text->left = left, text->top = top, text->width = width > 0 ? width : 500, text->height = height;
        page.Add(std::move(text));
        return;
    }
    // An item with no file name, or whose file does not exist, is still added as an image, with no
    // picture set.
    auto image = std::make_unique<print::PdfImage>("i");
    if (item.kind == PreparedItem::Kind::Barcode)
        image->picture = BarcodePicture(item);
    else if (!item.file.empty() && fs::exists(item.file))
        image->picture = print::LoadPdfPicture(item.file);
    image->left = left, image->top = top, image->width = width, image->height = height;
    page.Add(std::move(image));
}

}  // namespace

void PdfExport::Write(const Report& report, const std::string& path) {
    print::PdfReport pdf;
    HPDF_Doc doc = pdf.Faces().Doc();
    // libharu applies the compression mode to pages created afterwards, so it is set before
    // pdf.Write.
    if (Compressed) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    if (!UserPassword.empty()) {
        // The library encrypts only with an owner password; a random one of ours keeps the
        // user password from opening the document with the owner's rights.
        const std::string owner = RandomHex(16);
        // The order matters: libharu refuses an encryption mode until a password has been set. The
        // 16 is the key length in bytes, which is 128 bits, and the 32 digits of the owner
        // password just fill the length PDF allows at this revision.
        if (HPDF_SetPassword(doc, owner.c_str(), UserPassword.c_str()) != HPDF_OK ||
            HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R3, 16) != HPDF_OK)
            throw Exception("The PDF file " + path + " could not be encrypted");
    }
    std::vector<std::unique_ptr<print::PdfPage>> pages;
    report.ForEachPage([&](const PreparedPage& prepared) {
        auto page = std::make_unique<print::PdfPage>("page");
        page->width = static_cast<int>(std::lround(prepared.width));
        page->height = static_cast<int>(std::lround(prepared.height));
        for (const PreparedItem& item : prepared.items) AddItem(*page, item);
        pages.push_back(std::move(page));
    });
    // pdf.Write takes plain pointers; the vector above keeps owning the pages and must live until
    // that call returns.
    std::vector<print::PdfPage*> order;
    for (auto& p : pages) order.push_back(p.get());
    pdf.Write(order, path);
}

void RtfExport::Write(const Report& report, const std::string& path) {
    // RTF counts font sizes in half points, so fs20 is 10 point. The brace opened here is closed
    // when the file is written.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\n";
    bool first = true;
    report.ForEachPage([&](const PreparedPage& page) {
        // The break goes before every page but the first, so the document does not end with an
        // empty page.
        if (!first) rtf += "\\page\n";
        first = false;
        for (const auto& line : PageLines(page)) {
            std::string text;
            for (unsigned char c : LineText(line, "\t")) {
                // These three characters are RTF syntax; a bare brace in an item's text would open
                // or close a group and upset the rest of the document.
                if (c == '\\' || c == '{' || c == '}') text += std::string("\\") + static_cast<char>(c);
                else if (c == '\t') text += "\\tab ";
                else if (c >= 0x80) text += "\\'" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
                else text.push_back(static_cast<char>(c));
            }
            rtf += text + "\\par\n";
        }
    });
    WriteText(path, rtf + "}\n");
}

void DocxExport::Write(const Report& report, const std::string& path) {
    std::string body;
    bool first = true;
    report.ForEachPage([&](const PreparedPage& page) {
        if (!first) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
        first = false;
        for (const auto& line : PageLines(page)) {
            body += "<w:p>";
            // Tabs go by position in the line, so an empty first item still puts a tab before the
            // second, unlike in LineText.
            bool tab = false;
            for (const PreparedItem* item : line) {
                body += "<w:r>";
                // Each item is a run of its own, so bold ends with the item. The properties must
                // come first in the run, before the tab and the text.
                if (item->bold) body += "<w:rPr><w:b/></w:rPr>";
                if (tab) body += "<w:tab/>";
                // Without the preserve attribute, Word drops spaces at the start and end of the
                // text.
                body += "<w:t xml:space=\"preserve\">" + XmlEscape(item->text) + "</w:t></w:r>";
                tab = true;
            }
            body += "</w:p>";
        }
    });
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // A reader starts from the root relationships, which lead to word/document.xml; the content
    // types name that same path. Moving the part means changing all three entries.
    WritePackage(path, {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w + "\"><w:body>" + body + "</w:body></w:document>"},
    });
}

void XlsxExport::Write(const Report& report, const std::string& path) {
    std::string rows;
    int r = 0;
    bool first = true;
    report.ForEachPage([&](const PreparedPage& page) {
        // The blank row is only a number left out, as a sheet may skip rows: if the first page
        // fills rows 1 and 2, the next begins at 4. Both options must be on for it.
        if (!first && ExportPageBreaks && EmptyLines) ++r;  // a blank row between pages
        first = false;
        for (const auto& line : PageLines(page)) {
            ++r;
            rows += "<row r=\"" + std::to_string(r) + "\">";
            // Columns are counted by an item's place in its line, not by its x, so items that
            // stand under each other on the page can land in different columns.
            int c = 0;
            for (const PreparedItem* item : line) {
                std::string ref;
                // Column letters have no zero digit, hence the - 1 at each step: 0 gives A, 25
                // gives Z, and 26 gives A, then 26 / 26 - 1 = 0 gives another A, so AA. The last
                // letter is found first, so each is inserted at the front.
                for (int n = c++; n >= 0; n = n / 26 - 1) ref.insert(ref.begin(), static_cast<char>('A' + n % 26));
                // Inline strings keep the text in the cell and spare the package a shared string
                // table. Numbers are stored as text too.
                rows += "<c r=\"" + ref + std::to_string(r) + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                        XmlEscape(item->text) + "</t></is></c>";
            }
            rows += "</row>";
        }
    });
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The parts are found by a chain: root relationships to the workbook, the sheet's r:id to rId1
    // in the workbook's relationships, and from there to sheet1.xml, whose target is relative to
    // xl/. The ids and paths must change together.
    WritePackage(path, {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" + rel + "\"><sheets><sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" + rows + "</sheetData></worksheet>"},
    });
}

void HtmlExport::Write(const Report& report, const std::string& path) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Report</title></head><body>\n";
    const std::string background = Background ? "background:#fff;" : "";
    report.ForEachPage([&](const PreparedPage& page) {
        // The relative position makes this box the origin for the absolute positions of its items;
        // without it, all pages would be drawn over each other.
        html += "<div class=\"page\" style=\"position:relative;" + background + "width:" + FormatPt(page.width) +
                "pt;height:" + FormatPt(page.height) + "pt\">\n";
        // Items are placed by their own coordinates, so PageLines is not needed, and they keep the
        // page's order, in which later ones lie over earlier ones. A barcode appears as its text.
        for (const PreparedItem& item : page.items) {
            if (item.kind == PreparedItem::Kind::Picture) continue;
            html += "<div style=\"position:absolute;left:" + FormatPt(item.x) + "pt;top:" + FormatPt(item.y) +
                    "pt;font-size:" + FormatPt(item.fontSize) + "pt" + (item.bold ? ";font-weight:bold" : "") + "\">" +
                    HtmlEscape(item.text) + "</div>\n";
        }
        html += "</div>\n";
    });
    WriteText(path, html + "</body></html>\n");
}

void DotMatrixExport::Write(const Report& report, const std::string& path) {
    // 10 characters an inch across, 6 lines an inch down.
    std::string text;
    bool first = true;
    report.ForEachPage([&](const PreparedPage& page) {
        // Without PageBreaks the next page's rows follow directly, with no form feed between them.
        if (!first) text += PageBreaks ? "\f" : "";
        first = false;
        std::vector<std::string> rows;
        for (const PreparedItem& item : page.items) {
            if (item.kind == PreparedItem::Kind::Picture) continue;
            // A row is 72 / 6 = 12 points and a column 72 / 10 = 7.2, so an item at x 75, y 30
            // starts in column 10 of row 2, both counted from 0. Negative positions are clamped to
            // 0 before the cast to an unsigned type.
            const std::size_t row = static_cast<std::size_t>(std::max(0.0, std::floor(item.y / 12.0)));
            const std::size_t column = static_cast<std::size_t>(std::max(0.0, std::floor(item.x / 7.2)));
            if (rows.size() <= row) rows.resize(row + 1);
            // Taken only after the resize, which may move the strings and leave an earlier
            // reference dangling.
            std::string& line = rows[row];
            // Pads the line up to the column; replace would throw for a start beyond the end.
            if (line.size() < column) line.resize(column, ' ');
            // Overwrites what is already there and extends the line with the rest: "XYZ" at column
            // 4 of "abcdef" replaces 2 characters and gives "abcdXYZ". Where items overlap, the
            // later one wins.
            line.replace(column, std::min(item.text.size(), line.size() - column), item.text);
        }
        // Rows end with the last one used, so a page is not filled up to its full height; unused
        // rows above that come out as empty lines.
        for (const std::string& line : rows) text += TrimRight(line) + "\r\n";
    });
    WriteText(path, text);
}

void Report::Export(ExportFilter& filter) const {
    // With no DefaultPath, FileName is used as it stands and may itself hold a path.
    filter.Write(*this, filter.DefaultPath.empty() ? filter.FileName : WithTrailingSlash(filter.DefaultPath) + filter.FileName);
}

std::string Report::Print(const print::PrinterSettings& printer, const print::CommandRunner& run) const {
    // The random part, 16 hex digits, keeps print jobs that run at the same time from sharing a
    // file.
    const std::string file =
        (fs::temp_directory_path() / ("kvreport-print-" + RandomHex(8) + ".pdf")).string();
    // Removes the file on return and on an exception alike, so it is set up before the PDF is
    // written. It refers to the string above, which is destroyed after it. The error code keeps
    // the destructor from throwing.
    struct Remover {
        const std::string& file;
        ~Remover() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } remover{file};
    PdfExport pdf;
    pdf.Write(*this, file);
    // The file is deleted as soon as this call has returned, so the queue must have taken its
    // contents by then.
    return print::SendToQueue(printer, file, run);
}

}  // namespace kv::report
