/*
 * Checks the SQL texts and expressions typed into a definition editor, where the main question is
 * which names a text may use. They come from the fieldinfo rows and form variables online, from
 * the stored definition when a target is named, or from a parameter list for an iview. Where
 * fields have an order, a field may not use one that comes after it. Each test builds its own
 * Editor, whose helpers return the message of one check, with an empty string for an accepted
 * text.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "session/uCompress.h"
#include "session/uDBManager.h"
#include "validation/ValidateSession.h"
#include "validation/uExecuteSQL.h"

namespace kv {
namespace {

using test::ValidateSession;

// The definition being checked: docno, amount, then later.
const char kDefinition[] =
    "<root><target cat=\"tstruct\"><a1>target</a1></target>"
    "<docno cat=\"field\"><a3>Character</a3></docno>"
    "<amount cat=\"field\"><a3>Numeric</a3></amount>"
    "<later cat=\"field\"><a3>Character</a3></later></root>";

// The columns of table t have a character, a numeric and a date type, which the checks on the type
// of a result column need.
struct Editor {
    Editor() {
        s.gf().AppVars = std::make_unique<TStringList>();  // only fields and registered names are known
        s.Exec("create table t (name varchar(10), n numeric(10,2), d date)");
    }
    void Online() {
        // From here on the names come from the view and the form variables instead of a stored
        // definition, so the table, the view and stransid all have to exist before a check runs.
        TValidateTestAccess::IsOnline(*s.v) = true;
        s.Exec("create table fieldinfo (transid varchar(20), name varchar(30), fldordno int, datatype varchar(20), "
               "expression varchar(100))");
        s.Exec("insert into fieldinfo values ('target','docno',1,'Character',''), ('target','amount',2,'Numeric',''), "
               "('target','later',3,'Character','')");
        s.Exec("create view vw_field_informations as select * from fieldinfo order by fldordno");
        Form("stransid", "target");
    }
    // No positions are stored here; the order of the elements in kDefinition decides which field
    // comes before which.
    void StoreDefinition() {
        pugi::xml_document doc;
        doc.load_string(kDefinition);
        s.store.store->SetStructure("tstructs", "target", "Target", doc, false);
    }
    void Form(const std::string& name, const std::string& value) { s.v->Parser->RegisterVar(name, 'c', value); }
    // The check's answer and its message.
    std::string Sql(const std::string& transid, const std::string& sql, const std::string& field = "sql_editor_sql") {
        // Cleared first, so that the text returned can only stem from this check.
        s.v->ErrorStr.clear();
        const bool ok = s.v->ValidateEditorSQL(transid, field, sql);
        // The answer and the message must agree, which is why callers compare the text alone.
        EXPECT_EQ(ok, s.v->ErrorStr.empty()) << s.v->ErrorStr;
        return s.v->ErrorStr;
    }
    std::string Expression(const std::string& transid, const std::string& field, const std::string& exp) {
        s.v->ErrorStr.clear();
        const bool ok = s.v->ValidateEditorExpression(transid, field, exp);
        EXPECT_EQ(ok, s.v->ErrorStr.empty()) << s.v->ErrorStr;
        return s.v->ErrorStr;
    }

    ValidateSession s;
};

TEST(TValidateEditor, OnlineTheModeOfEntryChoosesTheFormVariableThatIsChecked) {
    Editor e;
    e.Online();
    // Position 2 is that of amount, so docno and amount may be used but later, at 3, may not.
    e.Form("fldordno", "2");
    e.Form("sql_editor_detail", "select name from t where name = :later");
    e.Form("sql_editor_sql", "select name from t where name = :later");
    e.Form("sql_editor_test", "select d from t");
    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"calculate", "Not a Valid Input Parameter - SourceFrom"},
        {"select", ""},  // inside the list text, none of the modes: an empty text, nothing opened
        {"Accept", "Invalid FieldName later"},  // field 2 may not use field 3
        {"", ""},                               // counts as fillgrid, whose position is -1
        {"select from sql", "Datatype of first field should be character"},
    };
    // "Accept" and the empty mode meet the same text with ":later" and differ just by position: 2
    // comes before 3 and fails, while -1 sets no limit. "select from sql" reads sql_editor_test,
    // whose first column is a date.
    for (const Case& c : cases) {
        e.Form("modeofentry", c.mode);
        // The argument is not what is checked online.
        EXPECT_EQ(e.Sql("", "not sql at all"), c.message) << c.mode;
    }
    e.Form("modeofentry", "select from form");
    // The first column is a character one and passes, so the numeric second column is the one
    // reported.
    e.Form("sql_editor_sqltextform", "select name, n from t");
    EXPECT_EQ(e.Sql("", ""), "Datatype of  second field should be character");

    e.s.gf().MobileWSFlag = true;  // where the evaluator refuses names it does not know
    EXPECT_EQ(e.Expression("", "exp_editor_x", "amount * 2"), "");
    EXPECT_EQ(e.Expression("", "exp_editor_x", "nosuch * 2"), "nosuch is not defined");
}

TEST(TValidateEditor, DefinitionDocumentModeRegistersTheStoredFields) {
    Editor e;
    e.StoreDefinition();
    // As the third field, later may use both docno and amount, whether written in braces or with a
    // colon.
    EXPECT_EQ(e.Sql("target", "select name from t where name = {docno} and n = :amount", "later"), "");
    EXPECT_EQ(e.Sql("target", "select {later} from t", "amount"), "Invalid FieldName later");
    // The names are in order here, so the text reaches the database, and its own error, which
    // names the column, is handed on.
    const std::string rejected = e.Sql("target", "select nosuchcol from t", "amount");
    EXPECT_NE(rejected.find("nosuchcol"), std::string::npos) << rejected;
    EXPECT_EQ(e.Sql("target", "{dynamicfilter}"), "");  // blank once replaced: nothing opened

    // A target without a definition registers nothing: only the text itself is checked.
    EXPECT_EQ(e.Sql("nodefinition", "select 1 as a"), "");
    EXPECT_EQ(e.Sql("nodefinition", "select {docno}"), "Invalid FieldName docno");

    e.s.gf().MobileWSFlag = true;  // where the evaluator refuses names it does not know
    EXPECT_EQ(e.Expression("target", "exp_editor_x", "amount * 2"), "");
    EXPECT_EQ(e.Expression("target", "exp_editor_x", "nosuch * 2"), "nosuch is not defined");
    EXPECT_EQ(e.Expression("target", "exp_editor_x", "}"), "Invalid Expression");
    EXPECT_EQ(e.Expression("", "exp_editor_x", "nosuch * 2"), "");  // an iview's expression is not checked
}

TEST(TValidateEditor, AnIviewSqlIsCheckedAgainstItsParameters) {
    Editor e;
    // Each entry gives a name and its type, so qty is a number that can be added to.
    e.s.v->ivParamList = "qty=N,who=c";
    EXPECT_EQ(e.Sql("", "select {qty} + 1 as a, :who as b"), "");
    EXPECT_EQ(e.Sql("", "select {other}"), "Invalid FieldName other");
}

TEST(TValidateEditor, ABoundRegisterFieldsFromSdefResolvesParametersAsVariables) {
    Editor e;
    e.StoreDefinition();
    e.s.st->SetFieldValue("name", "c", "sorder", "target", "", 1, 0, 0, 1, 0, false);
    std::string asked;
    // The callback takes over the registering of names and is told the target's name; the test
    // keeps that name to compare it below.
    e.s.v->RegisterFieldsFromSdef = [&](const std::string& name, TOmbrinEVAL* parser) {
        asked = name;
        parser->RegisterVar("custom", 'n', "");
    };
    // Not a field of the definition, yet known: the structure is saved again from another one.
    EXPECT_EQ(e.Sql("target", "select {custom} + 1 as a", "amount"), "");
    EXPECT_EQ(asked, "target");
    // The same request fails by position when the stored definition is read; names resolved as
    // variables have no order, so it passes here.
    EXPECT_EQ(e.Sql("target", "select {later}", "amount"), "");
    EXPECT_EQ(e.Sql("target", "select {nosuch}", "amount"), "Invalid FieldName nosuch");
}

TEST(TValidateEditor, AStoredDefinitionThatIsNotWellFormedFailsTheCheck) {
    Editor e;
    // The inner tag is never closed. SetStructure takes a parsed document and could not store this
    // text, so it is compressed here and inserted by hand.
    TStringStream plain("<root><a></root>", TTextEncoding::Utf8);
    const std::string bytes = TCompress().CompressStream(plain)->Bytes();
    std::string hex;
    for (unsigned char c : bytes) {
        static const char digits[] = "0123456789abcdef";
        // Each byte becomes two digits, so 0x3c gives "3" and "c". The loop variable is unsigned
        // because a negative char would index outside the table.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    e.s.Exec("insert into tstructs (name, caption, blobno, props) values ('broken', 'Broken', 1, decode('" + hex +
             "', 'hex'))");
    // The SQL itself is valid, so the failure comes from reading the definition.
    EXPECT_NE(e.Sql("broken", "select 1 as a").find("is not a well-formed document"), std::string::npos);
}

TEST(TValidateEditor, AFailedCheckLeavesTheCallersTransactionUsable) {
    Editor e;
    e.StoreDefinition();
    TDBManager& dbm = *e.s.store.dbm;
    dbm.StartTransaction("proj");
    // In PostgreSQL a failed statement blocks its transaction until a rollback. The check has to
    // undo its own failure without ending the caller's transaction, or the insert below would be
    // refused.
    EXPECT_NE(e.Sql("target", "select nosuchcol from t"), "");
    auto q = dbm.GetXDS();
    q->SetSqlText("insert into t (name) values ('kept')");
    q->execsql();
    dbm.Commit("proj");
    // One row shows that the insert made after the failed check was committed.
    EXPECT_EQ(e.s.Scalar("select count(*) from t"), "1");
}

}  // namespace
}  // namespace kv
