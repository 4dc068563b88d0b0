/*
 * Checks a whole update run of TupdateMgr: which entries of its version list are taken, how each
 * one reaches a step or sends its own SQL, and what the run reports afterwards. The versions lie
 * in the shared TGeneralFunctions object; the constructor derives updateavailable from them, and
 * execUpdate and CheckforPatches read them again when called, so they can be changed between
 * calls. Most tests empty the built-in list and add a few entries, which isolates one rule. The
 * conversion of tstructs.props is tested first on a recorder that refuses chosen statements, then
 * on live servers with real definitions. The last tests cover the list of definitions, the local
 * cache folder and the search for patch scripts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/AccessFixtures.h"
#include "ShownMessages.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::AccessStore;
using test::Lit;
using test::RecorderSession;
using test::Server;

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". The part must not be
// empty, since the search would then stay at the same place for ever.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

using Messages = test::ShownMessages;

// Here a is the version of the project, b that of the program, and c the one the trace shows as
// "Velmar  Version No". Both a and c hold entries back: one that lies below either is not taken.
// An empty c holds nothing back.
void SetVersions(TGeneralFunctions& gf, const std::string& a, const std::string& b, const std::string& c) {
    gf.appverno = a;
    gf.exeverno = b;
    gf.fileverno = c;
}

// Writes a run as "verno:progname" parts joined with "|". The conversion step that a run puts in
// front of the list has no version and so appears as ":prodidupdate".
std::string Keys(const TUpdateRun& run) {
    std::string out;
    for (const TEntryRun& e : run.entries) out += (out.empty() ? "" : "|") + e.verno + ":" + e.progname;
    return out;
}

// An empty result means that the step left no note. That is how the tests tell a step that was
// found from one answered with "no such step".
std::string Notes(const TStepRecord& record) {
    std::string out;
    for (const std::string& note : record.notes) out += (out.empty() ? "" : "|") + note;
    return out;
}

// ---- The version list and the walk

TEST(UpdateMgr, TheVersionListHoldsItsEntriesInOrderAndTheManagerTracesItsLife) {
    RecorderSession s("oracle");
    {
        // The manager lives in an inner block because its destructor writes "<< End Updation >>".
        // The line must be absent while the manager exists and present once after the block.
        TupdateMgr mgr(*s.store);
        const auto& tv = mgr.updVerDetails->tv;
        ASSERT_EQ(tv.size(), 153u);
        std::set<std::string> versions, keys;
        std::map<std::string, int> times;
        for (const auto& e : tv) {
            versions.insert(e->verno);
            // The distinct keys are counted in lower case, while times counts the spelling exactly
            // as the list has it.
            keys.insert(LowerCase(e->progname));
            ++times[e->progname];
            EXPECT_TRUE(e->sql.empty());
        }
        EXPECT_EQ(versions.size(), 74u);
        // The numbers fit together: upgradetstruct stands 16 times, which is 15 more than once,
        // and five other keys stand twice, so 153 entries less 20 repeats leave 133 keys. A new
        // entry changes the total and, depending on its version and key, the other two counts.
        EXPECT_EQ(keys.size(), 133u);
        EXPECT_EQ(times["upgradetstruct"], 16);
        for (const char* twice : {"prodidupdate", "createkvsites", "Addleftfields", "CreateAlterKvAuditTable",
                                  "CreateKvfastreportstables"})
            EXPECT_EQ(times[twice], 2) << twice;
        EXPECT_EQ(tv.front()->verno + ":" + tv.front()->progname, "3.2:update32");
        EXPECT_EQ(tv[56]->verno + ":" + tv[56]->progname, "7.7.9.3:altersequencetable");
        EXPECT_EQ(tv[109]->verno + ":" + tv[109]->progname, "9.3.0.0:createkvp_versions");
        EXPECT_EQ(tv.back()->verno + ":" + tv.back()->progname, "10.2.0.0:AddVelmarMobileTableChanges");
        // v is a plain pointer to the entry added last; the list owns the entry.
        EXPECT_EQ(mgr.updVerDetails->v, tv.back().get());
        EXPECT_EQ(mgr.patchlist, (std::vector<std::string>{"10.1", "10.2"}));
        EXPECT_EQ(Count(s.Trace(), "<< Intializing Updation Script to Update >>"), 2);
        EXPECT_EQ(Count(s.Trace(), "<< End Updation >>"), 0);

        // Every key of the list reaches a step of the dispatcher.
        SetVersions(*s.dbm->gf, "3.2", "10.3", "");
        // Version 3.2 is that of the first entry, so the walk takes the whole list.
        const TUpdateRun run = mgr.execUpdate();
        // The additional entry is the conversion step, which runs ahead of the list for a project
        // as old as this one.
        ASSERT_EQ(run.entries.size(), 1u + 153u);
        for (const TEntryRun& e : run.entries)
            EXPECT_NE(Notes(e.step), "no such step") << e.verno << ":" << e.progname;
    }
    EXPECT_EQ(Count(s.Trace(), "<< End Updation >>"), 1);
}

// Without a tstructs table the conversion step finds nothing to do, so these runs show
// only which entries the walk takes.
TEST(UpdateMgr, WhichEntriesRunFollowsTheThreeVersions) {
    // entries counts what the walk took, with the conversion step in front included; first and
    // last name the two ends. Both are empty strings when nothing runs.
    struct Case {
        const char *a, *b, *c;
        bool available;
        std::size_t entries;
        const char *first, *last;
    };
    const Case cases[] = {
        {"8.1.3.0", "8.1.3.0", "", false, 0, "", ""},
        // Bounded by a and c only: entries above the program's version run too.
        {"7.7.9.3", "8.1.3.0", "", true, 1 + 97, ":prodidupdate", "10.2.0.0:AddVelmarMobileTableChanges"},
        // The project's own version makes no update available, yet its entries run again.
        {"10.2.0.0", "10.3", "", false, 5, "10.2.0.0:CreateTablesForSearchMode", "10.2.0.0:AddVelmarMobileTableChanges"},
        {"8.0.0.0", "10.3", "11.0", false, 0, "", ""},
        {"7.0", "10.3", "11.0", false, 1, ":prodidupdate", ":prodidupdate"},
    };
    for (const Case& c : cases) {
        RecorderSession s("oracle");
        SetVersions(*s.dbm->gf, c.a, c.b, c.c);
        // The versions have to be set before this line, because updateavailable is already decided
        // when the constructor returns.
        TupdateMgr mgr(*s.store);
        EXPECT_EQ(mgr.updateavailable, c.available) << c.a;
        const TUpdateRun run = mgr.execUpdate();
        ASSERT_EQ(run.entries.size(), c.entries) << c.a;
        // With no entries, front and back below would be undefined, so the case ends here. The
        // project version is still traced twice.
        if (c.entries == 0) {
            EXPECT_EQ(Count(s.Trace(), "Project Version No     = " + std::string(c.a)), 2);
            continue;
        }
        EXPECT_EQ(run.entries.front().verno + ":" + run.entries.front().progname, c.first) << c.a;
        EXPECT_EQ(run.entries.back().verno + ":" + run.entries.back().progname, c.last) << c.a;
        const bool prodidFirst = std::string(c.first) == ":prodidupdate";
        // The line is written for entries of the list and not for the conversion step in front: 98
        // entries in the second case give 97 lines.
        EXPECT_EQ(Count(s.Trace(), ">> Updating version "), static_cast<int>(c.entries) - (prodidFirst ? 1 : 0));
        // The line end belongs to the searched text. Without it an empty version would match a
        // line that shows some other one.
        EXPECT_EQ(Count(s.Trace(), "Velmar  Version No = " + std::string(c.c) + "\r\n"), 2);
    }
}

TEST(UpdateMgr, EachKeyReachesItsOwnStepAndTheRunSaysWhatFailed) {
    RecorderSession s("oracle");
    SetVersions(*s.dbm->gf, "9.0", "9.5", "");
    // Code 942 is a missing table and 1031 a missing privilege. Neither says that the work was
    // done before, so both count as failures.
    s.recorder->FailWhen("update nowhere", "table or view does not exist", "", 942);
    s.recorder->FailWhen("add shortcut", "insufficient privileges", "", 1031);
    TupdateMgr mgr(*s.store);
    std::vector<std::string> captions;
    int steps = 0;
    mgr.pbtm = [&captions](const std::string& caption) { captions.push_back(caption); };
    mgr.pb = [&steps] { ++steps; };
    // The built-in list is replaced, so the entries below are the whole run. At project version
    // 9.0 no conversion step is put in front of them.
    mgr.updVerDetails->tv.clear();
    for (const char* key : {"ADDSHORTCUTINTOKVPAGES", "updateporderonetime", "UpdatePorderOneTime", "UpdateImgTable",
                            "createkvp_versions", "nosuchstep"})
        mgr.updVerDetails->AddRec("9.1", key, "");
    // An entry without a key carries a statement of its own, which the run sends directly.
    mgr.updVerDetails->AddRec("9.2", "", "update somewhere set a = 1");
    mgr.updVerDetails->AddRec("9.3", "", "update nowhere set a = 1");

    const TUpdateRun run = mgr.execUpdate();
    ASSERT_EQ(run.entries.size(), 8u);
    // The spelling of a key matters. ADDSHORTCUTINTOKVPAGES is found in capitals and recorded in
    // lower case, while the page-order step is found as UpdatePorderOneTime and not in lower case.
    // UpdateImgTable is not found at all. An unknown key leaves a note but is no failure, so a
    // mistyped key does not make the run fail.
    struct Expect {
        const char *key, *notes;
        bool failed;
    };
    // A refusal that is no re-run case counts; the page-order step ends without a kvprops table.
    const Expect expected[] = {
        {"addshortcutintokvpages", "", true}, {"updateporderonetime", "no such step", false},
        {"UpdatePorderOneTime", "", true},        {"UpdateImgTable", "no such step", false},
        {"createkvp_versions", "", false},        {"nosuchstep", "no such step", false},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(run.entries[i].step.key, expected[i].key);
        EXPECT_EQ(Notes(run.entries[i].step), expected[i].notes) << expected[i].key;
        EXPECT_EQ(run.entries[i].step.Failed(), expected[i].failed) << expected[i].key;
    }
    EXPECT_FALSE(run.entries[6].step.Failed());
    EXPECT_TRUE(run.entries[7].step.Failed());
    // One failed entry marks the whole run as failed, yet the entries after it were still carried
    // out: the first entry had failed already.
    EXPECT_TRUE(run.failed);
    const std::string trace = s.Trace();
    EXPECT_NE(trace.find("Firing SQL :- update somewhere set a = 1 - <<OK>>"), std::string::npos);
    EXPECT_NE(trace.find("Firing SQL :- update nowhere set a = 1 - <<error>> : table or view does not exist"),
              std::string::npos);
    // The caption shows the key as the list spells it, not the form kept in the record.
    EXPECT_EQ(captions.front(), "Executing ADDSHORTCUTINTOKVPAGES");
    // Six captions for eight entries: those that carry their own SQL announce none. Of the four
    // statements counted below, the shortcut step sends one and createkvp_versions three.
    EXPECT_EQ(captions.size(), 6u);
    // The run, each entry, the statements of the two steps that send any (the page-order step
    // ends before its columns when it cannot read kvprops).
    EXPECT_EQ(steps, 1 + 8 + 4);
}

TEST(UpdateMgr, TheDefinitionUpgradeRunsOncePerRunWhereverTheListNamesIt) {
    RecorderSession s("oracle");
    // Both tables are declared because the upgrade reads them. They hold no rows, so the upgrade
    // succeeds with nothing to save.
    s.recorder->DeclareTable("tstructs", {"name", "caption", "blobno"});
    s.recorder->DeclareTable("iviews", {"name", "caption", "blobno"});
    SetVersions(*s.dbm->gf, "9.0", "9.5", "");
    TupdateMgr mgr(*s.store);
    mgr.updVerDetails->tv.clear();
    for (const char* version : {"9.1", "9.2"}) mgr.updVerDetails->AddRec(version, "upgradetstruct", "");
    const TUpdateRun run = mgr.execUpdate();
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_FALSE(run.entries[0].step.Failed()) << run.entries[0].step.endError;
    EXPECT_EQ(Notes(run.entries[1].step), "done earlier in this run");
    // Success sets this flag, and the second entry finds it set and returns with a note, without
    // writing the opening line again.
    EXPECT_TRUE(mgr.structureUpgraded);
    EXPECT_EQ(Count(s.Trace(), "Executing upgradeTstruct"), 1);
    EXPECT_EQ(Count(s.Trace(), "Structure upgradation is over"), 1);
    // The next run starts afresh.
    mgr.execUpdate();
    // Two lines after four entries: the flag is cleared when a run starts, so each run does the
    // upgrade at its first entry and skips it at the second.
    EXPECT_EQ(Count(s.Trace(), "Executing upgradeTstruct"), 2);
}

TEST(UpdateMgr, AFailedDefinitionUpgradeIsTriedAgainAtTheNextEntry) {
    RecorderSession s("postgre");
    s.recorder->DeclareTable("tstructs", {"name", "caption", "props", "blobno"}, {{"bad", "Bad", "plain", "1"}});
    // The error log cannot be written: the upgrade's own error handling fails.
    std::filesystem::create_directory(s.dir.file("errors"));
    // The log name points at a directory, which cannot be opened as a file, so the attempt to log
    // the bad definition raises an error of its own.
    s.dbm->gf->DoDebug().Kvp_logfname = s.dir.file("errors");
    SetVersions(*s.dbm->gf, "9.0", "9.5", "");
    TupdateMgr mgr(*s.store);
    mgr.updVerDetails->tv.clear();
    for (const char* version : {"9.1", "9.2"}) mgr.updVerDetails->AddRec(version, "upgradetstruct", "");
    const TUpdateRun run = mgr.execUpdate();
    ASSERT_EQ(run.entries.size(), 2u);
    for (const TEntryRun& e : run.entries) {
        // The step catches the error and lists it in failures. It did not break off, so ended
        // stays false although Failed is true; code that looks at ended alone would miss this
        // failure.
        EXPECT_FALSE(e.step.ended) << e.step.endError;
        EXPECT_TRUE(e.step.Failed());
        ASSERT_EQ(e.step.failures.size(), 1u);
        EXPECT_EQ(e.step.failures[0].rfind("the definition upgrade failed: ", 0), 0u) << e.step.failures[0];
    }
    EXPECT_FALSE(mgr.structureUpgraded);
    // The flag is set on success alone, so the second entry makes a full attempt of its own.
    EXPECT_EQ(Count(s.Trace(), "Executing upgradeTstruct"), 2);
}

// ---- The conversion of tstructs.props, against what the recorder shows of each statement

struct Recorded : RecorderSession {
    // The project stands at 7.9, below 8.0, so a run starts with the conversion step. Two
    // definitions are shown, which is the number of rows a full copy must reach.
    Recorded() : RecorderSession("oracle") {
        dbm->gf->connectionname = "proj";
        SetVersions(*dbm->gf, "7.9", "8.0.0.0", "");
        recorder->DeclareTable("tstructs", {"name", "caption", "props", "blobno"},
                               {{"sorder", "Sales order", "<root/>", "1"}, {"grn", "Goods receipt", "<root/>", "1"}});
    }
    // With the list emptied, the conversion is the single entry of the run. The manager is gone
    // when the result is read; the returned value stands on its own.
    TUpdateRun Run() {
        TupdateMgr mgr(*store);
        mgr.updVerDetails->tv.clear();
        return mgr.execUpdate();
    }
};

// The conversion copies tstructs to tmp_tstructs, compares the row counts, drops props and adds it
// again as a blob. Each case stops it at another point and checks how far it had come.
TEST(UpdateMgrConversion, NothingIsDroppedUnlessAFullCopyStands) {
    struct Case {
        const char* what;
        const char* copied;  // rows of tmp_tstructs after the copy
        const char* failWhen;
        const char* executed;
        const char* endError;
    };
    // With one row copied of two, the step stops before the drop. With the add refused, props is
    // already gone and the message has to name the copy that still holds the definitions. With the
    // copy refused, nothing else is sent; its empty endError matches whatever the step says, since
    // an empty text is found in any other.
    const Case cases[] = {
        {"short copy", "1", "", "create table tmp_tstructs as select * from tstructs",
         "tmp_tstructs holds 1 rows and tstructs 2: the column props of tstructs is kept"},
        {"refused add", "2", "add props",
         "create table tmp_tstructs as select * from tstructs|alter table tstructs drop column props|"
         "alter table tstructs add props blob",
         "tmp_tstructs keeps the definitions"},
        {"refused copy", "2", "create table tmp", "create table tmp_tstructs as select * from tstructs", ""},
    };
    for (const Case& c : cases) {
        Recorded s;
        s.recorder->Answer("select count(*) as n from tmp_tstructs", {"n"}, {{c.copied}});
        s.recorder->Answer("select count(*) as n from tstructs", {"n"}, {{"2"}});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "insufficient privileges", "", 1031);
        const TUpdateRun run = s.Run();
        ASSERT_EQ(run.entries.size(), 1u);
        const TStepRecord& step = run.entries[0].step;
        std::string executed;
        for (const std::string& sql : s.recorder->Executed()) executed += (executed.empty() ? "" : "|") + sql;
        EXPECT_EQ(executed, c.executed) << c.what;
        EXPECT_NE(step.endError.find(c.endError), std::string::npos) << c.what << ": " << step.endError;
        EXPECT_TRUE(run.failed) << c.what;
        // In none of the three cases may the step go on to re-save the definitions, since the new
        // column is not there.
        EXPECT_EQ(s.Trace().find("Upgrading TStruct"), std::string::npos) << c.what;
        // Each statement in a transaction of its own: the refused one rolled back.
        int begun = 0;
        for (const auto& e : s.recorder->Entries())
            begun += e.kind == test::StatementRecorder::EntryKind::StartTransaction;
        // There is one separator fewer than there are statements, so the refused add, with two of
        // them, must have started three transactions.
        EXPECT_EQ(begun, static_cast<int>(Count(executed, "|") + 1)) << c.what;
    }
}

TEST(UpdateMgrConversion, WhatCannotBeReadOrProbedEndsTheStepBeforeAnyChange) {
    // Each case has a fault that the step can find by reading alone, so it has to end before the
    // first statement that changes anything.
    struct Case {
        const char* what;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        const char* failWhen;
        const char* endError;
    };
    // A definition's name becomes an element name in the list, and an XML name cannot begin with a
    // digit. The second case refuses the query that returns no rows and merely asks about the
    // columns. In the third, props is missing while tmp_tstructs stands, the state left behind by
    // a run that stopped between the drop and the add.
    const Case cases[] = {
        {"definition named 1abc", {"name", "caption", "props", "blobno"}, {{"1abc", "Bad", "", "1"}}, "",
         "\"1abc\" is no valid XML element name"},
        {"failed probe", {"name", "caption", "props", "blobno"}, {}, "from tstructs where 1 = 0", "permission denied"},
        {"props already dropped", {"name", "caption", "blobno"}, {}, "", "keeps the definitions"},
    };
    for (const Case& c : cases) {
        RecorderSession s("mysql");
        SetVersions(*s.dbm->gf, "7.9", "8.0.0.0", "");
        s.recorder->DeclareTable("tstructs", c.columns, c.rows);
        s.recorder->DeclareTable("tmp_tstructs", {"name"});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "permission denied", "", 1142);
        // The step changes the roles while it reads the definitions. They must come back even when
        // it ends early, or the user would go on working with other rights.
        s.dbm->gf->userroles = "clerk";
        TupdateMgr mgr(*s.store);
        mgr.updVerDetails->tv.clear();
        const TUpdateRun run = mgr.execUpdate();
        // Executed lists the statements that change something; the queries the step did send are
        // not in it.
        EXPECT_TRUE(s.recorder->Executed().empty()) << c.what;
        EXPECT_TRUE(run.entries.at(0).step.ended) << c.what;
        EXPECT_NE(run.entries[0].step.endError.find(c.endError), std::string::npos)
            << c.what << ": " << run.entries[0].step.endError;
        // As long as this is false, a later entry of the same step tries again.
        EXPECT_FALSE(mgr.prodidupdated);
        EXPECT_EQ(s.dbm->gf->userroles, "clerk") << c.what;
    }
}

// ---- The conversion on the real servers

class Definitions : public ::testing::TestWithParam<Server>, public AccessStore {
protected:
    // The text of a definition may be spread over several rows. The pieces are stored in order
    // with blobno 1, 2 and so on, and only together do they form an XML document.
    struct Definition {
        std::string name, caption;
        std::vector<std::string> pieces;
    };

    Definitions() : AccessStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        SetVersions(*dbm->gf, "7.7.9.3", "8.1.3.0", "");
    }

    bool pg() const { return kind == Server::PostgreSQL; }

    // tstructs as projects kept it before 8.0: the definitions' text in a text column.
    void OldFormTstructs(const std::vector<Definition>& definitions) const {
        Exec("drop table tstructs");
        Exec("create table tstructs (name varchar(15), caption varchar(50), props text, blobno numeric(3), "
             "workflow varchar(10), createdon varchar(25), createdby varchar(25), importedon varchar(25), "
             "importedby varchar(25), updatedon varchar(25), updatedby varchar(25), readonly varchar(1), "
             "updusername varchar(25), primary key (name, blobno))");
        // The three definitions used below make four rows, because grn comes in two pieces.
        // Neither piece is well-formed alone, so reading it back also shows that the rows were
        // joined in the right order.
        for (const Definition& d : definitions)
            for (std::size_t i = 0; i < d.pieces.size(); ++i)
                Exec("insert into tstructs (name, caption, props, blobno) values (" + Lit(d.name) + ", " +
                     Lit(d.caption) + ", " + Lit(d.pieces[i]) + ", " + std::to_string(i + 1) + ")");
    }

    std::string PropsType() const {
        // On MariaDB information_schema covers all databases of the server, and a tstructs in
        // another one could answer; hence the filter. On PostgreSQL it is limited to the connected
        // database.
        return Scalar("select data_type from information_schema.columns where table_name = 'tstructs' and "
                      "column_name = 'props'" +
                      std::string(pg() ? "" : " and table_schema = database()"));
    }

    // The definition without the attributes a save stamps on its root.
    std::string Body(const std::string& table, const std::string& name) const {
        // The children of the root are printed one after another, each from a document of its own,
        // so the root and its attributes stay out of the comparison.
        TXmlDocument doc = store->GetStructure(table, name, "", "");
        std::string body;
        for (const pugi::xml_node& child : doc->document_element().children()) {
            pugi::xml_document part;
            part.append_copy(child);
            body += test::Text(part);
        }
        return body;
    }

    // Each call makes a new manager, so what an earlier run marked as done is not remembered. The
    // two optional entries repeat the conversion step at versions above the project's, to show
    // what happens to it later in the same run.
    TUpdateRun Run(bool withListEntries) const {
        TupdateMgr mgr(*store);
        mgr.updVerDetails->tv.clear();
        if (withListEntries) {
            mgr.updVerDetails->AddRec("8.0.0.0", "prodidupdate", "");
            mgr.updVerDetails->AddRec("8.1.1.0", "prodidupdate", "");
        }
        return mgr.execUpdate();
    }

    // The first definition holds a character of two bytes in UTF-8, which would come back changed
    // if the way from text to blob altered the encoding.
    const std::vector<Definition> three{
        {"sorder", "Sales order", {"<root><dc n=\"1\"/><fld>Amount \xC3\xBC</fld></root>"}},
        {"porder", "Purchase order", {"<root><dc n=\"2\"/></root>"}},
        {"grn", "Goods receipt", {"<root><dc n=\"3\"/>", "<fld>Qty</fld></root>"}},
    };
};

TEST_P(Definitions, TextPropsBecomeABlobAndEveryDefinitionReadsBackEqual) {
    OldFormTstructs(three);
    // A user whose roles open one of the three still converts all of them.
    Grant("clerk", "sorder", "t");
    // The roles are set after the grant and before the run. Were the conversion to read with them,
    // it would see sorder alone and leave the other two unconverted.
    Roles("clerk");
    Messages messages;
    const TUpdateRun run = Run(true);

    EXPECT_EQ(PropsType(), pg() ? "bytea" : "longblob");
    EXPECT_EQ(Body("tstructs", "sorder"), "<dc n=\"1\"/><fld>Amount \xC3\xBC</fld>");
    EXPECT_EQ(Body("tstructs", "porder"), "<dc n=\"2\"/>");
    EXPECT_EQ(Body("tstructs", "grn"), "<dc n=\"3\"/><fld>Qty</fld>");
    // The copy is kept after a success, with its four rows, so that DownGradeVersion has something
    // to restore from.
    EXPECT_EQ(Scalar("select count(*) from tmp_tstructs"), "4");
    EXPECT_EQ(dbm->gf->userroles, "clerk");
    EXPECT_EQ(dbm->gf->dbmflag, "kvpman");
    EXPECT_TRUE(messages.shown.empty());

    // Once it succeeded, the list's own entries of the step do nothing more.
    EXPECT_EQ(Keys(run), ":prodidupdate|8.0.0.0:prodidupdate|8.1.1.0:prodidupdate");
    EXPECT_FALSE(run.failed);
    // The saves count definitions and not rows: three, although four rows were converted.
    EXPECT_EQ(run.entries[0].step.statements.size(), 3u + 3u);  // the copy, drop, add; three saves
    EXPECT_EQ(Notes(run.entries[1].step), "done earlier in this run");
    EXPECT_EQ(Notes(run.entries[2].step), "done earlier in this run");
    // The opening line comes once for each of the three entries, since the step writes it before
    // it sees that the work is done.
    EXPECT_EQ(Count(Trace(), "Executing ProdIDUpdate"), 3);
    EXPECT_EQ(Count(Trace(), "Upgrading TStruct "), 3);

    // A second run finds the blob and re-saves from tstructs itself.
    EXPECT_FALSE(Run(false).failed);
    // The new manager carries no flag, so the step runs again. It must accept a blob column as its
    // starting point and leave the definitions unchanged.
    EXPECT_EQ(Body("tstructs", "grn"), "<dc n=\"3\"/><fld>Qty</fld>");
}

TEST_P(Definitions, DownGradeRestoresTstructsFromItsCopy) {
    Messages messages;
    TupdateMgr mgr(*store);
    // Without a tmp_tstructs there is nothing to go back to. The user is told so, and the record
    // does not count as failed.
    EXPECT_FALSE(mgr.DownGradeVersion().Failed());
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"This version cannot downgrade"}));

    OldFormTstructs(three);
    Exec("create table tmp_tstructs as select * from tstructs");
    // This takes both rows of grn, so two of four remain; finding four afterwards shows that the
    // table was rebuilt from the copy.
    Exec("delete from tstructs where name = 'grn'");
    const TStepRecord record = mgr.DownGradeVersion();
    EXPECT_FALSE(record.Failed()) << record.endError;
    EXPECT_EQ(Scalar("select count(*) from tstructs"), "4");
    // The copy still stands after the restore and can be read, so it is copied and not renamed.
    EXPECT_EQ(Body("tmp_tstructs", "grn"), "<dc n=\"3\"/><fld>Qty</fld>");
    EXPECT_NE(Trace().find("Firing SQL drop table tstructs <OK>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, Definitions, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// A suite of its own, so that the tests below can be instantiated for PostgreSQL alone while they
// share the fixture.
class DefinitionsOnPostgreSQL : public Definitions {};

// PostgreSQL changes its tables inside a transaction, so a refused add takes the drop back.
TEST_P(DefinitionsOnPostgreSQL, ARefusedReplacementRollsBackTheDrop) {
    // The old table and its copy have to be made before the trigger exists, because the trigger
    // would refuse this CREATE as well.
    OldFormTstructs(three);
    Exec("create table tmp_tstructs as select * from tstructs");
    // The function looks at the text of the running command and refuses two: the one that adds
    // props and the one that creates tstructs. The second pattern is tied to the start of the
    // text, so creating tmp_tstructs would pass. Since the trigger fires at ddl_command_start, the
    // drop before it has already been carried out in the same transaction.
    Exec("create function refuse_replacement() returns event_trigger language plpgsql as $$ begin "
         "if current_query() ilike '%add props%' or current_query() ilike 'create table tstructs%' then "
         "raise exception 'refused by the test'; end if; end $$");
    Exec("create event trigger refuse_replacement on ddl_command_start execute function refuse_replacement()");

    const TUpdateRun run = Run(false);
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(PropsType(), "text");
    // Counting the filled values shows that the old column came back with its content; a column
    // newly added would hold nulls.
    EXPECT_EQ(Scalar("select count(*) from tstructs where props is not null"), "4");
    EXPECT_EQ(Trace().find("Upgrading TStruct"), std::string::npos);

    // The copy is made shorter on purpose, by the two rows of grn. Four rows at the end therefore
    // prove that the old tstructs came back, since a table built from the copy would have two.
    Exec("delete from tmp_tstructs where name = 'grn'");
    TupdateMgr mgr(*store);
    EXPECT_TRUE(mgr.DownGradeVersion().Failed());
    EXPECT_EQ(Scalar("select count(*) from tstructs"), "4");
}

TEST_P(DefinitionsOnPostgreSQL, AnUnreadableDefinitionIsReportedAndTheNextOneStillConverts) {
    // The broken definition stands between two good ones, so the test shows that an error stops
    // neither the definitions before it nor those after it.
    OldFormTstructs({three[0], {"broken", "Broken", {"<root><dc>"}}, three[1]});
    Messages messages;
    const TUpdateRun run = Run(false);
    EXPECT_TRUE(run.failed);
    EXPECT_NE(Trace().find("Error in upgrading tstruct Broken(broken)."), std::string::npos);
    // Two messages appear: one for the definition, with its caption and name, and one for the step
    // as a whole.
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"Error in upgrading tstruct Broken(broken).", "Product ID not updated properly"}));
    EXPECT_EQ(Body("tstructs", "porder"), "<dc n=\"2\"/>");
    EXPECT_EQ(Body("tstructs", "sorder"), "<dc n=\"1\"/><fld>Amount \xC3\xBC</fld>");
}

INSTANTIATE_TEST_SUITE_P(Server, DefinitionsOnPostgreSQL, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST(UpdateMgrConversion, ARefusedCreateAfterTheDropNamesTheCopy) {
    RecorderSession s("ms sql");
    s.dbm->gf->connectionname = "proj";
    s.recorder->DeclareTable("tstructs", {"name"});
    s.recorder->DeclareTable("tmp_tstructs", {"name"});
    // The drop goes through and the CREATE that should follow is refused. At that point the copy
    // is the one place with the definitions, so the error has to name it.
    s.recorder->FailWhen("create table tstructs", "Incorrect syntax near the keyword 'as'", "42000", 156);
    TupdateMgr mgr(*s.store);
    const TStepRecord record = mgr.DownGradeVersion();
    EXPECT_TRUE(record.ended);
    EXPECT_NE(record.endError.find("tmp_tstructs keeps the definitions"), std::string::npos) << record.endError;
}

// ---- The list rule

TEST(UpdateMgrLists, DefinitionListsAreReadAsTheDefaultRoleAndTheRolesComeBack) {
    RecorderSession s("oracle");
    s.recorder->DeclareTable("iviews", {"name", "caption"}, {{"stock", "Stock"}});
    s.dbm->gf->userroles = "clerk";
    // Each row becomes an element named after the definition, with the caption as its text.
    EXPECT_EQ(test::Text(*AllStructures(*s.store, "iviews")), "<root><stock>Stock</stock></root>");
    EXPECT_EQ(s.dbm->gf->userroles, "clerk");
    // No role condition: the list is the whole table.
    EXPECT_EQ(s.recorder->Entries().back().sql.rfind("select name,caption from iviews where blobno=1 order by", 0), 0u);
    // A name with a space is refused with an exception. The roles must be restored on this path
    // too, which is what the next check looks at.
    EXPECT_THROW(AllStructures(*s.store, "no table"), Exception);
    EXPECT_EQ(s.dbm->gf->userroles, "clerk");
}

// ---- Files

TEST(UpdateMgrFiles, DeleteLocalStructsDeletesTheCacheFilesAndKeepsSubfolders) {
    RecorderSession s("oracle");
    s.dbm->gf->AppName = "sales";
    // The cache folder is built from AppName, so the name decides which files are deleted.
    const fs::path cache = fs::path(s.dir.path()) / "Structures" / "sales";
    fs::create_directories(cache / "sub");
    for (const fs::path& file : {cache / "sorder.tstructs", cache / "stock.iviews", cache / "sub" / "kept.xml"})
        std::ofstream(file) << "x";
    TupdateMgr mgr(*s.store);
    int steps = 0;
    mgr.pb = [&steps] { ++steps; };
    mgr.DeleteLocalStructs();
    EXPECT_FALSE(fs::exists(cache / "sorder.tstructs"));
    EXPECT_FALSE(fs::exists(cache / "stock.iviews"));
    EXPECT_TRUE(fs::exists(cache / "sub" / "kept.xml"));
    EXPECT_EQ(steps, 3);

    // A name that leads out of the cache deletes nothing there.
    std::ofstream(fs::path(s.dir.path()) / "Structures" / "kept.xml") << "x";
    // Both ways of climbing out of the folder are refused, and so is a backslash, which is a
    // separator on Windows but an ordinary character in a file name elsewhere. The exception comes
    // before any file is deleted.
    for (const char* name : {"..", "sales/../..", "a\\b"}) {
        s.dbm->gf->AppName = name;
        EXPECT_THROW(mgr.DeleteLocalStructs(), Exception) << name;
    }
    EXPECT_TRUE(fs::exists(fs::path(s.dir.path()) / "Structures" / "kept.xml"));
}

TEST(UpdateMgrFiles, CheckforPatchesLooksInTheKindsFolderForTheKindsFiles) {
    // With remote set, the session itself is Oracle and the kind is given as remotedbType, so the
    // case shows that a remote login decides the folder and the prefix by the remote kind.
    struct Case {
        const char* kind;
        bool remote;
        const char* folder;  // under the start path; "" for the relative one
        const char* prefix;
    };
    // The folder and the prefix are chosen separately: the remote mariadb case shares the MySQL
    // folder but looks for files that begin with "mariadb".
    const Case cases[] = {
        {"oracle", false, "KvpDefStructs/Oracle/", "oracle"},
        {"MySQL", false, "KvpDefStructs/MySQL/", "mysql"},
        {"mariadb", true, "KvpDefStructs/MySQL/", "mariadb"},
        {"ms sql", false, "KvpDefStructs/MS SQL/", "ms sql"},
        {"postgre", false, "", "postgre"},
    };
    for (const Case& c : cases) {
        RecorderSession s(c.remote ? "oracle" : c.kind);
        s.dbm->gf->RemoteLogin = c.remote;
        s.dbm->gf->remotedbType = c.kind;
        // Both versions of the patch list, 10.1 and 10.2, are newer than 10.0, so two files are
        // looked for.
        SetVersions(*s.dbm->gf, "10.0", "10.3", "");
        TupdateMgr mgr(*s.store);
        const std::string folder =
            (*c.folder ? s.dir.path() + "/" + c.folder : std::string()) + "Patches/ScriptsForUpgrade/";
        // The folder is made when missing; then the files are placed and looked for again.
        EXPECT_FALSE(mgr.CheckforPatches()) << c.kind;
        // The same folder is checked through the session's directory even where the search uses a
        // relative path, so the test counts on that directory being the working directory.
        ASSERT_TRUE(fs::is_directory(s.dir.path() + "/" + c.folder + "Patches/ScriptsForUpgrade")) << c.kind;
        for (const char* version : {"10.1", "10.2"})
            std::ofstream(folder + c.prefix + "_UpgradeScripts_" + version + ".sql") << "select 1";
        EXPECT_TRUE(mgr.CheckforPatches()) << c.kind;
        // A second call lists each file once, so that no patch runs twice.
        EXPECT_TRUE(mgr.CheckforPatches()) << c.kind;
        // The paths come back with the folder in front and in the order of the versions, which is
        // the order in which they are later run.
        EXPECT_EQ(mgr.PatchFiles, (std::vector<std::string>{folder + c.prefix + "_UpgradeScripts_10.1.sql",
                                                             folder + c.prefix + "_UpgradeScripts_10.2.sql"}))
            << c.kind;
    }
}

TEST(UpdateMgrFiles, MissingPatchesAreNamedAndOnlyNewerVersionsAreLookedFor) {
    RecorderSession s("postgre");
    SetVersions(*s.dbm->gf, "10.0", "10.3", "");
    TupdateMgr mgr(*s.store);
    fs::create_directories("Patches/ScriptsForUpgrade");
    std::ofstream("Patches/ScriptsForUpgrade/postgre_UpgradeScripts_10.1.sql") << "select 1";
    Messages messages;
    EXPECT_FALSE(mgr.CheckforPatches());
    EXPECT_EQ(messages.shown, (std::vector<std::string>{
                                  "Following files are missing under Patches/ScriptsForUpgrade/\n"
                                  "\npostgre_UpgradeScripts_10.2.sql\n\nPlease place the files to continue the "
                                  "process."}));
    // The file that was found stays in the list even though the answer is false, so a caller has
    // to look at the result before it runs the list.
    EXPECT_EQ(mgr.PatchFiles, (std::vector<std::string>{"Patches/ScriptsForUpgrade/postgre_UpgradeScripts_10.1.sql"}));

    // A project at 10.1 no longer needs the 10.1 file: a patch must be newer than the project,
    // whereas the walk over the version list also takes entries equal to it. The list is built
    // anew by each call, so the earlier path is gone.
    SetVersions(*s.dbm->gf, "10.1", "10.3", "");
    EXPECT_FALSE(mgr.CheckforPatches());
    EXPECT_TRUE(mgr.PatchFiles.empty());
    // With the third version at 10.3, no patch is newer than both. Nothing is looked for, and the
    // answer is true with an empty list: true means that no file is missing, not that there is
    // something to run.
    SetVersions(*s.dbm->gf, "10.0", "10.1", "10.3");
    EXPECT_TRUE(mgr.CheckforPatches());
    EXPECT_TRUE(mgr.PatchFiles.empty());
}

TEST(UpdateMgrFiles, AMariaDBProjectLooksForTheMySqlScripts) {
    test::StoreSession s(Server::MariaDB);
    SetVersions(*s.dbm->gf, "10.1.0.0", "10.3", "");
    fs::create_directories(s.dir.path() + "/KvpDefStructs/MySQL/Patches/ScriptsForUpgrade");
    const std::string file = s.dir.path() + "/KvpDefStructs/MySQL/Patches/ScriptsForUpgrade/mysql_UpgradeScripts_10.2.sql";
    std::ofstream(file) << "select 1";
    TupdateMgr mgr(*s.store);
    EXPECT_TRUE(mgr.CheckforPatches());
    // For a direct MariaDB connection the prefix is "mysql", unlike the remote login above, where
    // the kind is named "mariadb" and the files are too.
    EXPECT_EQ(mgr.PatchFiles, (std::vector<std::string>{file}));
}

TEST(UpdateMgrFiles, ExecutePatchFilesListHandsEachFileToTheHostsRunner) {
    RecorderSession s("oracle");
    TupdateMgr mgr(*s.store);
    mgr.PatchFiles = {"a.sql", "b.sql"};
    // Without a runner the call throws and does not skip the files silently, so a host that
    // forgets to set RunPatches learns of it.
    EXPECT_THROW(mgr.ExecutePatchFilesList(), Exception);
    std::vector<std::string> ran;
    mgr.RunPatches = [&ran](const std::string& path) { ran.push_back(path); };
    mgr.ExecutePatchFilesList();
    // The runner receives the paths one by one, in the order of the list.
    EXPECT_EQ(ran, mgr.PatchFiles);
}

}  // namespace
}  // namespace kv
