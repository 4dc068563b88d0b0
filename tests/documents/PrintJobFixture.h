// tests/documents/PrintJobFixture.h
//
// A project for the print jobs: a service session on a fresh PostgreSQL or MariaDB
// database with the tstruct "sinv" and its invoices 12, 13 and 14 (numbers INV-12 …),
// the Word print form "invform" ("Invoice ~sinvno" per record), the print queue, and
// a print-documents object that runs the queue with the caller's evaluator.
//
//   Item(...) / Job(...) ──rows of kvprinting──▶ RunQueue() ──BulkPrint, object freed──▶
//   Status(key), Doc(job id) (the saved Word document as text)
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "documents/uPrintDocs.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/office/DocxFixture.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"
#include "validation/GenMapFixtures.h"

namespace kv::test {

class PrintJobProject : public GenMapStore {
public:
    explicit PrintJobProject(Server server = Server::PostgreSQL) : GenMapStore(server) {
        dbm->gf->IsService = true;
        dbm->gf->DoDebug().isservice = false;  // so that the error log is written
        Save("sinv");
        Exec("alter table sinv add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
        Exec("insert into sinv (sinvid, sinvno, sinvamt) values (12, 'INV-12', 5), (13, 'INV-13', 20), "
             "(14, 'INV-14', 30)");
        Form("invform", "invform.docx", Para("Invoice ~sinvno"));
        main = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    }

    // A Word print form and its template in the start folder's Docs.
    void Form(const std::string& name, const std::string& file, const std::string& body,
              const std::string& props = "") {
        pugi::xml_document doc;
        doc.load_string(("<root name=\"" + name + "\" doctype=\"M\" filename=\"" + file +
                         "\"><datasource/><props>" + props + "</props></root>")
                            .c_str());
        store->SetStructure("printprops", name, name, doc, false);
        std::filesystem::create_directories(dbm->gf->StartPath + "Docs");
        WriteDocx(dbm->gf->StartPath + "Docs/" + file, body);
    }

    // A report whose "reportsql" elements are `sqls`; a text with "\n" is stored over lines.
    void Report(const std::string& name, const std::vector<std::string>& sqls) {
        std::string xml = "<root><" + name + " cat=\"iview\"><a1>" + name + "</a1></" + name + ">";
        int n = 0;
        for (const std::string& sql : sqls) {
            std::string text;
            if (sql.find('\n') == std::string::npos) {
                text = Escaped(sql);
            } else {
                TStringList lines;
                lines.SetText(sql);
                for (int i = 0; i < lines.Count(); ++i)
                    text += "<l" + std::to_string(i) + ">" + Escaped(lines[i]) + "</l" + std::to_string(i) + ">";
            }
            const std::string tag = "sql" + std::to_string(++n);
            xml += "<" + tag + " cat=\"sql\"><a1>" + tag + "</a1><a2>" + text + "</a2><a4>reportsql</a4></" + tag + ">";
        }
        pugi::xml_document doc;
        doc.load_string((xml + "</root>").c_str());
        store->SetStructure("iviews", name, name, doc, false);
    }

    // A queued transaction: its form, output name (job id) and further columns.
    void Item(const std::string& transid, int recordid, const std::string& filename,
              const std::string& more = "", const std::string& moreValues = "",
              const std::string& form = "invform", const std::string& status = "inqueue") {
        Exec("insert into kvprinting (transid, recordid, printfilename, filename, status, source" + more +
             ") values ('" + transid + "', " + std::to_string(recordid) + ", '" + form + "', '" + filename + "', '" +
             status + "', 'a'" + moreValues + ")");
    }
    // A queued run of a named job, and the job itself when `report` is given.
    void Job(const std::string& jobname, const std::string& jobid, const std::string& params,
             const std::string& report = "", const std::string& form = "invform") {
        Exec("insert into kvprinting (jobname, jobid, paramsnamevalue, status) values ('" + jobname + "', '" + jobid +
             "', '" + StringReplace(params, "'", "''", rfReplaceAll) + "', 'inqueue')");
        if (!report.empty())
            Exec("insert into kvprintjobs (jobname, iviewname, printfilename) values ('" + jobname + "', '" + report +
                 "', '" + form + "')");
    }

    // A print-documents object set up as the bulk-print job sets it (by default on this
    // session, with its evaluator).
    std::unique_ptr<TPrintDocs> NewPrintDocs(TKvProvider* kvp = nullptr, TOmbrinEVAL* evaluator = nullptr) {
        auto p = std::make_unique<TPrintDocs>();
        p->Kvp = kvp ? kvp : store.get();
        p->parser = evaluator ? evaluator : main.get();
        p->isScheduled = true;
        p->OnAddExportJobsException = [this](const std::string& recid, const std::string& msg) {
            failures.push_back(recid + ": " + msg);
        };
        return p;
    }
    // One run of the queue; the object is freed, which ends its documents. Its ErrMsg.
    std::string RunQueue(bool forService = false, bool forScript = false, const std::string& jobid = "") {
        auto p = NewPrintDocs();
        p->ForKvService = forService;
        p->ForKvScript = forScript;
        p->ExJobId = jobid;
        p->BulkPrint();
        return p->ErrMsg;
    }

    // The status of the items with that output name (transaction items) or job id.
    std::string Status(const std::string& key) const {
        return Scalar("select status from kvprinting where filename = '" + key + "' or jobid = '" + key + "'");
    }
    bool Ended(const std::string& key) const {
        return !Scalar("select enddatetime from kvprinting where filename = '" + key + "' or jobid = '" + key + "'")
                    .empty();
    }
    // The text of a saved job document ("" when there is none).
    std::string Doc(const std::string& file) const {
        const std::string path = file.find('/') == 0 ? file : dbm->gf->StartPath + "PrintJobs/" + file;
        return std::filesystem::exists(path) ? BodyText(path) : "";
    }

    std::unique_ptr<TOmbrinEVAL> main;
    std::vector<std::string> failures;  // what OnAddExportJobsException heard

private:
    static std::string Escaped(const std::string& s) {
        return StringReplace(StringReplace(StringReplace(s, "&", "&amp;", rfReplaceAll), "<", "&lt;", rfReplaceAll),
                             ">", "&gt;", rfReplaceAll);
    }
};

// Another session of the same project, with a start folder of its own holding the same
// templates: what a second run of the queue works with.
class OtherSession {
public:
    explicit OtherSession(const PrintJobProject& project) {
        dir.write("kvapps.xml", project.dir.read("kvapps.xml"));
        {
            ScopedCurrentDir cwd(dir.path());  // the connection settings are read from there
            dbm = std::make_unique<TDBManager>();
            dbm->gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
            dbm->gf->DoDebug().filename = dir.file("trace.txt");
            dbm->ConnectToDatabase("proj");
        }
        dbm->gf->StartPath = dir.path() + "/";
        dbm->gf->username = "admin";
        dbm->gf->IsService = true;
        std::filesystem::copy(project.dir.file("Docs"), dir.file("Docs"));
        store = std::make_unique<TKvProvider>(dbm.get());
        main = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    }
    ~OtherSession() {
        main.reset();
        store.reset();
        dbm.reset();
    }

    // The first column of the statement's first row, run on this session's connection.
    std::string Answer(const std::string& sql) const {
        std::unique_ptr<TXDS> ds = dbm->GetXDS();
        ds->Setbuffered(true);
        ds->CDS->SetSql(sql);
        ds->open();
        return ds->CDS->FieldValue(0).value_or("");
    }
    std::string Doc(const std::string& file) const {
        const std::string path = dir.file("PrintJobs/" + file);
        return std::filesystem::exists(path) ? BodyText(path) : "";
    }

    TempDir dir;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TKvProvider> store;
    std::unique_ptr<TOmbrinEVAL> main;

};

}  // namespace kv::test
