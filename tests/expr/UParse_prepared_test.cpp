/*
 * Checks that an expression prepared once can be evaluated many times through its handle, giving
 * current results each time. Prepare hands out a handle, EvalPrepared runs it and leaves the
 * outcome in Value and ExpressionType, and variables changed between runs are picked up by the
 * next one. The fixture shares one evaluator between the handles of a test, so failed preparations
 * and failed evaluations can be seen not to disturb later ones.
 */
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

class PreparedTest : public ::testing::Test {
protected:
    // Expects success before reading Value, so tests of a false return or an exception call
    // EvalPrepared directly.
    std::string Run(int handle) {
        EXPECT_TRUE(ev.EvalPrepared(handle));
        return ev.Value;
    }
    // Declared before ev, which is built from session.gf and so has to be destroyed first.
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_F(PreparedTest, VariablesAreReadAtEachEvaluation) {
    const int x = ev.RegisterVar("x", 'n', "5");
    const int handle = ev.Prepare("x + 1");
    EXPECT_EQ(Run(handle), "6");
    EXPECT_EQ(ev.ExpressionType, 'n');
    ev.SetVarValue(x, 'n', "7");
    EXPECT_EQ(Run(handle), "8");
    // Preparing the same text again gives a second handle, and the first one keeps working beside
    // it.
    const int again = ev.Prepare("x + 1");
    EXPECT_NE(again, handle);
    EXPECT_EQ(Run(again), "8");
    EXPECT_EQ(Run(handle), "8");
}

TEST_F(PreparedTest, ValuesAreReadAgainWhenTheyChangeBetweenNumbersAndOtherTexts) {
    const int x = ev.RegisterVar("x", 'c', "(3)");
    ev.RegisterVar("n", 'n', "2");
    const int handle = ev.Prepare("x * n");
    // With n = 2, the text (3) still counts as 3 and gives 6, while an empty text counts as 0. The
    // second "4" follows the empty text, so a return to a number is covered too.
    for (const auto& [value, product] : {std::pair{"(3)", "6"}, {"4", "8"}, {"", "0"}, {"4", "8"}, {"-1.5", "-3"}}) {
        ev.SetVarValue(x, 'c', value);
        EXPECT_EQ(Run(handle), product) << value;
    }
}

TEST_F(PreparedTest, NameRegisteredAfterPrepareIsBoundLate) {
    const int handle = ev.Prepare("later * 2");
    // An unknown name is no error at preparation, since it may be registered before the first run.
    EXPECT_EQ(ev.ErrorMsg, "");
    ev.RegisterVar("later", 'n', "4");
    EXPECT_EQ(Run(handle), "8");
    ev.RegisterVar("later", 'n', "5");
    EXPECT_EQ(Run(handle), "10");
}

TEST_F(PreparedTest, CallsRunAtEachEvaluation) {
    const int name = ev.RegisterVar("name", 'c', "ab");
    const int handle = ev.Prepare("upper(name) + lower({X})");
    EXPECT_EQ(Run(handle), "ABx");
    ev.SetVarValue(name, 'c', "cd");
    EXPECT_EQ(Run(handle), "CDx");
    EXPECT_TRUE(ev.IsFunctionUsed("UPPER"));
    EXPECT_FALSE(ev.IsFunctionUsed("round"));
}

// A call that is the whole expression, its arguments read afresh each time: the prepared
// value and type are those of a plain evaluation, whichever branch is taken.
TEST_F(PreparedTest, WholeExpressionCallAgreesWithAPlainEvaluation) {
    const int qty = ev.RegisterVar("qty", 'n', "12");
    ev.RegisterVar("rate", 'n', "2.5");
    const std::string rule = "iif(qty > 10, rate * 0.9, rate)";
    const int handle = ev.Prepare(rule);
    for (const auto& [value, expected] : {std::pair{"12", "2.25"}, {"5", "2.5"}, {"", "2.5"}, {"11", "2.25"}}) {
        ev.SetVarValue(qty, 'n', value);
        ASSERT_TRUE(ev.Evaluate(rule));
        const std::string plain = ev.Value;
        const char plainType = ev.ExpressionType;
        EXPECT_EQ(plain, expected) << value;
        EXPECT_EQ(Run(handle), plain) << value;
        EXPECT_EQ(ev.ExpressionType, plainType) << value;
    }
}

TEST_F(PreparedTest, HandleMinusOneGivesFalseAndNoValue) {
    ev.Value = "stale";
    EXPECT_FALSE(ev.EvalPrepared(-1));
    EXPECT_EQ(ev.Value, "");
}

TEST_F(PreparedTest, FailedPreparationKeepsAHandleOfItsOwn) {
    const int bad = ev.Prepare("{a}}");
    EXPECT_EQ(ev.ErrorMsg, "Invalid expression");
    EXPECT_EQ(ev.CallType, 'n');
    const int good = ev.Prepare("1 + 2");
    EXPECT_NE(bad, good);
    // The handle of a failed preparation still evaluates with success, but to an empty value.
    EXPECT_EQ(Run(bad), "");
    EXPECT_EQ(Run(good), "3");
}

TEST_F(PreparedTest, ErrorInAnEvaluationLeavesTheHandleWorking) {
    const int d = ev.RegisterVar("d", 'c', "1.2.3");
    const int handle = ev.Prepare("round(d, 2) + 1");
    // The malformed number surfaces as an exception from EvalPrepared, not as a false return.
    EXPECT_THROW(ev.EvalPrepared(handle), Exception);
    EXPECT_EQ(ev.CallType, 'n');
    ev.SetVarValue(d, 'c', "2.125");
    // 2.125 rounds to 2.13, and adding 1 gives 3.13.
    EXPECT_EQ(Run(handle), "3.13");
}

TEST_F(PreparedTest, TracesVariablesAndCallResultsOnlyWhileTracing) {
    ev.RegisterVar("qty", 'n', "3");
    ev.RegisterVar("apikey", 'c', "s3cret");
    const int handle = ev.Prepare("upper(apikey) + qty");
    // Drops what preparation may have traced, so the check sees the untraced run alone.
    session.trace.clear();
    Run(handle);
    EXPECT_TRUE(session.trace.empty());
    session.gf.DoDebug().debugcomp = "uParse";
    Run(handle);
    // The result of upper is masked as well, because it was made from the masked apikey.
    EXPECT_EQ(session.trace, (std::vector<std::string>{"   apikey = *****", "   Result of upper = *****",
                                                       "   qty = 3"}));
}

}  // namespace
}  // namespace kv
