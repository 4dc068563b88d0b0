// HTTP API calls of the form-level evaluator: one request per call over the platform's HTTP
// client, logged in KvAPIJobDetails before it goes out and completed after.
//
//   arguments ──▶ request (TLS 1.2, 15 redirects, HTTP/1.1, time-out from Kvp_RequestTimeOut,
//                          else the engine's network defaults; headers from the headers
//                          argument, user agent "Velmar")
//             ──▶ the URL's password (or its user name when it has none) registered with
//                 the logs' mask
//             ──▶ StoreAPIDetails: the row of the call, credentials and decrypted texts masked,
//                 then each text cut to its column, the request id to the width the table
//                 gives it (its failure only logged)
//             ──▶ GET: URL "?" encoded parameters; others: body, or the body parameters
//             ──▶ answer 2xx: its text (UTF-8 when it names another character set),
//                 "Success" │ anything else: its text, "Fail"
//             ──▶ UpdateResponse, by the id as stored: response (as valid UTF-8, as sent),
//                 status, end time; when the row refuses the response, status and end time
//                 alone (failures only logged)
//
// Nothing raises out of ExecuteAPI: a request that cannot be made or sent is answered by
// its message, and the row says "Fail". Every call ends: a server that takes the
// connection and never answers fails it after the time-out (the engine's limits, unless a
// positive one is given). The row and the trace show what went out with the URL's password
// (or its lone user name, a token), the values of credential parameters, body parameters
// and headers, and every decrypted text of the request text written "*****"; what goes
// out is unchanged. An id longer than its column is cut: two ids alike up to the column's
// width share a row.
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "expr/UOmbrinEVAL.h"
#include "platform/net/Http.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

struct TOmbrinEVAL::TAPICall {
    std::string ReqId, UrlStr, ServiceName, Method, ParamStr, HeaderStr, ReqStr, ScrptName, BodyParamStr;
};

namespace {

// Widths of the details table's columns that take the call's texts.
constexpr int kUrlWidth = 500, kParamsWidth = 2000, kNameWidth = 50, kMethodWidth = 10;

// The headers argument as its items: exactly what stands between commas, blanks kept.
TStringList HeaderItems(const std::string& headers) {
    TStringList items;
    items.StrictDelimiter = true;
    if (!headers.empty()) items.SetDelimitedText(headers);
    return items;
}

// Names of parameters whose values are credentials: any name holding one of the marks,
// and the short names "pass" and "auth" only as whole names ("passenger" and "author" are
// no secrets).
bool IsCredentialName(const std::string& name) {
    const std::string lower = LowerCase(name);
    if (lower == "pass" || lower == "auth") return true;
    for (const char* mark : {"authorization", "cookie", "pwd", "password", "passwd", "secret", "key", "token"})
        if (lower.find(mark) != std::string::npos) return true;
    return false;
}

// Header names are the services' own (X-Auth, X-Auth-User, Auth-Id): "auth" anywhere in
// one marks a credential.
bool IsCredentialHeader(const std::string& name) {
    return IsCredentialName(name) || LowerCase(name).find("auth") != std::string::npos;
}

constexpr const char* kMask = "*****";

// A name=value item as the call log keeps it: a credential's value masked.
std::string LoggedItem(bool credential, const std::string& name, const std::string& value, const std::string& item) {
    return credential && !value.empty() ? name + "=" + kMask : item;
}
std::string LoggedItem(const std::string& name, const std::string& value, const std::string& item) {
    return LoggedItem(IsCredentialName(name), name, value, item);
}

// The headers argument as the call log keeps it.
std::string LoggedHeaders(const std::string& headers) {
    const TStringList items = HeaderItems(headers);
    std::string logged;
    for (int i = 0; i < items.Count(); ++i) {
        const std::string name = items.Names(i);
        logged += (i ? "," : "") + LoggedItem(IsCredentialHeader(name), name, items.ValueFromIndex(i), items[i]);
    }
    return logged;
}

// URL parameters ("a=1&api_key=…") as the call log keeps them.
std::string LoggedParams(const std::string& params) {
    std::string logged;
    for (std::size_t from = 0; from <= params.size();) {
        const std::size_t end = std::min(params.find('&', from), params.size());
        const std::string item = params.substr(from, end - from);
        const std::size_t eq = item.find('=');
        logged += (from ? "&" : "") +
                  (eq == std::string::npos ? item : LoggedItem(item.substr(0, eq), item.substr(eq + 1), item));
        from = end + 1;
    }
    return logged;
}

// The body parameters as the call log keeps them: split as the call splits them, each
// credential's value masked, and written back as one comma text.
std::string LoggedBodyParams(const std::string& params) {
    TStringList items;
    items.SetCommaText(params);
    TStringList logged;
    for (int i = 0; i < items.Count(); ++i) logged.Add(LoggedItem(items.Names(i), items.ValueFromIndex(i), items[i]));
    return logged.CommaText();
}

// Where the credential of the URL's "user:password@host" part stands, as written: the
// password, or the user name when no password follows it (a token given as the user name);
// an empty span when there is none. That part ends at the first "/", "?" or "#" after the
// scheme; the last "@" in it ends the credential, so an "@" written into it is masked too.
struct TSpan {
    std::size_t at = 0, length = 0;
};
TSpan UrlCredential(const std::string& url) {
    const std::size_t firstSeparator = url.find_first_of("/?#");
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme != std::string::npos && scheme < firstSeparator ? scheme + 3 : 0;
    const std::size_t end = std::min(url.find_first_of("/?#", from), url.size());
    const std::string authority = url.substr(from, end - from);
    const std::size_t atSign = authority.rfind('@'), colon = authority.find(':');
    if (atSign == std::string::npos) return {};
    if (colon == std::string::npos || colon > atSign) return {from, atSign};
    return {from + colon + 1, atSign - colon - 1};
}

// The URL as the call log keeps it: its credential and the values of its credential
// parameters masked.
std::string LoggedUrl(std::string url) {
    if (const TSpan credential = UrlCredential(url); credential.length > 0)
        url.replace(credential.at, credential.length, kMask);
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return url;
    const std::size_t fragment = std::min(url.find('#', query), url.size());
    return url.substr(0, query + 1) + LoggedParams(url.substr(query + 1, fragment - query - 1)) + url.substr(fragment);
}

// "contenttype" and "accept" name the request's content type and accepted types; any
// other name is a header of its own.
void AddHeaderItems(net::HttpRequest& request, const std::string& headers, std::string& accept) {
    const TStringList items = HeaderItems(headers);
    for (int i = 0; i < items.Count(); ++i) {
        const std::string name = items.Names(i), value = items.ValueFromIndex(i);
        const std::string lower = LowerCase(name);
        if (lower == "contenttype") request.headers.push_back({"Content-Type", value});
        else if (lower == "accept") accept = value;
        else if (!name.empty()) request.headers.push_back({name, value});  // a header line needs a name
    }
}

bool HasHeader(const net::HttpRequest& request, const std::string& name) {
    for (const net::HttpHeader& h : request.headers)
        if (SameText(h.name, name)) return true;
    return false;
}

void SetContentType(net::HttpRequest& request, const std::string& type) {
    for (net::HttpHeader& h : request.headers)
        if (SameText(h.name, "Content-Type")) {
            h.value = type;
            return;
        }
    request.headers.push_back({"Content-Type", type});
}

// Body parameters split at "," and blanks (double quotes group): "contenttype" sets the
// request's content type, the other items are joined by "&" into the body.
void ApplyBodyParams(net::HttpRequest& request, const std::string& params) {
    TStringList items;
    items.SetCommaText(params);
    std::string body;
    for (int i = 0; i < items.Count(); ++i) {
        if (LowerCase(items.Names(i)) == "contenttype")
            SetContentType(request, items.ValueFromIndex(i) + "; charset=utf-8");
        else
            body += "&" + items[i];
    }
    request.body = body.empty() ? body : body.substr(1);
    request.basicAuth = true;
}

// What goes out for the call; raises when the request cannot be made (a time-out that is
// no number). A time-out given (milliseconds) limits both connecting and reading; without
// one, or with 0 or less, the defaults do, so that every call ends.
net::HttpRequest BuildRequest(const TOmbrinEVAL::TAPICall& call, const std::string& timeout,
                              long defaultConnectMs, long defaultReadMs) {
    net::HttpRequest request;
    request.url = call.UrlStr;
    request.maxRedirects = 15;
    request.tls12Only = true;
    request.userAgent = "Velmar";
    const long given = timeout.empty() ? 0 : StrToInt(timeout);
    request.connectTimeoutMs = given > 0 ? given : defaultConnectMs;
    request.readTimeoutMs = given > 0 ? given : defaultReadMs;
    std::string accept = "*/*";
    AddHeaderItems(request, call.HeaderStr, accept);
    if (!HasHeader(request, "Content-Type")) request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"Accept", accept});
    request.headers.push_back({"Cache-Control", "no-cache"});
    if (call.Method == "get") {
        if (!call.ParamStr.empty()) request.url += "?" + net::EncodeQueryParams(call.ParamStr);
        return request;
    }
    request.method = call.Method == "put" ? "PUT" : call.Method == "patch" ? "PATCH" : "POST";
    request.body = call.ReqStr;
    if (!call.ParamStr.empty()) request.url += "?" + call.ParamStr;
    if (!call.BodyParamStr.empty()) ApplyBodyParams(request, call.BodyParamStr);
    return request;
}

// What the details table at hand has, read from an empty result (which cannot fail on a
// table that exists): whether it has the column of the body parameters, and the width of
// its request id (the narrower of jobid and requestid, 0 when the server gives none).
struct TDetailsTable {
    bool bodyParams = false;
    int idWidth = 0;
    // The request id as the row holds it and is found by.
    std::string StoredId(const std::string& id) const { return idWidth > 0 ? LeftChars(id, idWidth) : id; }
};
TDetailsTable ReadDetailsTable(TDBManager& db) {
    std::unique_ptr<TXDS> probe = db.GetXDS();
    probe->SetSqlText("select * from KvAPIJobDetails where 1=2");
    probe->open();
    TDetailsTable table;
    table.bodyParams = HasColumn(*probe, "bparams");
    for (const char* column : {"jobid", "requestid"}) {
        const int width = ColumnWidth(*probe, column);
        if (width > 0 && (table.idWidth == 0 || width < table.idWidth)) table.idWidth = width;
    }
    probe->close();
    return table;
}

// The answer of a GET is taken line by line, each line ending with a line break.
std::string AsLines(const std::string& body) {
    TStringList lines;
    lines.SetText(body);
    return lines.Text();
}

}  // namespace

std::string TOmbrinEVAL::ExecuteAPI(const std::string& ReqId, const std::string& UrlStr,
                                    const std::string& ServiceName, const std::string& ServiceMethod,
                                    const std::string& ParamStr, const std::string& HeaderStr,
                                    const std::string& ReqStr, const std::string& ScrptName,
                                    const std::string& BodyParamStr) {
    const TAPICall call{ReqId,     UrlStr, ServiceName, LowerCase(ServiceMethod), ParamStr, HeaderStr,
                        ReqStr,    ScrptName, BodyParamStr};
    std::string result, status = "Fail";
    std::optional<net::HttpRequest> request;
    try {
        request = BuildRequest(call, GetVarValue("Kvp_RequestTimeOut"), APIConnectTimeoutMs, APIReadTimeoutMs);
    } catch (const std::exception& e) {
        result = e.what();  // nothing goes out; the call is logged all the same, as failed
    }
    if (const TSpan credential = UrlCredential(UrlStr); credential.length > 0)
        gf.DoDebug().AddSecret(UrlStr.substr(credential.at, credential.length));
    const std::string storedId = StoreAPIDetails(call);
    if (request) {
        try {
            const net::HttpResponse response = net::SendHttp(*request);
            if (response.Success()) {
                result = call.Method == "get" ? AsLines(response.Text()) : response.Text();
                status = "Success";
            } else {
                result = response.statusLine == "HTTP/1.1 400 Bad Request" ? "Invalid request" : response.statusLine;
            }
        } catch (const std::exception& e) {
            result = e.what();
        }
    }
    UpdateResponse(storedId, result, status);
    return result;
}

void TOmbrinEVAL::LogAPIError(const std::string& step, const std::string& message) {
    const std::string line = gf.Kvp_logstr + "\\uOmbrinEval\\" + step + " - " + message;
    try {
        gf.DoDebug().Log(line);
    } catch (const std::exception&) {
        // the trace below still tells; a call never fails over its log
    }
    gf.DoDebug().Msg(line);
}

std::string TOmbrinEVAL::StoreAPIDetails(const TAPICall& call) {
    std::string id = call.ReqId;
    try {
        if (!kvds) throw std::runtime_error("Database connection not established.");
        const TDetailsTable table = ReadDetailsTable(*db);
        id = table.StoredId(call.ReqId);
        // Each text as its column keeps it: masked (a decrypted text it may quote) before
        // the cut, so that no text is too long for the row.
        const auto stored = [this](const std::string& text, int width) {
            return gf.DoDebug().MaskedToWidth(text, width);
        };
        kvds->ClearEdit();
        kvds->Append("KvAPIJobDetails");
        kvds->Submit("jobid", id, "c");
        kvds->Submit("starttime", DateTimeToStr(db->GetServerDateTime(), gf.FormatSettings), "d");
        kvds->Submit("requestid", id, "c");
        kvds->Submit("Sessionid", ForKvScript ? gf.d_sessionid : gf.SessionId, "c");
        kvds->Submit("username", gf.username, "c");
        kvds->Submit("context", ForKvScript ? "Job" : "Web", "c");
        kvds->Submit("Act_Script_Name", stored(call.ScrptName, kNameWidth), "c");
        kvds->Submit("url", stored(LoggedUrl(call.UrlStr), kUrlWidth), "c");
        kvds->Submit("ServiceName", stored(call.ServiceName, kNameWidth), "c");
        kvds->Submit("Method", stored(call.Method, kMethodWidth), "c");
        kvds->Submit("Params", stored(LoggedParams(call.ParamStr), kParamsWidth), "c");
        // A details table made before it had the column (by an older release or a peer)
        // keeps its rows without the body parameters; it is never altered here.
        if (!call.BodyParamStr.empty() && table.bodyParams)
            kvds->Submit("BParams", stored(LoggedBodyParams(call.BodyParamStr), kParamsWidth), "c");
        kvds->Submit("Header", stored(LoggedHeaders(call.HeaderStr), kParamsWidth), "c");
        // The request text is kept as the script built it, but for the texts it decrypted:
        // a login body, say, carries its password in clear.
        kvds->Submit("Requeststr", gf.DoDebug().Masked(call.ReqStr), "c");
        if (!SchJobid.empty()) kvds->Submit("SchJobid", SchJobid, "c");
        kvds->Post();
    } catch (const std::exception& e) {
        LogAPIError("StoreAPIDetails", e.what());
    }
    return id;
}

// A response the column cannot take (too long for it, say) must not leave the row looking
// like a call still running: its status and end time are written without it.
void TOmbrinEVAL::UpdateResponse(const std::string& ReqId, const std::string& response, const std::string& status) {
    if (!kvds) {
        LogAPIError("UpdateResponse", "Database connection not established.");
        return;
    }
    // The answer stays the script's result byte for byte; the column holds UTF-8 only.
    const std::string stored = WithBadUtf8Replaced(response);
    if (!CompleteAPIDetails(ReqId, &stored, status)) CompleteAPIDetails(ReqId, nullptr, status);
}

bool TOmbrinEVAL::CompleteAPIDetails(const std::string& ReqId, const std::string* response, const std::string& status) {
    try {
        kvds->ClearEdit();
        kvds->Edit("KvAPIJobDetails", "requestid=" + gf.SqlTextLiteral(kvds->Connection->DbType, ReqId));
        if (response) kvds->Submit("responsestr", *response, "c");
        kvds->Submit("status", status, "c");
        kvds->Submit("endtime", DateTimeToStr(db->GetServerDateTime(), gf.FormatSettings), "d");
        kvds->Post();
        return true;
    } catch (const std::exception& e) {
        LogAPIError("UpdateResponse", e.what());
        return false;
    }
}

}  // namespace kv
