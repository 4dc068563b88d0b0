// tests/documents/PrintDocsFixture.h
//
// A print-documents object on a fresh PostgreSQL project: the structure "ord" (header
// field ordno, grid field ordqty) with stored orders that TDbCall loads, print forms
// stored as "printprops" and "pdfprops", Word templates stored in `prints` in pieces,
// report templates in `vavizoradorod`, and the trace and error log of the session.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "documents/uPrintDocs.h"
#include "engine/DbCallFixtures.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/office/DocxFixture.h"
#include "platform/ui/Dialogs.h"

namespace kv {

struct TPrintDocsTestAccess {
    static void ParseProps(TPrintDocs& d, const std::string& props) { d.ParseProps(props); }
    static const std::string& LinesPerPage(const TPrintDocs& d) { return d.LinesPerPage; }
    static const std::string& CustomPaperHeight(const TPrintDocs& d) { return d.CustomPaperHeight; }
    static const std::string& GridTables(const TPrintDocs& d) { return d.GridTables; }
    static bool AutoSize(const TPrintDocs& d) { return d.AutoSize; }
    static std::size_t BulkDocuments(const TPrintDocs& d) { return d.BulkPrintList.size(); }
    static std::string RefreshTemplate(TPrintDocs& d, const std::string& name, const std::string& file) {
        return d.RefreshTemplate(name, file);
    }
};

namespace test {

// Bytes as the hex text of a PostgreSQL decode().
inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class PrintDocsTest : public ::testing::Test, public EngineProject {
protected:
    void SetUp() override {
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        Save("ord");
        Loadable("ord");
        gf().IsService = true;
        gf().DoDebug().isservice = false;  // so that the error log is written
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf(), dbm.get(), store.get()});
        docs = std::make_unique<TPrintDocs>();
        docs->Kvp = store.get();
        docs->Transid = "ord";
        docs->parser = parser.get();
    }
    void TearDown() override {
        docs.reset();
        ui::SetMessageSink(previousSink);
    }

    TGeneralFunctions& gf() const { return *dbm->gf; }
    std::string Start() const { return gf().StartPath; }

    // An order with one line; the structure allows no two orders of one amount.
    TRecordId StoredOrder(const std::string& ordno) {
        auto e = Engine("ord");
        e->SubmitValue("ordno", ordno, "", 0, 0, 0);
        e->SubmitValue("ordqty", std::to_string(++orders), "", 0, 0, 0);
        Begin();
        EXPECT_EQ(e->ValidateAndSave(), "");
        Commit();
        return e->LastSavedId;
    }
    // A stored order whose id has 16 digits, beside the order "NEIGHBOUR" one id below it:
    // through a double the two ids are one.
    TRecordId SixteenDigitOrder(const std::string& ordno) {
        const std::string id = std::to_string(StoredOrder(ordno));
        for (const char* table : {"ord", "orddtl"})
            Exec(std::string("update ") + table + " set ordid = 9007199254740993 where ordid = " + id);
        Exec("insert into ord (ordid, ordno, ordamt) values (9007199254740992, 'NEIGHBOUR', 0)");
        return 9007199254740993;
    }
    // The order `id` loaded by an engine the object uses as its data store.
    void Loaded(TRecordId id) {
        loaded = Engine("ord");
        loaded->LoadData(id);
        docs->storedata = loaded->StoreData.get();
    }

    void PrintForm(const std::string& name, const std::string& doctype, const std::string& filename,
                   const std::string& props = "", const std::string& datasource = "") {
        pugi::xml_document doc;
        doc.load_string(("<root name=\"" + name + "\" doctype=\"" + doctype + "\" filename=\"" + filename +
                         "\"><datasource>" + datasource + "</datasource><props>" + props + "</props></root>")
                            .c_str());
        store->SetStructure("printprops", name, name, doc, false);
    }
    // A Word template stored in `prints` in `pieces` rows, under a name in capitals.
    void WordTemplate(const std::string& name, const std::string& body, int pieces = 2) {
        const std::string file = dir.file("source.docx");
        WriteDocx(file, body);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Exec("delete from prints where lower(name) = lower('" + name + "')");
        const std::size_t size = bytes.size() / static_cast<std::size_t>(pieces) + 1;
        for (int i = pieces; i >= 1; --i)  // stored out of order: the pieces join by blobno
            Exec("insert into prints (name, template, blobno) values (upper('" + name + "'), decode('" +
                 Hex(bytes.substr(static_cast<std::size_t>(i - 1) * size, size)) + "', 'hex'), " +
                 std::to_string(i) + ")");
    }
    void WriteFile(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(dir.file(relative)).parent_path());
        std::ofstream(dir.file(relative)) << text;
    }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

    std::unique_ptr<TOmbrinEVAL> parser;
    std::unique_ptr<TPrintDocs> docs;
    std::unique_ptr<TDbCall> loaded;
    int orders = 0;
    std::vector<std::string> shown;
    ui::MessageSink previousSink;
};

}  // namespace test
}  // namespace kv
