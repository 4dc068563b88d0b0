// The "xcall" task against the local HTTP stub's web service: the request built from its
// pieces with variable texts replaced, the answer as result and trace line, and failures
// as results with their error-log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "actions/ActionSession.h"
#include "session/uDoDebug.h"
#include "support/HttpStub.h"
#include "support/TempDir.h"

namespace kv {
namespace {

class XCallTest : public ::testing::Test, public test::ActionSession {
protected:
    XCallTest() {
        dbm.gf->DoDebug().Kvp_logfname = p.dir.file("errors.txt");
        dbm.gf->DoDebug().Msg = [this](const std::string& line) { trace.push_back(line); };
    }
    // The session goes after this object's members and still traces.
    ~XCallTest() override {
        dbm.gf->DoDebug().Msg = [](const std::string&) {};
    }
    // The "xcall" task, its pieces given as the request element's children.
    std::string XCall(const std::string& wsdl, const std::string& pieces) {
        doc.reset();
        doc.load_string(("<n><req>" + pieces + "</req><name>" + wsdl + "</name></n>").c_str());
        return a->doXCall(doc.document_element());
    }
    // The argument "a" of the last call, as the stub received it (escaped).
    std::string Sent() const {
        const std::string body = stub.Requests().back().body;
        const std::size_t from = body.find("<a>") + 3;
        return body.substr(from, body.find("</a>") - from);
    }
    std::string ErrorLog() const { return test::ReadFile(p.dir.file("errors.txt")); }

    test::HttpStub stub;
    std::vector<std::string> trace;
};

TEST_F(XCallTest, TheRequestIsItsPiecesJoinedWithVariableTextsReplacedOnOneLine) {
    a->CoreParser->RegisterVar("cust", 'c', "A&B");
    const std::string answer = XCall(stub.Url("/wsdl/Service"),
                                     "<l0>&lt;r&gt;\n  &lt;c&gt;:cust&lt;/c&gt;</l0>"
                                     "<l1>\n  &lt;d&gt;plain&lt;/d&gt;\n&lt;/r&gt;</l1>");
    EXPECT_EQ(Sent(), "&lt;r&gt;&lt;c&gt;A&amp;amp;B&lt;/c&gt;&lt;d&gt;plain&lt;/d&gt;&lt;/r&gt;");
    EXPECT_EQ(answer, "answer:<r><c>A&amp;B</c><d>plain</d></r>");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "XCall Value : " + answer), trace.end());
    EXPECT_EQ(a->Error_msg, "");
}

TEST_F(XCallTest, PiecesAreReadByNumberAsManyAsThereAreChildren) {
    // l0 and l2: l0 and an (empty) l1 are read, l2 never is.
    XCall(stub.Url("/wsdl/Service"), "<l0>&lt;r/&gt;</l0><l2>&lt;x/&gt;</l2>");
    EXPECT_EQ(Sent(), "&lt;r/&gt;");
}

TEST_F(XCallTest, FailuresAreTheResultAndTheirErrorLogLine) {
    struct Case {
        std::string wsdl, pieces, error;
    } cases[] = {
        {stub.Url("/status/404"), "<l0>&lt;r/&gt;</l0>", "404"},
        {stub.Url("/wsdl/Other"), "<l0>&lt;r/&gt;</l0>", "no port ServiceSoap of service Service"},
        {stub.Url("/wsdl/Service"), "<l0>&lt;r&gt;</l0>", "The request is no XML"},
        {stub.Url("/wsdl/Service"), "<l0>&lt;fault/&gt;</l0>", "The service failed"},
    };
    for (const Case& c : cases) {
        const std::string result = XCall(c.wsdl, c.pieces);
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
        EXPECT_EQ(a->Error_msg, result);
        EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\doXCall - " + result), std::string::npos) << ErrorLog();
    }
    a->NetConnectTimeoutSeconds = a->NetReadTimeoutSeconds = 1;
    EXPECT_NE(XCall(stub.Url("/slow/3000"), "<l0>&lt;r/&gt;</l0>").find("timed out"), std::string::npos);
}

TEST_F(XCallTest, TheTaskReturnsItsAnswerInAnAction) {
    EXPECT_EQ(RunAction("<act localnum=\"1\"><s op=\"5\" task=\"xcall\"><n><req><l0>&lt;r/&gt;</l0></req><name>" +
                        stub.Url("/wsdl/Service") + "</name></n></s></act>"),
              "answer:<r/>");
}

}  // namespace
}  // namespace kv
