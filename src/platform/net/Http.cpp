/*
 * Runs one blocking libcurl exchange per call and returns the last response it produced. SendHttp
 * turns the request into options of a fresh handle, and the Transfer on its stack is the state
 * that the header, body and progress callbacks share while curl_easy_perform runs. When that
 * returns, the read time-out is judged first, then curl's own code, and the status is fetched
 * last. The body stays as received until Text is called, which picks the character set from the
 * headers that OnHeader kept.
 */
#include "platform/net/Http.h"

#include <chrono>
#include <cstring>

#include "platform/net/Curl.h"
#include "platform/rtl/Charsets.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::net {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one transfer fill and watch.
struct Transfer {
    // Borrowed from SendHttp, which sets it before the transfer starts; OnProgress needs it to ask
    // whether the connection stands.
    CURL* curl = nullptr;
    HttpResponse response;
    long readTimeoutMs = 0;
    // Bytes received plus sent at the last progress call. No real total is -1, so the first call
    // made after connecting can never look like a standstill by accident.
    curl_off_t moved = -1;
    Clock::time_point lastMove = Clock::now();
    // Set just before OnProgress aborts, because curl's result code then says no more than that a
    // callback stopped the transfer.
    bool readTimedOut = false;
};

// Returns the full size because libcurl takes any other number as a write error and ends the
// transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer) {
    static_cast<Transfer*>(transfer)->response.body.append(data, size * count);
    return size * count;
}

// Every response of the exchange (a redirect, an interim "100 Continue") opens with its
// status line; what is kept is the last response's.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* transfer) {
    HttpResponse& r = static_cast<Transfer*>(transfer)->response;
    // The data has no terminating NUL, so the length must come from size * count. Trimming takes
    // off the line end.
    const std::string line = TrimRight(std::string(data, size * count));
    if (line.rfind("HTTP/", 0) == 0) {
        r.statusLine = line;
        // Without this, Header(), which returns the first match, could answer with the
        // Content-Type of a redirect instead of the final page's.
        r.headers.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
        r.headers.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
    }
    return size * count;
}

// The read time-out: its clock runs once the connection stands and starts again
// whenever data moves either way.
int OnProgress(void* transfer, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    Transfer& t = *static_cast<Transfer*>(transfer);
    const Clock::time_point now = Clock::now();
    curl_off_t connected = 0;
    curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
    // Until a connect time is known, each call restarts the clock, so connecting does not count
    // against the read limit. After that a changed byte total restarts it: with a limit of 5000 ms
    // and the last movement at 2 s, a call at 6.9 s goes on and one at 7 s aborts.
    if (connected == 0 || received + sent != t.moved) {
        t.moved = received + sent;
        t.lastMove = now;
        return 0;
    }
    if (now - t.lastMove < std::chrono::milliseconds(t.readTimeoutMs)) return 0;
    t.readTimedOut = true;
    // Any non-zero result makes libcurl abort the transfer.
    return 1;
}

// A header without a value is sent empty: libcurl reads "Name:" as "do not send it".
std::string HeaderLine(const HttpHeader& h) { return h.value.empty() ? h.name + ";" : h.name + ": " + h.value; }

void SetMethod(CURL* c, const HttpRequest& request) {
    const std::string method = UpperCase(request.method);
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        return;
    }
    // The size is given explicitly so that a body holding NUL bytes is sent whole. libcurl does
    // not copy the POSTFIELDS data, so the request must stay alive and unchanged until the
    // transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    // POSTFIELDS has already made this a POST with a body; for "put" this replaces just the verb,
    // giving PUT with the same body. The string is copied by libcurl, so the local may go.
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
}

void SetTls(CURL* c, const HttpRequest& request) {
    long version = CURL_SSLVERSION_TLSv1_2;
    // The lowest version sits in the low bits and the highest in the high bits of one number, so
    // the OR gives the range 1.2 to 1.2. Without it the upper end stays open.
    if (request.tls12Only) version |= CURL_SSLVERSION_MAX_TLSv1_2;
    curl_easy_setopt(c, CURLOPT_SSLVERSION, version);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate carries the host name of the URL; VERIFYPEER alone
    // checks just the chain of issuers.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
}

// The value of the parameter `name` among a header value's ";"-separated parameters,
// without its quotes ("text/plain; charset=\"ISO-8859-1\"" → ISO-8859-1); "" when none.
std::string HeaderParameter(const std::string& value, const std::string& name) {
    // `from` stands on the ";" that opens a parameter, so the main value before the first one is
    // never searched.
    for (std::size_t from = value.find(';'); from != std::string::npos;) {
        const std::size_t end = value.find(';', from + 1);
        // In "a; b=1; c=2" the first round has from 1 and end 6, which gives the 4 characters "
        // b=1". For the last parameter `end` is npos and the rest is taken.
        const std::string item = value.substr(from + 1, end == std::string::npos ? end : end - from - 1);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && SameText(Trim(item.substr(0, eq)), name)) {
            const std::string given = Trim(item.substr(eq + 1));
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            const bool quoted = given.size() >= 2 && given.front() == '"' && given.back() == '"';
            return quoted ? given.substr(1, given.size() - 2) : given;
        }
        from = end;
    }
    return "";
}

// The encoding that the XML declaration opening `body` names; "" when none.
std::string XmlDeclaredEncoding(const std::string& body) {
    if (body.rfind("<?xml", 0) != 0) return "";
    const std::string declaration = body.substr(0, body.find("?>"));
    const std::size_t name = declaration.find("encoding");
    // When "encoding" is missing the search starts at the end and finds nothing; otherwise the
    // quotes around the version would be taken for the encoding.
    const std::size_t open = declaration.find_first_of("\"'", name == std::string::npos ? declaration.size() : name);
    if (open == std::string::npos) return "";
    // The closing quote must be of the kind that opened the value, as XML allows both.
    const std::size_t close = declaration.find(declaration[open], open + 1);
    return close == std::string::npos ? "" : declaration.substr(open + 1, close - open - 1);
}

// The iconv name of a character set's label; "" for UTF-8 and for no label, which need
// no converting.
std::string ConverterName(const std::string& label) {
    const std::string lower = LowerCase(Trim(label));
    if (lower == "utf-8" || lower == "utf8") return "";
    for (const char* latin : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii", "x-cp1252"})
        if (lower == latin) return "WINDOWS-1252";
    // An empty label also ends here and comes back empty.
    return lower;
}

}  // namespace

std::string HttpResponse::Text() const {
    const std::string type = Header("Content-Type");
    std::string charset = HeaderParameter(type, "charset");
    // The declaration is consulted just when the header names no charset. The test looks at the
    // media type before the ";", so "application/soap+xml" counts as XML while "xml" inside a
    // parameter does not.
    if (charset.empty() && LowerCase(type.substr(0, type.find(';'))).find("xml") != std::string::npos)
        charset = XmlDeclaredEncoding(body);
    const std::string converter = ConverterName(charset);
    return converter.empty() ? body : CharsetToUtf8(body, converter).value_or(body);
}

std::string HttpResponse::Header(const std::string& name) const {
    // With repeated headers the first one wins, and a header with an empty value looks the same as
    // a missing one.
    for (const HttpHeader& h : headers)
        if (SameText(h.name, name)) return h.value;
    return "";
}

HttpResponse SendHttp(const HttpRequest& request) {
    InitCurlOnce();
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) throw Exception("The HTTP library could not start");
    CURL* c = curl.get();
    Transfer t;
    t.curl = c;
    t.readTimeoutMs = request.readTimeoutMs;
    // Starts empty so that the error path below can tell whether curl wrote a message or the
    // general text for the code is needed.
    char error[CURL_ERROR_SIZE] = "";

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its time-outs, which would be a hazard in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // With a limit of 3 a fourth redirect fails the transfer. With 0 nothing is followed and the
    // redirect itself is returned with its status.
    if (request.maxRedirects > 0) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    }
    if (request.connectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.readTimeoutMs > 0) {
        // libcurl calls the progress function only when NOPROGRESS is switched off.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }
    SetTls(c, request);
    if (request.basicAuth) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        if (!request.user.empty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
        }
    }
    if (!request.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());

    // A body goes out at once, without waiting for the server's "100 Continue".
    CurlPtr<curl_slist> headers(curl_slist_append(nullptr, "Expect:"));
    for (const HttpHeader& h : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), HeaderLine(h).c_str());
        // A failed append returns null and leaves the old list intact, still owned by `headers`,
        // so the throw frees it.
        if (!grown) throw Exception("The HTTP library could not take the header " + h.name);
        // Appending to a list returns the same head pointer. Ownership must be given up first, or
        // reset would free the very list it is about to hold.
        headers.release();
        headers.reset(grown);
    }
    // libcurl keeps the pointer and makes no copy, so the list has to outlive the transfer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    SetMethod(c, request);

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

    const CURLcode code = curl_easy_perform(c);
    // Comes before the check of `code`, because the abort also sets an error code, whose text
    // would speak of a callback and not of a time-out.
    if (t.readTimedOut) throw Exception("Read timed out after " + std::to_string(request.readTimeoutMs) + " ms");
    if (code != CURLE_OK) throw Exception(*error ? error : curl_easy_strerror(code));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    // A member of a local is not moved implicitly; without std::move the whole body would be
    // copied.
    return std::move(t.response);
}

// Works byte by byte on raw text: a UTF-8 "é" becomes "%C3%A9". The "%" is encoded too, so text
// that is already encoded changes again, "%20" to "%2520". An "&" or "=" inside a value stays a
// separator.
std::string EncodeQueryParams(const std::string& params) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : params) {
        // A plain char may be negative, which would make the shift below index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        // strchr also matches the terminating NUL, so a zero byte is ruled out first and goes out
        // as "%00".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           (c != 0 && std::strchr("-._~=&", c) != nullptr);
        if (plain) {
            out += ch;
        } else {
            out += '%';
            // The high half comes first: 0xE9 gives 14 and 9, written "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace kv::net
