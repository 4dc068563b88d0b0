// tests/documents/MSWordFixture.h
//
// What the tests of the Word documents share: a session on a running server, a
// transaction with an evaluator, templates written as small .docx files, and the
// body of a saved document read back as text.
//
//   Template(body) ──WriteDocx──▶ file ──TMSWord──▶ saved file ──BodyText──▶ "row|cells|"
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "documents/uMSWord.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/office/DocxFixture.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Grid.h"
#include "validation/ValidateSession.h"

namespace kv {

struct TMSWordTestAccess {
    static void FillFromGrid(TMSWord& w) { w.FillFromGrid(); }
    static void FillFromParser(TMSWord& w) { w.FillFromParser(); }
    static void LoadPrintSQLS(TMSWord& w) { w.LoadPrintSQLS(); }
    static word::Application* App(TMSWord& w) { return w.wordapp.get(); }
};

namespace test {

using test::BodyText;
using test::Para;
using test::TableRow;
using test::WriteDocx;

class MSWordTest : public ::testing::Test {
protected:
    explicit MSWordTest(test::Server server = test::Server::PostgreSQL) : s(server) {}

    void SetUp() override {
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{s.gf(), s.store.dbm.get(), s.store.store.get()});
        s.gf().IsService = true;
        s.gf().DoDebug().isservice = false;  // so that the error log is written
        s.gf().SesCount = 2;
    }
    void TearDown() override { ui::SetMessageSink(previousSink); }

    std::unique_ptr<TMSWord> Word() {
        auto w = std::make_unique<TMSWord>();
        w->dbm = s.store.dbm.get();
        w->parser = parser.get();
        w->Viewer = [this](const std::string& file) { viewed.push_back(file); };
        return w;
    }
    // A document of the transaction in hand with those grid tables.
    std::unique_ptr<TMSWord> Word(const std::string& grids) {
        auto w = Word();
        w->SD = s.st.get();
        w->GridTables = grids;
        return w;
    }
    std::string Template(const std::string& body, const std::string& name = "invoice.doc") {
        const std::string path = File(name);
        WriteDocx(path, body);
        return path;
    }
    std::string File(const std::string& name) const { return s.store.dir.file(name); }
    void Var(const std::string& name, const std::string& value, char type = 'c') {
        parser->RegisterVar(name, type, value);
    }
    void Value(const std::string& field, const std::string& value, int row = 1) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    void Items(int n) {
        for (int i = 1; i <= n; ++i) {
            Value("item", "Item " + std::to_string(i), i);
            Value("qty", std::to_string(i), i);
        }
    }
    // Fills the template in a service, saved as "out.docx"; the body of the result.
    std::string Filled(TMSWord& w, const std::string& templ) {
        w.SaveFile = File("out.docx");
        w.FillDoc(templ, false);
        EXPECT_EQ(w.PrintJobException, "");
        return BodyText(File("out.docx"));
    }

    test::ValidateSession s;
    std::unique_ptr<TOmbrinEVAL> parser;
    std::vector<std::string> shown, viewed;
    ui::MessageSink previousSink;
};

}  // namespace test
}  // namespace kv
