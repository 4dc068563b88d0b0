// Runs every case of UParse_conformance.tsv: variables, expression, expected value,
// type letter and outcome (see the file's head for its columns), once evaluated
// and once prepared.
#include <fstream>

#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

// The last three columns of a run: value without its quotes, type letter, and an outcome that may
// carry a text after a colon.
struct Expected {
    std::string value, type, outcome;
};

// One line of the table. The prepared run has an expectation of its own because an error can
// surface differently there.
struct Case {
    int line = 0;
    std::string vars, options, expression;
    Expected evaluated, prepared;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// failures then name the table line instead of dumping bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << "line " << c.line << ": " << c.expression; }

// Keeps empty cells, including a trailing one, so that the column count can be relied on: two tabs
// in a row give an empty cell between them.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        cells.push_back(line.substr(at, tab - at));
    cells.push_back(line.substr(at));
    return cells;
}

std::vector<Case> LoadCases() {
    std::ifstream in(KV_SOURCE_DIR "/tests/expr/UParse_conformance.tsv");
    std::vector<Case> cases;
    std::string line;
    // Skipped comment and blank lines are counted too, so the number is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto cells = SplitTabs(line);
        // Six columns are variables, options, expression and one expectation of three cells; nine
        // add a second expectation for the prepared run.
        if (cells.size() != 6 && cells.size() != 9)
            throw std::runtime_error("conformance line " + std::to_string(number) + " has " +
                                     std::to_string(cells.size()) + " columns");
        const auto expected = [&](std::size_t at) {
            const std::string& quoted = cells[at];
            // The quotes make blanks at either end and an empty value visible in the table; only
            // the outer pair is removed.
            if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
                throw std::runtime_error("conformance line " + std::to_string(number) + ": value not in quotes");
            return Expected{quoted.substr(1, quoted.size() - 2), cells[at + 1], cells[at + 2]};
        };
        const Expected evaluated = expected(3);
        cases.push_back({number, cells[0], cells[1], cells[2], evaluated,
                         cells.size() == 9 ? expected(6) : evaluated});
    }
    return cases;
}

bool HasOption(const Case& c, const std::string& option) {
    TStringList options;
    options.SetCommaText(c.options);
    return options.IndexOf(option) >= 0;
}

// "name:type=value" entries separated by ";".
void RegisterVariables(TEVAL& ev, const std::string& vars) {
    if (vars == "-") return;
    TStringList entries;
    entries.Delimiter = ';';
    entries.StrictDelimiter = true;
    entries.SetDelimitedText(vars);
    for (const std::string& entry : entries.Items()) {
        const std::size_t colon = entry.find(':'), equals = entry.find('=');
        ASSERT_NE(colon, std::string::npos) << entry;
        // Exactly one type letter stands between the two signs: in "qty:n=5" the colon is at 3 and
        // the equals sign at 5. Later equals signs belong to the value.
        ASSERT_EQ(equals, colon + 2) << entry;
        ev.RegisterVar(entry.substr(0, colon), entry[colon + 1], entry.substr(equals + 1));
    }
}

class Conformance : public ::testing::TestWithParam<Case> {};

// What a run gave: success, the error text, Value and ExpressionType.
struct Outcome {
    bool ok = false;
    std::string error;
};

void Check(const Expected& want, const Outcome& got, TEVAL& ev, const test::EvalSession& session) {
    // The outcome is split at its first colon, so the text may itself contain colons: "error:a: b"
    // gives the kind error and the text "a: b".
    const std::string kind = want.outcome.substr(0, want.outcome.find(':'));
    const std::string text = want.outcome.find(':') == std::string::npos ? "" : want.outcome.substr(kind.size() + 1);
    EXPECT_EQ(got.ok, kind != "error") << got.error;
    if (kind == "error") {
        EXPECT_EQ(got.error, text);
    }
    // Value is compared after a failed run as well, so the table also fixes what an error leaves
    // behind.
    EXPECT_EQ(ev.Value, want.value);
    if (want.type != "-") {
        EXPECT_EQ(std::string(1, ev.ExpressionType), want.type);
    }
    const auto log = session.LogLines();
    // For a kind other than log the error log has to be empty, and likewise the message boxes
    // below, so an unexpected side effect fails the case.
    EXPECT_EQ(log, kind == "log" ? std::vector<std::string>{text} : std::vector<std::string>{});
    EXPECT_EQ(session.messages, kind == "message" ? std::vector<std::string>{text} : std::vector<std::string>{});
}

// The evaluator member already exists when this body runs; the two flags are set before variables
// are registered and before the expression is evaluated.
struct CaseRun {
    explicit CaseRun(const Case& c) {
        session.gf.IsService = HasOption(c, "service");
        session.gf.MobileWSFlag = HasOption(c, "mobile");
        RegisterVariables(ev, c.vars);
    }
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_P(Conformance, EvaluatesAsTheTableSays) {
    const Case& c = GetParam();
    CaseRun run(c);
    const bool ok = run.ev.Evaluate(c.expression);
    Check(c.evaluated, Outcome{ok, run.ev.ErrorMsg}, run.ev, run.session);
}

// A scan error surfaces in Prepare; an error of the run leaves EvalPrepared.
TEST_P(Conformance, EvaluatesPreparedAsTheTableSays) {
    const Case& c = GetParam();
    CaseRun run(c);
    const int handle = run.ev.Prepare(c.expression);
    // Prepare returns a handle, so a scan error is recognised by ErrorMsg. EvalPrepared is
    // expected to return true even then; an error of the run arrives as an exception and replaces
    // this outcome.
    Outcome got{run.ev.ErrorMsg.empty(), run.ev.ErrorMsg};
    try {
        EXPECT_TRUE(run.ev.EvalPrepared(handle));
    } catch (const Exception& e) {
        got = Outcome{false, e.Message()};
    }
    Check(c.prepared, got, run.ev, run.session);
}

INSTANTIATE_TEST_SUITE_P(UParse, Conformance, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique, which line numbers are.
                             return "line_" + std::to_string(info.param.line);
                         });

}  // namespace
}  // namespace kv
