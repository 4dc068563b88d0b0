// Runs every case of UParse_conformance.tsv: variables, expression, expected value,
// type letter and outcome (see the file's head for its columns).
#include <fstream>

#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

struct Case {
    int line = 0;
    std::string vars, options, expression, value, type, outcome;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "line " << c.line << ": " << c.expression; }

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
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto cells = SplitTabs(line);
        if (cells.size() != 6) throw std::runtime_error("conformance line " + std::to_string(number) + " has " +
                                                        std::to_string(cells.size()) + " columns");
        const std::string& quoted = cells[3];
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            throw std::runtime_error("conformance line " + std::to_string(number) + ": value not in quotes");
        cases.push_back({number, cells[0], cells[1], cells[2], quoted.substr(1, quoted.size() - 2), cells[4],
                         cells[5]});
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
        ASSERT_EQ(equals, colon + 2) << entry;
        ev.RegisterVar(entry.substr(0, colon), entry[colon + 1], entry.substr(equals + 1));
    }
}

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, EvaluatesAsTheTableSays) {
    const Case& c = GetParam();
    test::EvalSession session;
    session.gf.IsService = HasOption(c, "service");
    session.gf.MobileWSFlag = HasOption(c, "mobile");
    TEVAL ev(TEvalServices{session.gf});
    RegisterVariables(ev, c.vars);

    const bool ok = ev.Evaluate(c.expression);

    const std::string kind = c.outcome.substr(0, c.outcome.find(':'));
    const std::string text = c.outcome.find(':') == std::string::npos ? "" : c.outcome.substr(kind.size() + 1);
    EXPECT_EQ(ok, kind != "error") << ev.ErrorMsg;
    if (kind == "error") {
        EXPECT_EQ(ev.ErrorMsg, text);
    }
    EXPECT_EQ(ev.Value, c.value);
    if (c.type != "-") {
        EXPECT_EQ(std::string(1, ev.ExpressionType), c.type);
    }
    const auto log = session.LogLines();
    EXPECT_EQ(log, kind == "log" ? std::vector<std::string>{text} : std::vector<std::string>{});
    EXPECT_EQ(session.messages, kind == "message" ? std::vector<std::string>{text} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UParse, Conformance, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "line_" + std::to_string(info.param.line);
                         });

}  // namespace
}  // namespace kv
