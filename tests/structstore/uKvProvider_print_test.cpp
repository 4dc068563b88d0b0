/*
 * Checks the print side of the store: the lists of PDF forms, print forms and documents, saving
 * and importing templates, the extension of report files, the file name helpers and the lookup of
 * constraint names. Nearly everything runs on PostgreSQL through one fixture that fills pdfprops,
 * prints, printprops and kvfastlink and compares the returned XML or the stored bytes. Saving
 * reads a template file from a folder of the session, writes it in pieces to prints and its
 * properties to printprops, and has to undo both on failure. Flags on the session and the provider
 * switch between service, import and remote-login behaviour.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "StoreFixtures.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;
using test::ErrorOf;
using test::Text;

// Kvfastlink as the upgrade makes it, with `rows` as (transid, caption, output) values.
void FastLink(const StoreSession& s, const std::string& rows) {
    // The table comes from the upgrade step itself, so the tests see the same columns as an
    // upgraded database. It must run before the insert.
    test::RunUpgradeSteps(*s.store, {"createkvfastreportstables"});
    s.Exec("insert into kvfastlink (transid, caption, output) values " + rows);
}

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // An output stream does not create folders and would fail silently.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes of every value, long enough to need several pieces.
std::string TemplateBytes() {
    std::string bytes;
    // As 7 and 256 have no common factor, 256 steps run through every byte value, zero included:
    // 0, 7, 14 and so on to 252, then 3.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) % 256);
    return bytes;
}

// Returned by pointer because a pugixml document cannot be copied; a temporary one lives until the
// call it is passed to has ended.
std::unique_ptr<pugi::xml_document> Props(const std::string& filename) {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root").append_attribute("filename") = filename.c_str();
    return doc;
}

class PrintForms : public ::testing::Test {
protected:
    PrintForms() : s(Server::PostgreSQL) {}

    std::string Count(const std::string& table, const std::string& where) const {
        return s.Scalar("select count(*) from " + table + " where " + where);
    }
    // Reads the template back out of the database into a scratch file, overwritten each time, so
    // the comparison covers the stored pieces and not the source file.
    std::string StoredTemplate(const std::string& name) const {
        const std::string file = s.dir.file("readback.bin");
        s.dbm->ReadBlob("template", "prints", "name='" + name + "'", file);
        return ReadFile(file);
    }

    StoreSession s;
    // Bound to the store of s, so it has to be declared after s.
    TKvProvider& p = *s.store;
};

TEST_F(PrintForms, PdfFormsAreListedOncePerNameAndReportTemplatesOnlyInAService) {
    // 'Sales' and 'sales' are the same transaction to the list, so inv occurs twice and must come
    // out once, with its first caption.
    s.Exec("insert into pdfprops (transid, name, caption) values"
           " ('Sales', 'inv', 'Invoice'), ('sales', 'inv', 'Invoice copy'), ('sales', 'quo', 'Quote'),"
           " ('o''k', 'okf', 'Quoted'), ('other', 'zz', 'Other')");
    FastLink(s, "('sales', 'Receipt', null), ('sales', 'Slip', 'PDF'),"
                " ('sales', 'Letter', 'msword'), ('onlyr', 'Receipt', null)");

    // The session is no service yet, so the report templates stay out although they exist.
    EXPECT_EQ(Text(*p.GetPDFs("SALES")),
              "<root><transid>sales</transid><inv source=\"pdf\">Invoice</inv><quo source=\"pdf\">Quote</quo></root>");
    EXPECT_EQ(Text(*p.GetPDFs("O'K")), "<root><transid>o'k</transid><okf source=\"pdf\">Quoted</okf></root>");

    s.dbm->gf->IsService = true;
    // A null output counts as PDF and 'PDF' matches in any case; the msword template belongs to
    // the other list.
    EXPECT_EQ(Text(*p.GetPDFs("sales")),
              "<root><transid>sales</transid><inv source=\"pdf\">Invoice</inv><quo source=\"pdf\">Quote</quo>"
              "<Receipt.pdf source=\"fastreport\">Receipt.pdf</Receipt.pdf>"
              "<Slip.pdf source=\"fastreport\">Slip.pdf</Slip.pdf></root>");

    EXPECT_TRUE(p.CheckForPDF("Sales"));
    EXPECT_TRUE(p.CheckForPDF("o'k"));
    // A report template alone does not count here, even in a service.
    EXPECT_FALSE(p.CheckForPDF("onlyr"));
}

// The two drivers hand an empty output over differently: dbExpress as NULL, ADO as ''.
TEST_F(PrintForms, EachDriverFindsTheEmptyOutputItReads) {
    FastLink(s, "('sales', 'Stored', null), ('sales', 'Blank', '')");
    s.dbm->gf->IsService = true;
    const std::string dbx = Text(*p.GetPDFs("sales"));
    EXPECT_NE(dbx.find("<Stored.pdf source=\"fastreport\">"), std::string::npos) << dbx;
    EXPECT_EQ(dbx.find("Blank"), std::string::npos) << dbx;

    // A second connection to the same database over ODBC, so that both drivers read the same two
    // rows.
    TConnection& c = *s.dbm->Connection;
    c.ado = db::CreateConnection(db::Backend::ODBC);
    db::ConnectSettings settings;
    settings.connectionString = test::PgOdbcConnectionString(s.pg->name(), test::Servers().pgPassword);
    c.ado->Open(settings);
    // From here the store reads through the ADO connection; the name is set back below so that the
    // session goes on with its own.
    c.Driver = "ado";
    pugi::xml_document doc;
    doc.append_child("root");
    // Takes the outputs as a quoted SQL list and adds its elements to the root it is given.
    p.AddReportTemplates("sales", "'pdf'", doc);
    c.Driver = "dbx";
    EXPECT_EQ(Text(doc), "<root><Blank.pdf source=\"fastreport\">Blank.pdf</Blank.pdf></root>");
}

TEST_F(PrintForms, PrintFormsAndPrintDocsListFirstPiecesInCaptionOrder) {
    // Each row is one piece of a template, numbered by blobno; the second piece of inv must not be
    // listed again. The sname is the transaction with a "t" in front, so 'sales' without it
    // belongs to neither list.
    s.Exec("insert into prints (name, caption, sname, printdoctype, blobno) values"
           " ('inv', 'Invoice B', 'tSales', 'W', 1), ('inv', 'Invoice B', 'tsales', 'W', 2),"
           " ('inv', 'Invoice A', 'tsales', 'W', 1), ('dn', 'Delivery', 'tsales', 'T', 1),"
           " ('zz', 'Other', 'sales', 'T', 1), ('qf', 'Quoted', 'o''k', 'T', 1)");
    // This list is asked by sname and keeps both inv rows, as they differ in caption.
    EXPECT_EQ(Text(*p.GetPrintForms("TSALES")),
              "<root><dn>Delivery</dn><inv>Invoice A</inv><inv>Invoice B</inv></root>");
    EXPECT_EQ(Text(*p.GetPrintForms("o'k")), "<root><qf>Quoted</qf></root>");

    // Asked by transaction, without the "t", this list takes each name once, with its first
    // caption.
    EXPECT_EQ(Text(*p.GetPrintDocs("Sales")),
              "<root><transid>sales</transid><dn source=\"doc\">Delivery</dn>"
              "<inv source=\"doc\">Invoice A</inv></root>");

    FastLink(s, "('sales', 'Invoice', 'msword'), ('sales', 'Sheet', 'XLSX'),"
                " ('sales', 'Receipt', null), ('sales', 'Page', 'pdf')");
    s.dbm->gf->IsService = true;
    // msword becomes .doc and XLSX a lower-case .xlsx; the null and pdf outputs are left to the
    // PDF list.
    EXPECT_EQ(Text(*p.GetPrintDocs("sales")),
              "<root><transid>sales</transid><dn source=\"doc\">Delivery</dn><inv source=\"doc\">Invoice A</inv>"
              "<Invoice.doc source=\"fastreport\">Invoice.doc</Invoice.doc>"
              "<Sheet.xlsx source=\"fastreport\">Sheet.xlsx</Sheet.xlsx></root>");
}

TEST_F(PrintForms, NameThatIsNoXmlNameFailsTheListNamingIt) {
    // An XML name cannot begin with a digit or contain a blank, and each row here breaks one of
    // these rules.
    s.Exec("insert into pdfprops (transid, name, caption) values ('sales', '1inv', 'Invoice')");
    s.Exec("insert into prints (name, caption, sname, blobno) values ('9form', 'Form', 'tsales', 1)");
    FastLink(s, "('sales', '2Letter', 'msword'), ('sales', 'Sales Slip', null)");
    s.dbm->gf->IsService = true;
    pugi::xml_document doc;
    doc.append_child("root");
    // GetPrintDocs stops at the prints row before it gets to the templates, so the templates are
    // also asked for directly.
    const struct {
        std::function<void()> call;
        const char* value;
    } cases[] = {
        {[&] { p.GetPDFs("sales"); }, "\"1inv\""},
        {[&] { p.GetPrintForms("tsales"); }, "\"9form\""},
        {[&] { p.GetPrintDocs("sales"); }, "\"9form\""},
        {[&] { p.AddReportTemplates("sales", "'msword'", doc); }, "\"2Letter.doc\""},
        {[&] { p.AddReportTemplates("sales", "'pdf'", doc); }, "\"Sales Slip.pdf\""},
    };
    for (const auto& c : cases) {
        // The message has to quote the offending name, so that the row can be found.
        const std::string error = ErrorOf(c.call);
        EXPECT_NE(error.find(c.value), std::string::npos) << error;
        EXPECT_NE(error.find("no valid XML element name"), std::string::npos) << error;
    }
}

TEST_F(PrintForms, SavedTemplateReplacesEveryRowOfItsName) {
    const std::string bytes = TemplateBytes();
    WriteFile(s.dir.file("Docs/invoice.rtf"), bytes);
    // Two spellings of one name, two snames and two pieces: all of it has to go, while "keep"
    // stays.
    s.Exec("insert into prints (name, caption, sname, printdoctype, blobno) values"
           " ('Invoice', 'Old', 'tother', 'X', 1), ('invoice', 'Old', 'tsales', 'X', 2),"
           " ('keep', 'Keep', 'tsales', 'T', 1)");

    // Only the last part of the Windows path counts; the file is read from the session's Docs
    // folder. The type is stored in upper case.
    p.SetPrintTemplate("invoice", "tsales", "w", *Props("C:\\forms\\invoice.rtf"));
    EXPECT_EQ(Count("prints", "lower(name) = 'invoice' and (caption = 'Old' or sname = 'tother')"), "0");
    EXPECT_EQ(s.Scalar("select caption || ',' || printdoctype from prints where name = 'invoice' and blobno = 1"),
              "invoice,W");
    // Equal bytes show that the pieces were joined in order and that zero bytes survived.
    EXPECT_EQ(StoredTemplate("invoice"), bytes);
    EXPECT_EQ(Count("prints", "name = 'keep'"), "1");
    EXPECT_EQ(Count("printprops", "name = 'invoice'"), "1");

    // A quote in the name is part of the name.
    p.SetPrintTemplate("o'inv", "tsales", "t", *Props("invoice.rtf"));
    EXPECT_EQ(Count("prints", "name = 'o''inv' and blobno = 1"), "1");
    // The save under the quoted name must not have touched the other form, although both use the
    // same file.
    EXPECT_EQ(StoredTemplate("invoice"), bytes);
}

TEST_F(PrintForms, ImportedTemplateIsStoredUnderTheNameAfterTheDollar) {
    // The name runs from the first dollar to the last dot: "7$a.b$c.rtf" gives "a.b$c".
    const struct {
        const char* file;
        const char* stored;
    } cases[] = {{"12345$invoice.rtf", "invoice"}, {"x$report.docx", "report"}, {"7$a.b$c.rtf", "a.b$c"}};
    // An import takes the file from the path given, not from the Docs folder.
    p.bImportPrintDoc = true;
    for (const auto& c : cases) {
        const std::string path = s.dir.file(std::string("in/") + c.file);
        WriteFile(path, c.file);
        // The same form name is used throughout, so each round also replaces the one before.
        p.SetPrintTemplate("form", "tsales", "w", *Props(path));
        const auto props = p.GetStructure("printprops", "form", "", "");
        EXPECT_EQ(std::string(props->document_element().attribute("filename").value()), c.stored);
        // Each file contains its own name, which proves that this very file was stored.
        EXPECT_EQ(StoredTemplate("form"), c.file);
    }
}

TEST_F(PrintForms, TemplateThatCannotBeSavedLeavesTheStoredFormAlone) {
    const std::string bytes = TemplateBytes();
    WriteFile(s.dir.file("Docs/invoice.rtf"), bytes);
    p.SetPrintTemplate("invoice", "tsales", "w", *Props("invoice.rtf"));
    const std::string propsBefore = s.Scalar("select props from printprops where name = 'invoice'");
    // Compares bytes, form row and properties with the first save; the failed attempts use another
    // sname, so a partial write would show.
    const auto unchanged = [&] {
        EXPECT_EQ(StoredTemplate("invoice"), bytes);
        EXPECT_EQ(s.Scalar("select sname || printdoctype from prints where name = 'invoice' and blobno = 1"),
                  "tsalesW");
        EXPECT_EQ(s.Scalar("select props from printprops where name = 'invoice'"), propsBefore);
    };

    // A missing file is found before anything is written.
    const std::string error = ErrorOf([&] { p.SetPrintTemplate("invoice", "tnew", "t", *Props("missing.rtf")); });
    // The message gives the full path that was tried.
    EXPECT_NE(error.find(s.dir.file("Docs/missing.rtf")), std::string::npos) << error;
    unchanged();

    // A row the table refuses undoes the whole save.
    WriteFile(s.dir.file("Docs/other.rtf"), "other");
    // The file exists, so this attempt gets past the check above and fails in the database.
    EXPECT_THROW(p.SetPrintTemplate("invoice", "tnew", "pdf", *Props("other.rtf")), Exception);
    unchanged();
    // A transaction left open would carry the next save along with it.
    EXPECT_FALSE(s.dbm->InTransaction());

    // An import names only the templates it carries with a "$".
    p.bImportPrintDoc = true;
    WriteFile(s.dir.file("in/plain.rtf"), "plain");
    // plain.rtf has no dollar, so neither an existing nor a new form name stores anything, and no
    // error is raised.
    p.SetPrintTemplate("invoice", "tnew", "t", *Props(s.dir.file("in/plain.rtf")));
    p.SetPrintTemplate("plain", "tnew", "t", *Props(s.dir.file("in/plain.rtf")));
    unchanged();
    // The counts are strings, so two zeros join to "00".
    EXPECT_EQ(Count("prints", "name = 'plain'") + Count("printprops", "name = 'plain'"), "00");

    // A remote-login session hands the save over and stores nothing here.
    p.bImportPrintDoc = false;
    s.dbm->gf->RemoteLogin = true;
    // The file exists, so it is the flag and not a missing file that keeps the form unchanged.
    p.SetPrintTemplate("invoice", "tnew", "t", *Props("other.rtf"));
    unchanged();
}

TEST_F(PrintForms, ReportFileExtensionComesFromTheTemplateOutput) {
    // kvfastlink does not exist yet: the answer is empty and the reason goes to the trace.
    EXPECT_EQ(p.GetFastReportFileExt("sales", "Invoice.fr3"), "");
    EXPECT_NE(s.Trace().find("Getting FastReport File extension"), std::string::npos);
    EXPECT_NE(s.Trace().find("Kvfastlink is not avilable."), std::string::npos);

    FastLink(s, "('sales', 'Invoice', 'MSWord'), ('sales', 'Receipt', null),"
                " ('sales', 'Sheet', 'xlsx'), ('sales', 'Page', 'Html'), ('sales', 'o''k', 'pdf')");
    // The caption is the file name without folder and extension, in any case. MSWord turns into
    // .doc, a null output or an unknown template into .pdf, and any other output is used as
    // spelled, so Html gives .Html.
    const struct {
        const char* transid;
        const char* file;
        const char* extension;
    } cases[] = {
        {"SALES", "invoice.fr3", ".doc"}, {"sales", "C:\\reports\\Receipt.fr3", ".pdf"},
        {"sales", "Sheet", ".xlsx"},      {"sales", "Page.fr3", ".Html"},
        {"sales", "o'k.fr3", ".pdf"},     {"sales", "nosuch.fr3", ".pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(p.GetFastReportFileExt(c.transid, c.file), c.extension) << c.file;
}

TEST_F(PrintForms, ReportFileExtensionAfterADatabaseErrorIsEmpty) {
    // The table exists but lacks the output column, so the query itself fails; the caller gets an
    // empty text and no exception.
    s.Exec("create table kvfastlink (transid varchar(5), caption varchar(50))");
    EXPECT_EQ(p.GetFastReportFileExt("sales", "Invoice.fr3"), "");
    EXPECT_NE(s.Trace().find("Error while executing GetFastReportFileExt : "), std::string::npos) << s.Trace();
}

TEST_F(PrintForms, FileNameHelpers) {
    // The first helper cuts at the last dot behind the last separator. The second leaves a name
    // without an extension alone but otherwise cuts at the first dot of the whole text, so
    // "reports.v2/invoice.fr3" shrinks to "reports".
    const struct {
        const char* name;
        const char* withoutExtension;
        const char* removed;
    } cases[] = {
        {"invoice.part.fr3", "invoice.part", "invoice"},
        {"C:\\reports.v2\\invoice", "C:\\reports.v2\\invoice", "C:\\reports.v2\\invoice"},
        {"/srv/reports.v2/invoice", "/srv/reports.v2/invoice", "/srv/reports.v2/invoice"},
        {"D:invoice.fr3", "D:invoice", "D:invoice"},
        {"reports.v2/invoice.fr3", "reports.v2/invoice", "reports"},
        {"invoice", "invoice", "invoice"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TKvProvider::ExtractFilenameWithoutExtension(c.name), c.withoutExtension) << c.name;
        EXPECT_EQ(TKvProvider::RemoveFileExtension(c.name), c.removed) << c.name;
    }
    EXPECT_EQ(p.GetQuotedFileNames("a.fr3,b.fr3"), "'a','b'");
    // The quote is doubled for use in SQL, and the first empty item ends the list, so "after" is
    // not reached.
    EXPECT_EQ(p.GetQuotedFileNames("o'k.fr3,plain,,after"), "'o''k','plain'");
    EXPECT_EQ(p.GetQuotedFileNames(""), "");
}

TEST(ConstraintName, AskedOnlyOfMsSqlAndOracle) {
    for (Server server : {Server::PostgreSQL, Server::MariaDB}) {
        StoreSession s(server);
        // There is a constraint to be found, so an empty answer means that it was not looked for.
        s.Exec("create table head (id integer not null, constraint pk_head primary key (id))");
        // A marker: still in place after the call, it shows that no query was set.
        s.dbm->gf->sql_query = "before";
        EXPECT_EQ(s.store->GetConstraintName("head"), "") << test::ServerName(server);
        EXPECT_EQ(s.dbm->gf->sql_query, "before") << test::ServerName(server);
    }

    // PostgreSQL answers the MS SQL catalogue query as it stands; a view stands in for
    // Oracle's catalogue.
    StoreSession s(Server::PostgreSQL);
    // PostgreSQL lists NOT NULL columns in this catalogue too, so a nullable unique column leaves
    // exactly one constraint to find.
    s.Exec("create table head (id integer, constraint uq_head unique (id))");
    s.Exec("create view user_constraints as select * from (values ('HEAD', 'PK_HEAD'), ('HEAD', 'FK_HEAD'),"
           " ('LINE', 'PK_LINE')) as c (table_name, constraint_name)");
    TConnection& c = *s.dbm->Connection;
    // Only the kind changes, and with it the query that is chosen; the connection still goes to
    // PostgreSQL.
    c.DbType = "ms sql";
    EXPECT_EQ(s.store->GetConstraintName("Head"), "uq_head");
    EXPECT_EQ(s.dbm->gf->sql_query,
              "csd query :  SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE "
              "lower(TABLE_NAME) = 'head'");
    c.DbType = "oracle";
    // Of the two constraints of HEAD the second row of the view is returned.
    EXPECT_EQ(s.store->GetConstraintName("Head"), "FK_HEAD");
    EXPECT_EQ(s.dbm->gf->sql_query,
              "csd query : Select constraint_name from user_constraints where lower(Table_name) = 'head'");
    // The quote stays part of the name, so the query runs and finds nothing.
    EXPECT_EQ(s.store->GetConstraintName("o'k"), "");
    // Back to the real kind before the session is torn down.
    c.DbType = "postgre";
}

}  // namespace
}  // namespace kv
