// The dataset of a session without a database connection (a remote login or a local
// data-store session). The client dataset (CDS) holds the statement as its command text,
// its parameters and the rows; the parameter document mirrors the parameters; a result is
// cached in the local data store under a key made of the cache name and the parameter values.
//
//   AssignParam / parambyname()->XSetValue ──▶ CDS parameter + <params><p0 type="n">5</p0>…
//   open ──ropen──▶ K = CDSName ~ p0 ~ p1 …   (not cached: "nolds", "CDS__…", a line break)
//        K listed at n ─▶ Download/LDS_<n>.LDS, when its request file matches ─▶ CDS rows
//        otherwise    ─▶ server step ─▶ CDS saved as LDS_<n>.LDS (same n when refreshed)
//                        lists LocalDataSets / …DTime rewritten whole, beside and renamed
//   insert / update / delete / execsql ──▶ the statement as CDS's command text
//
// The server step is only a connectivity check: no request is sent and no answer comes, so a
// result comes from a cached file or stays as the client dataset holds it. Being offline ends
// an open quietly, with a warning once per session.
#include <filesystem>
#include <sstream>

#include "platform/db/ResultFile.h"
#include "platform/rtl/Base64.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"
#include "session/uXDS.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Failures of a server exchange that a second try may get past.
bool Retryable(const std::string& message) {
    const std::string lower = LowerCase(message);
    for (const char* whole : {"invalid source array", "invalid class typecast"})
        if (lower == whole) return true;
    for (const char* start : {"access violation", "the operation timed out",
                              "the server name or address could not be resolved", "invalid pointer operation"})
        if (lower.rfind(start, 0) == 0) return true;
    return false;
}

bool Offline(const std::string& message) {
    const std::string lower = LowerCase(message);
    for (const char* part : {"server name or address could not be resolved", "the operation timed out",
                             "service unavailable"})
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

std::string NodeXml(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

std::string LdsFileName(int n) { return "LDS_" + IntToStr(n) + ".LDS"; }

// Keys differ by case when their parameter values do, so a key matches only exactly.
int IndexOfKey(const TStringList& list, const std::string& key) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i] == key) return i;
    return -1;
}

std::string TypeLetterOf(const db::Value& value) {
    switch (value.type()) {
    case db::Value::Type::Number: return "n";
    case db::Value::Type::DateTime: return "d";
    case db::Value::Type::Blob: return "b";
    case db::Value::Type::Memo: return "t";
    default: return "c";
    }
}

}  // namespace

// ---- Binding

void TXDS::BindRemoteSlots() {
    Setbuffered(true);
    XParamByName = &TXDS::rparambyname;
    XInsert = &TXDS::rinsert;
    XUpdate = &TXDS::rupdate;
    XDelete = &TXDS::rdelete;
    XFindRecord = &TXDS::rfindrecord;
    XParam->XSetValue = [this](const std::string& name, const std::string& value) { rsetparamvalue(name, value); };
    xfield->XSetValue = [](const std::string& name, const std::string&) {
        throw Exception("The field " + name + " cannot be written on a remote dataset");
    };
}

void TXDS::BindRemoteRoutines() {
    XOpen = &TXDS::ropen;
    XClose = &TXDS::rclose;
    XAssignParam = &TXDS::RAssignParam;
    xexecsql = &TXDS::rexec;
    if (!InternetConnected) InternetConnected = [this] { return gf->IsInterNetConnected(); };
    NewParamDoc();
}

void TXDS::NewParamDoc() {
    pdoc = std::make_unique<pugi::xml_document>();
    pnode = pdoc->append_child("params");
}

void TXDS::Log(const std::string& line) const { gf->DoDebug().Log(line); }
bool TXDS::Connected() const { return InternetConnected(); }

// ---- Parameters

std::string TXDS::ParamText(const db::Value& value) const {
    if (value.type() == db::Value::Type::Number)
        return FloatToStr(StrToFloat(value.text(), TFormatSettings{}), gf->FormatSettings);
    if (value.type() != db::Value::Type::DateTime) return value.text();
    const db::DateTime& d = value.date();
    return DateTimeToStr(EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, d.millisecond),
                         gf->FormatSettings);
}

TXParam* TXDS::rparambyname(const std::string& s) {
    TXParam* param = qparambyname(s);
    param->value = ParamText(CDS->ParamValue(CDS->ParamIndex(s)));
    return param;
}

void TXDS::rsetparamvalue(const std::string& Name, const std::string& Value) {
    const int index = CDS->ParamIndex(Name);
    if (index < 0) throw db::Error("Parameter '" + Name + "' not found");
    CDS->SetParam(index, ParamToNode(index, TypeLetterOf(CDS->ParamValue(index)), Value));
}

void TXDS::AssignCdsParamsToParamsNode() {
    if (pnode.first_child()) return;
    try {
        for (int i = 0; i < CDS->ParamCount(); ++i) {
            const db::Value& value = CDS->ParamValue(i);
            const bool lob = value.type() == db::Value::Type::Blob || value.type() == db::Value::Type::Memo;
            const std::string text = lob && bIsLOBField ? Base64Encode(value.text()) : ParamText(value);
            // Only the document takes the text: a long value keeps its own bytes, not their Base64 form.
            ParamToNode(i, TypeLetterOf(value), text);
            Trace(CDS->ParamName(i) + "=" + text);
        }
    } catch (const Exception& e) {
        LogError("AssignCdsParamsToParamsNode", e.Message());
        Trace(e.Message());
    }
}

// ---- Open, close and the local data store

std::string TXDS::CacheKey() const {
    std::string key = CDSName;
    for (pugi::xml_node child : pnode.children()) key += std::string("~") + child.text().get();
    return key;
}

bool TXDS::Cacheable(const std::string& key) const {
    const std::string lower = LowerCase(key);
    // A key spanning lines would split its list files and shift every later entry's index.
    return !gf->EnableNoLds && lower.find("nolds") == std::string::npos && lower.rfind("cds__", 0) != 0 &&
           key.find_first_of("\r\n") == std::string::npos;
}

std::string TXDS::CachedFile(int n) const { return gf->LDSDownloadPath + LdsFileName(n); }

void TXDS::ropen() {
    // A filter left from an earlier walk would hide rows of the result this open delivers.
    CDS->SetFilter(nullptr);
    GetDataRetries = 0;
    if (CDSName.empty()) CDSName = ClientDatasetName();
    AssignCdsParamsToParamsNode();
    try {
        const std::string key = CacheKey();
        Log("DSName " + key);
        Trace("CDSName " + key);
        Trace("Commandtext " + CDS->Sql());
        if (!Cacheable(key)) return GetDataFromServer();
        const int n = IndexOfKey(gf->localDataSetNames, key);
        if (n < 0) return CacheNewEntry(key);
        if (!LoadCachedEntry(n)) RefreshEntry(key, n);
    } catch (const Exception& e) {
        Log("Error in ropen " + e.Message());
        if (!OfflineFailure(e.Message())) throw;
    }
}

void TXDS::CacheNewEntry(const std::string& key) {
    GetDataFromServer();
    gf->LocalDataSetNamesWithDTime.Add(key + "$$" + DateTimeToStr(gf->Clock(), gf->FormatSettings));
    const int n = gf->localDataSetNames.Add(key);
    SaveLdsLists();
    Log("LDS FileName " + CachedFile(n));
    const int request = CDS->ParamIndex("ldsrequestxml");
    if (request >= 0) Log(ParamText(CDS->ParamValue(request)));
    SaveCachedResult(n);
}

bool TXDS::LoadCachedEntry(int n) {
    const std::string path = CachedFile(n);
    Trace("fname " + path);
    const std::string delivered = gf->ATSDownloadPath + LdsFileName(n);
    std::error_code ec;
    if (fs::exists(delivered)) {
        fs::rename(delivered, path, ec);
        if (ec) throw EInOutError(ec.value(), "Cannot move " + delivered + " to " + path + ": " + ec.message());
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    const bool present = !ec && size > 0;
    if (!present || !CompareLDSRequest(gf->ATSRequestFilePath + LdsFileName(n))) return false;
    Log("Calling CDSLoadFromFile -  " + path);
    try {
        CDSLoadFromFile(path);
    } catch (const Exception& e) {
        Log("ropen : Error while loading LDSFile : " + path + "." + e.Message());
        return false;
    }
    Log("Calling CDSLoadFromFile ends");
    return true;
}

void TXDS::RefreshEntry(const std::string& key, int n) {
    GetDataFromServer();
    gf->LocalDataSetNamesWithDTime[n] = key + "$$" + DateTimeToStr(gf->Clock(), gf->FormatSettings);
    gf->localDataSetNames[n] = key;
    SaveLdsLists();
    Log("LDS FileName [FileNot Found Block] " + CachedFile(n));
    SaveCachedResult(n);
}

void TXDS::SaveCachedResult(int n) const {
    const db::Result* rows = CDS->CurrentResult();
    db::SaveResultFile(rows ? *rows : db::Result{}, CachedFile(n));
    WriteFileAtomically(gf->ATSRequestFilePath + LdsFileName(n), LDS_RequestXML + "\r\n");
}

// Written beside and renamed: a crash while writing must not shorten a list and so shift
// every later key onto another query's file.
void TXDS::SaveLdsLists() const {
    WriteFileAtomically(gf->LocalDataSet, gf->localDataSetNames.Text());
    WriteFileAtomically(gf->LocalDataSetDTime, gf->LocalDataSetNamesWithDTime.Text());
}

bool TXDS::OfflineFailure(const std::string& message) {
    if (!Offline(message)) return false;
    if (gf->bShow_OFFLINE_Msg) {
        ui::ShowMessage(Connected() ? "Server might be busy or down.Please try again later."
                                    : "This operation / request needs internet connectivity ,Please check your "
                                      "network connection.");
        gf->bShow_OFFLINE_Msg = false;
    }
    return true;
}

bool TXDS::CompareLDSRequest(const std::string& FileName) {
    if (!fs::exists(FileName)) return true;
    try {
        pugi::xml_document request;
        const pugi::xml_parse_result parsed = request.load_file(FileName.c_str());
        if (!parsed) throw Exception(parsed.description());
        const pugi::xml_node root = request.document_element();
        const std::string sql = root.child("sql").text().get();
        const std::string params = NodeXml(root.child("params"));
        if (sql == CDS->Sql() && pdoc && NodeXml(pnode) == params) return true;
        Log("Mismatch LDS found");
        Log("LDS File Name : " + FileName);
        Log("LDS SQL  : " + CDS->Sql());
        if (pdoc) Log("LDS Param : " + NodeXml(pnode));
        Log("Requested SQL : " + sql);
        Log("Request Param : " + params);
    } catch (const Exception& e) {
        Log("Error CompareLDSRequest (LDSFile : " + FileName + ") " + e.Message());
    }
    return false;
}

void TXDS::CDSLoadFromFile(const std::string& FileName) {
    // A result file keeps no change log, so no load failure is one that dropping it repairs.
    if (CDS && fs::exists(FileName)) CDS->SetResult(db::LoadResultFile(FileName));
}

void TXDS::GetDataFromServer() {
    for (;;) {
        try {
            if ((gf->IsLDSDirectSave || gf->bIsKvFast) && !Connected())
                throw Exception("Network connection failed. Please check your network connection.");
            Trace("GetDataFromServer service call completed");
            GetDataRetries = 0;
            return;
        } catch (const Exception& e) {
            Trace("Error in GetDataFromServer " + e.Message());
            Log("Error in GetDataFromServer " + e.Message());
            Log("Serviceerror in GetDataFromServer ");
            Log("LDS RequestXML " + LDS_RequestXML);
            if (!Retryable(e.Message()) || GetDataRetries >= 3) throw;
            ++GetDataRetries;
        }
    }
}

// The rows stay: the client dataset is the result a remote dataset keeps.
void TXDS::rclose() { CDSName.clear(); }

// ---- Statements

void TXDS::SendStatement() {
    Trace(CDS->Sql());
    GetDataRetries = 0;
    if (gf->IsLDSDirectSave || gf->bIsKvFast) GetDataFromServer();
}

bool TXDS::PlaceEditStatement(const std::function<std::string(const TXDSEdit::Lists&)>& statement,
                              bool forInsert) {
    if (LowerCase(Connection->DbType) == "postgre") {
        CDS->SetSql(statement(fBuilt));
        for (int i = 0; i < CDS->ParamCount(); ++i) {
            const db::Value& value = fBuiltParams.Get(CDS->ParamName(i));
            AssignParam(i, ParamText(value), value.type() == db::Value::Type::Number ? "n" : "c");
        }
    } else {
        if (BeforePost) BeforePost(*this);
        const TXDSEdit::Lists lists = fEdit->LiteralLists();
        if ((forInsert ? lists.InsFields : lists.UpdFields).empty()) return false;
        CDS->SetSql(statement(lists));
    }
    SendStatement();
    return true;
}

void TXDS::rinsert(const std::string& table) {
    PlaceEditStatement(
        [&table](const TXDSEdit::Lists& l) {
            return "insert into " + table + " (" + l.InsFields + ") values (" + l.InsValues + ")";
        },
        true);
}

void TXDS::rupdate(const std::string& table, const std::string& where) {
    PlaceEditStatement(
        [&](const TXDSEdit::Lists& l) {
            return "update " + table + " set " + l.UpdFields + (where.empty() ? "" : " where " + where);
        },
        false);
}

void TXDS::rdelete(const std::string& table, const std::string& where) {
    CDS->SetSql("delete from " + table + (where.empty() ? "" : " where " + where));
    SendStatement();
}

void TXDS::rexec() {
    try {
        SendStatement();
    } catch (const Exception& e) {
        LogError("rexec", e.Message());
        throw;
    }
}

bool TXDS::rfindrecord(const std::string& table, const std::string& where) {
    CDS->SetSql("select * from " + table + " where " + where);
    Trace(CDS->Sql());
    GetDataRetries = 0;
    GetDataFromServer();
    return !CDS->IsEmpty();
}

// ---- Memo, stream and blob writes

void TXDS::RemoteWrite(const std::string& sql, const db::Value& value) {
    pnode.remove_children();
    CDS->SetSql(sql);
    CDS->SetParam(CDS->ParamIndex("MemoParam"), value);
    bIsLOBField = true;
    try {
        execsql();
    } catch (const Exception&) {
        bIsLOBField = false;
        throw;
    }
    bIsLOBField = false;
}

}  // namespace kv
