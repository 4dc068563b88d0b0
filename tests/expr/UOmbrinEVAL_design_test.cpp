// Design mode of the form-level evaluator: an expression evaluated only to learn the
// names it uses writes no file, runs no statement and calls no server, whichever
// library the function belongs to, while the names its arguments read are recorded.
#include <gtest/gtest.h>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParseSession.h"

namespace kv {
namespace {

struct DesignForm {
    test::EvalSession session;
    test::ScopedCurrentDir cwd{session.dir.path()};
    TOmbrinEVAL ev{TEvalServices{session.gf}};
    DesignForm() {
        session.gf.StartPath = session.dir.path() + "/";
        ev.RegisterVar("target", 'c', session.dir.file("out.txt"));
        ev.RegisterVar("amount", 'n', "5");
        ev.RegisterVar("url", 'c', "http://127.0.0.1:1/x");
    }
};

TEST(OmbrinEvalDesignMode, FunctionsThatActOutsideGiveEmptyWithoutActingAndTheirArgumentsAreRecorded) {
    const char* const expressions[] = {
        "createfile(target, str(amount), 't')",
        "writetofile(target, str(amount))",
        "firesql('q', 'delete from nosuch' + str(amount))",
        "bulkexecute('delete from nosuch' + str(amount))",
        "settoredis('127.0.0.1:1', target, str(amount), '', 0)",
        "ExecuteAPI('r1', url, target, 'post', '', '', str(amount))",
        "xrun('touch ' + target + str(amount))",
    };
    for (const char* expression : expressions) {
        DesignForm form;
        form.ev.FromDev = true;
        form.ev.Varsused.Clear();
        EXPECT_TRUE(form.ev.Evaluate(expression)) << expression << ": " << form.ev.ErrorMsg;
        EXPECT_EQ(form.ev.Value, "") << expression;
        EXPECT_FALSE(form.session.dir.exists("out.txt")) << expression;
        EXPECT_GE(form.ev.Varsused.IndexOf("amount"), 0) << expression;
        for (const std::string& line : form.session.LogLines()) ADD_FAILURE() << expression << ": " << line;
    }
}

TEST(OmbrinEvalDesignMode, ReadingFunctionsStillRunAndOutsideDesignModeFilesAreWritten) {
    DesignForm form;
    form.ev.FromDev = true;
    ASSERT_TRUE(form.ev.Evaluate("amount * 2"));
    EXPECT_EQ(form.ev.Value, "10");
    form.ev.FromDev = false;
    ASSERT_TRUE(form.ev.Evaluate("createfile(target, 'x', 't')")) << form.ev.ErrorMsg;
    EXPECT_TRUE(form.session.dir.exists("out.txt"));
}

}  // namespace
}  // namespace kv
