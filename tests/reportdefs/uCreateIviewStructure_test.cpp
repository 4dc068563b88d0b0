// A report definition rebuilt from its designer rows on PostgreSQL and MariaDB: the
// document node by node, storing with access rows, page and the copy into the plain
// tables, the parameter dependencies, and the failures that store nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "reportdefs/uCreateIviewStructure.h"
#include "reports/uiViewXML.h"
#include "session/uDoDebug.h"
#include "support/Occurrences.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Occurrences;
using ::testing::Not;

// The children's names of a node, joined by ",".
std::string ChildNames(pugi::xml_node node) {
    std::string names;
    // Text and comment nodes are skipped. Order and repeats are kept, so a node with two "l"
    // elements gives "l,l", and one that holds only text gives an empty string.
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) names += (names.empty() ? "" : ",") + std::string(child.name());
    return names;
}

// Keeps the document's order, so a comparison also fixes the order in which the attributes were
// set.
std::string AttributeNames(pugi::xml_node node) {
    std::string names;
    for (pugi::xml_attribute a : node.attributes()) names += (names.empty() ? "" : ",") + std::string(a.name());
    return names;
}

// The children's names of a group of the property sheet.
std::string TemplateNames(const char* group) {
    // Reads the names from the property sheet itself, so the expectations follow the sheet when it
    // gains a code. The result is a copied string because the sheet is a temporary that is gone
    // after this statement.
    return ChildNames(TiViewXML().ConstructXML()->document_element().child(group));
}

// The report SALES in the designer tables (tests/fixtures/reportdefs/sales_designer_rows.sql),
// the page tables, and the stored definition of the save-report handler's actions.
class StructureProject : public test::ReportDefProject {
public:
    explicit StructureProject(test::Server server) : ReportDefProject(server) {
        // The designer tables also hold the columns that the rebuild reads, beside the
        // designer forms' own (DTYPE, HINAME …).
        Exec("alter table dwb_iviewcols add DATATYPE varchar(1)");
        Exec("alter table dwb_iviewhypparval add HYPNAME varchar(120), add FIELD varchar(120), add PARVALUE "
             "varchar(120)");
        const std::string rows = test::ReportDefFixture("sales_designer_rows.sql");
        // Cuts the file at each semicolon that ends a line. The last piece may lack one: find then
        // gives npos, substr takes the rest of the text, and the loop stops after running it.
        for (std::size_t at = 0; at < rows.size();) {
            const std::size_t end = rows.find(";\n", at);
            const std::string statement = rows.substr(at, end - at);
            // Drops whatever stands before the first "insert" of a piece, such as comment lines,
            // and skips a piece without one. A leading comment must therefore not contain that
            // word itself.
            if (const std::size_t insert = statement.find("insert"); insert != std::string::npos)
                Exec(statement.substr(insert));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        test::CreatePageTables(*this);
        test::PageSettings(*dbm->gf);
        stored.load_string("<root><actions cat=\"actions\"><a1>x</a1></actions><dtasks cat=\"dtasks\"/></root>");
    }

    // Runs the save-report handler's call; answers errormsg.
    std::string Build(const std::string& name = "SALES", const std::string& defPg = "f",
                      const std::string& prefix = "dwb_", const std::string& service = "CreateStruct_dwb") {
        // Each call uses a new builder, so no error text or setting carries over from an earlier
        // build. A failure comes back as errormsg, and success as an empty string.
        TCreateIviewStructure builder(store.get());
        // These are handles into the member document and not copies, so that document must stay
        // alive and unchanged while the builder runs.
        builder.actnode = stored.document_element().child("actions");
        builder.dtasknode = stored.document_element().child("dtasks");
        builder.servicename = service;
        builder.TblPrefix = prefix;
        builder.CreateAndSaveIviewStructure(name, defPg);
        // Checked on every build, failed ones included: the builder must close the transaction it
        // opened. For this reason a test that holds its own transaction cannot use this helper.
        EXPECT_FALSE(dbm->InTransaction());
        return builder.errormsg;
    }
    TXmlDocument Stored(const std::string& name = "SALES") const {
        return store->GetStructure("iviews", name, "", "");
    }
    // The number of rows each of the written tables holds.
    std::string Written() const {
        // Gives one comparable text such as "iviews=1 kvuseraccess=1 kvpages=0 ", so a single
        // comparison covers both the definition with its page and the plain tables, and a mismatch
        // names the table.
        std::string counts;
        for (const char* table : {"iviews", "kvuseraccess", "kvpages", "kvpagedetail", "iviewmain", "iviewcols"})
            counts += std::string(table) + "=" + std::to_string(Count(table)) + " ";
        return counts;
    }

    pugi::xml_document stored;
};

using IviewStructure = test::ReportDefOnBothServers<StructureProject>;

const char kSalesRow[] = "iname = 'SALES'";

// Answers the value of an attribute or the text of an element, for the first match of the path. A
// path without a match gives "<missing>", which keeps an absent node apart from one that is there
// but empty.
std::string At(const pugi::xml_document& doc, const std::string& path) {
    const pugi::xpath_node found = doc.select_node(path.c_str());
    if (found.attribute()) return found.attribute().value();
    if (!found.node()) return "<missing>";
    return found.node().text().get();
}

TEST_P(IviewStructure, TheDefinitionIsRebuiltStoredGivenAccessAPageAndCopiedIntoTheTables) {
    // "TRUE" asks for the page as well, so this one build goes through storing, access, page and
    // copy.
    ASSERT_EQ(Build("SALES", "TRUE"), "");
    const TXmlDocument doc = Stored();
    const pugi::xml_node root = doc->document_element();

    // The order is part of the check: the fixed groups come first, then statements, parameters,
    // columns, subtotals and hyperlinks, and last the two nodes handed in by the caller. The
    // subtotal's element is its key column with "st" added, which keeps "custnamest" apart from
    // the column "custname".
    EXPECT_EQ(ChildNames(root), "iview,comps,main,calc,pfrom,pto,custname,odate,total,extra,custnamest,hyperlinks,"
                                "actions,dtasks");
    EXPECT_STREQ(root.attribute("pform").value(), "no");
    EXPECT_STREQ(root.attribute("caption").value(), "Sales register");
    // The template's codes come first in their own order, and codes that the template lacks are
    // appended as they are set.
    EXPECT_EQ(ChildNames(root.child("iview")), TemplateNames("iview") + ",a65,a66");
    EXPECT_EQ(ChildNames(root.child("pfrom")), TemplateNames("params") + ",a67,a68,a16");
    EXPECT_EQ(ChildNames(root.child("custname")), TemplateNames("querycol") + ",a22");
    EXPECT_EQ(ChildNames(root.child("total")), TemplateNames("column") + ",a22");
    // No template: only what the row sets, in setting order.
    EXPECT_EQ(ChildNames(root.child("extra")),
              "a2,a3,a4,a1,a5,a6,a18,a53,a54,a55,a58,a59,a9,a12,a7,a8,a21,a13,a10,a11,a14,a15,a16,a17,a19,a22");
    // The three kinds of component share the first four attributes and then differ: a button
    // carries its task and action, a picture its file, a label its type, alignment and color.
    EXPECT_EQ(AttributeNames(root.child("comps").child("btn1")),
              "caption,cat,tlhw,parent,font,def,task,action,container,sname,flat,position,img,hint,down");
    EXPECT_EQ(AttributeNames(root.child("comps").child("pic1")), "caption,cat,tlhw,parent,hint,file");
    EXPECT_EQ(AttributeNames(root.child("comps").child("lbl1")), "caption,cat,tlhw,parent,font,def,type,align,color");

    // Each path is looked up on its own and reported by name on a mismatch, so one wrong value
    // does not hide the others. Flags appear here as "True" or "False", also where the row holds
    // null or an unexpected letter.
    const struct {
        const char *path, *expected;
    } values[] = {
        {"/root/iview/@cat", "iview"},
        {"/root/iview/a0", "SALES"},
        {"/root/iview/b9", "Sales"},  // the first main row
        {"/root/iview/b10", "O'Neil & sons"},
        {"/root/iview/b36", "Left"},
        {"/root/iview/a10", "True"},
        {"/root/iview/a11", "True"},
        {"/root/iview/a57", "False"},
        {"/root/iview/a63", "False"},  // null
        {"/root/iview/a65", "True"},
        {"/root/iview/a66", "False"},
        {"/root/iview/a5", "False"},  // "x"
        {"/root/iview/a3", "salor"},
        {"/root/iview/a3/@ptable", "salorhdr"},
        {"/root/iview/@parrange", "3"},
        {"/root/iview/a51", "40"},  // OPEN_FORM over Page_Size
        {"/root/iview/a50", "20"},
        {"/root/iview/a42", ""},  // a null column over the template's text
        {"/root/iview/b38", "Classic"},
        {"/root/comps/@cat", "comps"},
        {"/root/comps/@LocalNum", "3"},
        {"/root/comps/@btn", "2"},
        {"/root/comps/@vupd", "x"},
        {"/root/comps/@pnlheight", "40"},
        {"/root/comps/btn1/@action", "print"},
        {"/root/comps/btn1/@tlhw", "1,2,3,4"},
        {"/root/comps/pic1/@file", "logo.bmp"},
        {"/root/comps/lbl1/@type", "label"},
        {"/root/comps/lbl1/@color", "clRed"},
        {"/root/main/@cat", "sql"},
        {"/root/main/a1", "main"},
        {"/root/main/a2/l0", "select custname, total, odate"},
        {"/root/main/a2/l1", "from sales where odate >= :pfrom"},
        {"/root/main/a4", "ReportSQL"},
        {"/root/calc/@cat", "expr"},
        {"/root/calc/a3", "custname"},
        {"/root/pfrom/@cat", "params"},
        {"/root/pfrom/@ord", "1"},
        {"/root/pfrom/a0", "pfrom"},
        {"/root/pfrom/a4", "Date/Time"},
        {"/root/pfrom/a6", "date()"},
        {"/root/pfrom/a6/@sugg", "True"},
        {"/root/pfrom/a9", "True"},
        {"/root/pfrom/a56", "01/01/2026"},
        {"/root/pfrom/a67", "12"},
        {"/root/pfrom/a68", "True"},
        {"/root/pfrom/a16/l[1]/@ci", "custid"},
        {"/root/pfrom/a16/l[2]/@cn", "Customer"},
        {"/root/pfrom/a11/@pcount", "1"},
        {"/root/pto/a4", "Character"},
        {"/root/pto/a15/s", "pfrom"},  // DEPS "stale" does not survive
        {"/root/custname/@cat", "querycol"},
        {"/root/custname/a1", "main"},
        {"/root/custname/a4", "Character"},
        {"/root/custname/a17", "120"},
        {"/root/custname/a22/s", "[Arial,8]"},
        {"/root/custname/a22/s/@textstyle", "b"},
        {"/root/odate/a1", ""},  // the template's
        {"/root/odate/a4", "Date/Time"},
        {"/root/total/a4", "Numeric"},
        {"/root/total/a6", "amount*2"},
        {"/root/extra/@cat", "chart"},
        {"/root/extra/a1", "q2"},
        {"/root/extra/a22/s/@textstyle", ""},
        {"/root/custnamest/@cat", "subtotals"},
        {"/root/custnamest/@totalontop", "True"},
        {"/root/custnamest/a12", "Cust"},
        {"/root/custnamest/a4/@fcolor", "clRed"},
        {"/root/custnamest/a5/@fcolor", "clBlue"},
        {"/root/custnamest/a7", "True"},
        {"/root/custnamest/a10", ""},
        {"/root/hyperlinks/@cat", "hyperlinks"},
        {"/root/hyperlinks/custlink/@sname", "tsalor"},
        {"/root/hyperlinks/custlink/@pop", "True"},
        {"/root/hyperlinks/custlink/@refresh", "False"},
        {"/root/hyperlinks/custlink/@load", "True"},
        {"/root/hyperlinks/custlink/p1/@n", "custname"},
        {"/root/hyperlinks/custlink/p2/@v", ":odate"},
        {"/root/actions/a1", "x"},
    };
    for (const auto& v : values) EXPECT_EQ(At(*doc, v.path), v.expected) << v.path;
    // Elements that must be present in the document without any child elements. The check by names
    // is needed because At gives an empty string for them whether or not they have children.
    EXPECT_EQ(ChildNames(root.child("calc").child("a2")), "");
    EXPECT_EQ(ChildNames(root.child("pfrom").child("a15")), "");
    EXPECT_EQ(ChildNames(root.child("pfrom").child("a16")), "l,l");
    EXPECT_EQ(ChildNames(root.child("custname").child("a22")), "s");
    EXPECT_TRUE(root.child("odate").child("a22"));
    EXPECT_EQ(ChildNames(root.child("odate").child("a22")), "");
    // A column of this kind has no a1 element at all, whereas odate above keeps the template's
    // empty one.
    EXPECT_FALSE(root.child("total").child("a1"));
    EXPECT_EQ(ChildNames(root.child("hyperlinks")), "custlink,ledger");
    EXPECT_EQ(ChildNames(root.child("hyperlinks").child("ledger")), "");

    EXPECT_EQ(Value("kvuseraccess", "rname", "sname = 'SALES' and stype = 'i' and blobno = 1"), "sales");
    // The first check finds the row of the session's role and this one proves that there is no
    // second. The type "i" leaves out the row of the page, which is stored under "p".
    EXPECT_EQ(Count("kvuseraccess", "stype = 'i'"), 1);
    EXPECT_EQ(Value("kvpages", "caption", "name = 'PageIvSALES'"), "Sales register");
    EXPECT_EQ(Value("iviewmain", "header2", kSalesRow), "O'Neil & sons");
    EXPECT_EQ(Count("iviewcols", kSalesRow), 3);  // the chart column has no table row
    EXPECT_EQ(Count("iviewhypparval", kSalesRow), 2);

    const std::string trace = Trace();
    for (const char* line : {"CreateAndSaveIviewStructure Method Starts", "CreateAndSaveIviewStructure Method ends",
                             "AddIViewNode Method Ends", "LoadCompAttr Method Starts", "AddHyperLinkNodes Method Ends",
                             "LoadSobTotalProps Method Starts", "LoadSobTotalProps Method Ends",
                             "LoadHLinkProps Method Starts", "CheckIviewExists module ends",
                             "CreatePageXML module ends",
                             "Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values "
                             "('sales','SALES','i','1') <OK>"})
        EXPECT_THAT(trace, HasSubstr(line));
    // Four columns are loaded although only three reach the plain table: custname, odate, total
    // and the chart column extra.
    EXPECT_EQ(Occurrences(trace, "LoadColProps Method Ends"), 4);
    // The hyperlink loader traces its start but no end. The check pins that, so a trace line added
    // there will fail this test.
    EXPECT_THAT(trace, Not(HasSubstr("LoadHLinkProps Method Ends")));
    // These two trace only when a definition is made from SQL text.
    EXPECT_THAT(trace, Not(HasSubstr("FindParamNode module")));
    EXPECT_THAT(trace, Not(HasSubstr("SavetoUserAccess module")));
}

TEST_P(IviewStructure, OnlyANewReportGetsAccessRowsAndOnlyOnRequestItsPage) {
    // Only "t" and "TRUE" ask for a page; "yes" counts as no. The last case asks for one too, but
    // the report is already stored, so it gets neither access rows nor a page.
    const struct {
        const char* defPg;
        bool storedBefore;
        int accessRows, pages;
    } cases[] = {
        {"t", false, 1, 1}, {"TRUE", false, 1, 1}, {"f", false, 1, 0}, {"yes", false, 1, 0}, {"t", true, 0, 0},
    };
    for (const auto& c : cases) {
        // Emptied before every case, because the definition stored by one case would make the
        // report an existing one for the next.
        for (const char* table : {"iviews", "kvuseraccess", "kvpages", "kvpagedetail"})
            Exec(std::string("delete from ") + table);
        // Even a nearly empty definition is enough to count as stored. The build then replaces it,
        // which the check for a0 at the end confirms.
        if (c.storedBefore) StoreReport("SALES", "<root><iview/></root>");
        ASSERT_EQ(Build("SALES", c.defPg), "") << c.defPg;
        EXPECT_EQ(Count("kvuseraccess", "stype = 'i'"), c.accessRows) << c.defPg << " " << c.storedBefore;
        EXPECT_EQ(Count("kvpages"), c.pages) << c.defPg << " " << c.storedBefore;
        EXPECT_EQ(At(*Stored(), "/root/iview/a0"), "SALES");
    }
}

TEST_P(IviewStructure, WithoutAMainRowTheTemplateStaysAndTheNameIsTheCaption) {
    // Removes only the main row; the other designer rows of the report remain, so the build still
    // has its parameters and columns.
    Exec("delete from dwb_iviewmain where iname = 'SALES'");
    ASSERT_EQ(Build(), "");
    const TXmlDocument doc = Stored();
    const pugi::xml_node iview = doc->document_element().child("iview");
    const auto sheet = TiViewXML().ConstructXML();
    // Without a main row the codes that are normally appended, a65 and a66, do not appear, and
    // each text must equal the one in a freshly made sheet.
    EXPECT_EQ(ChildNames(iview), TemplateNames("iview"));
    for (pugi::xml_node code : sheet->document_element().child("iview").children())
        EXPECT_STREQ(iview.child(code.name()).text().get(), code.text().get()) << code.name();
    EXPECT_FALSE(iview.attribute("parrange"));
    EXPECT_FALSE(iview.child("a3").attribute("ptable"));
    EXPECT_STREQ(doc->document_element().attribute("caption").value(), "SALES");
}

TEST_P(IviewStructure, ThePlainTablesAreLeftAloneWithoutPrefixOrForTheDesignerService) {
    // Two conditions must both hold for the copy, a table prefix and a service other than
    // "CreateStruct". Each case breaks just one of them, and the definition is still stored in
    // iviews.
    const struct {
        const char *prefix, *service;
    } cases[] = {{"dwb_", "CreateStruct"}, {"", "CreateStruct_dwb"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Build("SALES", "f", c.prefix, c.service), "") << c.prefix << c.service;
        EXPECT_EQ(Count("iviewmain"), 0) << c.prefix << c.service;
        EXPECT_EQ(Count("iviews"), 1) << c.prefix << c.service;
    }
}

TEST_P(IviewStructure, DependenciesAreRebuiltFromTheParameterSql) {
    // A dependency is kept on the parameter that is used, not on the one using it: the SQL of pa
    // names pb and pc, so "pa" is entered in the a15 of those two, and "pb" in the a15 of pa. The
    // "stale" entries must be cleared first.
    pugi::xml_document doc;
    doc.load_string(
        "<root>"
        "<pa cat=\"params\"><a11>select :pb, :PB, :pc, :nosuch</a11><a15><s>stale</s></a15></pa>"
        "<pb cat=\"params\"><a11><l0>select x</l0><l1>where y = :pa</l1></a11></pb>"
        "<pc cat=\"params\"><a11>   </a11><a15>stale</a15></pc>"
        "<pd cat=\"params\"><a11>select 1</a11></pd>"
        "<pc cat=\"querycol\"><a15>False</a15></pc>"
        "</root>");
    // Works on a bare document, without a builder or designer rows, so the cases can hold
    // combinations that the fixture's report lacks.
    TCreateIviewStructure::SetParamDependencies(*store, doc.document_element());

    const struct {
        // The count on a11 is the number of different parameters used. For pa it is 2: :pb and :PB
        // are one name, :pc is the second, and :nosuch matches no parameter.
        const char *path, *expected;
    } values[] = {
        {"/root/pa/a11/@pcount", "2"},  // pb twice, pc, and a name of nothing
        {"/root/pa/a15/s", "pb"},
        {"/root/pb/a11/@pcount", "1"},
        {"/root/pb/a15/s", "pa"},  // a dependency on a later parameter stays
        {"/root/pc[2]/a15/s", "pa"},  // the last child of that name
    };
    for (const auto& v : values) EXPECT_EQ(At(doc, v.path), v.expected) << v.path;
    // No count is written when the SQL is blank, as for pc, or names no parameter, as for pd.
    for (const char* blank : {"pc", "pd"})
        EXPECT_FALSE(doc.document_element().child(blank).child("a11").attribute("pcount")) << blank;
    // The plain lookup finds the first pc, which is the parameter. Its old entry is gone and
    // nothing replaces it, because the entry from pa went to the later element of the same name.
    EXPECT_EQ(ChildNames(doc.document_element().child("pc").child("a15")), "");
    EXPECT_STREQ(doc.document_element().child("pc").child("a15").text().get(), "");
}

TEST_P(IviewStructure, AColumnThatAnOlderSchemaLacksReadsAsEmptyAfterOneErrorLine) {
    Exec("alter table dwb_iviewparams drop column PARAM_WIDTH");
    Exec("alter table dwb_iviewmain drop column ViewType");
    // One more parameter row, so that several rows now lack the column. The log must still hold a
    // single line for it, not one per row.
    Exec("insert into dwb_iviewparams (INAME, PNAME, PORD, ordno) values ('SALES', 'pthird', 3, 3)");
    ASSERT_EQ(Build(), "");
    const TXmlDocument doc = Stored();
    EXPECT_EQ(At(*doc, "/root/pfrom/a67"), "");
    EXPECT_EQ(At(*doc, "/root/pthird/a67"), "");
    EXPECT_EQ(At(*doc, "/root/iview/b38"), "");
    const std::string log = ErrorLog();
    // Each loader reports its own missing column once. The build goes on in both, unlike with a
    // column the loader cannot do without, which the next test covers.
    EXPECT_EQ(Occurrences(log, "\\uCreateIviewStructure\\AddParamNodes - "), 1);
    EXPECT_EQ(Occurrences(log, "\\uCreateIviewStructure\\LoadIViewProps - "), 1);
    EXPECT_THAT(log, HasSubstr("PARAM_WIDTH"));
}

TEST_P(IviewStructure, AFailureEndsTheBuildAndStoresNothing) {
    // A snapshot from before the first build, when nothing has been stored for the report yet.
    // Every failed build must lead back to exactly these counts.
    const std::string nothing = Written();
    std::filesystem::path cacheFolder = dir.file("Structures");
    // Makes the step that renames one value in a designer table; swapping the last two arguments
    // gives the step that undoes it. The arguments are captured by value, since the returned step
    // runs long after this call has ended.
    const auto rename = [this](const char* table, const char* column, const char* from, const char* to) {
        return [=, this] {
            Exec(std::string("update ") + table + " set " + column + " = '" + to + "' where " + column + " = '" + from +
                 "'");
        };
    };
    // Each case pairs a break with its mend and gives a part of the expected message. The bad
    // names cannot stand as XML element names. The subtotal is reported as "cust<st" and not
    // "cust<", because the suffix is added before the name is checked.
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* error;
    } cases[] = {
        {"a column the loader needs", [this] { Exec("alter table dwb_iviewcols drop column ZERO_OFF"); },
         [this] { Exec("alter table dwb_iviewcols add ZERO_OFF varchar(1)"); }, "ZERO_OFF"},
        {"a parameter name", rename("dwb_iviewparams", "PNAME", "pto", "p to"), rename("dwb_iviewparams", "PNAME", "p to", "pto"),
         "\"p to\""},
        {"a column name", rename("dwb_iviewcols", "F_NAME", "odate", "1date"),
         rename("dwb_iviewcols", "F_NAME", "1date", "odate"), "\"1date\""},
        {"a subtotal key", rename("dwb_iviewsubtotals", "KEY_COLUMN", "custname", "cust<"),
         rename("dwb_iviewsubtotals", "KEY_COLUMN", "cust<", "custname"), "\"cust<st\""},
        {"a statement name", rename("dwb_iviewsql", "SNAME", "calc", ""), rename("dwb_iviewsql", "SNAME", "", "calc"),
         "\"\""},
        {"a button name", rename("dwb_iviewbuttons", "BUTTON_NAME", "lbl1", "lbl 1"),
         rename("dwb_iviewbuttons", "BUTTON_NAME", "lbl 1", "lbl1"), "\"lbl 1\""},
        {"a hyperlink name", rename("dwb_iviewhyplink", "HYPNAME", "ledger", "led/ger"),
         rename("dwb_iviewhyplink", "HYPNAME", "led/ger", "ledger"), "\"led/ger\""},
        {"a container counter that is no integer",
         [this] { dbm->gf->GlobalProps.append_attribute("LocalNum") = "x"; },
         [this] { dbm->gf->GlobalProps.remove_attribute("LocalNum"); }, "'x' is not a valid integer value"},
        {"the copy's main row", [this] { Exec("alter table iviewmain drop column FONT"); },
         [this] { Exec("alter table iviewmain add FONT varchar(120)"); }, "font"},
        {"the store's cache folder", [&] {
             // A plain file takes the place of the cache folder, so the definition cannot be
             // written to the cache. The database rows of the same build must then be undone too.
             std::filesystem::remove_all(cacheFolder);
             dir.write("Structures", "a file");
         },
         [&] { std::filesystem::remove(cacheFolder); }, "Structures"},
    };
    for (const Case& c : cases) {
        c.breakIt();
        // Asks for the page as well, so that a late failure has access rows, a page and table rows
        // to take back.
        EXPECT_THAT(Build("SALES", "t"), HasSubstr(c.error)) << c.what;
        EXPECT_EQ(Written(), nothing) << c.what;
        // Mended before the next case, which could otherwise fail for this case's reason and still
        // leave the tables empty.
        c.mendIt();
    }
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uCreateIviewStructure\\AddColumnNodes - "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uCreateIviewStructure\\AddButtonNodes - "));
    ASSERT_EQ(Build("SALES", "t"), "");  // every case mended
}

TEST_P(IviewStructure, AFailedSaveKeepsTheStoredDefinitionAndInsideACallersTransactionOnlyItsOwnWork) {
    // A good build comes first, so that the failing one has a stored definition to damage.
    ASSERT_EQ(Build(), "");
    // Three changes: a new caption and one column less in the designer rows, which a leaked save
    // would show, and a missing column in the plain table, which makes the copy fail.
    Exec("update dwb_iviewmain set caption = 'Changed' where iname = 'SALES'");
    Exec("delete from dwb_iviewcols where f_name = 'total'");
    Exec("alter table iviewmain drop column FONT");

    EXPECT_NE(Build(), "");
    EXPECT_STREQ(Stored()->document_element().attribute("caption").value(), "Sales register");
    // The old rows for custname, odate and total are still there. With total deleted from the
    // designer rows, a copy that had been kept would leave only two.
    EXPECT_EQ(Count("iviewcols", kSalesRow), 3);

    dbm->StartTransaction("proj");
    store->ExecSQL("insert into kvpagedetail (name, sname, stype) values ('Other', 'x', 't')", "", "", false);
    // Built by hand because the Build helper expects no open transaction afterwards, and here the
    // caller's must remain open.
    TCreateIviewStructure builder(store.get());
    builder.TblPrefix = "dwb_";
    builder.servicename = "CreateStruct_dwb";
    builder.CreateAndSaveIviewStructure("SALES", "f");
    EXPECT_NE(builder.errormsg, "");
    // The builder may undo only its own work. The transaction belongs to the caller, whose commit
    // then keeps the row written before the failure.
    ASSERT_TRUE(dbm->InTransaction());
    dbm->Commit("proj");
    EXPECT_EQ(Count("kvpagedetail", "name = 'Other'"), 1);
    EXPECT_STREQ(Stored()->document_element().attribute("caption").value(), "Sales register");
}

TEST_P(IviewStructure, ARefusedAccessRowLeavesTheOtherRolesTheirsAndNamesAreQuotedForTheServer) {
    // A backslash cannot stand in a definition name (it names a cache file), a quote can.
    const std::string name = "it's";
    // The literal comes with its quotes and is escaped for the connected server, so it can be put
    // straight into the statements below and into the expected trace line.
    const std::string literal = dbm->gf->SqlTextLiteral(dbm->Connection->DbType, name);
    // The report's name is the key in every designer table. Changing it in all nine sends the
    // quoted name through each query of the rebuild, and a table left out would simply yield no
    // rows.
    for (const char* table : {"dwb_iviewmain", "dwb_iviewcomps", "dwb_iviewbuttons", "dwb_iviewsql", "dwb_iviewparams",
                              "dwb_iviewcols", "dwb_iviewsubtotals", "dwb_iviewhyplink", "dwb_iviewhypparval"})
        Exec(std::string("update ") + table + " set iname = " + literal + " where iname = 'SALES'");
    dbm->gf->userroles = "sales,a_role_name_longer_than_twenty,buyers";

    ASSERT_EQ(Build(name), "");
    // The second parameter of a hyperlink is reached only if the link's own query and the one for
    // its parameters both quoted the name correctly.
    EXPECT_EQ(At(*Stored(name), "/root/hyperlinks/custlink/p2/@n"), "odate");
    EXPECT_EQ(Count("iviewcols", "iname = " + literal), 3);
    // Two of the three roles, sales and buyers. The refused one stands between them, so its error
    // neither stopped the loop nor took back the row written before it.
    EXPECT_EQ(Count("kvuseraccess", "sname = " + literal), 2);
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uCreateIView\\SavetoUserAccess - "));
    EXPECT_THAT(Trace(), HasSubstr("Firing SQL insert into kvuseraccess(rname,sname,stype,blobno) values "
                                   "('a_role_name_longer_than_twenty'," +
                                   literal + ",'i','1') <error> "));
}

// The generator's text becomes part of the test's name, for which GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, IviewStructure, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
