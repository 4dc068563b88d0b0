// src/platform/report/ReportExport.h
//
// Export filters of prepared report pages. Each filter belongs to its owner (there is
// no process-wide list of them) and writes DefaultPath + FileName.
//
//   prepared pages ──PdfExport──▶ PDF (libharu; faces of print/Fonts.h; barcodes by libzint)
//                  ──RtfExport / DocxExport / XlsxExport / HtmlExport──▶ text lines per page
//                  ──DotMatrixExport──▶ plain text on a character grid (10 per inch, 6 lines)
//
// The text formats read a page as lines: items whose tops meet, left to right.
#pragma once
#include <string>
#include <vector>

#include "platform/report/ReportTemplate.h"

namespace kv::report {

class ExportFilter {
public:
    virtual ~ExportFilter() = default;
    bool ShowDialog = false, ShowProgress = false;
    std::string FileName, DefaultPath;
    // Writes the pages to `path`; EInOutError when the file cannot be written.
    virtual void Write(const Report& report, const std::string& path) = 0;
};

class PdfExport : public ExportFilter {
public:
    bool EmbeddedFonts = false;
    // Not empty: the file opens only with it (128-bit encryption). The owner password is a
    // random one of the filter's own, never the user password.
    std::string UserPassword;
    bool Compressed = true;
    int Quality = 30;  // the quality of pictures stored as JPEG
    bool PrintOptimized = true, Background = true;
    void Write(const Report& report, const std::string& path) override;
};

class RtfExport : public ExportFilter {
public:
    bool SuppressPageHeadersFooters = true;
    enum class HeaderFooter { hfText, hfPrint, hfNone } HeaderFooterMode = HeaderFooter::hfPrint;
    void Write(const Report& report, const std::string& path) override;
};

class DocxExport : public ExportFilter {
public:
    void Write(const Report& report, const std::string& path) override;
};

class XlsxExport : public ExportFilter {
public:
    bool EmptyLines = true, ExportPageBreaks = true, Wysiwyg = false;
    void Write(const Report& report, const std::string& path) override;
};

class HtmlExport : public ExportFilter {
public:
    bool Background = true;
    void Write(const Report& report, const std::string& path) override;
};

class DotMatrixExport : public ExportFilter {
public:
    bool SaveToFile = true, PageBreaks = false;
    void Write(const Report& report, const std::string& path) override;
};

// The lines of a page: items whose tops lie within half a line of each other, each
// line's items from left to right; lines from the top.
std::vector<std::vector<const PreparedItem*>> PageLines(const PreparedPage& page);

}  // namespace kv::report
