// tests/actions/DocumentSession.h
//
// An action engine object on a fresh database whose print-documents objects are a
// stand-in for the documents subsystem: each call is recorded with the context the engine
// set, and the stand-in writes the file it was asked for, as the real one does.
//
//   DocumentSession s(Server::PostgreSQL);
//   s.RunTask("print form", "<printformlist>inv</printformlist>")  → "opendocument,<dir>/inv.txt"
//   s.calls[0]  → {op "PrintDocument", recid 42, form "inv", file "<dir>/inv.txt", ...}
#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionSession.h"
#include "structstore/StoreFixtures.h"

namespace kv::test {

struct PrintCall {
    std::string op;
    TRecordId recid = 0;
    std::string form, file;
    bool printmode = false;
    std::string Transid;
    std::vector<std::string> RecidList, F_PrintformList;
    bool CallFromIview = false, SavefrToDB = false, DoFastPrint = false, SaveFastRepAsHtml = false;
    TStoreData* storedata = nullptr;
    TOmbrinEVAL* parser = nullptr;
};

// What the stand-in does: the name it answers (relative to `folder` for report templates),
// whether that names several documents, and the content it writes.
struct PrintAnswers {
    std::string produced;
    bool several = false;
    std::string content = "document";
    std::string folder;  // where report-template outputs are written
};

class StandInPrintDocs : public TActionPrintDocs {
public:
    StandInPrintDocs(std::vector<PrintCall>& calls, const PrintAnswers& answers) : fCalls(calls), fAnswers(answers) {}

    void PrintDocForm(bool, const std::string&, const std::string&, const std::string&) override { Unused(); }
    void PrintDocument(TRecordId recordid, const std::string& formname, const std::string& filename,
                       bool printmode) override {
        Record("PrintDocument", recordid, formname, filename).printmode = printmode;
        Write(filename);
    }
    std::string PDFPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName) override {
        Record("PDFPrint", Recordid, FormName, FileName);
        const std::filesystem::path file(FileName);
        Write(fAnswers.produced.empty() ? FileName : (file.parent_path() / fAnswers.produced).string());
        return fAnswers.produced;
    }
    std::string FastReportPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                const std::string&) override {
        Record("FastReportPrint", Recordid, FormName, FileName);
        if (FormName == "nope.frx") throw Exception("Report template nope.frx does not exist");
        MultiPrintDocs = fAnswers.several;
        // "nofile": a template that names its output but leaves no file behind.
        if (!fAnswers.produced.empty() && !fAnswers.several && FormName != "nofile")
            Write(fAnswers.folder + fAnswers.produced);
        return fAnswers.produced;
    }
    bool BulkPrint() override { Unused(); }
    std::string KvPrint(const std::string&) override { Unused(); }

private:
    [[noreturn]] static void Unused() { throw Exception("not expected in these tests"); }
    PrintCall& Record(const char* op, TRecordId recid, const std::string& form, const std::string& file) {
        PrintCall c;
        c.op = op;
        c.recid = recid;
        c.form = form;
        c.file = file;
        c.Transid = Transid;
        for (int i = 0; i < RecidList.Count(); ++i) c.RecidList.push_back(RecidList[i]);
        for (int i = 0; i < F_PrintformList.Count(); ++i) c.F_PrintformList.push_back(F_PrintformList[i]);
        c.CallFromIview = CallFromIview;
        c.SavefrToDB = SavefrToDB;
        c.DoFastPrint = DoFastPrint;
        c.SaveFastRepAsHtml = SaveFastRepAsHtml;
        c.storedata = storedata;
        c.parser = parser;
        fCalls.push_back(c);
        return fCalls.back();
    }
    void Write(const std::string& path) const {
        if (path.empty()) return;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << fAnswers.content;
    }
    std::vector<PrintCall>& fCalls;
    const PrintAnswers& fAnswers;
};

class DocumentSession : public StoreSession {
public:
    explicit DocumentSession(Server server) : StoreSession(server) {
        answers.folder = dir.path() + "/";
        ActionBindings().CreatePrintDocs = [this] { return std::make_unique<StandInPrintDocs>(calls, answers); };
    }
    ~DocumentSession() { ActionBindings() = {}; }

    // Runs one task of the action engine; its result, or "raised: " and the error's text.
    std::string RunTask(const std::string& task, const std::string& body) {
        return RunActionOn(*a, doc,
                           "<act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><h>" + body + "</h></s></act>");
    }
    std::string Messages() const { return a->msgnode.substr(std::string("{\"message\":[{\"msg\":\"").size()); }
    std::string Commands() const { return a->cmdnode.substr(std::string("{\"command\":[").size()); }
    void ClearCommands() { a->cmdnode = "{\"command\":["; }
    void Grid(const std::vector<std::vector<std::string>>& rows) {
        a->SelectedRowList = std::make_unique<ui::StringGrid>();
        a->SelectedRowList->SetColCount(static_cast<int>(rows[0].size()));
        a->SelectedRowList->SetRowCount(static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                a->SelectedRowList->SetCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    }

    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
    pugi::xml_document doc;
    std::vector<PrintCall> calls;
    PrintAnswers answers;
};

}  // namespace kv::test
