// tests/documents/KvfastRunFixture.h
//
// A report-template run on a fresh database: the sales order definition, the template
// tables the upgrade makes with templates stored in either form, orders the template's query reads, a
// record loader that puts an order in the data store, and a print layer that records
// the lp command lines it is given.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/uKvfastRun.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/os/Process.h"
#include "support/UpgradeSteps.h"
#include "validation/ValidateSession.h"

namespace kv::test {

// One order a page: the query reads the order named by the data store's docno.
inline const char* kOrdersTemplate = R"(<report name="orders">
  <query name="Head"><sql>select docno, customer from kvorders where docno = :docno</sql><param name="docno"/></query>
  <page name="p" width="300" height="200">
    <masterdata name="m" dataset="Head" height="40">
      <memo name="t" left="10" top="10" width="250" height="15" text="Order [Head.docno] for [Head.customer]"/>
    </masterdata>
  </page>
</report>)";

class KvfastRunFixture : public ::testing::Test {
protected:
    explicit KvfastRunFixture(Server server = Server::PostgreSQL) : s(server) {}

    ValidateSession s;
    std::unique_ptr<TOmbrinEVAL> parser;
    std::unique_ptr<TKvfastRun> run;
    std::vector<TRecordId> loaded;
    std::vector<std::string> printed;
    TStringList recs, forms;
    std::string out;

    void SetUp() override {
        s.gf().IsService = false;
        // Kvfastlink as a project keeps it from before its output columns, which the run adds;
        // the upgrade finds it and leaves it so.
        s.Exec("create table kvfastlink (transid varchar(15), caption varchar(50))");
        RunUpgradeSteps(*s.store.store, {"createkvfastreportstables"});
        s.Exec("create table kvorders (docno varchar(20), customer varchar(40))");
        s.Exec("insert into kvorders values ('SO-12', 'Acme'), ('SO-15', 'Globex'), ('SO-77', 'Initech')");
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{s.gf(), s.store.dbm.get(), s.store.store.get()});
        out = s.store.dir.file("out") + "/";
        run = std::make_unique<TKvfastRun>(s.store.store.get());
        run->storedata = s.st.get();
        run->parser = parser.get();
        run->Structname = "sorder";
        run->fastpath = out;
        run->SetRecid = [this](TRecordId id) {
            loaded.push_back(id);
            s.ClearValues();
            Value("docno", "SO-" + std::to_string(id));
            s.st->LastSavedRecordId = id;
        };
        run->PrintRunner = [this](const std::vector<std::string>& argv) {
            std::string line;
            for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
            printed.push_back(line);
            return os::CommandResult{0, "request id is q-7 (1 file(s))\n"};
        };
    }

    void Value(const std::string& field, const std::string& value, int row = 1) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    std::string Where(const std::string& name) const { return s.gf().SQLLower + "(caption) = '" + name + "'"; }

    // The template in the compressed form, in one row.
    void StoreCompressed(const std::string& name, const std::string& content = kOrdersTemplate) {
        s.Exec("insert into vavizoradorod (caption, blobno) values ('" + name + "', 1)");
        s.store.dir.write("source.fr3", content);
        run->WriteFastReport(Where(name), s.store.dir.file("source.fr3"), s.store.dir.file("source.RFDB"));
    }
    // The template as it is, cut into `pieces` rows.
    void StorePieces(const std::string& name, int pieces, const std::string& content = kOrdersTemplate) {
        const std::size_t size = content.size() / static_cast<std::size_t>(pieces) + 1;
        for (int i = 0; i < pieces; ++i) {
            std::string hex;
            for (unsigned char c : content.substr(static_cast<std::size_t>(i) * size, size)) {
                static const char* digits = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            const std::string bytes = s.store.kind == Server::PostgreSQL ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'";
            s.Exec("insert into vavizoradorod values ('" + name + "', " + bytes + ", " + std::to_string(i + 1) + ")");
        }
    }
    // A Kvfastlink row of the run's structure with its output format.
    void Link(const std::string& name, const std::string& output) {
        s.Exec("alter table kvfastlink add column if not exists output varchar(50)");
        s.Exec("alter table kvfastlink add column if not exists efont varchar(1)");
        s.Exec("insert into kvfastlink (transid, caption, output) values ('" + run->Structname + "', '" + name + "', '" +
               output + "')");
    }
    void Records(const std::vector<std::string>& ids) {
        recs.Clear();
        for (const std::string& id : ids) recs.Add(id);
        run->Reclist = &recs;
    }
    void Forms(const std::vector<std::string>& names) {
        forms.Clear();
        for (const std::string& n : names) forms.Add(n);
        run->F_PrintFormList = &forms;
    }
    // The message the run raised, empty when it succeeded.
    std::string Failure() {
        try {
            run->PrintKvreport();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string Run(const std::vector<std::string>& argv) const { return os::RunAndCapture(argv).output; }
    std::string PdfText(const std::string& file) const { return Run({"pdftotext", "-layout", file, "-"}); }
    int PdfPages(const std::string& file) const {
        const std::string info = Run({"pdfinfo", file});
        const std::size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }
    std::string ZipPart(const std::string& zip, const std::string& part) const {
        return Run({"/usr/bin/python3", "-c",
                    "import sys,zipfile;print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", zip, part});
    }
    std::string Trace() const { return s.Trace(); }
};

}  // namespace kv::test
