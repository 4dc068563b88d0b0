/*
 * Checks the upgrade that aligns stored tstruct and iview definitions with the property sheets of
 * TPropsXML and TiViewXML and writes back those that change. On real servers a test saves XML,
 * calls Run and reads the result with Stored. What is expected is built by Filled and SheetXml
 * from the same sheets, so it follows them when a default changes. The last tests use a recorder
 * session instead of a server, to read the order of transaction calls and to force an error out of
 * Execute.
 */
#include "upgrade/uStructUpgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/Stream.h"
#include "platform/xml/XmlNodes.h"
#include "reports/uiViewXML.h"
#include "ShownMessages.h"
#include "StepRuns.h"
#include "session/uCompress.h"
#include "structstore/AccessFixtures.h"
#include "support/RecorderSession.h"
#include "upgrade/uPropsXML.h"

namespace kv {
namespace {

using test::AccessStore;
using test::RecorderSession;
using test::Server;
using Texts = std::vector<std::string>;

using Messages = test::ShownMessages;

// ---- Elements as "code=text" lists, and what the sheets make of them

std::string Summary(pugi::xml_node element) {
    // Flattens the direct children into one comparable line: a1 holding qty and an empty a2 give
    // "a1=qty a2=". Order counts, attributes do not appear.
    std::string out;
    for (pugi::xml_node child : element.children())
        out += (out.empty() ? "" : " ") + std::string(child.name()) + "=" + child.text().get();
    return out;
}

const pugi::xml_document& TStructSheets() {
    // Built once at the first call and kept until the program ends, so the returned reference and
    // the nodes taken from it stay valid.
    static const auto sheets = TPropsXML().ConstructXML();
    return *sheets;
}

const pugi::xml_document& IViewSheets() {
    static const auto sheets = TiViewXML().ConstructXML();
    return *sheets;
}

// The group's properties in sheet order with their defaults, some texts given.
std::string Filled(const pugi::xml_document& sheets, const char* group,
                   const std::map<std::string, std::string>& given = {}) {
    // Walks the sheet and not the given texts, so the result has the sheet's order, and a given
    // code that the group lacks is silently dropped.
    std::string out;
    for (pugi::xml_node prop : sheets.document_element().child(group).children()) {
        const auto found = given.find(prop.name());
        out += (out.empty() ? "" : " ") + std::string(prop.name()) + "=" +
               (found != given.end() ? found->second : prop.text().get());
    }
    return out;
}

// "<a1>x</a1>…" of the group's properties with their defaults, for a stored element.
std::string SheetXml(const pugi::xml_document& sheets, const char* group) {
    // An element built from this already matches its sheet, which is how the tests get definitions
    // that the upgrade must leave alone.
    std::string out;
    for (pugi::xml_node prop : sheets.document_element().child(group).children())
        out += "<" + std::string(prop.name()) + ">" + prop.text().get() + "</" + prop.name() + ">";
    return out;
}

// The part of `summary` from `code` on.
std::string From(const std::string& summary, const std::string& code) {
    // The blank and the equals sign keep "a6" from matching inside a longer code. From "a5= a6=x
    // a7=" the code a6 gives "a6=x a7="; the first code of a summary has no blank before it and
    // gives an empty text.
    const std::size_t at = summary.find(" " + code + "=");
    return at == std::string::npos ? "" : summary.substr(at + 1);
}

// Takes the successful entries alone and sorts them, so expectations list the iviews before the
// tstructs although the upgrade handles them the other way round.
Texts Written(const TStepRecord& record) {
    Texts names;
    for (const TStatementOutcome& s : record.statements)
        if (s.ok) names.push_back(s.sql);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives -1 for a text that is not found, as a signed number that can be compared with the
// positions of others.
int Position(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// ---- On the real servers

class StructUpgrade : public ::testing::TestWithParam<Server>, public AccessStore {
protected:
    StructUpgrade() : AccessStore(GetParam()) { dbm->gf->connectionname = "proj"; }

    // Like any function with ASSERT_TRUE it returns void; a body that does not parse ends the save
    // but not the calling test.
    void Save(const std::string& kind, const std::string& name, const std::string& caption,
              const std::string& body) const {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(("<root>" + body + "</root>").c_str())) << body;
        store->SetStructure(kind, name, caption, doc, false);
    }

    TXmlDocument Stored(const std::string& kind, const std::string& name) const {
        return store->GetStructure(kind, name, "", "");
    }

    // Runs one upgrade over all that is stored, both kinds in one go. The upgrade object writes to
    // the record through a pointer and is done before the record is returned.
    TStepRecord Run(const std::function<void()>& progress = {}) const {
        TStepRecord record;
        TStructUpgrade upgrade;
        upgrade.kvp = store.get();
        upgrade.pb = progress;
        upgrade.record = &record;
        upgrade.Execute();
        return record;
    }
};

TEST_P(StructUpgrade, EveryDefinitionIsListedAsTheDefaultRoleAndOnlyChangedOnesAreWritten) {
    Save("tstructs", "tb", "Beta", "<x cat=\"field\"><a1>qty</a1></x>");
    // Complete by its sheet, therefore the one definition that is not expected among the written
    // ones.
    Save("tstructs", "ta", "alpha", "<x cat=\"dc\">" + SheetXml(TStructSheets(), "dc") + "</x>");
    Save("tstructs", "tc", "gamma", "<x cat=\"mdmap\"/>");
    Save("iviews", "stock", "Stock", "<x cat=\"subtotals\"/>");
    // The session's role clerk is granted tb alone. That ta, tc and the iview are handled as well
    // shows that the listing does not run under this role.
    Grant("clerk", "tb", "t");
    Roles("clerk");
    Texts rolesSeen;
    // Samples the role during the run: the callback comes once for each of the four definitions.
    const TStepRecord record = Run([this, &rolesSeen] { rolesSeen.push_back(dbm->gf->userroles); });

    EXPECT_EQ(rolesSeen, Texts(4, "default"));
    // The caller's role is put back once the run is over.
    EXPECT_EQ(dbm->gf->userroles, "clerk");
    EXPECT_EQ(Written(record), (Texts{"SetStructure(iviews, stock)", "SetStructure(tstructs, tb)",
                                      "SetStructure(tstructs, tc)"}));
    EXPECT_TRUE(record.notes.empty());
    EXPECT_FALSE(record.Failed());

    // Listed by lower-cased caption, the tstructs before the iviews.
    const std::string trace = Trace();
    // By plain character codes "Beta" would come before "alpha", because capitals sort first; the
    // expected order needs the lower-cased captions.
    const Texts order{"Upgrading TStruct alpha", "Upgrading TStruct Beta", "Upgrading TStruct gamma",
                      "Upgrading IView Stock", "Structure upgradation is over"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Checked before the comparison, because a text that is not found has position -1 and
        // would pass as coming first.
        EXPECT_GE(Position(trace, order[i]), 0) << order[i];
        if (i > 0) {
            EXPECT_LT(Position(trace, order[i - 1]), Position(trace, order[i])) << order[i];
        }
    }

    const TXmlDocument tb = Stored("tstructs", "tb");
    EXPECT_EQ(Summary(tb->document_element().first_child()), Filled(TStructSheets(), "field", {{"a1", "qty"}}));
    // Written as an upgrade, not as an import: the import stamps stay empty.
    EXPECT_STREQ(tb->document_element().attribute("importedon").value(), "");
    EXPECT_EQ(Summary(Stored("iviews", "stock")->document_element().first_child()),
              Filled(IViewSheets(), "subtotals"));
}

// Each case is a definition of its own and all are upgraded in one run. The expected summaries pin
// the place of an inserted property as well as its text.
TEST_P(StructUpgrade, EachElementIsAlignedWithTheSheetOfItsCategory) {
    struct Case {
        const char* what;
        const char* kind;
        std::string stored;    // the children of the definition's root
        Texts expected;        // the summary of each child afterwards; empty: as stored, not written
    };
    // The tstruct placement case takes its tail from here. It starts with a5, a1. At j = 1 the
    // count is 2, so a2 goes in at 1; a3 and a4 follow at 2 and 3, pushing a1 back. At j = 5 the
    // count is 5, so a6 is appended, giving a5 a2 a3 a4 a1 a6.
    const std::string dc = Filled(TStructSheets(), "dc");
    std::string withUnknown = SheetXml(TStructSheets(), "field");
    // Unknown properties at the positions 3 and 5, counted from 0.
    withUnknown.insert(withUnknown.find("<a4>"), "<x2>b</x2>");
    withUnknown.insert(withUnknown.find("<a3>"), "<x1>a</x1>");
    // Replaces all that stands before the first closing a1 tag, which relies on a1 leading the
    // group. It brings in a text and an attribute that must outlive the removal of the unknown
    // properties.
    withUnknown.replace(0, withUnknown.find("</a1>"), "<a1 k=\"v\">qty");
    // Elements of categories without alignment, of an unknown category and with none at all; their
    // odd children must survive.
    const std::string untouched = "<y cat=\"actions\"><x1>a</x1></y><y cat=\"gformat\"><a1/><zz/></y>"
                                  "<y cat=\"comps\"><x1/></y><y cat=\"nosuch\"><x1/></y><y><x1/></y>";
    // In the iview case q2 starts with a4, a1. At j = 1 the count is 2, which is j + 1, so a2 is
    // appended, and a3 likewise at j = 2 with a count of 3. For q1 the count is 3 at j = 1, so a2
    // is inserted at 1. Category names match in any case: "SQL" and "sql" act alike.
    const Case cases[] = {
        {"unknown properties go, the others stay", "tstructs", "<x cat=\"field\">" + withUnknown + "</x>",
         {Filled(TStructSheets(), "field", {{"a1", "qty"}})}},
        {"missing tstruct properties: a20 False, a16 its default", "tstructs",
         "<x cat=\"TStruct\"><a1>ts1</a1><a2>Orders</a2></x>",
         {Filled(TStructSheets(), "tstruct", {{"a1", "ts1"}, {"a2", "Orders"}, {"a20", "False"}})}},
        {"a field of a1 and a2 gets the 42 in sheet order", "tstructs",
         "<x cat=\"field\"><a1>qty</a1><a2>Quantity</a2></x>",
         {Filled(TStructSheets(), "field", {{"a1", "qty"}, {"a2", "Quantity"}})}},
        {"tstruct placement: inserted at j unless j is the count", "tstructs",
         "<x cat=\"dc\"><a5>stock</a5><a1>dc1</a1></x>",
         {"a5=stock a2= a3= a4= a1=dc1 " + From(dc, "a6")}},
        {"categories left alone", "tstructs", untouched, {}},
        {"a definition that matches", "tstructs",
         "<x cat=\"dc\">" + SheetXml(TStructSheets(), "dc") + "</x>" + untouched, {}},
        {"a definition without children", "tstructs", "", {}},
        {"iview placement: appended when the count is j + 1", "iviews",
         "<x cat=\"SQL\"><a4>UtilSQL</a4><a3>r</a3><a1>q1</a1></x><x cat=\"sql\"><a4>UtilSQL</a4><a1>q2</a1></x>"
         "<b cat=\"buttons\"><x1/></b>",
         {"a4=UtilSQL a2= a3=r a1=q1", "a4=UtilSQL a1=q2 a2= a3=", "x1="}},
        {"iview categories left alone", "iviews", "<b cat=\"buttons\"><x1/></b><b cat=\"actions\"><x1/></b><b/>",
         {}},
    };
    int n = 0;
    std::map<std::string, const Case*> byName;
    for (const Case& c : cases) {
        // Names follow the position in the table, so the first case is c1; the attribute checks at
        // the end rely on that.
        const std::string name = "c" + std::to_string(++n);
        Save(c.kind, name, name, c.stored);
        byName[name] = &c;
    }
    const TStepRecord record = Run();
    const Texts written = Written(record);

    for (const auto& [name, c] : byName) {
        const TXmlDocument doc = Stored(c->kind, name);
        const bool wasWritten =
            std::count(written.begin(), written.end(), "SetStructure(" + std::string(c->kind) + ", " + name + ")");
        Texts summaries;
        for (pugi::xml_node element : doc->document_element().children()) summaries.push_back(Summary(element));
        // An empty expectation means two things: no write was recorded, and the content is as it
        // was.
        if (c->expected.empty()) {
            EXPECT_FALSE(wasWritten) << c->what;
            std::string body;
            for (pugi::xml_node element : doc->document_element().children()) body += XmlText(element);
            // The stored text is parsed and written out again by the same function as the result,
            // so that differences in formatting do not count.
            pugi::xml_document stored;
            stored.load_string(("<root>" + c->stored + "</root>").c_str());
            std::string expected;
            for (pugi::xml_node element : stored.document_element().children()) expected += XmlText(element);
            EXPECT_EQ(body, expected) << c->what;
        } else {
            EXPECT_TRUE(wasWritten) << c->what;
            EXPECT_EQ(summaries, c->expected) << c->what;
        }
    }
    // Kept properties keep their attributes; kept elements their own.
    const TXmlDocument first = Stored("tstructs", "c1");
    EXPECT_STREQ(first->document_element().first_child().attribute("cat").value(), "field");
    EXPECT_STREQ(first->document_element().first_child().child("a1").attribute("k").value(), "v");
}

INSTANTIATE_TEST_SUITE_P(Servers, StructUpgrade, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// A class of its own, because a suite is instantiated by its fixture: these tests run on
// PostgreSQL alone while the base suite runs on both servers.
class StructUpgradeOnPostgreSQL : public StructUpgrade {};

// Ten tstructs, the fifth not in the compressed form; two iviews, the second not
// well-formed: each pass stops at its failure, and what came before stays written.
TEST_P(StructUpgradeOnPostgreSQL, AFailingDefinitionEndsItsPassAndTheRecordNamesWhatItLeft) {
    for (int i = 1; i <= 10; ++i) {
        // Two digits, so that the order by caption is the order of the numbers; "Form 10" would
        // otherwise come before "Form 2".
        const std::string name = "t" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        if (i == 5)
            Exec("insert into tstructs (name, caption, props, blobno) values ('t05', 'Form 05', 'plain text', 1)");
        else
            Save("tstructs", name, "Form " + name.substr(1), "<x cat=\"genmap\"><a1>" + name + "</a1></x>");
    }
    Save("iviews", "ia", "A report", "<x cat=\"params\"/>");
    // The open x element makes the text unparsable. Its caption sorts after "A report", so ia is
    // upgraded before the pass fails.
    Exec("insert into iviews (name, caption, props, blobno) values ('ib', 'B report', '<root><x>', 1)");
    Roles("clerk");
    Messages messages;
    const TStepRecord record = Run();

    // The four tstructs before t05 are there, and so is ia: a failed tstruct pass does not keep
    // the iview pass from running.
    EXPECT_EQ(Written(record), (Texts{"SetStructure(iviews, ia)", "SetStructure(tstructs, t01)",
                                      "SetStructure(tstructs, t02)", "SetStructure(tstructs, t03)",
                                      "SetStructure(tstructs, t04)"}));
    EXPECT_TRUE(record.Failed());
    std::vector<std::pair<std::string, bool>> failures;
    // Keeps the subject of each failure and whether its message names t05, so the wording of the
    // message stays free.
    for (const TStatementOutcome& s : record.statements)
        if (!s.ok) failures.emplace_back(s.sql, s.message.find("t05") != std::string::npos);
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, bool>>{{"tstructs t05", true}, {"iviews ib", false}}));
    // One note for each definition that was not reached. The iview pass adds none, since ib was
    // its last.
    EXPECT_EQ(record.notes, (Texts{"skipped after the failure of tstructs t05: t06",
                                   "skipped after the failure of tstructs t05: t07",
                                   "skipped after the failure of tstructs t05: t08",
                                   "skipped after the failure of tstructs t05: t09",
                                   "skipped after the failure of tstructs t05: t10"}));
    EXPECT_EQ(messages.shown,
              (Texts{"Error in upgrading tstruct Form 05(t05).", "Error in upgrading iview B report(ib)."}));

    for (const char* name : {"t01", "t04"})
        EXPECT_EQ(Summary(Stored("tstructs", name)->document_element().first_child()),
                  Filled(TStructSheets(), "genmap", {{"a1", name}}));
    // These still have just the a1 they were saved with, not the filled-up genmap properties.
    for (const char* name : {"t06", "t10"})
        EXPECT_EQ(Summary(Stored("tstructs", name)->document_element().first_child()), "a1=" + std::string(name));

    const std::string trace = Trace(), errors = ErrorLog();
    EXPECT_GE(Position(trace, "Error in upgrading tstruct Form 05(t05)."), 0);
    EXPECT_EQ(Position(trace, "Upgrading TStruct Form 06"), -1);
    EXPECT_GE(Position(trace, "Upgrading IView A report"), 0);
    EXPECT_GE(Position(trace, "Structure upgradation is over"), 0);
    EXPECT_GE(Position(errors, "\\uStructUpgrade\\UpgradeTStruct - The stored definition \"t05\" of tstructs is not "
                               "in the compressed form"),
              0)
        << errors;
    EXPECT_GE(Position(errors, "\\uStructUpgrade\\UpgradeIView - The stored definition \"ib\" of iviews is not a "
                               "well-formed document"),
              0)
        << errors;
    EXPECT_EQ(dbm->gf->userroles, "clerk");
}

INSTANTIATE_TEST_SUITE_P(Server, StructUpgradeOnPostgreSQL, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- Transactions by database kind, against what the recorder shows

TEST(StructUpgradeWrites, OnMsSqlEachWriteHasATransactionAndOnlyItsOwnIsRolledBack) {
    // The expected sequence is a string of letters from the recorder's entries, split in the table
    // into the part of the tstruct and the part of the iview.
    struct Case {
        const char* what;
        const char* kind;
        // With a transaction already open the tstruct write adds no B of its own, and when refused
        // it adds no R either: that transaction is not the upgrade's to roll back.
        bool openBefore;
        const char* failWhen;
        // B begin, S the stamps read that opens a save, C commit, R rollback: the tstruct
        // write, then the iview write.
        const char* sequence;
    };
    // Adjacent literals join, so "BSC" "BSC" is "BSCBSC". On ms sql the transaction starts before
    // the stamps are read; on oracle the read comes first, hence "SBC". A refused tstruct write
    // ends in R, and the iview still gets its full "BSC".
    const Case cases[] = {
        {"ms sql", "ms sql", false, "", "BSC" "BSC"},
        {"ms sql, a transaction open before", "ms sql", true, "", "SC" "BSC"},
        {"ms sql, the tstruct write refused", "ms sql", false, "delete from tstructs", "BSR" "BSC"},
        {"ms sql, refused inside an open transaction", "ms sql", true, "delete from tstructs", "S" "BSC"},
        {"oracle: the save's own transaction only", "oracle", false, "", "SBC" "SBC"},
    };
    for (const Case& c : cases) {
        RecorderSession s(c.kind);
        TGeneralFunctions& gf = *s.dbm->gf;
        gf.connectionname = "proj";
        const Texts columns{"name", "caption", "props", "blobno", "createdon", "createdby", "importedon",
                            "importedby", "updatedon", "updatedby"};
        // The tstruct text must be compressed to be accepted, the iview text is plain XML. Both
        // elements lack their properties, so each definition has to be written.
        s.recorder->DeclareTable("tstructs", columns,
                                 {{"so", "Orders", test::Compressed("<root><x cat=\"mdmap\"/></root>"), "1"}});
        s.recorder->DeclareTable("iviews", columns, {{"st", "Stock", "<root><x cat=\"params\"/></root>", "1"}});
        s.recorder->Answer("select getdate()", {"d"}, {{"2026-01-02 03:04:05"}});
        // An empty text means that no statement is made to fail.
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "deadlock victim", "40001", 1205);
        if (c.openBefore) s.dbm->StartTransaction("proj");
        // Taken after the optional StartTransaction, so the B of the test's own transaction is not
        // counted in the sequence.
        const std::size_t before = s.recorder->Entries().size();
        Messages messages;
        TStepRecord record;
        TStructUpgrade upgrade;
        upgrade.kvp = s.store.get();
        upgrade.record = &record;
        upgrade.Execute();

        std::string sequence;
        const auto& entries = s.recorder->Entries();
        for (auto e = entries.begin() + static_cast<std::ptrdiff_t>(before); e != entries.end(); ++e) {
            using K = test::StatementRecorder::EntryKind;
            if (e->kind == K::StartTransaction) sequence += "B";
            if (e->kind == K::Commit) sequence += "C";
            if (e->kind == K::Rollback) sequence += "R";
            // The text must stand at the very start of the query, so a statement that merely
            // contains it does not add an S.
            if (e->kind == K::Query && e->sql.find("select createdon") == 0) sequence += "S";
        }
        EXPECT_EQ(sequence, c.sequence) << c.what;
        EXPECT_EQ(record.Failed(), *c.failWhen != '\0') << c.what;
    }
}

// ---- Errors outside the passes

TEST(StructUpgradeRoles, TheRolesComeBackWhenAnErrorLeavesExecute) {
    RecorderSession s("postgre");
    TGeneralFunctions& gf = *s.dbm->gf;
    gf.userroles = "clerk";
    s.recorder->DeclareTable("tstructs", {"name", "caption", "props", "blobno"}, {{"bad", "Bad", "plain", "1"}});
    // The error log cannot be written: the pass's own error handling fails.
    std::filesystem::create_directory(s.dir.file("errors"));
    // The log's name now belongs to a directory, so opening it for writing fails while the pass is
    // handling the unreadable definition "bad".
    gf.DoDebug().Kvp_logfname = s.dir.file("errors");
    Messages messages;
    TStructUpgrade upgrade;
    upgrade.kvp = s.store.get();
    // The type of the exception is left open; what matters is that it leaves Execute.
    EXPECT_ANY_THROW(upgrade.Execute());
    // The role must come back on the way out of an exception too, otherwise the session would go
    // on under the default role.
    EXPECT_EQ(gf.userroles, "clerk");

    // Without a provider Execute throws as well, and the role of the session is still unchanged
    // afterwards.
    TStructUpgrade unbound;
    EXPECT_ANY_THROW(unbound.Execute());
    EXPECT_EQ(gf.userroles, "clerk");
}

}  // namespace
}  // namespace kv
