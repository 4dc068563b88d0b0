/*
 * Runs whole scripts, one statement per line, through EvalExps and checks the variables, errors
 * and log lines they leave behind. Control lines choose branches and repeat loops, assignments
 * register variables in the evaluator, and a failure ends the script with an exception. RunLines
 * turns that exception into its text so that a test can compare it.
 */
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

class EvalExprSetTest : public ::testing::Test {
protected:
    // Runs the lines (one script, "/" between lines) and gives the error text, empty when it ran through.
    std::string RunLines(const std::vector<std::string>& lines) {
        // The list is reused between calls, while variables set by an earlier script stay in ev.
        script.Clear();
        for (const std::string& line : lines) script.Add(line);
        try {
            ev.EvalExps(&script);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
    TStringList script;
};

TEST_F(EvalExprSetTest, ControlLinesPickBranchesAndRepeatLoops) {
    struct Case {
        std::vector<std::string> lines;
        std::string variable, value;
    } cases[] = {
        {{"x := 1", "if x = 1", "y := {a}", "else", "y := {b}", "end"}, "y", "a"},
        {{"x := 2", "if x = 1", "y := {a}", "elseif x = 2", "y := {b}", "else", "y := {c}", "end"}, "y", "b"},
        {{"x := 3", "if x = 1", "y := {a}", "elseif x = 2", "y := {b}", "else", "y := {c}", "end"}, "y", "c"},
        {{"x := 0", "while x < 3", "x := x + 1", "endloop"}, "x", "3"},
        {{"x := 5", "y := {no}", "while x < 3", "y := {yes}", "endloop", "z := {after}"}, "y", "no"},
        {{"x := 5", "while x < 3", "endloop", "z := {after}"}, "z", "after"},
        {{"x := 0", "while x < 10", "x := x + 1", "if x = 99", "break", "end", "endloop"}, "x", "1"},
        {{"x := 1", "  { stop here", "x := 2"}, "x", "1"},
        {{"x := 1", "// x := 5", ""}, "x", "1"},
        {{"if(1 = 1)"}, "x", ""},
    };
    // Covers each branch of an if chain, loops that run several times or not at all, a line
    // opening with a brace that ends the script, and comment lines.
    for (const Case& c : cases) {
        // A new evaluator per case, as variables such as x and y would otherwise carry over.
        TEVAL fresh{TEvalServices{session.gf}};
        script.Clear();
        for (const std::string& line : c.lines) script.Add(line);
        fresh.EvalExps(&script);
        EXPECT_EQ(fresh.GetVarValue(c.variable), c.value) << script.Text();
        // A loop still on this list after the script would mean that its end was not accounted
        // for.
        EXPECT_EQ(fresh.loops.Count(), 0);
    }
}

TEST_F(EvalExprSetTest, AssignmentRegistersTheTypeOfTheLastOperation) {
    ev.RegisterVar("a", 'n', "2");
    ev.RegisterVar("b", 'n', "3");
    // The malformed 1.2.3 does not end the script here, because raiseonactionerr has not been set.
    EXPECT_EQ(RunLines({"total := a + b", "bad := 1 / 1.2.3"}), "");
    EXPECT_EQ(ev.GetVarValue("total"), "5");
    // LastVarType is the type of the variable just read, so it has to follow the read of total.
    EXPECT_EQ(ev.LastVarType, "n");
    EXPECT_EQ(ev.GetVarValue("bad"), "0");  // a numeric variable stores the empty value as 0
}

TEST_F(EvalExprSetTest, FailuresAreLoggedAndRaised) {
    EXPECT_EQ(RunLines({"x := 1", "y := {@error*stop}", "x := 2"}), "@error*stop");
    // Still 1, because the text starting with @error* ended the script before its third line.
    EXPECT_EQ(ev.GetVarValue("x"), "1");
    // Lines are counted from 0 in these messages.
    EXPECT_EQ(RunLines({"endloop"}), "endloop at line 0 has no open loop");
    ev.raiseonactionerr = true;
    // An exception without text also makes RunLines return an empty string, so the failure shows
    // in the third log entry, which has no message after the dash.
    EXPECT_EQ(RunLines({"y := 1 / 1.2.3"}), "");
    EXPECT_EQ(session.LogLines(), (std::vector<std::string>{"\\uParse\\EvalExprSet - @error*stop",
                                                             "\\uParse\\EvalExprSet - endloop at line 0 has no open loop",
                                                             "\\uParse\\EvalExprSet - "}));
}

TEST_F(EvalExprSetTest, LoopInABranchThatIsNotRunningIsBounded) {
    EXPECT_EQ(RunLines({"if 1 = 0", "while 1 = 1", "x := 1", "endloop", "end"}),
              "The loop of line 1 stands in a branch that is not running and repeats without end");
    EXPECT_EQ(ev.GetVarValue("x"), "");
}

TEST_F(EvalExprSetTest, EvalExpsWithAnEmptyListKeepsTheScript) {
    TStringList first, empty;
    first.Add("x := 1");
    ev.EvalExps(&first);
    ev.EvalExps(&empty);
    ev.EvalExps(nullptr);
    // The evaluator holds the address of the caller's list, and neither an empty list nor a null
    // pointer replaces it.
    EXPECT_EQ(ev.ExprSet, &first);
}

}  // namespace
}  // namespace kv
