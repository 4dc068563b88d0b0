// src/platform/net/Smtp.h
//
// Sending one mail over SMTP with libcurl: a plain connection, implicit TLS or STARTTLS,
// AUTH LOGIN when an account is given, and a MIME message built by curl_mime.
//
//   SmtpServer (host, port, security, account, CA file, time-outs)
//   SmtpMessage (from, To/Cc/Bcc lists, subject, body, attachments)
//        ──SendSmtp──▶ curl: connect ─TLS─▶ EHLO ─AUTH LOGIN─▶ MAIL/RCPT/DATA ──▶ SmtpResult
//                       └─debug callback keeps the server's last reply line (its enhanced code)
//
// The address lists are split at "," and ";" into the RCPT list; Bcc never becomes a
// header. TLS means TLS 1.2 or later with the peer's certificate and host name checked.
// Every send has its own connection, closed before SendSmtp returns, whatever happened.
// Nothing the client sends is kept: the account's password never reaches a trace.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kv::net {

enum class SmtpSecurity { Plain, ImplicitTls, StartTls };

// 465 is implicit TLS and 587 STARTTLS; every other port is plain.
SmtpSecurity SmtpSecurityForPort(int port);

struct SmtpServer {
    std::string host;
    int port = 25;
    SmtpSecurity security = SmtpSecurity::Plain;
    std::string user, password;  // AUTH LOGIN when `user` is not empty
    std::string caFile;          // CA certificates of a private server; empty: the system's
    long connectTimeoutSeconds = 30;
    long transferTimeoutSeconds = 120;
};

struct SmtpMessage {
    std::string from;
    std::string to, cc, bcc;  // address lists as written ("a@x; B <b@x>, c@x")
    std::string subject;
    std::string body;
    std::string contentType = "text/plain";  // of the body part
    std::string charset = "UTF-8";
    std::vector<std::string> attachments;  // full paths; each part is named after its file
};

struct SmtpResult {
    enum class Outcome { Sent, AuthFailed, Rejected, ConnectionFailed, TlsFailed, Failed };
    Outcome outcome = Outcome::Sent;
    std::string text;          // the server's reply text, or what went wrong
    std::string enhancedCode;  // "5.1.1" when a rejecting reply carries one
    bool Sent() const { return outcome == Outcome::Sent; }
};

SmtpResult SendSmtp(const SmtpServer& server, const SmtpMessage& message);

// The addresses of an address list: split at "," and ";", trimmed, "Name <a@x>" taken as a@x.
std::vector<std::string> SplitAddressList(const std::string& list);

// Test seam: the port actually dialled for a configured port (unset: the same port).
using SmtpDialPort = std::function<int(int port)>;
SmtpDialPort SetSmtpDialPort(SmtpDialPort dial);

}  // namespace kv::net
