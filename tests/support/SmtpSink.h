// tests/support/SmtpSink.h
//
// The SMTP sink of scripts/smtp-sink.py, run by this test program for itself: started on
// first use on free loopback ports, in a folder of its own with its own test CA, with the
// account and the refused recipient of scripts/services.conf; stopped when the program ends.
//
//   SmtpSink::Shared() ──python3 smtp-sink.py──▶ plain / tls / starttls listeners
//   mail arrives ──▶ <n>.json ──Take()──▶ SinkMail (envelope, listener, login, headers, parts)
#pragma once
#include <map>
#include <string>
#include <vector>

namespace kv::test {

struct SinkPart {
    std::string type, charset, filename, text;
};

// The bytes of a part: the sink hands a part without a charset (a binary file) over as
// Latin-1 text, here turned back.
std::string PartBytes(const SinkPart& part);

struct SinkMail {
    std::string from, listener, login, contentType;  // login empty: no AUTH
    std::vector<std::string> rcpt;
    std::map<std::string, std::string> headers;  // From, To, Cc, Bcc, Subject (decoded) when present
    std::vector<SinkPart> parts;
};

class SmtpSink {
public:
    static SmtpSink& Shared();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // The mails that arrived since the last call, in the order they arrived.
    std::vector<SinkMail> Take();
    // The sink's port for a listener: "plain", "tls" or "starttls".
    int Port(const std::string& listener) const;

    std::string host, user, password, reject;
    std::string caFile;  // the test CA that signed the server's certificate

private:
    SmtpSink();
    // Starts the sink on ports free a moment before; false when it did not come up.
    bool Start();
    std::string fDir;
    int fPid = -1;
    int fPlain = 0, fTls = 0, fStartTls = 0;
    int fNext = 1;
};

}  // namespace kv::test
