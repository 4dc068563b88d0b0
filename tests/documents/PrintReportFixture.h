// tests/documents/PrintReportFixture.h
//
// A renderer over a start path of its own, drawing on a recording canvas, with helpers
// that read the spool and the drawn texts back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "documents/UPrintReport.h"
#include "platform/print/RecordingCanvas.h"
#include "platform/rtl/StringList.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv::test {

// Reaches the renderer's boundaries and write position, as derived renderers do.
class ProbeReport : public TPrintReport {
public:
    using TPrintReport::TPrintReport;
    using TPrintReport::ColList;
    using TPrintReport::FBottomMargin;
    using TPrintReport::HeaderString;
    using TPrintReport::PgHght;
    using TPrintReport::THString;
    using TPrintReport::FLeftMargin;
    using TPrintReport::FRightMargin;
    using TPrintReport::MaxFontHeight;
    using TPrintReport::PgWidth;
    using TPrintReport::TH;
    using TPrintReport::YPos;
};

class PrintReportTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};  // the manager's kvapps.xml lands here
    TDBManager dbm;
    pugi::xml_document props;
    print::RecordingCanvas* canvas = nullptr;

    void SetUp() override {
        dbm.gf->StartPath = dir.path() + "/";
        dbm.gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
        SetProps("<root/>");
    }

    void SetProps(const std::string& xml) {
        props.load_string(xml.c_str());
        dbm.gf->LocalProps = props.child("root");
    }

    // A renderer on a page `height` pixels high (A4 width at 300 pixels per inch).
    std::unique_ptr<ProbeReport> NewReport(int height = 700) {
        auto report = std::make_unique<ProbeReport>(&dbm);
        report->page_height = height;
        report->MakeCanvas = [this](const print::PageSetup& page) {
            auto made = std::make_unique<print::RecordingCanvas>(page);
            canvas = made.get();
            return made;
        };
        return report;
    }

    static void Feed(TPrintReport& report, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) report.PrintString(line);
    }

    std::vector<std::string> FileLines(const std::string& name) const {
        TStringList lines;
        lines.LoadFromFile(dir.file(name));
        std::vector<std::string> result;
        for (int i = 0; i < lines.Count(); ++i) result.push_back(lines[i]);
        return result;
    }

    std::vector<std::string> Spool() const { return FileLines("Preview.txt"); }

    // The texts drawn, in order, optionally of one page only.
    std::vector<std::string> Texts(int page = 0) const {
        std::vector<std::string> texts;
        for (const print::CanvasOp& op : canvas->Ops)
            if (op.kind == print::CanvasOp::Text && (page == 0 || op.page == page)) texts.push_back(op.text);
        return texts;
    }

    const print::CanvasOp* FindText(const std::string& text) const {
        for (const print::CanvasOp& op : canvas->Ops)
            if (op.kind == print::CanvasOp::Text && op.text == text) return &op;
        return nullptr;
    }

    std::vector<print::CanvasOp> Lines() const {
        std::vector<print::CanvasOp> lines;
        for (const print::CanvasOp& op : canvas->Ops)
            if (op.kind == print::CanvasOp::Line) lines.push_back(op);
        return lines;
    }

    static bool Has(const std::vector<std::string>& items, const std::string& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
};

}  // namespace kv::test
