// tests/import/KestoPostProject.h
//
// A runner project whose worker posts staged rows of one form: the runner is ready to
// stage a CSV file of that form for job "J1", one worker ("0"), in a service session.
//
//   class Fixture : public ::testing::Test, public test::KestoPostProject {
//       Fixture() : KestoPostProject("inv", "invno") { p.StoreStructure("inv", …); }
//   };
//   Stage("invno,item\r\nA,pen\r\n");   auto imp = Import();   Post(*imp) == ""
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/uImport.h"
#include "platform/rtl/Exception.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"

namespace kv::test {

class KestoPostProject {
public:
    // `group`: the group field of Stage and Post when none is given.
    KestoPostProject(const std::string& transid, const std::string& group) : fTransid(transid), fGroup(group) {
        p.PrepareStaging(r, "admin", "J1", 1);
        r.Transid = transid;
        r.dbm->gf->IsService = true;
        r.MapInFile = true;
        r.ImportFile = p.DataFolder() + "/d.csv";
    }

    // Stages `csv` with the group (nullptr: the default one) and primary fields given.
    void Stage(const std::string& csv, const char* group = nullptr, const std::string& primary = "") {
        p.dir.write("in/d.csv", csv);
        r.GroupFld = group ? group : fGroup;
        r.PrimaryFld = primary;
        r.UpdateBackgroundAction();
    }

    // A fresh import object of the runner's session with the job's settings.
    std::unique_ptr<TImport> Import(TImpProcessMode mode = TImpProcessMode::pmProcessWithError) {
        auto imp = std::make_unique<TImport>(r.kvprovider.get());
        imp->ActJobId = "J1";
        imp->ImpProcessMode = mode;
        imp->KestoImportPath = p.dir.path() + "/scripts";
        return imp;
    }

    // The run's error text, "" when it succeeds.
    std::string Post(TImport& imp, const char* group = nullptr, const std::string& primary = "") {
        try {
            imp.KestoSQLPost_C(r.Select_Script, fTransid, group ? group : fGroup, primary, "0", "", "");
            return "";
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    static std::vector<std::int32_t> Counters(const TImport& i) {
        return {i.InsCnt, i.UpdCnt, i.InsCntWithErr, i.UpdCntWithErr, i.TotCnt, i.FailedCount};
    }

    RunnerProject p;
    ScopedCurrentDir cwd{p.dir.path()};
    TfmMain r;

private:
    std::string fTransid, fGroup;
};

}  // namespace kv::test
