/*
 * Sends one mail as one blocking libcurl transfer and sorts the result into an outcome. SendSmtp
 * first refuses line breaks in header values, then loads a fresh handle with the URL, TLS, login,
 * recipients, headers and MIME parts. During the transfer OnDebug feeds the server's lines to a
 * ReplyLog, and afterwards Outcome combines curl's code with the last error reply found there. The
 * port hook is the one state shared between calls, and a mutex guards it.
 */
#include "platform/net/Smtp.h"

#include <curl/curl.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/net/Curl.h"
#include "platform/rtl/Base64.h"
#include "platform/rtl/Text.h"

namespace kv::net {

namespace {

std::mutex gDialMutex;
SmtpDialPort gDialPort;

// The hook runs while the mutex is held, so it must not call SetSmtpDialPort, which takes the same
// mutex. An empty hook leaves the port as it is.
int DialledPort(int port) {
    std::lock_guard<std::mutex> lock(gDialMutex);
    return gDialPort ? gDialPort(port) : port;
}

// The items of a list split at "," and ";", trimmed, empty ones dropped.
std::vector<std::string> ListItems(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    auto flush = [&] {
        item = Trim(item);
        if (!item.empty()) items.push_back(item);
        item.clear();
    };
    for (char c : list) {
        if (c == ',' || c == ';') flush();
        else item += c;
    }
    // The last item has no separator behind it and would be lost without this. "a@x; B <b@x>,,"
    // gives two items, "a@x" and "B <b@x>".
    flush();
    return items;
}

// Takes what stands between the last "<" and the last ">": in "B <b@x>" these are at 2 and 6, so 3
// characters from position 3 give "b@x". An item without such a pair is returned whole.
std::string AddressOf(const std::string& item) {
    const auto open = item.rfind('<');
    const auto close = item.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return item;
    return item.substr(open + 1, close - open - 1);
}

// Keeps the display names, unlike the recipient list, and joins with "," because a mail header
// does not accept ";" between plain addresses.
std::string HeaderList(const std::string& list) {
    std::string joined;
    for (const std::string& item : ListItems(list)) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

bool IsAscii(const std::string& s) {
    // Read as unsigned char, since a signed one would turn the bytes from 0x80 up into negative
    // numbers and pass the test.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A subject with other than ASCII characters goes as encoded words of whole characters.
std::string EncodedSubject(const std::string& subject) {
    if (IsAscii(subject)) return subject;
    std::string out, chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        // Mail readers drop the blank between two neighbouring encoded words, so the joined text
        // shows no added space.
        out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?") + Base64Encode(chunk) + "?=";
        chunk.clear();
    };
    for (std::size_t i = 0; i < subject.size();) {
        // Continuation bytes have the form 10xxxxxx and are gathered with their first byte: "é"
        // (C3 A9) gives a length of 2, so a character is never divided between two words.
        std::size_t len = 1;
        while (i + len < subject.size() && (static_cast<unsigned char>(subject[i + len]) & 0xC0) == 0x80) ++len;
        // 45 bytes become 60 Base64 characters, and with the 12 around them a word has 72, within
        // the 75 that the mail standard allows. With 44 bytes gathered, a 2-byte character starts
        // a new word.
        if (chunk.size() + len > 45) flush();
        chunk += subject.substr(i, len);
        i += len;
    }
    flush();
    return out;
}

std::string DateHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the variant that fills the caller's buffer, as the plain localtime shares one among
    // threads.
    localtime_r(&now, &local);
    char text[64];
    // The day and month names follow the process's time locale; mail dates need the English ones
    // that the "C" locale gives.
    std::strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S %z", &local);
    return text;
}

// Header values must stay on one line, or a value could add headers or recipients.
std::string LineBreakIn(const SmtpMessage& m) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"sender", &m.from}, {"To", &m.to}, {"Cc", &m.cc}, {"Bcc", &m.bcc}, {"subject", &m.subject}};
    for (const auto& [name, value] : fields)
        if (value->find_first_of("\r\n") != std::string::npos)
            return std::string("The mail's ") + name + " holds a line break; the mail was not sent";
    return "";
}

// The server's replies as they arrive; the last error reply is what a refusal reports.
struct ReplyLog {
    std::string pending, lastError;
    void Feed(const char* data, std::size_t size) {
        // A reply may arrive in pieces, so an unfinished line waits here: "550 5.1" followed by
        // ".1 no" and a line end is read as one line.
        pending.append(data, size);
        std::size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = TrimRight(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            // SMTP codes starting with 4 are temporary refusals and those with 5 permanent ones. A
            // later success does not clear the stored line; Outcome decides whether it matters.
            if (line.size() >= 3 && (line[0] == '4' || line[0] == '5')) lastError = line;
        }
    }
};

int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* log) {
    // Takes just what the server sent. The outgoing lines, with the login among them, pass through
    // this callback too and are ignored.
    if (type == CURLINFO_HEADER_IN) static_cast<ReplyLog*>(log)->Feed(data, size);
    return 0;
}

bool IsEnhancedCode(const std::string& word) {
    int dots = 0;
    for (char c : word) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 2 && !word.empty() && (word[0] == '2' || word[0] == '4' || word[0] == '5');
}

// "550 5.1.1 <a@x>: unknown" → text "<a@x>: unknown", enhanced code "5.1.1".
void SplitReply(const std::string& line, SmtpResult& result) {
    // Skips the three digits and the blank or "-" after them. "550 no such user" then has no
    // enhanced code, and the text is "no such user".
    std::string rest = line.size() > 4 ? line.substr(4) : "";
    const auto blank = rest.find(' ');
    const std::string first = rest.substr(0, blank);
    if (IsEnhancedCode(first)) {
        result.enhancedCode = first;
        rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
    }
    result.text = rest;
}

std::string Where(const SmtpServer& s) { return s.host + ":" + std::to_string(s.port); }

// The codes that name a cause come first, so a refused login is AuthFailed although its error
// reply is in the log as well. The log is consulted just for the remaining codes: with an error
// reply the mail counts as Rejected, without one as Failed.
SmtpResult Outcome(CURLcode code, const char* error, const ReplyLog& replies, const SmtpServer& server) {
    using O = SmtpResult::Outcome;
    const std::string detail = std::string(" (") + (*error ? error : curl_easy_strerror(code)) + ")";
    const std::string where = Where(server);
    switch (code) {
    case CURLE_OK:
        // The default result is Sent, whatever error reply the log may hold from a step that
        // libcurl got past.
        return {};
    case CURLE_LOGIN_DENIED:
        return {O::AuthFailed, "The mail server " + where + " refused the login" + detail, ""};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return {O::ConnectionFailed, "Could not connect to the mail server " + where + detail, ""};
    case CURLE_OPERATION_TIMEDOUT:
        return {O::ConnectionFailed, "The mail server " + where + " did not answer in time" + detail, ""};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED:
        return {O::TlsFailed, "TLS with the mail server " + where + " failed" + detail, ""};
    default:
        break;
    }
    if (replies.lastError.empty()) return {O::Failed, "Sending the mail through " + where + " failed" + detail, ""};
    SmtpResult r;
    r.outcome = O::Rejected;
    SplitReply(replies.lastError, r);
    return r;
}

// The text becomes the first part and the attachments follow in their given order.
void AddPart(curl_mime* mime, const SmtpMessage& m) {
    curl_mimepart* body = curl_mime_addpart(mime);
    // The data is copied with an explicit length, so NUL bytes in the body do not cut it short.
    curl_mime_data(body, m.body.data(), m.body.size());
    curl_mime_type(body, (m.contentType + "; charset=" + m.charset).c_str());
    // Keeps the body in short ASCII lines whatever its character set, so servers limited to 7 bits
    // can pass it on.
    curl_mime_encoder(body, "quoted-printable");
    for (const std::string& path : m.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime);
        // Names the part after the last piece of the path. The content is read during the
        // transfer, so the file must still be there then.
        curl_mime_filedata(part, path.c_str());
        curl_mime_encoder(part, "base64");
    }
}

}  // namespace

SmtpSecurity SmtpSecurityForPort(int port) {
    if (port == 465) return SmtpSecurity::ImplicitTls;
    if (port == 587) return SmtpSecurity::StartTls;
    return SmtpSecurity::Plain;
}

std::vector<std::string> SplitAddressList(const std::string& list) {
    std::vector<std::string> addresses;
    for (const std::string& item : ListItems(list)) addresses.push_back(AddressOf(item));
    return addresses;
}

// Returns the previous hook, so a test can put it back when done. Passing an empty one restores
// the configured ports.
SmtpDialPort SetSmtpDialPort(SmtpDialPort dial) {
    std::lock_guard<std::mutex> lock(gDialMutex);
    std::swap(gDialPort, dial);
    return dial;
}

// Reports failures of the transfer in the result instead of throwing, and blocks until the mail is
// accepted, refused or timed out.
SmtpResult SendSmtp(const SmtpServer& server, const SmtpMessage& message) {
    if (std::string broken = LineBreakIn(message); !broken.empty())
        return SmtpResult{SmtpResult::Outcome::Failed, broken, ""};
    InitCurlOnce();
    // Declared before the handle, so that the handle goes first: it still points at them.
    CurlPtr<curl_slist> rcpt, headers;
    CurlPtr<curl_mime> mime;
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) return SmtpResult{SmtpResult::Outcome::Failed, "The mail library could not start", ""};
    CURL* c = curl.get();

    // "smtps" starts TLS with the first byte, while "smtp" begins in plain text, also for
    // StartTls, which upgrades the session later.
    const bool implicitTls = server.security == SmtpSecurity::ImplicitTls;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + server.host + ":" +
                            std::to_string(DialledPort(server.port));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.connectTimeoutSeconds);
    // Limits the whole operation, connecting included, not the pause between two replies.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, server.transferTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    if (server.security != SmtpSecurity::Plain) {
        // Demands the upgrade: if the server offers no STARTTLS the transfer fails, and the login
        // is not sent in clear text. Outcome reports this as TlsFailed.
        if (server.security == SmtpSecurity::StartTls) curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!server.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.caFile.c_str());
    }
    if (!server.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
        // Without this libcurl would choose among the login methods that the server offers.
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }

    ReplyLog replies;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds the debug callback; nothing is printed
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    // The envelope takes the bare address; the From header below keeps the display name.
    const std::string from = AddressOf(Trim(message.from));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    // Appending returns the head of the same list, so release must come before reset, or reset
    // would free the list it receives. An address named twice is passed on twice.
    for (const std::string* list : {&message.to, &message.cc, &message.bcc})
        for (const std::string& address : SplitAddressList(*list))
            rcpt.reset(curl_slist_append(rcpt.release(), address.c_str()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    auto header = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
    header(DateHeader());
    header("From: " + Trim(message.from));
    header("To: " + HeaderList(message.to));
    // Tests the joined list and not the raw text, so a Cc of just blanks and separators adds no
    // empty header.
    if (!HeaderList(message.cc).empty()) header("Cc: " + HeaderList(message.cc));
    header("Subject: " + EncodedSubject(message.subject));
    // With a MIME message libcurl writes these lines at the top of the mail and adds the MIME
    // headers itself.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    mime.reset(curl_mime_init(c));
    AddPart(mime.get(), message);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode code = curl_easy_perform(c);
    return Outcome(code, error, replies, server);
}

}  // namespace kv::net
