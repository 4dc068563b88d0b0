// The form-level evaluator without a transaction: its registry, the forwarding to
// host events, the dispatcher's failure handling, formats, unique numbers, session
// settings, and the data-store variants over a small in-memory store.
#include <set>

#include <gtest/gtest.h>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParseSession.h"
#include "expr/VectorStore.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

// The session is declared before the evaluator because the evaluator is built from session.gf; as
// members are destroyed in reverse order, the session also outlives it.
struct Form {
    test::EvalSession session;
    TOmbrinEVAL ev{TEvalServices{session.gf}};

    // Reports a failed evaluation together with its error text but does not stop the test, so the
    // caller still compares whatever Value holds afterwards.
    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }
};

TEST(TOmbrinEVAL, RegistersItsNamesAfterTheBaseOnesAndTheFirstRegistrationWins) {
    Form f;
    test::EvalSession plain;
    TEVAL base(TEvalServices{plain.gf});
    const auto& all = f.ev.FunctionList();
    // With 103 form-level entries in a list of 210, the base evaluator contributes 107. A function
    // added to either registry changes these numbers, so they have to be adjusted together.
    ASSERT_EQ(all.size(), base.FunctionList().size() + 103);
    EXPECT_EQ(all.size(), 210u);
    std::set<std::string> names;
    for (const auto& fn : all) names.insert(fn->Fname);
    // The set keeps one copy of a repeated name: 208 distinct names among 210 entries means two
    // entries repeat a name that is already registered.
    EXPECT_EQ(names.size(), 208u);
    // The index just past the base list holds the first form-level name, which proves that the
    // base entries come first.
    EXPECT_EQ(all[base.FunctionList().size()]->Fname, "total");
    EXPECT_EQ(all.back()->Fname, "kvexecuteapi");

    for (const char* v : {"op_stockqty", "activerow", "wf_status", "kvp_loadedimages", "nextrow"})
        EXPECT_GE(f.ev.Varlist.IndexOf(v), 0) << v;
    EXPECT_EQ(f.ev.Varlist.Count(), base.Varlist.Count() + 16);
}

TEST(TOmbrinEVAL, ForwardsToABoundEventAndGivesTheEmptyTextWithoutOne) {
    Form f;
    // Until a handler is assigned, a text function gives the empty text and the numeric
    // getsubtotal gives 0; neither fails the evaluation.
    EXPECT_EQ(f.Eval("refreshfield({qty},2)"), "");
    EXPECT_EQ(f.Eval("getsubtotal({qty},1)"), "0");
    EXPECT_EQ(f.Eval("getrcell({a},{x})"), "");  // no handler: the row is never converted

    std::vector<std::string> calls;
    f.ev.OnRefreshField = [&](std::string field, int row) { return field + "@" + std::to_string(row); };
    f.ev.OnLoadAndSave = [&](std::string t, std::string r, std::string flag) {
        calls.push_back(t + "," + r + "," + flag);
        return std::string("ignored");
    };
    f.ev.OnGetSubTotal = [](std::string, int parent) { return parent * 1.5; };
    f.ev.OnHidecolumn = [&](std::string c) { calls.push_back("hide " + c); };
    EXPECT_EQ(f.Eval("refreshfield({qty},2)"), "qty@2");
    // The handler runs and its arguments are recorded, but the text it returns is dropped, so the
    // expression gives the empty text. The third argument, written ~e~ in the expression, reaches
    // the handler as f.
    EXPECT_EQ(f.Eval("loadandsave({sorder},12,{~e~})"), "");
    EXPECT_EQ(f.Eval("getsubtotal({qty},3)"), "4.5");
    EXPECT_EQ(f.Eval("activatetotal(1,{t})"), "");  // only onActivateTotal answers it
    EXPECT_EQ(f.Eval("HideColumn({rate})"), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"sorder,12,f", "hide rate"}));
}

TEST(TOmbrinEVAL, AFailedCallIsLoggedAndTracedAndTheEvaluationGoesOn) {
    Form f;
    // The handler does not throw: the text it returns is itself what gets logged and traced as the
    // failure. The failed call then counts as the empty text, so joining it with "after" leaves
    // just "after".
    f.ev.OnCreateIview = [](std::string name, std::string, std::string, std::string) { return name + " exists"; };
    EXPECT_EQ(f.Eval("createiview({x},{c},{s},{p}) + {after}"), "after");
    EXPECT_EQ(f.session.LogLines(), std::vector<std::string>{"\\uOmbrinEval\\CallFunction - x exists"});
    EXPECT_NE(std::find(f.session.trace.begin(), f.session.trace.end(), "  x exists"), f.session.trace.end());
}

TEST(TOmbrinEVAL, WithActionErrorsStoredAFailureIsRaisedToTheCaller) {
    Form f;
    f.ev.raiseonactionerr = true;
    // Returns the message of the exception that leaves Evaluate, or a marker text when none does,
    // so that one comparison covers both outcomes.
    const auto raised = [&](const std::string& expression) {
        try {
            f.ev.Evaluate(expression);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("nothing raised");
    };
    EXPECT_EQ(raised("getmod(7,0)"), "Division by zero");
    EXPECT_EQ(f.session.gf.ErrorInActionExecution, "Division by zero");
    // A stored error of an earlier call is raised again by a later failing one.
    f.ev.raiseonactionerr = false;
    // "x" is not an integer, so this call fails by itself. It still throws with the flag off,
    // because the division error stored above has not been cleared; once the stored text is empty,
    // the same call just returns the empty text.
    TParamArray args{"x"};
    EXPECT_THROW(f.ev.CallFunction("getinteger", args, 0), Exception);
    f.session.gf.ErrorInActionExecution.clear();
    EXPECT_EQ(f.ev.CallFunction("getinteger", args, 0), "");
}

TEST(TOmbrinEVAL, RandomNumbersOfOneSecondDifferByTheCounter) {
    Form f;
    f.session.gf.SiteNo = 7;
    f.session.gf.LenMaxSiteNo = 3;
    f.session.gf.SesCount = 42;
    // The clock is pinned so that two calls fall within the same second. The result is the site
    // number padded to LenMaxSiteNo (007), date and time (20260304050607), a four-digit counter
    // (0001) and the session count in four digits (0042).
    f.session.gf.Clock = [] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0); };
    EXPECT_EQ(f.Eval("randomno()"), "0072026030405060700010042");
    EXPECT_EQ(f.Eval("randomno()"), "0072026030405060700020042");
    f.session.gf.Clock = [] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 8, 0); };
    // A new second starts the counter at 0001 again; the changed time is what keeps the number
    // different.
    EXPECT_EQ(f.Eval("randomno()"), "0072026030405060800010042");
}

TEST(TOmbrinEVAL, SystemVariablesChangeTheSessionAndRegisterTheVariable) {
    Form f;
    // The name is matched whatever its case, and the value t is registered as T besides switching
    // the session's flag on.
    f.Eval("setsystemvar({_MILLIONS},{t})");
    EXPECT_TRUE(f.session.gf.Millions);
    EXPECT_EQ(f.ev.GetVarValue("_millions"), "T");
    f.Eval("setsystemvar({_currdecimal},3)");
    EXPECT_EQ(f.session.gf._CurrDecimal, 3);
    f.Eval("setsystemvar({_subcurr},{paise})");
    EXPECT_EQ(f.session.gf._SubCurr, "paise");
    EXPECT_EQ(f.ev.GetVarValue("_subCurr"), "paise");
    // A name that is no system variable is ignored: it is not registered and, as the single log
    // line expected below shows, it is not logged either.
    f.Eval("setsystemvar({unknown},{x})");
    EXPECT_EQ(f.ev.GetVarValue("unknown"), "");
    f.Eval("setsystemvar({basecurrencyid},{x})");
    EXPECT_EQ(f.session.LogLines(),
              std::vector<std::string>{"\\uOmbrinEval\\CallFunction - 'x' is not a valid floating point value"});
}

TEST(TOmbrinEVAL, StockFunctionsThatNeedNoLedger) {
    Form f;
    // Without a data store and outside query mode there is no cost rate to find.
    EXPECT_EQ(f.Eval("getcostrate(1, {05/01/2024}, 2, {w}, {})"), "0");
    f.ev.RegisterVar("onsave", 'c', "l");
    EXPECT_EQ(f.Eval("checkstock(1, 0, {05/01/2024}, {}, {m}, 5, 0, {}, {}, {})"), "T");
}

TEST(TOmbrinEVAL, PaddingCountsCharactersNotBytes) {
    Form f;
    // In UTF-8 "é" is two bytes but one character, so a width of 3 needs two fill characters;
    // counting bytes would give only one. LeftPad fills in front, Pad behind.
    EXPECT_EQ(f.ev.LeftPad("é", 3, '*'), "**é");
    EXPECT_EQ(f.ev.Pad("ab", 4, 'x'), "abxx");
    EXPECT_EQ(f.ev.GetLength("a\xF0\x9F\x98\x80"), 3);  // a character beyond the basic plane counts twice
}

TEST(TOmbrinEVAL, OverADataStoreTheFieldFunctionsSkipEmptyAndHeaderRows) {
    Form f;
    test::VectorStore store;
    // The fifth value of a record is its row number. Here qty has a number in row 1, an empty
    // value in row 2 and no record for row 3.
    store.records = {{"qty", "n", "3", "3", 1, 0, 0, 500}, {"qty", "n", "", "", 2},
                     {"amount", "n", "-4", "", 1},          {"amount", "n", "-9", "", 2},
                     {"code", "c", "sourcerecordid", "", 1, 5}};
    f.ev.SetStoreData(&store);
    EXPECT_EQ(f.Eval("total({qty})"), "3");
    // An empty numeric value reads as 0, while a row that has no record gives the empty text.
    EXPECT_EQ(f.Eval("getvalue({qty},2)"), "0");
    EXPECT_EQ(f.Eval("getvalue({qty},3)"), "");
    EXPECT_EQ(f.Eval("getmax({amount})"), "-1");
    // The answer is the number of the row that holds -9, not the amount itself.
    EXPECT_EQ(f.Eval("getmin({amount})"), "2");
    EXPECT_EQ(f.Eval("getid({code},1)"), "77");
    // 3.00 and the stored 3 differ as text but not as numbers, so the field counts as unchanged; 4
    // does differ.
    f.ev.RegisterVar("qty", 'n', "3.00");
    EXPECT_EQ(f.Eval("fieldchanged({qty},1)"), "F");
    f.ev.RegisterVar("qty", 'n', "4");
    EXPECT_EQ(f.Eval("fieldchanged({qty},1)"), "T");
    EXPECT_EQ(f.Eval("setvalue({code},4,{z})"), "T");
    EXPECT_EQ(store.records.back().Value, "z");
}

TEST(TOmbrinEVAL, AllValuesOfAFieldAreQuotedAsSqlLiterals) {
    Form f;
    f.session.gf.dbase = "postgre";
    test::VectorStore store;
    store.records = {{"code", "c", "A", "", 1}, {"code", "c", "B", "", 2}, {"code", "c", "A", "", 3},
                     {"code", "c", "O'Neil", "", 4}};
    f.ev.SetStoreData(&store);
    // With both flags set, the repeated A appears once and the quote inside O'Neil is doubled. The
    // second call below returns the raw values, with the repeat kept and no quoting.
    EXPECT_EQ(f.ev.GetAllValues("CODE", "t", "t"), "'A','B','O''Neil'");
    EXPECT_TRUE(f.session.gf.UsedQuotedStr);
    EXPECT_EQ(f.ev.GetAllValues("code", "f", ""), "A,B,A,O'Neil");
}

}  // namespace
}  // namespace kv
