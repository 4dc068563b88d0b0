/*
 * Runs a local HTTP or HTTPS server for tests with httplib on a thread of its own. The registered
 * methods all lead to Impl::Answer, which first stores the request and then picks the reply from
 * the path: a status, a redirect chain, a delay, a WSDL, a SOAP answer, a fixed text or an echo of
 * the body. The constructor binds the port and waits up to about a second for the server to run;
 * the destructor stops it and joins the thread. Server threads and the test share the request list
 * under a mutex.
 */
#include "support/HttpStub.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "support/TempDir.h"

namespace kv::test {

namespace {

// The sizes are compared first, so std::equal cannot read past the end of b. The casts are needed
// because tolower is undefined for negative char values.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number after `prefix` in the path, or -1 when the path is not of that route.
int RouteNumber(const std::string& path, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start. Without digits after the
    // prefix atoi gives 0, so "/status/" yields 0 and not -1.
    if (path.rfind(prefix, 0) != 0) return -1;
    return std::atoi(path.c_str() + prefix.size());
}

void MakeCertificate(const TempDir& dir) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                dir.file("key.pem") + " -out " + dir.file("cert.pem") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the stub's certificate");
}

// A WSDL of a document/literal service named `service` with the port ServiceSoap at `address`.
std::string Wsdl(const std::string& service, const std::string& address) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\""
           " xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:tns=\"" + std::string(kStubSoapNamespace) +
           "\" targetNamespace=\"" + kStubSoapNamespace + "\">"
           "<wsdl:binding name=\"ServiceSoap\" type=\"tns:ServiceSoap\">"
           "<soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
           "<wsdl:operation name=\"XCallMain\"><soap:operation soapAction=\"" + kStubSoapNamespace +
           "XCallMain\" style=\"document\"/></wsdl:operation></wsdl:binding>"
           "<wsdl:service name=\"" + service + "\"><wsdl:port name=\"ServiceSoap\" binding=\"tns:ServiceSoap\">"
           "<soap:address location=\"" + address + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
}

// A SOAP envelope around `body`, whose XML declaration names `encoding`.
std::string Envelope(const std::string& encoding, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><soap:Envelope"
           " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

std::string XCallMainResult(const std::string& text) {
    return "<XCallMainResponse xmlns=\"" + std::string(kStubSoapNamespace) + "\"><XCallMainResult>" + text +
           "</XCallMainResult></XCallMainResponse>";
}

// The answer of XCallMain: "answer:" and the request's argument (a fault when it holds
// "fault", "Grüße" in Latin-1 when it holds "latin1").
void SoapAnswer(const std::string& body, httplib::Response& res) {
    // 3 is the length of "<a>": for "<a>hi</a>" from is 0 and to is 5, so substr(3, 2) gives "hi".
    // The text is put back without unescaping, so an escaped "&amp;" stays valid XML in the
    // answer.
    const std::size_t from = body.find("<a>"), to = body.find("</a>");
    const std::string a = from == std::string::npos || to == std::string::npos ? "" : body.substr(from + 3, to - from - 3);
    if (a.find("latin1") != std::string::npos) {
        // The literal is split because a hex escape takes every hex digit that follows: "\xDFe"
        // would be read as one escape.
        res.set_content(Envelope("ISO-8859-1", XCallMainResult("answer:Gr\xFC\xDF" "e")), "text/xml");
    } else if (a.find("fault") != std::string::npos) {
        res.status = 500;
        res.set_content(Envelope("utf-8", "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>The service"
                                          " failed</faultstring></soap:Fault>"),
                        "text/xml");
    } else {
        res.set_content(Envelope("utf-8", XCallMainResult("answer:" + a)), "text/xml");
    }
}

}  // namespace

// Returns the first header of that name. An absent header and an empty one both give "", and
// HasHeader tells them apart.
std::string StubRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (SameName(n, name)) return v;
    return "";
}

bool StubRequest::HasHeader(const std::string& name) const {
    for (const auto& header : headers)
        if (SameName(header.first, name)) return true;
    return false;
}

struct HttpStub::Impl {
    TempDir dir;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    mutable std::mutex mutex;
    std::vector<StubRequest> requests;

    void Answer(const httplib::Request& req, httplib::Response& res) {
        StubRequest seen{req.method, req.target, req.body, {}};
        for (const auto& header : req.headers) seen.headers.push_back(header);
        {
            // Stored before any reply is made, so a test that has its answer also finds its
            // request. The lock ends with this block and is not held during a slow reply.
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(seen);
        }
        // Each route number stays in scope in the branches after it, so left can be tested again
        // for 0. "/redirect/2" leads to "/redirect/1", then "/redirect/0", which answers
        // "arrived": three requests are recorded.
        if (const int code = RouteNumber(req.path, "/status/"); code >= 0) {
            res.status = code;
            res.set_content("status " + std::to_string(code), "text/plain");
        } else if (const int left = RouteNumber(req.path, "/redirect/"); left > 0) {
            res.set_redirect("/redirect/" + std::to_string(left - 1));
        } else if (left == 0) {
            res.set_content("arrived", "text/plain");
        } else if (const int ms = RouteNumber(req.path, "/slow/"); ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            res.set_content("slow", "text/plain");
        } else if (req.path.rfind("/wsdl/", 0) == 0) {
            const std::string scheme = tls ? "https" : "http";
            res.set_content(Wsdl(req.path.substr(6), scheme + "://127.0.0.1:" + std::to_string(port) + "/soap"),
                            "text/xml");
        } else if (req.path == "/soap") {
            SoapAnswer(req.body, res);
        } else if (req.path == "/lines") {
            res.set_content("first\r\nsecond", "text/plain");
        } else if (req.path == "/latin1") {
            res.set_content("Gr\xFC\xDF" "e", "text/plain");
        } else if (req.path == "/typed") {
            res.set_content(req.get_param_value("body"), req.get_param_value("type"));
        } else {
            res.set_content(req.body, "text/plain");
        }
    }
};

HttpStub::HttpStub(Kind kind) : fImpl(std::make_unique<Impl>()) {
    Impl& impl = *fImpl;
    impl.tls = kind == Kind::Https;
    if (impl.tls) {
        // The files must exist before the server is built, since it loads them in its constructor.
        // The certificate is self-signed, so a client that verifies needs caFile as its authority.
        MakeCertificate(impl.dir);
        caFile = impl.dir.file("cert.pem");
        impl.server = std::make_unique<httplib::SSLServer>(caFile.c_str(), impl.dir.file("key.pem").c_str());
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    if (!impl.server->is_valid()) throw std::runtime_error("the HTTP stub could not start");
    const auto answer = [&impl](const httplib::Request& req, httplib::Response& res) { impl.Answer(req, res); };
    impl.server->Get(".*", answer);
    impl.server->Post(".*", answer);
    impl.server->Put(".*", answer);
    impl.server->Patch(".*", answer);
    impl.server->Delete(".*", answer);
    // The port is set before the thread starts, so Answer can read it without the lock.
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("the HTTP stub found no free port");
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    // Stopping works only on a running server, so the stub is ready once it runs.
    for (int i = 0; i < 500 && !impl.server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpStub::~HttpStub() {
    // Stopping makes the listening call return, so the join can end. Both come before Impl is
    // destroyed, because the thread and its handlers use it by reference.
    fImpl->server->stop();
    if (fImpl->thread.joinable()) fImpl->thread.join();
}

std::string HttpStub::Url(const std::string& path) const {
    return std::string(fImpl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(fImpl->port) + path;
}

std::vector<StubRequest> HttpStub::Requests() const {
    std::lock_guard<std::mutex> lock(fImpl->mutex);
    // The copy is made under the lock, so the caller's list does not change when further requests
    // arrive.
    return fImpl->requests;
}

}  // namespace kv::test
