// Parameter binding of the dataset: a value text and a type letter become a number,
// a date or a text parameter of the backend's query, and a date parameter is wrapped
// in the database kind's date expression, so that the server converts the date text.
//
//   AssignParam(no, value, type) ──XAssignParam──▶ AAssignParam (ADO: every value as text)
//                                                  DAssignParam (dbExpress query)
//                                                  CAssignParam (the buffered copy)
//                                                  RAssignParam (remote: + parameter document)
//   type "d" ──RewriteDateParam──▶ "… to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss') …"
//
// Occurrences of a parameter are found by the driver layer's ":name" parser, so
// literals ('hh24:mi:ss'), "::" casts and longer names (:p10 beside :p1) are never
// taken for one. A changed value closes the query, so that the next open runs afresh.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

namespace {

const std::string kOldDateFormat = "kvp_olddateformat";
const std::string kValueMarker = "':value'";

// A number as its parameter carries it: "." as separator, whatever the session's.
db::Value NumberValue(double number) { return db::Value::Number(FloatToStr(number, TFormatSettings{})); }

// A whole number is bound by its digits: a record id has up to 16 of them and a double
// keeps only 15.
bool WholeNumberValue(const std::string& text, db::Value& value) {
    std::int64_t whole;
    if (!TryStrToInt64(Trim(text), whole)) return false;
    value = db::Value::Number(IntToStr(whole));
    return true;
}

void RequireParam(const db::Query& q, int ParamNo) {
    if (ParamNo < 0 || ParamNo >= q.ParamCount())
        throw db::Error("Parameter number " + IntToStr(ParamNo) + " is out of range: the statement has " +
                        IntToStr(q.ParamCount()) + " parameters");
}

bool SameValue(const db::Query& q, int ParamNo, const db::Value& value) {
    return q.ParamBound(ParamNo) && q.ParamValue(ParamNo).type() == value.type() &&
           q.ParamValue(ParamNo).text() == value.text();
}

// Whether the occurrence `k` of a parsed text stands before ",", ")", a blank or the end.
bool EndsWell(const db::ParsedSql& parsed, std::size_t k) {
    const std::string& after = parsed.pieces[k + 1];
    if (after.empty()) return k + 2 == parsed.pieces.size();
    return after[0] == ',' || after[0] == ')' || after[0] == ' ';
}

}  // namespace

const TStringList& TXDS::GetParamNames() {
    ParamNames.Clear();
    const db::Query& q = Q();
    for (int i = 0; i < q.ParamCount(); ++i) ParamNames.Add(q.ParamName(i));
    return ParamNames;
}

void TXDS::AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
    (this->*XAssignParam)(ParamNo, ParamValue, ParamType);
}

void TXDS::ClearParams() {
    if (fcds && CDS) CDS->ClearParams();
}

std::string TypeLetter(db::ColumnType type) {
    switch (type) {
    case db::ColumnType::Integer:
    case db::ColumnType::Float:
    case db::ColumnType::Decimal: return "n";
    case db::ColumnType::Date:
    case db::ColumnType::Time:
    case db::ColumnType::DateTime: return "d";
    default: return "c";
    }
}

std::string TXDS::GetFieldType(const std::string& fname) { return TypeLetter(fieldbyname(fname)->DataType); }

// ---- Values

double TXDS::ParamNumber(const std::string& value, const std::string& routine) const {
    try {
        return StrToFloat(value.empty() ? "0" : value, gf->FormatSettings);
    } catch (const EConvertError& e) {
        LogError(routine, e.Message());
        return 0;
    }
}

TDateTime TXDS::ParamDate(const std::string& value, const std::string& routine) const {
    try {
        return StrToDateTime(value, gf->FormatSettings);
    } catch (const EConvertError& e) {
        LogError(routine, e.Message());
        return StrToDateTime(gf->DummyDate, gf->FormatSettings);
    }
}

std::string TXDS::DbDateText(TDateTime date) const {
    if (kvp_dateparams == kOldDateFormat) return FormatDateTime(gf->dbdateformat, date, gf->FormatSettings);
    return gf->ConvertToDBDateTime(Connection->DbType, date);
}

void TXDS::SetQueryParam(db::Query& q, int ParamNo, db::Value value) {
    q.SetParam(ParamNo, std::move(value));
    Trace(q.ParamName(ParamNo) + "=" + q.ParamValue(ParamNo).text());
    q.Close();
}

// ---- Date parameters in the SQL text

db::SqlDialect TXDS::Dialect() const {
    const db::Connection* conn = Q().connection();
    return conn && conn->backend() == db::Backend::MySQL ? db::SqlDialect::MySQL : db::SqlDialect::Standard;
}

std::string TXDS::RewriteDateParam(const std::string& SqlText, const std::string& ParamName) {
    return gf->datemode == "8909mode" ? ListedRewrite(SqlText, ParamName) : DirectRewrite(SqlText, ParamName);
}

std::string TXDS::ListedRewrite(const std::string& SqlText, const std::string& ParamName) {
    if (kvp_dateparams == kOldDateFormat) return SqlText;
    const std::string name = LowerCase(ParamName);
    if (kvp_dateparams.find(",:" + name + ",") != std::string::npos) return SqlText;
    const std::string function = LowerCase(Trim(gf->DbDateString.substr(0, gf->DbDateString.find('('))));
    if (kvp_dateparams == "," && !function.empty() && LowerCase(SqlText).find(function) != std::string::npos) {
        kvp_dateparams = kOldDateFormat;
        return SqlText;
    }
    const std::string wrapped = Trim(gf->FindAndReplace(gf->DbDateString, kValueMarker, ":" + name));
    std::string text = SqlText;
    if (kvp_dateparams == ",")
        text = gf->RemoveExtraSpaces(StringReplace(StringReplace(text, "\r\n", " ", rfReplaceAll), "\n", " ", rfReplaceAll));
    const db::ParsedSql parsed = db::ParseNamedParams(text, Dialect());
    text = parsed.Render([&](std::size_t k, const std::string& found) {
        return LowerCase(found) == name && EndsWell(parsed, k) ? wrapped : ":" + found;
    });
    kvp_dateparams += ":" + name + ",";
    return text;
}

std::string TXDS::DirectRewrite(const std::string& SqlText, const std::string& ParamName) const {
    const std::string before = LowerCase(gf->DbDateString.substr(0, gf->DbDateString.find(kValueMarker)));
    const std::string wrapped = gf->FindAndReplace(gf->DbDateString, kValueMarker, ":" + ParamName);
    const db::ParsedSql parsed = db::ParseNamedParams(SqlText, Dialect());
    std::string head;
    for (std::size_t k = 0; k < parsed.names.size(); ++k) {
        head += parsed.pieces[k];
        if (!SameText(parsed.names[k], ParamName)) {
            head += ":" + parsed.names[k];
            continue;
        }
        // Already inside the date expression: the text converts this date itself.
        if (head.size() >= before.size() && LowerCase(head.substr(head.size() - before.size())) == before)
            return SqlText;
        return parsed.Render([&](std::size_t, const std::string& found) {
            return SameText(found, ParamName) ? wrapped : ":" + found;
        });
    }
    return SqlText;
}

// ---- Binding routines per backend

void TXDS::AAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
    try {
        db::Query& q = *Ado;
        RequireParam(q, ParamNo);
        if (q.ParamBound(ParamNo) && q.ParamValue(ParamNo).text() == ParamValue) return;
        std::string text = ParamValue;
        if (ParamType == "d") {
            const TDateTime date = ParamDate(ParamValue, "AAssignParam");
            q.SetSql(RewriteDateParam(q.Sql(), q.ParamName(ParamNo)));
            text = DbDateText(date);
        }
        SetQueryParam(q, ParamNo, db::Value::Text(text));
    } catch (const Exception& e) {
        LogError("AAssignParam", e.Message());
        Trace(e.Message());
    }
}

void TXDS::DAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
    Trace("Param Type = " + LowerCase(ParamType));
    BindTyped(*Dbx, ParamNo, ParamValue, ParamType, "DAssignParam");
}

void TXDS::CAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
    BindTyped(*CDS, ParamNo, ParamValue, ParamType, "CAssignParam");
}

void TXDS::BindTyped(db::Query& q, int ParamNo, const std::string& ParamValue, const std::string& ParamType,
                     const std::string& routine) {
    RequireParam(q, ParamNo);
    const std::string type = LowerCase(ParamType);
    db::Value value;
    if (type == "n") {
        if (!WholeNumberValue(ParamValue, value)) value = NumberValue(ParamNumber(ParamValue, routine));
    } else if (type == "d") {
        const TDateTime date = ParamDate(ParamValue, routine);
        q.SetSql(RewriteDateParam(q.Sql(), q.ParamName(ParamNo)));
        value = db::Value::Text(DbDateText(date));
    } else {
        value = db::Value::Text(ParamValue);
    }
    if (!SameValue(q, ParamNo, value)) SetQueryParam(q, ParamNo, std::move(value));
}

// ---- The remote backend: the client dataset's parameter and the parameter document in step

db::Value TXDS::ParamToNode(int ParamNo, const std::string& letter, const std::string& text) {
    const std::string name = "p" + IntToStr(ParamNo);
    pugi::xml_node node = pnode.child(name.c_str());
    std::string nodeText;
    db::Value value;
    if (letter == "n") {
        if (WholeNumberValue(text, value)) {
            nodeText = value.text();
        } else {
            const double number = ParamNumber(text, "RAssignParam");
            nodeText = FloatToStr(number, gf->FormatSettings);
            value = NumberValue(number);
        }
        // Both texts are written here in one form, so equal numbers have equal texts.
        const std::string old = node ? node.text().get() : "";
        if (node && (old.empty() ? "0" : old) != nodeText) CDS->Close();
    } else if (letter == "d") {
        // A date only rewrites the text the server converts; the rows it selects stay valid.
        const TDateTime date = ParamDate(text, "RAssignParam");
        nodeText = DateTimeToStr(date, gf->FormatSettings);
        db::DateTime d;
        DecodeDateTime(date, d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond);
        value = db::Value::Date(d);
    } else {
        if (node && text != node.text().get()) CDS->Close();
        nodeText = text;
        value = letter == "b" ? db::Value::Blob(text) : letter == "t" ? db::Value::Memo(text) : db::Value::Text(text);
    }
    if (!node) node = pnode.append_child(name.c_str());
    node.text().set(nodeText.c_str());
    if (letter != "d") Trace(name + "=" + nodeText);
    pugi::xml_attribute type = node.attribute("type");
    (type ? type : node.append_attribute("type")).set_value(letter.c_str());
    return value;
}

void TXDS::RAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
    RequireParam(*CDS, ParamNo);
    const std::string type = LowerCase(ParamType);
    db::Value value = ParamToNode(ParamNo, type == "n" || type == "d" ? type : "c", ParamValue);
    if (SameValue(*CDS, ParamNo, value)) return;
    CDS->SetParam(ParamNo, std::move(value));
    Trace(CDS->ParamName(ParamNo) + "=" + ParamText(CDS->ParamValue(ParamNo)));
}

}  // namespace kv
