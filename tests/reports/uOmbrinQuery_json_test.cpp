/*
 * Builds small report definitions, runs them through TOmbrinQuery on a PostgreSQL session and
 * compares the JSON or XML they produce, character for character. The fixture holds one report in
 * q; a test sets its options, calls Run, or Define followed by single steps, then reads the
 * heading and rows back. The comparison is on text because member order and repeated member names
 * are part of the expected output. Settings reached through gf() belong to the session, so they
 * outlast a change of report, while the result belongs to the report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ReportGridFixture.h"
#include "support/Occurrences.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::GridColumn;
using test::Level;
using test::Parse;
using test::Raised;
using test::Server;
using test::Sql;
using ::testing::HasSubstr;
using ::testing::Not;

using Lines = std::vector<std::string>;

// Makes inherited members reachable for the tests through using-declarations, constructors
// included. It adds no state and overrides nothing, so the behaviour seen through it is that of
// TOmbrinQuery.
class JsonProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::headrows;
    using TOmbrinQuery::JsonArray;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::TotalsList;
    using TOmbrinQuery::totalontop;
    using TOmbrinQuery::XTotal;
    using TOmbrinQuery::xmlrc;
    using TOmbrinQuery::xmlrow;
};

// NewReport turns the value into three flags. They don't exclude one another: Web sets
// ShowAsJsonForWeb and SmartView together, SmartView sets just its own flag, and Json sets
// ShowAsJson with SmartView off.
enum class Sink { Json, Web, SmartView };

// A report on PostgreSQL written by one of the JSON sinks (or the smart view's XML).
// Every JSON text read back must parse as strict JSON.
class JsonOutput : public ::testing::Test, public test::StoreSession {
protected:
    // Each test starts with a plain JSON report in English on page 1. A test that needs another
    // sink replaces q before it calls Define or Run, since both work on whatever q holds at that
    // moment.
    JsonOutput() : StoreSession(Server::PostgreSQL) {
        gf().Applanguage = "english";
        gf().pagination_pageno = 1;
        q = NewReport(Sink::Json);
    }
    // Returns a report ready for Define, with its flags set and its JSON result prepared by
    // InitJsonVars. The caller owns it; assigning it to q destroys the previous report together
    // with its result.
    std::unique_ptr<JsonProbe> NewReport(Sink sink, bool firstRequest = true) {
        auto report = std::make_unique<JsonProbe>(store.get());
        report->dbm = dbm.get();
        report->ShowAsJson = sink == Sink::Json;
        report->ShowAsJsonForWeb = sink == Sink::Web;
        report->SmartView = sink != Sink::Json;
        // With false, firsttime and structxml keep the values the constructor gave them, and the
        // report acts as a later request: a web run then writes "row" without "reporthf" and
        // "headrow".
        if (firstRequest) {
            report->firsttime = "yes";
            report->structxml.clear();
        }
        report->InitJsonVars();
        report->SetStringGrid(nullptr);
        return report;
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    // Parses and opens the definition without running it, so a test can still set fields such as
    // pivot or call the column steps one by one.
    void Define(const std::string& codes, const std::string& parts) {
        q->xml = Parse(Definition(codes, parts));
        q->Open("sales", "Sales");
    }
    void Run(const std::string& codes, const std::string& parts) {
        Define(codes, parts);
        q->ExecuteQuery();
    }
    // A failed check is recorded but doesn't stop the test, and the text is still returned, so the
    // comparison that follows reports its difference too. The check covers syntax only: repeated
    // names such as "hlink" or "head" pass, although parsing into an object would keep just one of
    // them.
    static std::string Checked(const std::string& text) {
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
        return text;
    }
    std::string Result() const { return Checked(q->JsonData->ToString()); }
    // Reads the array directly instead of through JsonData, because a plain JSON run leaves its
    // rows out of JsonData; there the result holds nothing but "headrow".
    std::string Rows() const { return Checked(q->JsonArray->ToString()); }
    // Needs a result that holds a heading. A later web request has none, so tests of that case
    // look at MemberNames or Rows instead.
    std::string Head() const { return Checked(q->JsonData->FindObject("headrow")->ToString()); }
    // Walks the members by position, which keeps their order and shows a name twice when it was
    // added twice.
    Lines MemberNames() const {
        Lines names;
        for (int i = 0; i < q->JsonData->Count(); ++i) names.push_back(q->JsonData->At(i)->name);
        return names;
    }

    // The report under test, owned by the fixture. Result, Rows, Head and MemberNames read from
    // it, so they describe the last report assigned.
    std::unique_ptr<JsonProbe> q;
};

// ---- The plain JSON sink

const std::string kHeadingParts =
    Column("party", "c", "<a3>Party</a3><a17>120</a17><a14>Left</a14><a55>showparty</a55>") +
    Column("amount", "n", "<a3></a3><a17>80</a17><a5>2</a5><a7>true</a7><a8>true</a8>") +
    Column("app_desc", "n", "<a3>Status</a3>") + Column("note", "c", "<a3>Note</a3>") +
    Sql("q1", "reportsql",
        "select * from (values (E'P \"1\" a\\\\b\\tc\\r\\nd', 12.5, 1, 'n1'), ('Q', 0, 4, 'n2')) "
        "v(party, amount, app_desc, note)") +
    "<actions><showparty desc=\"Show\" apply=\"t\"/></actions>"
    "<hyperlinks><h1 source=\"party\" sname=\"first\"/>"
    "<h2 source=\"party\" sname=\"parties\" pop=\"t\" load=\"False\"><p n=\"id\" v=\":pid\"/><p n=\"x\" v=\"1\"/></h2>"
    "<h3 source=\"amount\" sname=\"amounts\"/></hyperlinks>";

// The heading describes every shown column; a column the host wants only in its row text
// gets no object, no ordinal and no member; texts holding quotes, backslashes, tabs and
// line breaks come back whole from the text form. A placeholder takes the blank after it;
// one in capitals stays. (amount keeps a running total.)
TEST_F(JsonOutput, ColumnsAndRowsWithTheRowTextTemplate) {
    q->KvFldList = std::make_shared<TStringList>();
    for (const char* name : {"party", "amount", "app_desc"}) q->KvFldList->Add(name);
    q->KvTxtList = std::make_shared<TStringList>();
    q->KvTxtList->Add("note");
    q->KvTextList = "Total :amount items of :note (:AMOUNT)";
    Run("", kHeadingParts);
    EXPECT_EQ(Result(),
              "{\"headrow\":{\"pivotghead\":{},\"rowno\":{\"hide\":\"false\"},"
              "\"kvrowtype\":{\"hide\":\"true\",\"width\":\"80\",\"dec\":\"0\",\"type\":\"c\"},"
              "\"kvp__font\":{\"kvp__font\":\"kvp__fontdetails\",\"hide\":\"true\",\"width\":\"80\",\"dec\":\"0\","
              "\"type\":\"c\"},"
              "\"party\":{\"party\":\"Party\",\"hide\":\"false\",\"width\":\"120\",\"dec\":\"0\",\"align\":\"Left\","
              "\"ordno\":\"1\",\"runningtotal\":\"False\",\"type\":\"c\",\"hlaction\":\"showparty\","
              "\"hlink\":\"first\",\"hltype\":\"load\",\"map\":\"party=:party\","
              "\"hlink\":\"parties\",\"pop\":\"t\",\"hltype\":\"open\",\"map\":\"id=:pid,x=1\"},"
              "\"amount\":{\"amount\":\"\",\"hide\":\"false\",\"width\":\"80\",\"dec\":\"2\",\"ordno\":\"2\","
              "\"runningtotal\":\"True\",\"type\":\"n\",\"hlink\":\"amounts\",\"hltype\":\"load\","
              "\"map\":\"amount=:amount\"},"
              "\"app_desc\":{\"app_desc\":\"Status\",\"hide\":\"false\",\"width\":\"0\",\"dec\":\"0\",\"ordno\":\"3\","
              "\"runningtotal\":\"False\",\"type\":\"c\"}}}");
    // The second record's amount is 0 yet shows 12.50, as the running total is 12.5 + 0; the row
    // text takes the same shown value. The status numbers 1 and 4 come out as the words Approved
    // and Approve, which is why the heading gives app_desc type "c" though it is declared "n".
    EXPECT_EQ(Rows(), "[{\"rowno\":\"1\",\"party\":\"P \\\"1\\\" a\\\\b\\tc\\r\\nd\",\"amount\":\"12.50\","
                      "\"app_desc\":\"Approved\",\"kvtxtlist\":\"Total 12.50items of n1(:AMOUNT)\"},"
                      "{\"rowno\":\"2\",\"party\":\"Q\",\"amount\":\"12.50\",\"app_desc\":\"Approve\","
                      "\"kvtxtlist\":\"Total 12.50items of n2(:AMOUNT)\"}]");
    const auto parsed = nlohmann::json::parse(Rows());
    EXPECT_EQ(parsed[0]["party"], "P \"1\" a\\b\tc\r\nd");
    // Both counters start at 1 and stand one past the last row, so two records leave them at 3.
    EXPECT_EQ(q->xmlrow, 3);
    EXPECT_EQ(q->xmlrc, 3);
}

TEST_F(JsonOutput, ANonEnglishHeadingCarriesTheLanguageCaptionAndAFrenchOne) {
    // The report already exists when the language changes, so this also needs the language to be
    // read during the run and not at construction. The definition has one caption, so the French
    // one is present but empty.
    gf().Applanguage = "French";
    Run("", Column("party", "c", "<a3>Party</a3>") + Sql("q1", "reportsql", "select 'P' as party"));
    EXPECT_THAT(Head(), HasSubstr("\"party\":{\"party\":\"Party\",\"caption_french\":\"\",\"hide\":\"false\""));
}

// Headers, footers and advanced lines go into the XML document; the data rows and the
// grand total into the JSON array, which the mobile run shows as "row" and "GrandTotal".
TEST_F(JsonOutput, AMobileRunCompletesTheHeadingAndShowsTheRowsTwice) {
    // One row counter serves both outputs. The XML takes rows 1, 3, 4, 5, 7 and 8, and the JSON
    // array takes 2, 6 and 9, so together they number the report from 1 to 9 without a gap.
    gf().MobileWSFlag = true;
    Run("<a11>true</a11>",
        GridColumn("region", "c", "Region", 100) + GridColumn("amount", "n", "Amount", 100, "<a8>true</a8>") +
            Column("hidden", "c", "<a21>true</a21>") +
            Level("region", 0,
                  "<a4>{region}</a4><a5>Total</a5><a12>region</a12>"
                  "<adv><footer><l1><amount>9</amount></l1></footer></adv>") +
            Sql("q1", "reportsql", "select * from (values ('N', 1, 'h'), ('S', 4, 'h')) v(region, amount, hidden)"));
    EXPECT_EQ(test::XmlRowLines(q->Data, q->Cols),
              (Lines{"1 subhead:N||", "3 stot:Total|1|", "4 stot:|9|", "5 subhead:S||", "7 stot:Total|4|",
                     "8 stot:|9|"}));
    const std::string rows =
        "[{\"rowno\":\"2\",\"region\":\"N\",\"amount\":\"1\",\"hidden\":\"h\"},"
        "{\"rowno\":\"6\",\"region\":\"S\",\"amount\":\"4\",\"hidden\":\"h\"},"
        "{\"rowno\":\"9\",\"kvrowtype\":\"gtot\",\"region\":\"Grand Total\",\"amount\":\"5\",\"hidden\":\"\"}]";
    EXPECT_EQ(Result(), "{\"headrow\":" + Head() + ",\"row\":" + rows + ",\"GrandTotal\":" + rows + "}");
    // "reccount" is the last row number, 9, with headers, footers and the grand total included,
    // while "totalrows" and "datarows" count the two records.
    EXPECT_THAT(Head(), HasSubstr("\"hidden\":{\"hidden\":\"\",\"width\":\"0\",\"dec\":\"0\",\"ordno\":\"3\","
                                  "\"runningtotal\":\"False\",\"type\":\"c\",\"hide\":\"true\"},"
                                  "\"reccount\":\"9\",\"pagesize\":\"0\",\"totalrows\":\"2\",\"datarows\":\"2\"}"));
    EXPECT_THAT(Head(), Not(HasSubstr("pivotghead")));
    // Both names lead to one array, so a row added or changed later appears under each of them.
    EXPECT_EQ(q->JsonData->FindArray("row"), q->JsonData->FindArray("GrandTotal"));
    // Each of the three columns looks at the line's one cell, in each of the two footers.
    EXPECT_EQ(test::Occurrences(Trace(), "DispAdvLineXML2"), 6);
    EXPECT_EQ(test::Occurrences(Trace(), "DispAdvLineXML3"), 6);
}

TEST_F(JsonOutput, ASecondRunWithoutNewResultAddsASecondHeading) {
    // A run adds to JsonData and JsonArray without emptying them, but its row numbers begin again
    // at 1. Code that wants a fresh result has to start from a new report, as NewReport does.
    const std::string parts = Column("a", "c") + Sql("q1", "reportsql", "select 'x' as a");
    Run("", parts);
    q->ExecuteQuery();
    EXPECT_EQ(MemberNames(), (Lines{"headrow", "headrow"}));
    EXPECT_EQ(Rows(), "[{\"rowno\":\"1\",\"a\":\"x\"},{\"rowno\":\"1\",\"a\":\"x\"}]");
}

// A pivot row takes the cells of several records: an equal or empty text leaves the
// member, a new text moves it to the end.
TEST_F(JsonOutput, PivotRowsKeepOrMoveTheirMembers) {
    // The third record returns to P1 with a null quantity. It reaches p_v_3_qty as an empty text,
    // so the 10 of the first record survives, and the total stays at 10 + 5 = 15.
    Run("", Column("k", "c") + Column("pivot", "c") + Column("qty", "n") +
                Sql("q1", "reportsql",
                    "select * from (values ('K1', 'P1', 10), ('K1', 'P2', 5), ('K1', 'P1', null)) v(k, pivot, qty)"));
    // pivot P1, P2, P1 moves each time; qty 10, 15, 15 stays the last time.
    EXPECT_EQ(Rows(), "[{\"rowno\":\"1\",\"k\":\"K1\",\"p_v_3_qty\":\"10\",\"qty\":\"15\",\"p_v_4_qty\":\"5\","
                      "\"pivot\":\"P1\"}]");
}

TEST_F(JsonOutput, UnreadableNumbersCountAsZeroButABrokenStatusEndsTheRun) {
    Run("", Column("amount", "n") + Sql("q1", "reportsql", "select 'abc' as amount"));
    EXPECT_EQ(Rows(), "[{\"rowno\":\"1\",\"amount\":\"0\"}]");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\CopyNewValuesToXML - "));

    // With two decimals the status 1 becomes the text "1.00", which no longer reads as a status,
    // so the run raises. The cells before it were already stored, which leaves a row with its
    // number and party but no app_desc.
    q = NewReport(Sink::Json);
    EXPECT_THAT(Raised([&] {
                    Run("", Column("party", "c") + Column("app_desc", "n", "<a5>2</a5>") +
                                Sql("q1", "reportsql", "select 'P' as party, 1 as app_desc"));
                }),
                HasSubstr("1.00"));
    EXPECT_EQ(Rows(), "[{\"rowno\":\"1\",\"party\":\"P\"}]");
}

// A level total that is no number is shown as it stands (and logged), but a factor column
// must divide it.
TEST_F(JsonOutput, AFactorColumnsFooterNeedsANumber) {
    const std::string parts = Column("region", "c") + Column("amount", "n", "<a8>true</a8>") +
                              Level("region", 0, "<a5>Total</a5><a12>region</a12>") +
                              Sql("q1", "reportsql", "select 'N' as region, 1 as amount");
    Run("", parts);
    // The footer is called outside a run here, so the test itself points XTotal at the node of the
    // first level. It then puts a text into that level's total for column 1, amount. The run has
    // already used rows 1 and 2, so the extra footer becomes row 3.
    q->XTotal = q->XTotals[0]->TNode;
    (*q->TotalsList[0])[1] = "x1";
    q->DisplayFooterJson(0);
    EXPECT_EQ(test::XmlRowLines(q->Data, q->Cols).back(), "3 stot:Total|x1");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DisplayFooterXML - "));
    // Without the factor the text is merely copied and the problem logged; with it the total has
    // to be divided, so the same call now raises and names the text.
    q->Cols[1]->SetFactor = true;
    EXPECT_THAT(Raised([&] { q->DisplayFooterJson(0); }), HasSubstr("x1"));
}

TEST_F(JsonOutput, AJsonRunWithoutItsResultSaysSo) {
    // Built by hand because NewReport would call InitJsonVars. The definition is a valid one, so
    // the missing result is the one thing that can end the run with this message.
    auto report = std::make_unique<JsonProbe>(store.get());
    report->dbm = dbm.get();
    report->ShowAsJson = true;
    report->SetStringGrid(nullptr);
    q = std::move(report);
    EXPECT_THAT(Raised([&] { Run("", Column("a", "c") + Sql("q1", "reportsql", "select 'x' as a")); }),
                HasSubstr("call InitJsonVars"));
}

// ---- Column groups of the head row

struct WalkCase {
    // One layout of columns for one sink. hiddenColumn adds two columns, the hidden h after a and
    // the visible e at the end; heads is the exact "pivotghead" text expected.
    const char* name;
    Sink sink;
    bool pivot;
    bool hiddenColumn;
    std::string heads;
};

// Columns a, (h hidden,) b and c in group G, d, (e): the mobile walk skips hidden columns,
// the web pivot walk gives them an entry of their own, the other walks treat them as any.
TEST_F(JsonOutput, GroupHeadingWalks) {
    // sn and en are column positions counted from 1 with hidden columns included, en being one
    // past the group; snno and enno are the first and last number inside it. With h hidden, G
    // covers b and c at positions 3 and 4, so sn is 3 and en 5. The mobile walk leaves h out of
    // the second pair and gives 2 and 3; the web walks count it and give 3 and 4.
    const WalkCase cases[] = {
        {"mobile", Sink::Json, false, false,
         R"({"head":{"sn":"1","snno":"1","en":"2","enno":"1"},"head":{"sn":"2","snno":"2","ghead":"G","en":"4","enno":"3"}})"},
        {"mobile hidden", Sink::Json, false, true,
         R"({"head":{"sn":"1","snno":"1","en":"2","enno":"1"},"head":{"sn":"3","snno":"2","ghead":"G","en":"5","enno":"3"},)"
         R"("head":{"sn":"5","snno":"4","en":"6","enno":"4"},"head":{"sn":"6","snno":"5","en":"7","enno":"5"}})"},
        {"web pivot", Sink::Web, true, false,
         R"({"head":[{"sn":"1","@snno":"1","en":"2","@enno":"1"},{"sn":"2","@snno":"2","ghead":"G","en":"4","@enno":"3"}]})"},
        {"web pivot hidden", Sink::Web, true, true,
         R"({"head":[{"sn":"1","@snno":"1","en":"2","@enno":"1"},{"sn":"2","@snno":"2","en":"3","@enno":"2"},)"
         R"({"sn":"3","@snno":"3","ghead":"G","en":"5","@enno":"4"},{"sn":"5","@snno":"5","en":"6","@enno":"5"}]})"},
        {"web hidden", Sink::Web, false, true,
         R"({"head":[{"sn":"1","@snno":"1","en":"2","@enno":"1"},{"sn":"2","@snno":"2","en":"3","@enno":"2"},)"
         R"({"sn":"3","@snno":"3","ghead":"G","en":"5","@enno":"4"},{"sn":"5","@snno":"5","en":"6","@enno":"5"},)"
         R"({"sn":"6","@snno":"6","en":"7","@enno":"6"}]})"},
        {"smart view pivot hidden", Sink::SmartView, true, true,
         R"(<pivotghead><head snno="1" enno="1" hide="false"><sn>1</sn><ghead></ghead><en>2</en></head>)"
         R"(<head snno="2" enno="2" hide="true"><sn>2</sn><ghead></ghead><en>3</en></head>)"
         R"(<head snno="3" enno="4" hide="false"><sn>3</sn><ghead>G</ghead><en>5</en></head>)"
         R"(<head snno="5" enno="5" hide="false"><sn>5</sn><ghead></ghead><en>6</en></head>)"
         R"(<head snno="6" enno="6" hide="false"><sn>6</sn><ghead></ghead><en>7</en></head></pivotghead>)"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own report, since headings would otherwise pile up in one result.
        q = NewReport(c.sink);
        std::string parts = Column("a", "c") + (c.hiddenColumn ? Column("h", "c", "<a21>true</a21>") : "") +
                            Column("b", "c", "<a62>G</a62>") + Column("c", "c", "<a62>G</a62>") + Column("d", "c") +
                            (c.hiddenColumn ? Column("e", "c") : "");
        Define("<a60>2</a60>", parts);
        // The definition has no pivot column, so pivot mode is switched by hand: 0 turns it on and
        // -1 off. It has to be set before the heading steps, which choose their walk by it.
        q->pivot = c.pivot ? 0 : -1;
        // The create step comes first in each branch because the complete step fills in the head
        // row that it made. On the web sink, completing without a "headrow" raises.
        if (c.sink == Sink::Json) {
            q->CreateColumnsJson();
            q->CompleteHeadrowJson();
            EXPECT_EQ(Checked(q->JsonData->FindObject("headrow")->FindObject("pivotghead")->ToString()), c.heads);
        } else if (c.sink == Sink::Web) {
            q->CreateColumnsJsonForWeb();
            q->CompleteHeadrowJsonForWeb();
            EXPECT_EQ(Checked(q->JsonData->FindObject("headrow")->FindObject("pivotghead")->ToString()), c.heads);
        } else {
            q->CreateColumnsXML();
            q->CompleteHeadrowSmartView();
            std::ostringstream text;
            // Raw format writes no indentation or line breaks, so the XML can be compared as one
            // string.
            q->Data.document_element().child("headrow").child("pivotghead").print(text, "", pugi::format_raw);
            EXPECT_EQ(text.str(), c.heads);
        }
    }
}

TEST_F(JsonOutput, ASmartViewRunCompletesTheXmlHeadRow) {
    q = NewReport(Sink::SmartView);
    // Neither heading step is called by hand, so ExecuteQuery has to complete the head row itself.
    // The outcome is read from the XML document in Data, not from JsonData.
    Run("<a60>2</a60>", Column("a", "c", "<a21>true</a21><a62>G</a62>") + Column("b", "c") +
                            Sql("q1", "reportsql", "select 'x' as a, 'y' as b"));
    const pugi::xml_node head = q->Data.document_element().child("headrow");
    EXPECT_EQ(std::string(head.attribute("reccount").value()), "1");
    EXPECT_EQ(std::string(head.child("a").attribute("hide").value()), "true");
    // The hidden grouped column still moves the walk on, to its own end.
    EXPECT_EQ(std::string(head.child("pivotghead").first_child().child_value("en")), "2");
}

// ---- The JSON sink of the web client

const std::string kRegions =
    Column("region", "c", "<a3>Region</a3><a12>~clRed</a12><a9>~[Arial,10,clRed,,True,False,False,False]</a9>") +
    Column("note", "c", "<a3>Note</a3><a12>clBlue</a12>") + Column("amount", "n", "<a3>Amt</a3><a8>true</a8>");

// Data cells keep their text with CR LF and CR made LF, so the text form shows \n, \t and
// \\ once; the cell lookups see the same text.
TEST_F(JsonOutput, AFirstWebRequestWritesHeadingAndEveryRowKind) {
    q = NewReport(Sink::Web);
    Run("<a11>true</a11>",
        kRegions + Level("region", 0, "<a4>{region}</a4><a5>Total</a5><a12>region</a12>") +
            "<hyperlinks><h1 source=\"note\" sname=\"notes\" refresh=\"True\"/></hyperlinks>" +
            Sql("q1", "reportsql",
                "select * from (values ('N', E'a\\\\b', 1), ('N', E'x\\r\\ny\\rz\\nw\\tv', 2), ('S', 'q', 4)) "
                "v(region, note, amount)"));
    // The order matters as well as the names: the heading parts stand before the rows.
    EXPECT_EQ(MemberNames(), (Lines{"reporthf", "headrow", "row"}));
    EXPECT_EQ(Head(),
              R"({"rowno":{"@hide":"false"},)"
              R"("kvrowtype":{"@hide":"true","@width":"80","@dec":"0","@type":"c","#text":"kvrowtype"},)"
              R"("kvp__font":{"@hide":"true","@width":"80","@dec":"0","@type":"c","#text":"kvp__fontdetails"},)"
              R"("region":{"#text":"Region","@width":"0","@dec":"0","@type":"c","@hide":"false"},)"
              R"("note":{"#text":"Note","@width":"0","@dec":"0","@type":"c","@hlink":"notes","@hltype":"load",)"
              R"("@parentrefresh":"true","@map":"note=:note","@hide":"false"},)"
              R"("amount":{"#text":"Amt","@width":"0","@dec":"0","@type":"n","@hide":"false"}})");
    // The font text of the definition comes back with its flags shortened to t and f and the
    // colour moved to the end. Data rows alone carry the two members; headers and totals go
    // without. The colour of note, written without the ~, reaches no row.
    const std::string font = R"("kvp__color":"region,clRed","kvp__font":"region,Arial,10,t,f,f,f,clRed")";
    // A change of region closes the old level before it opens the next, so total row 4 stands
    // before header row 5. The totals are 1 + 2 = 3 for N, 4 for S and 7 overall.
    EXPECT_EQ(Rows(), R"([{"rowno":"1","kvrowtype":"subhead","region":"N","note":"","amount":""},)"
                      R"({"rowno":"2","region":"N","note":"a\\b","amount":"1",)" + font + "}," +
                          R"({"rowno":"3","region":"N","note":"x\ny\nz\nw\tv","amount":"2",)" + font + "}," +
                          R"({"rowno":"4","kvrowtype":"stot","region":"Total","note":"","amount":"3"},)"
                          R"({"rowno":"5","kvrowtype":"subhead","region":"S","note":"","amount":""},)"
                          R"({"rowno":"6","region":"S","note":"q","amount":"4",)" + font + "}," +
                          R"({"rowno":"7","kvrowtype":"stot","region":"Total","note":"","amount":"4"},)"
                          R"({"rowno":"8","kvrowtype":"gtot","region":"Grand Total","note":"","amount":"7"}])");
    // Looks up note in the row whose amount is "2" and gets real line breaks and a tab, not their
    // escaped form.
    EXPECT_EQ(q->GetCell("note", "amount", "2"), "x\ny\nz\nw\tv");

    q = NewReport(Sink::Web, false);
    Run("", kRegions + Sql("q1", "reportsql", "select 'N' as region, 'n' as note, 1 as amount"));
    EXPECT_EQ(MemberNames(), Lines{"row"});
}

// Totals on top go into the level's header row, each moving to the end of it; a line
// space before a header is an empty row counted as a row written.
TEST_F(JsonOutput, WebTotalsOnTopAndEmptyRows) {
    const std::string parts =
        Column("region", "c") + Column("amount", "n", "<a8>true</a8>") + Column("note", "c") +
        Level("region", 0, "<a4>{region}</a4><a5>Total</a5><a12>true</a12>", " totalontop=\"True\"") +
        Sql("q1", "reportsql", "select * from (values ('N', 1, 'a'), ('N', 2, 'b'), ('S', 4, 'c')) v(region, amount, note)");
    // DisplayTotRows decides the shape of the empty row: with true it holds its number alone, with
    // false it also gets the kind "emptyrow" and a blank member for each column.
    for (const bool onlyNumbers : {true, false}) {
        SCOPED_TRACE(onlyNumbers);
        gf().DisplayTotRows = onlyNumbers;
        q = NewReport(Sink::Web);
        Run("", parts);
        const std::string empty = onlyNumbers ? R"({"rowno":"4"})"
                                              : R"({"rowno":"4","kvrowtype":"emptyrow","region":"","amount":"","note":""})";
        // Header row 1 is written before its records, so its amount can be known only when the
        // level ends: 1 + 2 = 3 is then put back into that earlier row. Amount standing behind
        // note is the trace of that late write.
        EXPECT_EQ(Rows(), R"([{"rowno":"1","kvrowtype":"subhead","region":"","note":"","amount":"3"},)"
                          R"({"rowno":"2","region":"N","amount":"1","note":"a"},)"
                          R"({"rowno":"3","region":"N","amount":"2","note":"b"},)" +
                              empty + "," +
                              R"({"rowno":"5","kvrowtype":"subhead","region":"","note":"","amount":"4"},)"
                              R"({"rowno":"6","region":"S","amount":"4","note":"c"}])");
        // Six rows leave xmlrow at 7, the next row number. xmlrc ends at 5, which is 1 plus the
        // three records and the empty row; the two headers don't count there.
        EXPECT_EQ(q->xmlrow, 7);
        EXPECT_EQ(q->xmlrc, 5);
    }
}

// ---- The answer of the web client

TEST_F(JsonOutput, TheDefinitionNodeBecomesReportHfOneLevelDeep) {
    q = NewReport(Sink::Web);
    Define("", Column("a", "c"));
    q->CreateColumnsJsonForWeb();
    const auto node = Parse("<comp caption=\"Totals\" w=\"2\"><a1>abc</a1><a2/>"
                            "<a3 x=\"1\"><g y=\"2\">t</g><h><deep>z</deep></h></a3></comp>");
    q->SetCompPropsJSONforWeb(node->document_element());
    // Attribute values, not names, get the "@" in front. A child's own text goes into a nested
    // "#text" object, a grandchild's into a plain "text" member. Whatever lies below a grandchild
    // is dropped, so h stays empty.
    EXPECT_EQ(Checked(q->JsonData->FindObject("reporthf")->ToString()),
              R"({"caption":"@Totals","w":"@2","a1":{"#text":{"text":"abc"}},"a2":{},)"
              R"("a3":{"x":"@1","g":{"y":"@2","text":"t"},"h":{}}})");

    q = NewReport(Sink::Web, false);
    Define("", Column("a", "c"));
    q->CreateColumnsJsonForWeb();
    // Gives the result the shape a later request has, with rows but neither "reporthf" nor
    // "headrow". Both calls then raise instead of creating the missing object.
    q->JsonData->Attach("row", q->JsonArray);
    EXPECT_THAT(Raised([&] { q->SetCompPropsJSONforWeb(node->document_element()); }), HasSubstr("first request"));
    EXPECT_THAT(Raised([&] { q->CompleteHeadrowJsonForWeb(); }), HasSubstr("\"headrow\""));
}

// pagesize goes into the session's paging setting and hostPageSize into the report's own field,
// where -1 leaves "pagesize" out of the answer. pivot follows the same pattern: -1 means none.
struct CountCase {
    int pagesize, xmlrow, xmlrc, hostPageSize, pivot;
    std::string answer;
};

TEST_F(JsonOutput, TheAnswerCountsTheRecordsOfThePage) {
    const CountCase cases[] = {
        {0, 26, 26, -1, -1, R"({"data":{},"reccount":{"reccount":"25"}})"},
        {50, 13, 13, 50, -1, R"({"data":{},"pagesize":{"pagesize":"50"},"reccount":{"reccount":"12"}})"},
        {50, 61, 61, -1, 0, R"({"data":{},"reccount":{"reccount":"50"},"pivot":{"pivot":"true"}})"},
    };
    // The record count is the counter less one, capped at the session's page size: 26 gives 25
    // with no cap at size 0, 13 gives 12, and 61 gives 60, cut to 50. The counters are set by hand
    // and nothing is run, so "data" is empty.
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.answer);
        q = NewReport(Sink::Web);
        gf().pagination_pagesize = c.pagesize;
        q->xmlrow = c.xmlrow;
        q->xmlrc = c.xmlrc;
        q->pagesize = c.hostPageSize;
        q->pivot = c.pivot;
        EXPECT_EQ(Checked(q->SetTotalRowsJSONforWeb()), c.answer);
    }
    // A second answer holds the same result object.
    q->JsonData->Put("x", "1");
    // q and the page size are still those of the last case, so the count and the pivot mark
    // repeat. The new member shows that asking for an answer neither copies the result away nor
    // uses it up.
    EXPECT_EQ(q->SetTotalRowsJSONforWeb(), R"({"data":{"x":"1"},"reccount":{"reccount":"50"},"pivot":{"pivot":"true"}})");
}

}  // namespace
}  // namespace kv
