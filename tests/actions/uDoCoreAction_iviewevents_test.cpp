// The report events of scripts: the open-report command entry for the client, and the
// definition events failing clearly while no definition builder is bound (the builders'
// own run is in tests/reportdefs/uActionReportDefs_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActionSession.h"
#include "support/FailureOf.h"

namespace kv {
namespace {

using test::FailureOf;

class IviewEvents : public ::testing::Test, public test::ActionSession {
protected:
    std::string Commands() const { return a->cmdnode.substr(std::string("{\"command\":[").size()); }
};

TEST_F(IviewEvents, OpeningAReportDescribesItForTheClient) {
    a->CoreParser->RegisterVar("from", 'd', "01/01/2024");
    a->CoreParser->RegisterVar("cust", 'c', "say \"hi\"");
    a->CoreParser->RegisterVar("n", 'n', "3");
    struct Case {
        const char *name, *showin, *visible, *fieldvalues, *result, *entry;
    } cases[] = {
        {"sales", "Popup", "", "", "openiview,sales,pop,",
         "{\"cmd\":\"openiview\",\"cmdval\":\"sales\",\"showin\":\"pop\"},"},
        {"sales", "popup", "false", "", "openiview,sales,,",
         "{\"cmd\":\"openiview\",\"cmdval\":\"sales\",\"showin\":\"\"},"},
        // Parameter names lose their colon; quotes in the values stay as they are.
        {":sales", "left", "true", ":from=:pfrom|cust=:pcust :n=:pn", "openiview,:sales,left,",
         "{\"cmd\":\"openiview\",\"cmdval\":\":sales\",\"showin\":\"left\",\"pname\":\"pfrom###pcust###pn\","
         "\"pvalue\":\"01/01/2024###say \\\"hi\\\"###3\"},"},
    };
    for (const Case& c : cases) {
        a->cmdnode = "{\"command\":[";
        a->Moved_To_Other_Page = false;
        EXPECT_EQ(a->DoOpenIview(c.name, c.showin, c.visible, c.fieldvalues), c.result) << c.name;
        EXPECT_EQ(Commands(), c.entry) << c.name;
        EXPECT_TRUE(a->Moved_To_Other_Page);
    }
    EXPECT_EQ(a->Handlers().OnOpenIview("sales", "", "", ""), "openiview,sales,,");
}

TEST_F(IviewEvents, TheDefinitionEventsNameTheMissingBuilder) {
    EXPECT_EQ(FailureOf([&] { a->DoCreateIview("r", "R", "select 1 as x", ""); }), "TCreateIview is not available yet");
    EXPECT_EQ(FailureOf([&] { a->DoSaveIview("r", "f"); }), "TCreateIviewStructure is not available yet");
    EXPECT_EQ(a->Handlers().OnDeleteIview("r"), "TAutoPageCreate is not available yet");
}

}  // namespace
}  // namespace kv
