// src/platform/net/Http.h
//
// One HTTP or HTTPS request and its response, over libcurl.
//
//   HttpRequest (method, URL, headers, body, time-outs, redirects, TLS, basic login)
//        ──SendHttp──▶ curl: connect ─TLS (certificate and host name checked)─▶ request
//                      ──▶ redirects followed up to the limit ──▶ HttpResponse of the last one
//
//   HttpResponse body (bytes as sent) ──Text──▶ UTF-8, from the character set the answer names
//
// A status of any kind is an answer, not a failure: the caller decides what an error
// status means. SendHttp raises only when no answer arrived (refused connection, failed
// certificate check, time-out, too many redirects), with the transport's message.
// Only http and https URLs are reached, also by redirects. Every request has its own
// connection, closed before SendHttp returns.
#pragma once
#include <string>
#include <vector>

namespace kv::net {

struct HttpHeader {
    std::string name, value;
};

struct HttpRequest {
    std::string method = "GET";  // GET sends no body; any other method sends `body`
    std::string url;
    std::vector<HttpHeader> headers;  // in this order; a header named here replaces the client's own
    std::string body;
    std::string userAgent;
    long connectTimeoutMs = 0;  // 0: the library's default
    long readTimeoutMs = 0;     // longest wait without any data moving; 0: no limit
    long maxRedirects = 0;      // 0: a redirect is the answer
    bool tls12Only = false;     // TLS 1.2 as the only version, else 1.2 or later
    std::string caFile;         // CA certificates of a private server; empty: the system's
    bool basicAuth = false;     // answers a login request with `user` and `password`
    std::string user, password;
};

struct HttpResponse {
    long status = 0;
    std::string statusLine;  // as the server wrote it, without its line end
    std::vector<HttpHeader> headers;
    std::string body;
    bool Success() const { return status >= 200 && status < 300; }
    // The value of the first header of that name (compared lower-cased); "" when none.
    std::string Header(const std::string& name) const;
    // The body as UTF-8, read in the character set the answer names, as a browser reads
    // it: the Content-Type's charset, else the encoding of an XML body's declaration;
    // Latin-1 and ASCII are read as Windows-1252, their superset. The body as it came
    // when it names UTF-8, nothing, or a set this system does not know.
    std::string Text() const;
};

HttpResponse SendHttp(const HttpRequest& request);

// A query text with every byte percent-encoded except letters, digits, "-._~" and the
// separators "=" and "&": "a=1 b" → "a=1%20b".
std::string EncodeQueryParams(const std::string& params);

}  // namespace kv::net
