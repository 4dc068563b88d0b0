// tests/documents/DocObjectFixture.h
//
// A print-form template document over a start path of its own: its three rich texts,
// a renderer that records the lines it receives (and can report a page about to end
// after a given line), and access to the document's preparation state.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/UDocObject.h"
#include "documents/UPrintReport.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "support/RecorderSession.h"

namespace kv {

struct TprintdocumentTestAccess {
    static void PrepareFieldList(Tprintdocument& d) { d.PrepareFieldList(); }
    static std::string& GroupFieldName(Tprintdocument& d) { return d.GroupFieldName; }
    static int& groupframeno(Tprintdocument& d) { return d.groupframeno; }
    static TStringList& sumlist(Tprintdocument& d) { return d.sumlist; }
    static TStringList& SlRepeatFields(Tprintdocument& d) { return d.SlRepeatFields; }
    static std::string& PrintInstruction(Tprintdocument& d) { return d.PrintInstruction; }
    static int& PrintingTableNo(Tprintdocument& d) { return d.PrintingTableNo; }
    static std::string& Fname(Tprintdocument& d) { return d.Fname; }
    static const TStringList& BarCodeData(Tprintdocument& d) { return d.BarCodeData; }
    static const TStringList& commands(Tprintdocument& d) { return d.commands; }
};

namespace test {

using Lines = std::vector<std::string>;

// Records every line; with `breakAfter` set it reports the end of a page after that
// many lines, once, as the canvas renderer does after a table row near the page foot.
class RecordingRenderer : public TPrintReport {
public:
    using TPrintReport::TPrintReport;
    void PrintString(const std::string& Str) override {
        lines.push_back(Str);
        SendTotal = static_cast<int>(lines.size()) == breakAfter;
    }
    Lines lines;
    int breakAfter = -1;
};

class DocObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbm.gf->Millions = true;
        dbm.gf->DoDebug().isservice = false;  // so that the error log is written
        dbm.gf->DoDebug().SetActive(false);
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        doc.kvpro = s.store.get();
        doc.TmpRichEdit = &tmpl;
        doc.RichEdit = &work;
        doc.MainRichEdit = &finished;
        doc.PR = &renderer;
    }
    void TearDown() override { ui::SetMessageSink(previousSink); }

    // Sets the template from plain lines.
    void Template(const Lines& lines) {
        tmpl.Clear();
        for (const std::string& line : lines) tmpl.AddLine(line);
    }
    // The field `name` in rows 1 to values.size(), as a grid field of frame 1.
    void Column(const std::string& name, const std::string& type, int width, const Lines& values, int decimals = 0) {
        for (std::size_t i = 0; i < values.size(); ++i)
            doc.AddToList(1, name, type, width, decimals, values[i], static_cast<int>(i) + 1, true);
    }
    // The lines the renderer received, without the end line.
    Lines Sent() {
        Lines lines = renderer.lines;
        if (!lines.empty()) lines.pop_back();
        return lines;
    }
    Lines Values(const std::string& name) const {
        Lines values;
        for (const auto& rec : doc.Fieldlist)
            if (rec->Fieldname == name) values.push_back(rec->value);
        return values;
    }
    std::string Read(const std::string& name) const { return dir.exists(name) ? dir.read(name) : ""; }

    RecorderSession s{"postgre"};  // the document reaches its settings through the session
    TempDir& dir = s.dir;
    TDBManager& dbm = *s.dbm;
    ui::RichText tmpl, work, finished;
    RecordingRenderer renderer{&dbm};
    Tprintdocument doc;
    std::vector<std::string> shown;
    ui::MessageSink previousSink;
};

}  // namespace test
}  // namespace kv
