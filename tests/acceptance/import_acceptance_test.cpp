// A scheduled import end to end: queued jobs, the real kvimport program, a fresh
// PostgreSQL project database, and what each job leaves behind.
//
//   job rows + CSV files ──kvimport──▶ statuses, result texts, stored orders and their
//                                      deliveries, failure rows, files in Success/ or Fail/,
//                                      staging tables dropped or kept
//
// Starting a worker's connection takes seconds, so each test queues all its cases and
// runs the program once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "import/GenMapProject.h"
#include "runner/RunnerProject.h"
#include "transaction/StructDefFixtures.h"

namespace kv {
namespace {

// The sales order "so" (lines make one delivery "dlv" each) in a project of its own.
class OrderProject {
public:
    OrderProject() {
        p.db.Exec(std::string(test::kSorderTables) +
                  ";create table customers (customername varchar(60));"
                  "insert into customers values ('Acme'), ('Bolt');" +
                  test::kDeliveryTables);
        p.StoreStructure("so", test::FixtureXml("sorder_genmap", "", "so"));
        p.StoreStructure("dlv", test::FixtureXml("delivery"));
    }

    // A definition of `form` under action `act`: header line, one order per docno.
    void Define(const std::string& act, int mode, const std::string& primary = "docno",
                const std::string& onlyAppend = "t", const std::string& form = "so") const {
        p.db.Exec("insert into kvimportdef (ttransid, actname, mapinfile, primaryfield, groupfield, fieldseperator, "
                  "onlyappend, impprocessmode) values ('" + form + "', '" + act + "', 't', '" + primary +
                  "', 'docno', ',', '" + onlyAppend + "', " + std::to_string(mode) + ")");
    }

    // Queues job `id` of action `act` over `csv` (written as <id>.csv) for `threads` workers.
    void Queue(const std::string& id, const std::string& act, const std::string& csv, int threads = 1,
               const std::string& form = "so") {
        p.dir.write("in/" + id + ".csv", csv);
        p.AddJob(id, form, act, p.DataFolder(), id + ".csv", threads, "admin", ++seq);
    }

    void Run() const { ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin true x"), 0); }

    std::string Remarks(const std::string& id) const {
        return p.db.Scalar("select status || ' ' || remarks from kvdatauploadjobs where jobid = '" + id + "'");
    }
    // "<orders> <lines>" stored of the orders whose number starts with `prefix`.
    std::string Stored(const std::string& prefix) const {
        return p.db.Scalar("select (select count(*) from sorder where docno like '" + prefix +
                           "%') || ' ' || (select count(*) from sorderdtl d join sorder h using (sorderid) "
                           "where h.docno like '" + prefix + "%')");
    }
    bool StagingKept(const std::string& id) const {
        return p.db.Scalar("select count(*) from information_schema.tables t join kvdatauploadjobs u on "
                           "t.table_name = lower(u.temptablename) where u.jobid = '" + id + "'") == "1";
    }
    std::string Failures(const std::string& id) const {
        return p.db.Scalar("select coalesce(string_agg(primaryfield || ':' || replace(replace(status, chr(13), ''), "
                           "chr(10), ' '), '|' order by primaryfield), '') from kvfailedrecords where jobid = '" + id + "'");
    }

    test::RunnerProject p;
    int seq = 0;
};

// The definition of fixture `name` under the name `transid`, changed by `change`.
std::string Changed(const std::string& name, const std::string& transid,
                    const std::function<void(pugi::xml_node root)>& change) {
    auto definition = test::StructFixture(name);
    pugi::xml_node root = definition->document_element();
    root.first_child().child("a1").text().set(transid.c_str());
    change(root);
    std::ostringstream xml;
    definition->save(xml);
    return xml.str();
}

// Three orders of `prefix`, the second with a quantity that is no number when `bad`.
std::string Orders(const std::string& prefix, bool bad) {
    return "docno,item,qty,rate\r\n" + prefix + "1,pen,2,1.50\r\n" + prefix + "1,ink,1,4\r\n" + prefix + "2,pad," +
           (bad ? "twelve" : "12") + ",2\r\n" + prefix + "3,pen,5,1.50\r\n";
}

TEST(ImportAcceptance, EachModeWithACleanFileAndWithABadRow) {
    OrderProject o;
    struct Case {
        const char* job;
        int mode;
        bool bad;
        const char* remarks;
        const char* stored;  // orders and lines of the job
        const char* failures;
    } cases[] = {
        {"C1", 1, false, "Success Total Records:3, Inserted:3, Updated:0, Inserted with error:0, Updated with error:0",
         "3 4", ""},
        {"B1", 1, true, "Failed Total Records:3, Inserted:3, Updated:0, Inserted with error:1, Updated with error:0",
         "3 4", "B12:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
        {"C2", 2, false, "Success Total Records:3, Inserted:3, Updated:0, Failed:0", "3 4", ""},
        {"B2", 2, true, "Failed Total Records:3, Inserted:2, Updated:0, Failed:1", "2 3",
         "B22:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
        {"C3", 3, false, "Success Total Records:3, Inserted:3, Updated:0, Failed:0", "3 4", ""},
        // Stop on error: the worker's script is not run, so nothing of it is stored.
        {"B3", 3, true, "Failed Error in record no:2", "0 0",
         "B32:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
    };
    for (int mode = 1; mode <= 3; ++mode) o.Define("m" + std::to_string(mode), mode);
    for (const Case& c : cases) o.Queue(c.job, "m" + std::to_string(c.mode), Orders(c.job, c.bad));
    o.Run();
    for (const Case& c : cases) {
        const std::string job = c.job;
        EXPECT_EQ(o.p.Status(job), c.bad ? "Error" : "Success") << job;
        EXPECT_EQ(o.Remarks(job), c.remarks) << job;
        EXPECT_EQ(o.Stored(job), c.stored) << job;
        EXPECT_EQ(o.Failures(job), c.failures) << job;
        EXPECT_TRUE(o.p.dir.exists(std::string("in/") + (c.bad ? "Fail/" : "Success/") + job + ".csv")) << job;
        EXPECT_EQ(o.StagingKept(job), c.bad) << job;
    }
    // An order's total is computed from its lines.
    EXPECT_EQ(o.p.db.Scalar("select string_agg(docno || '=' || totamount, ',' order by docno) from sorder "
                            "where docno like 'C1%'"),
              "C11=7.00,C12=24.00,C13=7.50");
    // Every stored order line made one delivery that points at its order.
    EXPECT_EQ(o.p.db.Scalar("select count(*) from sorderdtl"), o.p.db.Scalar("select count(*) from dlv"));
    EXPECT_EQ(o.p.db.Scalar("select count(*) from dlv d left join sorder h on h.sorderid = d.orderid "
                            "where h.sorderid is null or d.dlvno <> h.docno"),
              "0");
}

TEST(ImportAcceptance, OrdersSpreadOverWorkersAreStoredWholeAndOnce) {
    OrderProject o;
    struct Case {
        const char* job;
        int threads;
        const char* primary;
    } cases[] = {{"W2P", 2, "docno"}, {"W4P", 4, "docno"}, {"W2N", 2, ""}, {"W4N", 4, ""}, {"W4I", 4, "item"}};
    // The primary field is the group field, none, or another field than the group's.
    for (const char* primary : {"docno", "", "item"}) o.Define(std::string("by") + primary, 1, primary);
    const int orders = 24;
    for (const Case& c : cases) {
        std::string csv = "docno,item,qty,rate\r\n";
        for (int line = 0; line < orders * 3; ++line)  // an order's lines are not next to each other
            csv += std::string(c.job) + "-" + std::to_string(line % orders) + ",item" + std::to_string(line) + ",1,2\r\n";
        o.Queue(c.job, std::string("by") + c.primary, csv, c.threads);
    }
    o.Run();
    for (const Case& c : cases) {
        const std::string job = c.job;
        EXPECT_EQ(o.p.Status(job), "Success") << job << " " << o.Remarks(job);
        EXPECT_EQ(o.Stored(job + "-"), "24 72") << job;
        EXPECT_EQ(o.p.db.Scalar("select count(*) from (select docno from sorder h join sorderdtl using (sorderid) "
                                "where docno like '" + job + "-%' group by sorderid, docno having count(*) <> 3) x"),
                  "0")
            << job;
        EXPECT_EQ(o.p.db.Scalar("select count(distinct docno) from sorder where docno like '" + job + "-%'"), "24")
            << job;
        EXPECT_EQ(o.p.db.Scalar("select count(distinct threadno) from kvappping where jobid = '" + job + "'"),
                  std::to_string(c.threads))
            << job;
    }
}

TEST(ImportAcceptance, WithAppendOnlyOffASecondImportUpdatesTheStoredOrders) {
    OrderProject o;
    // "su" is the order whose number must not repeat: an updated order is no duplicate of
    // itself, while a new order with a stored number still is.
    o.p.StoreStructure("su", Changed("sorder_genmap", "su", [](pugi::xml_node root) {
        root.child("docno").child("a15").text().set("False");
    }));
    o.Define("upd", 1, "docno", "f");
    o.Define("upd", 1, "docno", "f", "su");
    o.Define("add", 2, "docno", "t", "su");
    o.Queue("U1", "upd", "docno,item,qty,rate\r\nU-1,pen,2,1\r\nU-2,ink,1,4\r\n");
    o.Queue("U2", "upd", "docno,item,qty,rate\r\nU-1,pen,3,1\r\nU-3,pad,1,1\r\n");
    o.Queue("N1", "upd", "docno,item,qty,rate\r\nN-1,pen,2,1\r\nN-2,ink,1,4\r\n", 1, "su");
    o.Queue("N2", "upd", "docno,item,qty,rate\r\nN-1,pen,3,1\r\nN-3,pad,1,1\r\n", 1, "su");
    o.Queue("N3", "add", "docno,item,qty,rate\r\nN-2,cap,1,1\r\n", 1, "su");
    o.Run();
    EXPECT_EQ(o.Remarks("U1"), "Success Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated "
                               "with error:0");
    for (const char* job : {"U2", "N2"})
        EXPECT_EQ(o.Remarks(job), "Success Total Records:2, Inserted:1, Updated:1, Inserted with error:0, Updated "
                                  "with error:0")
            << job << " " << o.Failures(job);
    EXPECT_EQ(o.Remarks("N3"), "Failed Total Records:1, Inserted:0, Updated:0, Failed:1");
    EXPECT_EQ(o.Failures("N3"), "N-2:(Rowno.1 docno: Duplicate values are not allowed in Order No*)");
    EXPECT_EQ(o.p.db.Scalar("select string_agg(docno || ':' || item || '=' || qty::int, ',' order by docno) from "
                            "sorder join sorderdtl using (sorderid)"),
              "N-1:pen=3,N-2:ink=1,N-3:pad=1,U-1:pen=3,U-2:ink=1,U-3:pad=1");
}

TEST(ImportAcceptance, HostileCellsAreStoredAsDataAndListedValuesAreChecked) {
    OrderProject o;
    // A target whose name is as long as the job queue allows.
    const std::string form = "salesorderinput";
    o.p.StoreStructure(form, test::FixtureXml("sorder_genmap", "", form));
    o.Define("h", 2, "docno", "t", form);
    const std::vector<std::string> items = {
        "O'Brien \"the\" :v?%s{x}", "C:\\new\\table\\ and\ta tab", "two\r\nlines\nand \\.",
        "x');DROP TABLE sorder;--", "$$;delete from sorder;$$E'\\\\'"};  // at most the item's 30
    std::string csv = "docno,item,qty,rate,status\r\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string quoted;
        for (char c : items[i]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        csv += "H" + std::to_string(i) + ",\"" + quoted + "\",1,2,Open\r\n";
    }
    csv += "P1,pen,1,2,Pending\r\nO'7\\,pen,x,2,Open\r\n";
    o.Queue("H1", "h", csv, 2, form);
    o.Run();
    EXPECT_EQ(o.p.Status("H1"), "Error");
    EXPECT_EQ(o.Remarks("H1"), "Failed Total Records:7, Inserted:5, Updated:0, Failed:2");
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(o.p.db.Scalar("select item from sorderdtl join sorder using (sorderid) where docno = 'H" +
                                std::to_string(i) + "'"),
                  items[i]);
    EXPECT_EQ(o.p.db.Scalar("select count(*) from sorder"), "5");
    EXPECT_EQ(o.p.db.Rows("select primaryfield, ttransid, status from kvfailedrecords order by primaryfield"),
              (std::vector<std::vector<std::string>>{
                  {"O'7\\", form,
                   "(Rowno.1 qty: x is invalid number.) \r\n(Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
                  {"P1", form, "(Rowno.1 status: Invalid selection \"Pending\" in Status)"}}));
    EXPECT_EQ(o.p.db.Scalar("select string_agg(distinct ttransid, ',') from kvappping"), form);
}

// A refused value whose stand-in its column cannot take is stored empty: its order is
// stored with its failure row, and no other order of either worker is lost with it.
TEST(ImportAcceptance, ARefusedValueTheColumnCannotTakeIsStoredEmptyAndCostsNoOtherOrder) {
    OrderProject o;
    // "sr": the rate is chosen from a table of rates by a radio group, and the amount is at
    // most 6 wide.
    o.p.db.Exec("create table rates (r numeric(12,2)); insert into rates values (1.5), (1000);"
                "alter table sorderdtl alter amount type numeric(6,2)");
    o.p.StoreStructure("sr", Changed("sorder_genmap", "sr", [](pugi::xml_node root) {
        pugi::xml_node rate = root.child("rate");
        rate.child("a6").text().set("From list");
        pugi::xml_node select = rate.insert_child_after("a7", rate.child("a6"));
        select.append_child("a22").append_child("s").text().set("select r from rates order by r");
        select.append_child("a23").text().set("True");
        pugi::xml_node column = select.append_child("a26");
        column.text().set("r");
        column.append_attribute("cap").set_value("rates");
        column.append_attribute("stype").set_value("SQL");
        column.append_attribute("scol").set_value("0");
        rate.append_child("a31").append_attribute("ctype").set_value("Radio group");
        root.child("amount").child("a4").text().set("6");
    }));
    o.Define("r", 1, "docno", "t", "sr");
    std::string csv = "docno,item,qty,rate\r\n";
    for (int order = 1; order <= 8; ++order) csv += "R" + std::to_string(order) + ",pen,2,1.50\r\n";
    csv += "RX,pen,2,9.99\r\n";      // "Invalid item" is no number
    csv += "RY,pen,1000,1000.00\r\n";  // the amount cut to "100000", still too wide for numeric(6,2)
    csv += "RW,pen,10,1000.00\r\n";    // 10000.00: six digits, but only four of them whole in numeric(6,2)
    csv += "RZ,pen,2,\"x');\\\n--\"\r\n";  // quote, backslash, line break and statement text
    o.Queue("R1", "r", csv, 2, "sr");
    o.Run();
    EXPECT_EQ(o.p.Status("R1"), "Error");
    EXPECT_EQ(o.Remarks("R1"), "Failed Total Records:12, Inserted:12, Updated:0, Inserted with error:4, Updated "
                               "with error:0");
    EXPECT_EQ(o.p.db.Scalar("select count(distinct threadno) from kvappping where jobid = 'R1'"), "2");
    EXPECT_EQ(o.p.db.Rows("select docno, coalesce(rate::text, 'null'), coalesce(amount::text, 'null') from sorder "
                          "join sorderdtl using (sorderid) where docno in ('R1', 'RW', 'RX', 'RY', 'RZ') order by docno"),
              (std::vector<std::vector<std::string>>{
                  {"R1", "1.50", "3.00"},
                  {"RW", "1000.00", "null"},
                  {"RX", "null", "0.00"},
                  {"RY", "1000.00", "null"},
                  {"RZ", "0.00", "0.00"}}));
    EXPECT_EQ(o.Stored("R"), "12 12");
    EXPECT_EQ(o.Failures("R1"),
              "RW:(Rowno.1 amount: Amount* Row 1  : value exceeds defined width. Actual Data : 10000.00)|"
              "RX:(Rowno.1 rate: Invalid selection \"9.99\" in Rate* Row 1 )  (Rowno.1 amount: Amount* Row 1  cannot "
              "be left empty.)|RY:(Rowno.1 amount: Amount* Row 1  : value exceeds defined width. Actual Data : "
              "1000000.00)|RZ:(Rowno.1 rate: x');\\ -- is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be "
              "left empty.)");
    EXPECT_EQ(o.p.db.Scalar("select count(*) from sorder"), "12");
}

// Two jobs of two workers each post every order line's quantity into the one balance row
// of its item.
TEST(ImportAcceptance, PostingsOfSeveralWorkersToOneBalanceRowAreAllCounted) {
    OrderProject o;
    o.p.db.Exec("create table itembal (itembalid numeric(16), item varchar(30), balqty numeric(12,3));"
                "insert into itembal values (1, 'pen', 100)");
    o.p.StoreStructure("mm", test::FixtureXml("sorder_genmap",
                                              "<mdmap1 cat=\"mdmap\"><a15><l>transid=mm</l><l>sourceframe=2</l>"
                                              "<l>tablename=itembal</l><l>@item=item</l><l>+balqty=qty</l>"
                                              "</a15></mdmap1>",
                                              "mm"));
    o.Define("bal", 1, "docno", "t", "mm");
    int total = 100;
    for (const char* job : {"M1", "M2"}) {
        std::string csv = "docno,item,qty,rate\r\n";
        for (int line = 1; line <= 40; ++line) {
            csv += std::string(job) + "-" + std::to_string(line % 20) + ",pen," + std::to_string(line) + ",1\r\n";
            total += line;
        }
        o.Queue(job, "bal", csv, 2, "mm");
    }
    o.Run();
    for (const char* job : {"M1", "M2"}) {
        EXPECT_EQ(o.p.Status(job), "Success") << o.Remarks(job) << " " << o.Failures(job);
        EXPECT_EQ(o.p.db.Scalar("select count(distinct threadno) from kvappping where jobid = '" + std::string(job) +
                                "'"),
                  "2");
    }
    EXPECT_EQ(o.p.db.Scalar("select count(*) || ' ' || sum(balqty)::int from itembal"),
              "1 " + std::to_string(total));
}

// The database sessions of the workers still busy are ended while the job runs.
TEST(ImportAcceptance, AConnectionEndedMidRunFailsTheJobAndKeepsWhatCompletedWorkersStored) {
    OrderProject o;
    o.Define("k", 1);
    // The orders are dealt to the two workers in turn: the second gets the long ones.
    std::string csv = "docno,item,qty,rate\r\n";
    for (int order = 1000; order < 1400; ++order)
        for (int line = 0; line < (order % 2 ? 25 : 1); ++line) csv += "K" + std::to_string(order) + ",pen,1,1\r\n";
    o.Queue("K1", "k", csv, 2);
    auto run = std::async(std::launch::async, [&] { return test::RunKvimport(o.p.dir.path(), "proj admin true x"); });
    const auto completed = [&] {
        try {
            return o.p.db.Scalar("select count(*) from kvappping where jobid = 'K1' and status = 'completed'");
        } catch (const std::exception&) {
            return std::string("0");  // the runner has not made its tables yet
        }
    };
    while (completed() == "0" && run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    // The runner's own session is the oldest one; the workers opened theirs after it.
    const std::string ended = o.p.db.Scalar(
        "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = current_database() and "
        "application_name = 'kvimport' and backend_start > (select min(backend_start) from pg_stat_activity where "
        "datname = current_database() and application_name = 'kvimport')");
    ASSERT_EQ(run.get(), 0);
    EXPECT_NE(ended, "0");
    EXPECT_EQ(o.p.Status("K1"), "Error");
    const std::string remarks = o.Remarks("K1");
    EXPECT_EQ(remarks.rfind("Failed ", 0), 0u) << remarks;
    EXPECT_NE(remarks.find("connection"), std::string::npos) << remarks;
    // What the completed worker reported is stored, whole; nothing of the other.
    const auto pings = o.p.db.Rows("select threadno, status, remarks from kvappping where jobid = 'K1' order by threadno");
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0][1], "completed");
    EXPECT_EQ(pings[0][2].rfind("Total Records:200, Inserted:200, Updated:0,", 0), 0u) << pings[0][2];
    EXPECT_NE(pings[1][1], "completed");
    EXPECT_EQ(o.Stored("K"), "200 200");
}

TEST(ImportAcceptance, AutomaticNumbersAreUniqueAcrossWorkers) {
    OrderProject o;
    // The sales order "an" numbers its orders from the active counter "INV/"; a file makes
    // one order per branch.
    o.p.StoreStructure("an", Changed("sorder_autogen", "an", [](pugi::xml_node root) {
        root.remove_child("numbering");  // the active counter numbers every order
    }));
    o.p.db.Exec("alter table sorder add branch varchar(10), add numbering varchar(30)");
    o.p.db.Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
                "noofdigits) values (1, 'an', 'docno', 'INV/', '', 'T', 1, 4)");
    o.p.db.Exec("insert into kvimportdef (ttransid, actname, mapinfile, groupfield, fieldseperator, onlyappend, "
                "impprocessmode) values ('an', 'num', 't', 'branch', ',', 't', 1)");
    std::string csv = "branch,docdate,customer,status,item,qty,rate\r\n";
    for (int line = 0; line < 48; ++line)
        csv += "BR" + std::to_string(line % 24) + ",01/02/2026,Acme,Open,pen,1,2\r\n";
    o.p.dir.write("in/N4.csv", csv);
    o.p.AddJob("N4", "an", "num", o.p.DataFolder(), "N4.csv", 4);
    o.Run();
    EXPECT_EQ(o.p.Status("N4"), "Success") << o.Remarks("N4") << " " << o.Failures("N4");
    EXPECT_EQ(o.p.db.Scalar("select count(*) || ' ' || count(distinct docno) || ' ' || min(docno) || ' ' || "
                            "max(docno) from sorder"),
              "24 24 INV/0001 INV/0024");
    EXPECT_EQ(o.p.db.Scalar("select lastno from sequence where sequenceid = 1"), "25");
}

}  // namespace
}  // namespace kv
