// The form-level evaluator bound to a structure's values: runs every case of
// tests/expr/UOmbrinEVAL_conformance.tsv over a small invoice, and checks that the
// adapter writes values in place.
#include <fstream>

#include <gtest/gtest.h>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParseSession.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructValues.h"

namespace kv {
namespace {

// One line of the table. The line number names the test and its failure message; outcome holds
// log: and a text when the evaluation is to write one log line.
struct Case {
    int line = 0;
    std::string expression, value, outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << "line " << c.line << ": " << c.expression; }

std::vector<Case> LoadCases() {
    std::ifstream in(KV_SOURCE_DIR "/tests/expr/UOmbrinEVAL_conformance.tsv");
    std::vector<Case> cases;
    std::string line;
    // Blank and comment lines are counted too, so the number is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        // The parts are the expression, the value in double quotes and the outcome, split by tabs.
        // For 1+1, tab, "2", tab, first is 3 and second is 7, so quoted takes the 3 characters
        // from position 4.
        const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
        const std::string quoted = line.substr(first + 1, second - first - 1);
        // A line without any tab ends here as well, since the second search then starts again at 0
        // and finds nothing. The size check comes before front and back, and keeps a lone quote
        // from passing as both the opening and the closing one.
        if (second == std::string::npos || quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            throw std::runtime_error("conformance line " + std::to_string(number) + " is malformed");
        cases.push_back({number, line.substr(0, first), quoted.substr(1, quoted.size() - 2), line.substr(second + 1)});
    }
    return cases;
}

// The invoice of the table's head, with an evaluator bound to it.
struct Invoice {
    // The order of the members matters: sd is loaded from structs, values refers to *sd, and ev
    // takes session.gf. They are built from top to bottom and destroyed in reverse.
    test::EvalSession session;
    test::StructSessionFixture structs;
    std::unique_ptr<TStructDef> sd = structs.Load("invoice");
    TStructValues values{*sd};
    TOmbrinEVAL ev{TEvalServices{session.gf}};

    Invoice() {
        sd->SetFieldValue("docno", 1, "IN-7", "", 0, 0, 0);
        // The columns are item, qty, amount and sel. The quantities add up to 3 + 2 + 5 + 1 = 11
        // and the amounts to 10.4 + 5.3 - 2 + 7 = 20.7.
        const char* rows[][4] = {{"pen", "3", "10.4", "t"}, {"ink", "2", "5.3", "t"}, {"pen", "5", "-2", "f"},
                                 {"pad", "1", "7", "f"}};
        for (int row = 1; row <= 4; ++row) {
            const char* const* r = rows[row - 1];
            sd->SetFieldValue("item", row, r[0], "", 0, 0, 0);
            sd->SetFieldValue("qty", row, r[1], "", 0, 0, 0);
            sd->SetFieldValue("amount", row, r[2], "", 0, 0, 0);
            sd->SetFieldValue("sel", row, r[3], "", 0, 0, 0);
        }
        ev.SetStructDef(&values);
    }
};

class FormConformance : public ::testing::TestWithParam<Case> {};

TEST_P(FormConformance, EvaluatesAsTheTableSays) {
    const Case& c = GetParam();
    // Each case gets its own invoice, so a value set by one expression cannot reach the next.
    Invoice inv;
    // Evaluate has to return true for the cases that log as well; their message is checked on its
    // own below.
    EXPECT_TRUE(inv.ev.Evaluate(c.expression)) << inv.ev.ErrorMsg;
    EXPECT_EQ(inv.ev.Value, c.value);
    // An outcome that does not start with log: requires an empty log, so an unexpected message
    // fails the case.
    const bool logged = c.outcome.rfind("log:", 0) == 0;
    EXPECT_EQ(inv.session.LogLines(), logged ? std::vector<std::string>{c.outcome.substr(4)} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UOmbrinEVAL, FormConformance, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, which line numbers are and expressions are not.
                             return "line_" + std::to_string(info.param.line);
                         });

TEST(TStructValues, SetValueReplacesARowInPlaceAddsAMissingOneAndRegistersTheField) {
    Invoice inv;
    ASSERT_TRUE(inv.ev.Evaluate("setvalue({QTY},2,7)"));
    // Row 6 is added behind row 4 without creating a row 5.
    ASSERT_TRUE(inv.ev.Evaluate("setvalue({qty},6,4)"));
    EXPECT_EQ(inv.sd->GetField("qty")->FieldValList.Items(),
              (std::vector<std::string>{"1=3", "2=7", "3=5", "4=1", "6=4"}));
    // The variable holds the value set last, the 4 of row 6.
    EXPECT_EQ(inv.ev.GetVarValue("qty"), "4");
    ASSERT_TRUE(inv.ev.Evaluate("total({qty})"));
    // After both sets the rows add up to 3 + 7 + 5 + 1 + 4 = 20.
    EXPECT_EQ(inv.ev.Value, "20");
}

// A line without the separator is row 0 without a value; the values handed one by one
// are those of GetField's rows, none for a field outside the grid or one not there.
TEST(TStructValues, EachRowValueHandedIsTheOneGetFieldReads) {
    Invoice inv;
    inv.sd->GetField("qty")->FieldValList.Add("odd");
    TFormField qty;
    ASSERT_TRUE(inv.values.GetField("qty", qty));
    EXPECT_EQ(qty.Rows, (std::vector<std::pair<int, std::string>>{{1, "3"}, {2, "2"}, {3, "5"}, {4, "1"}, {0, ""}}));
    // The four names cover a grid field, one written in another case, a field outside the grid and
    // one that does not exist.
    for (const char* name : {"qty", "AMOUNT", "docno", "nosuch"}) {
        TFormField f;
        const bool known = inv.values.GetField(name, f);
        std::vector<std::string> read, handed;
        for (const auto& row : f.Rows) read.push_back(row.second);
        EXPECT_EQ(inv.values.ForEachRowValue(name, [&](const std::string& v) { handed.push_back(v); }), known) << name;
        EXPECT_EQ(handed, read) << name;
    }
}

TEST(TStructValues, GetValueRemembersTheWidthAndDecimalsOfTheFieldItRead) {
    Invoice inv;
    EXPECT_EQ(inv.ev.GetValue("amount", 1), "10.4");
    EXPECT_EQ(inv.ev.FieldWidth, 15);
    EXPECT_EQ(inv.ev.FieldDec, 2);
    EXPECT_EQ(inv.ev.GetValue("nosuch", 1), "");
    // A field that is not found leaves the width of the last field read in place.
    EXPECT_EQ(inv.ev.FieldWidth, 15);
}

TEST(TStructValues, InDependencyModeTheFieldFunctionsRecordTheNamesTheyRead) {
    Invoice inv;
    inv.ev.FromDev = true;
    ASSERT_TRUE(inv.ev.Evaluate("sum({Item},{pen},{qty}) + getvalue({qty},1)"));
    // The names come out in lower case and once each, although qty is read twice; pen is a value
    // to compare with, not a field, and is not listed.
    EXPECT_EQ(inv.ev.Varsused.Items(), (std::vector<std::string>{"qty", "item"}));
}

}  // namespace
}  // namespace kv
