// The between line made from a sentence in words, run by the evaluator: literal bounds
// (braced, so compared as text) and parameter bounds (numbers of 1 and 2 digits).
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"

namespace kv {
namespace {

TEST(ConditionsInWords, BetweenLineIncludesBothBoundsOnly) {
    test::EvalSession session;
    struct Case {
        const char* sentence;
        char type;
        std::vector<std::pair<const char*, const char*>> valueAndResult;
    } cases[] = {
        {"code Between b,d", 'c', {{"a", "F"}, {"b", "T"}, {"c", "T"}, {"d", "T"}, {"e", "F"}}},
        {"code Between :lo,:hi", 'n', {{"4", "F"}, {"5", "T"}, {"10", "T"}, {"20", "T"}, {"21", "F"}}},
    };
    for (const Case& c : cases) {
        const std::string line = session.gf.ConvertToExprSet(c.sentence);
        ASSERT_EQ(line.rfind("code -", 0), 0u) << line;
        const std::string expression = line.substr(line.find('-') + 1);
        for (const auto& [value, expected] : c.valueAndResult) {
            TEVAL ev(TEvalServices{session.gf});
            ev.RegisterVar("code", c.type, value);
            ev.RegisterVar("lo", 'n', "5");
            ev.RegisterVar("hi", 'n', "20");
            ASSERT_TRUE(ev.Evaluate(expression)) << expression;
            EXPECT_EQ(ev.Value, expected) << c.sentence << ": " << value;
        }
    }
}

}  // namespace
}  // namespace kv
