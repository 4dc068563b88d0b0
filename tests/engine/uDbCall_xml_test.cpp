// Transactions in and out as XML on a PostgreSQL project: posted records saved one by
// one in transactions of their own (an existing record found by a primary field only),
// and the site-exchange packets of a record, of its deletion and of its cancellation.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uCompress.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A customer (custcode the only primary field; code and cname free) with a date and a
// grid of quantities.
std::string CustomerDefinition() {
    // This markup sets the other fields apart from custcode, which is defined without it and must
    // be filled in for a record to be saved.
    const std::string free = "<a15>True</a15><a9>True</a9>";
    return "<root><cust cat=\"tstruct\"><a1>cust</a1><a2>cust caption</a2></cust>"
           "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>cust</a5><a6>False</a6></dc1>" +
           test::Field("custcode", "Character", "To be entered") + test::Field("code", "Character", "To be entered", free) +
           test::Field("cname", "Character", "To be entered", free) + test::Field("cdate", "Date", "To be entered", free) +
           "<dc2 cat=\"dc\"><a1>dc2</a1><a3>2</a3><a5>custdtl</a5><a6>True</a6><a17>True</a17></dc2>" +
           test::Field("qty", "Numeric", "To be entered", free) + "</root>";
}

class DbCallXml : public ::testing::Test, public test::EngineProject {
protected:
    // The definition is stored before Engine runs, because choosing the type builds the engine's
    // objects from it.
    DbCallXml() {
        pugi::xml_document doc;
        doc.load_string(CustomerDefinition().c_str());
        store->SetStructure("tstructs", "cust", "cust caption", doc, false);
        // The columns follow the definition: cust takes the fields of dc1 and custdtl the grid of
        // dc2, with custid tying a grid row to its parent record.
        Exec("create table cust (custid numeric(16), custcode varchar(20), code varchar(20), cname varchar(20),"
             " cdate date, sourceid numeric(16), cancel varchar(1), cancelremarks varchar(100));"
             "create table custdtl (custdtlid numeric(16), custid numeric(16), custdtlrow numeric(5), qty numeric(12,3));"
             "create table kvtranscontrol (username varchar(50), transid varchar(5), sessionid varchar(30),"
             " recordid numeric(16), loadedon timestamp)");
        dbm->gf->connectionname = "proj";  // the program names its connection so
        e = Engine("cust");
        // Messages are collected in a list so that tests can compare them. The sink captures this
        // fixture, so the destructor must restore the previous one before the fixture is gone.
        previousSink = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~DbCallXml() override { ui::SetMessageSink(previousSink); }

    // PostXML takes either XML text or the name of a file, and tests pass both through here.
    std::string Post(const std::string& xml) { return e->PostXML(xml, "cust"); }
    std::string Column(const std::string& column, const std::string& custcode) const {
        return Scalar("select " + column + " from cust where custcode = '" + custcode + "'");
    }
    // The packet's XML as the receiving site reads it.
    std::string Unpacked(const std::string& pkt) const {
        TCompress().DecompressFile(pkt, dir.file("unpacked.xml"));
        return dir.read("unpacked.xml");
    }
    // Builds the queue row that Createpkt reads from a select of constants, so no queue table is
    // needed. A non-empty columns argument replaces the whole column list, and the other arguments
    // then have no effect, which lets a test leave columns out.
    std::unique_ptr<TXDS> PacketRow(const std::string& action, const std::string& id,
                                    const std::string& pktdate = "pk20260105", const std::string& columns = "") {
        std::unique_ptr<TXDS> q = dbm->GetXDS();
        q->Setbuffered(true);
        q->CDS->SetSql(columns.empty() ? "select 'cust2' as totransid, 'bob' as username, " + id +
                                             " as recordid, 'P1' as pktid, '" + action + "' as action, '" + pktdate +
                                             "' as pktdate"
                                       : "select " + columns);
        q->open();
        return q;
    }
    std::unique_ptr<TDbCall> e;
    std::vector<std::string> messages;
    ui::MessageSink previousSink;
};

TEST_F(DbCallXml, EachRecordIsSavedOnItsOwnAndTheLastFailureIsTheResult) {
    // Four children: a good record, one without its required custcode, an empty element and
    // another good record. The failure sits in the middle to show that posting goes on after it.
    dir.write("post.xml",
              "<root><r><custcode>C1</custcode><qty>1</qty><qty>2</qty></r><r><cname>no code</cname></r>"
              "<skipped/><r><custcode>C3</custcode></r></root>");
    const std::string result = e->PostXML(dir.file("post.xml"), "cust");
    // C3 is saved after the failure, yet the result is still the failure's message. A caller
    // cannot take an error result to mean that nothing was stored.
    EXPECT_THAT(result, HasSubstr("custcode"));
    EXPECT_NE(result, "Transactions commited");
    EXPECT_EQ(Scalar("select string_agg(custcode, ',' order by custcode) from cust"), "C1,C3");
    // Both grid rows come from C1, whose repeated qty elements become one row apiece.
    EXPECT_EQ(Scalar("select count(*) from custdtl"), "2");
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_THAT(Trace(), HasSubstr("Transaction commited"));

    // Leading spaces must not make the text pass for a file name.
    EXPECT_EQ(Post("  <root><r><custcode>C4</custcode></r></root>"), "Transactions commited");
    EXPECT_EQ(Count("cust"), 3);
}

TEST_F(DbCallXml, OnlyAPrimaryFieldFindsTheRecordThatIsUpdated) {
    ASSERT_EQ(Post("<root><r><custcode>C1</custcode><code>K1</code><cname>one</cname></r>"
                   "<r><custcode>C2</custcode><code>K2</code><cname>two</cname></r></root>"),
              "Transactions commited");
    // "code" lies inside "custcode" but is no primary field: C2 must stay as it is.
    ASSERT_EQ(Post("<root><r><CUSTCODE>C1</CUSTCODE><code>K2</code><cname>new</cname></r></root>"),
              "Transactions commited");
    // The count stays at 2, so the second post updated C1 instead of adding a record. Its upper
    // case CUSTCODE tag still matched the field.
    EXPECT_EQ(Count("cust"), 2);
    EXPECT_EQ(Column("cname", "C1"), "new");
    // After the update both records hold K2, which is allowed because code does not identify a
    // record.
    EXPECT_EQ(Column("code", "C1"), "K2");
    EXPECT_EQ(Column("cname", "C2"), "two");
}

TEST_F(DbCallXml, InputThatCannotBePostedPostsNothing) {
    // Input that is not XML text is taken as a file name. A missing file gives a message and an
    // empty result, whereas malformed XML, from text or from a file, raises an error.
    EXPECT_EQ(Post("missing.xml"), "");
    EXPECT_THAT(messages, ElementsAre("XML Source file not found....."));
    EXPECT_THAT(test::ErrorOf([&] { Post("<root><r><custcode>C1</r></root>"); }), HasSubstr("XML"));
    dir.write("bad.xml", "<root><r>");
    EXPECT_THAT(test::ErrorOf([&] { e->PostXML(dir.file("bad.xml"), "cust"); }), HasSubstr("XML"));
    // The caller's open transaction is neither used nor ended by the posting.
    Begin();
    EXPECT_THAT(test::ErrorOf([&] { Post("<root><r><custcode>C1</custcode></r></root>"); }),
                HasSubstr("cannot run inside an open one"));
    // The refusal leaves the transaction open for its owner, so the test has to roll it back
    // itself before counting.
    EXPECT_TRUE(dbm->InTransaction());
    RollBack();
    EXPECT_EQ(Count("cust"), 0);
}

TEST_F(DbCallXml, ADataPacketDescribesTheStoredRecord) {
    ASSERT_EQ(Post("<root><r><custcode>C1</custcode><cname>one</cname><cdate>05/01/2026</cdate><qty>7</qty></r></root>"),
              "Transactions commited");
    const std::string id = Column("custid", "C1");
    // A file already at the target must be replaced, or unpacking below would not yield the new
    // record.
    dir.write("out.pkt", "an older packet");
    dbm->gf->dbase = "mysql";  // dates take the form of the connection's kind, not of this setting
    e->Createpkt(*PacketRow("i", id), dir.file("out.pkt"));
    // The working XML takes its name from pktdate and must not remain once the packet is written.
    EXPECT_FALSE(dir.exists("pk20260105.xml"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(Unpacked(dir.file("out.pkt")).c_str()));
    pugi::xml_node root = doc.document_element();
    std::vector<std::string> names;
    for (pugi::xml_attribute a : root.attributes()) names.push_back(a.name());
    // ElementsAre checks order as well as presence, so moving, adding or dropping an attribute of
    // the packet's root fails here.
    EXPECT_THAT(names, ElementsAre("transid", "user", "sessionid", "recordid", "siteno", "pktid", "detstruct",
                                   "dettname", "mastrec", "secrec", "deltrans", "cancel"));
    const std::string site = IntToStr(dbm->gf->SiteNo);
    // Four attributes are compared as one string. With site 1 and record 25 it would read
    // cust2bob125; sessionid carries the site number, and transid comes from the row's totransid,
    // not from the engine's own type.
    EXPECT_EQ(std::string(root.attribute("transid").value()) + root.attribute("user").value() +
                  root.attribute("sessionid").value() + root.attribute("recordid").value(),
              "cust2bob" + site + id);

    pugi::xml_node code = root.child("custcode");
    EXPECT_STREQ(code.text().get(), "C1");
    names.clear();
    for (pugi::xml_attribute a : code.attributes()) names.push_back(a.name());
    EXPECT_THAT(names, ElementsAre("recordid", "rowno", "idvalue", "fno", "tname", "oval", "oidval", "orowno"));
    EXPECT_EQ(std::string(code.attribute("recordid").value()), id);
    EXPECT_EQ(LowerCase(code.attribute("tname").value()), "cust");
    // The date was posted without a time and leaves with midnight added.
    EXPECT_STREQ(root.child("cdate").text().get(), "05/01/2026 00:00:00");
    // The frame number is 2 because qty belongs to dc2.
    EXPECT_STREQ(root.child("qty").attribute("fno").value(), "2");

    int ids = 0;
    for (pugi::xml_node l : root.child("rec___ids").children("l")) {
        ++ids;
        // fno and rno are joined, so "11" is frame 1, row 1 and "21" is frame 2, row 1. The
        // header's entry must come before the grid's.
        EXPECT_EQ(std::string(l.attribute("fno").value()) + l.attribute("rno").value(), ids == 1 ? "11" : "21");
        // The header's entry carries the customer's own id with cust, the grid's entry the id of
        // its detail row with custdtl.
        EXPECT_EQ(std::string(l.attribute("recid").value()) + l.attribute("tn").value(),
                  ids == 1 ? id + "cust" : Scalar("select custdtlid from custdtl") + "custdtl");
    }
    EXPECT_EQ(ids, 2);
    // A pugixml attribute converts to true when it exists, so its value does not matter here.
    EXPECT_TRUE(root.child("def___flds").child("l").attribute("createdby"));
    EXPECT_STREQ(root.last_child().name(), "def___flds");
}

TEST_F(DbCallXml, DeleteAndCancelPacketsCarryOnlyTheirOrder) {
    const std::string site = IntToStr(dbm->gf->SiteNo);
    // The whole packet is compared as text, which fixes attribute order and spacing. The root
    // closes at once with no field elements. Record 9 is not in the table, so these packets need
    // no stored record.
    const std::string head = "<root transid=\"cust2\" user=\"bob\" sessionid=\"" + site + "\" recordid=\"9\" siteno=\"" +
                             site + "\" pktid=\"P1\" detstruct=\"f\" dettname=\"\" mastrec=\"0\" secrec=\"0\" ";
    struct Case {
        std::string action, order;
    } cases[] = {{"d", "deltrans=\"true\""}, {"c", "cancel=\"true\""}};
    for (const Case& c : cases) {
        e->Createpkt(*PacketRow(c.action, "9"), dir.file(c.action + ".pkt"));
        EXPECT_EQ(Unpacked(dir.file(c.action + ".pkt")), head + c.order + "/>") << c.action;
    }
}

TEST_F(DbCallXml, APacketThatCannotBeWrittenIsAnError) {
    // The first two names contain path parts and are refused with an error naming the column. The
    // third is acceptable, but its target folder does not exist, so the failure comes when the
    // packet is written.
    struct Case {
        std::string pktdate, pktfile, error;
    } cases[] = {
        {"../up", dir.file("a.pkt"), "pktdate"},
        {"a/b", dir.file("a.pkt"), "pktdate"},
        {"pk1", dir.file("no/such/folder/a.pkt"), "was not written"},
    };
    for (const Case& c : cases) {
        const std::string error = test::ErrorOf([&] { e->Createpkt(*PacketRow("d", "9", c.pktdate), c.pktfile); });
        EXPECT_THAT(error, HasSubstr(c.error)) << c.pktdate;
        EXPECT_FALSE(std::filesystem::exists(c.pktfile)) << c.pktdate;
    }
    // The working XML must be removed even when compressing it into the packet fails.
    EXPECT_FALSE(dir.exists("pk1.xml"));
    EXPECT_THAT(ErrorLog(), HasSubstr("CompressFile"));
    // The row holds recordid alone, and the error names the missing column instead of sending an
    // empty value.
    EXPECT_THAT(test::ErrorOf([&] { e->Createpkt(*PacketRow("", "", "", "1 as recordid"), dir.file("a.pkt")); }),
                HasSubstr("no column totransid"));
    pugi::xml_document empty;
    // A document without content is no error: the call returns normally and creates neither the
    // packet nor the working XML.
    e->WritePkt(empty, "pk2", dir.file("e.pkt"));
    EXPECT_FALSE(dir.exists("e.pkt"));
    EXPECT_FALSE(dir.exists("pk2.xml"));
}

}  // namespace
}  // namespace kv
