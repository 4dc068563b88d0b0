/*
 * Keeps the run and failure statistics of imports in two database tables. The column arrays give
 * each table's columns for four database kinds, and CreateText turns them into the statement that
 * RequireTable runs when the table is missing. The row writers cut their texts to the column
 * widths and send an Exception raised while writing to the trace, so a failed statistics row does
 * not stop the import. InsertDetails and UpdateDetails do not look for their table, so
 * RequireDetailsTable has to come first; InsertException checks for its own.
 */
#include "import/uImportStatistics.h"

#include <memory>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// One column: its name and its type on Oracle, MS SQL, MySQL and PostgreSQL.
struct TColumn {
    // A null name or type is not expected here: CreateText puts both into its text unchecked.
    const char* name;
    const char* oracle;
    const char* mssql;
    const char* mysql;
    const char* postgre;
};

// The widths of the text columns are repeated in the constants below, for example 6 for Structname
// in kStructWidth. A change to one needs the same change to the other, or the rows are cut at the
// wrong place.
const TColumn kDetails[] = {
    {"Sessionid", "Varchar2(30)", "varchar(30)", "varchar(30)", "varchar(30)"},
    {"Username", "Varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"},
    {"Calledon", "Date", "Datetime", "Datetime", "Timestamp"},
    {"Structname", "Varchar2(6)", "varchar(6)", "varchar(6)", "varchar(6)"},
    {"Recordid", "Number(15)", "numeric(15)", "numeric(15)", "numeric(15)"},
    {"Recordcount", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"Paramdetails", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"Filename", "Varchar2(200)", "varchar(200)", "varchar(200)", "varchar(200)"},
    {"Success", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"ID", "Varchar2(30)", "numeric(30)", "numeric(30)", "numeric(30)"},
    {"Mapfields", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"Infile", "Number(1)", "numeric(1)", "numeric(1)", "numeric(1)"},
};

const TColumn kExceptions[] = {
    {"Sessionid", "Varchar2(30)", "varchar(30)", "varchar(30)", "varchar(30)"},
    {"Username", "Varchar2(50)", "varchar(50)", "varchar(50)", "varchar(50)"},
    {"Calledon", "Date", "Date", "Date", "Date"},
    {"Recordno", "Number(5)", "numeric(5)", "numeric(5)", "numeric(5)"},
    {"Errormsg", "Varchar2(250)", "varchar(250)", "varchar(250)", "varchar(250)"},
    {"ID", "Varchar2(30)", "Varchar(30)", "Varchar(30)", "Varchar(30)"},
};

// Widths of the text columns the rows write.
constexpr int kSessionWidth = 30, kUserWidth = 50, kStructWidth = 6, kTextWidth = 250, kFileWidth = 200,
              kIdWidth = 30;

// Compares exactly, so the kind must come in lower case, as Kind() returns it. Any other text, the
// empty one included, gives null, which CreateText turns into an empty statement.
const char* TypeOf(const TColumn& c, const std::string& kind) {
    if (kind == "oracle") return c.oracle;
    if (kind == "ms sql") return c.mssql;
    if (kind == "mysql") return c.mysql;
    if (kind == "postgre") return c.postgre;
    return nullptr;
}

// N is deduced from the array, so a column added to kDetails or kExceptions enters the statement
// without a count to keep in step.
template <std::size_t N>
std::string CreateText(const std::string& table, const TColumn (&columns)[N], const std::string& kind) {
    // Testing the first column is enough: the kind picks the same member in every row, and the
    // rows of both arrays fill all four.
    if (!TypeOf(columns[0], kind)) return "";
    std::string text = "create table " + table + "(";
    for (std::size_t i = 0; i < N; ++i) {
        std::string name = columns[i].name;
        // The file flag has another name on MySQL, and Oracle's text has always had a
        // tab before Success's type.
        if (name == "Infile" && kind == "mysql") name = "Inptfile";
        const char* gap = name == "Success" && kind == "oracle" ? "\t" : " ";
        // The comma goes before each column but the first, so on PostgreSQL the details text
        // begins create table importdatadetails(Sessionid varchar(30),Username varchar(50).
        text += (i ? "," : "") + name + gap + TypeOf(columns[i], kind);
    }
    return text + ")";
}

}  // namespace

TImportStatistics::TImportStatistics(TKvProvider& kvp) : fKvp(kvp) {}

TGeneralFunctions& TImportStatistics::gf() const { return *fKvp.dbm->gf; }

// Lowering the record's DbType makes it fit the comparisons in TypeOf and those with "mysql".
// Without a connection the kind is empty, for which there is no create text.
std::string TImportStatistics::Kind() const {
    const TConnection* c = fKvp.dbm->Connection;
    return c ? LowerCase(c->DbType) : "";
}

std::string TImportStatistics::DetailsTableText(const std::string& kind) {
    return CreateText("importdatadetails", kDetails, kind);
}

std::string TImportStatistics::ExceptionsTableText(const std::string& kind) {
    return CreateText("importdataexceptions", kExceptions, kind);
}

void TImportStatistics::RequireDetailsTable() { RequireTable("importdatadetails", DetailsTableText(Kind())); }

void TImportStatistics::RequireExceptionsTable() {
    RequireTable("importdataexceptions", ExceptionsTableText(Kind()));
}

// Creates the table only when TableFound does not find it; a table that exists is left as it is,
// even if its columns differ from the arrays.
void TImportStatistics::RequireTable(const std::string& table, const std::string& createText) {
    if (fKvp.TableFound(table)) return;
    // The empty text matters only here, after the search: on a kind without a create text, a table
    // made by other means is still used.
    if (createText.empty())
        throw EDatabaseError("Table " + table + " is missing and cannot be created on " + Kind() + " databases");
    std::unique_ptr<TXDS> x = fKvp.dbm->GetXDS();
    x->SetSqlText(createText);
    x->execsql();
}

// Submit takes its values as text, so the server's time is formatted with the session's
// FormatSettings and passed on with the type "d".
std::string TImportStatistics::ServerTimeText() const {
    return DateTimeToStr(fKvp.dbm->GetServerDateTime(), gf().FormatSettings);
}

void TImportStatistics::TraceError(const std::string& message) const {
    gf().DoDebug().Msg("Velmar Log Error msg : " + message);
}

// Adds the row of one run. The connection's dataset is made inside the try, so a failure to get
// one is traced like a failed Post.
void TImportStatistics::InsertDetails(const TImportDetailsRow& row) {
    const TGeneralFunctions& g = gf();
    try {
        std::unique_ptr<TXDS> x = fKvp.dbm->GetXDS();
        x->Append("Importdatadetails");
        x->Submit("sessionid", LeftChars(g.d_sessionid, kSessionWidth), "c");
        x->Submit("username", LeftChars(g.username, kUserWidth), "c");
        x->Submit("calledon", ServerTimeText(), "d");
        x->Submit("structname", LeftChars(row.Structname, kStructWidth), "c");
        x->Submit("recordid", row.Recordid, "n");
        x->Submit("recordcount", IntToStr(row.Recordcount), "n");
        x->Submit("paramdetails", LeftChars(row.Paramdetails, kTextWidth), "c");
        x->Submit("filename", LeftChars(row.Filename, kFileWidth), "c");
        x->Submit("success", IntToStr(row.Success), "n");
        x->Submit("id", LeftChars(row.ID, kIdWidth), "c");
        x->Submit("mapfields", LeftChars(row.Mapfields, kTextWidth), "c");
        // Must follow the renaming in CreateText, which calls this column Inptfile on MySQL.
        x->Submit(Kind() == "mysql" ? "inptfile" : "infile", IntToStr(row.Infile), "n");
        x->Post();
    } catch (const Exception& e) {
        TraceError(e.Message());
    }
}

void TImportStatistics::InsertException(int recordno, const std::string& message, const std::string& id) {
    // Stands outside the try on purpose of control flow: a table that is missing and cannot be
    // created raises to the caller, while an Exception from writing the row is only traced.
    RequireExceptionsTable();
    const TGeneralFunctions& g = gf();
    try {
        std::unique_ptr<TXDS> x = fKvp.dbm->GetXDS();
        x->Append("importdataexceptions");
        x->Submit("sessionid", LeftChars(g.d_sessionid, kSessionWidth), "c");
        x->Submit("username", LeftChars(g.username, kUserWidth), "c");
        x->Submit("calledon", ServerTimeText(), "d");
        x->Submit("recordno", IntToStr(recordno), "n");
        // Masked before it is cut, so no part of a decrypted text is left at the cut.
        x->Submit("errormsg", gf().DoDebug().MaskedToWidth(message, kTextWidth), "c");
        x->Submit("id", LeftChars(id, kIdWidth), "c");
        x->Post();
    } catch (const Exception& e) {
        TraceError(e.Message());
    }
}

// Finds the run's row by the id that InsertDetails stored and changes only its two result columns;
// the other values stay as they were written at the start.
void TImportStatistics::UpdateDetails(const std::string& id, int recordcount, int success) {
    try {
        std::unique_ptr<TXDS> x = fKvp.dbm->GetXDS();
        // The id is text from the caller, so QuotedStr makes it a literal before it joins the
        // condition.
        x->Edit("Importdatadetails", "id=" + QuotedStr(id));
        x->Submit("recordcount", IntToStr(recordcount), "n");
        x->Submit("success", IntToStr(success), "n");
        x->Post();
    } catch (const Exception& e) {
        TraceError(e.Message());
    }
}

}  // namespace kv
