/*
 * Covers the evaluator's core: its variables, the table of built-in functions and their dispatch,
 * host events, the trace, and the parameters of a mobile session. Constructing a TEVAL reads the
 * session object gf and registers the built-in variables and functions; Evaluate then resolves
 * names, runs calls through the virtual CallFunction, and leaves its outcome in Value,
 * ExpressionType and ErrorMsg. Subclasses such as HostEval add functions and may evaluate again in
 * the middle of a call, so several tests check that nested evaluations keep their state apart.
 */
#include "expr/UParse.h"

#include <gtest/gtest.h>

#include "expr/UParseSession.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// Holds no evaluator of its own: the constructor reads the session, so each test sets the fields
// of gf first and builds its TEVAL afterwards.
class TEVALTest : public ::testing::Test {
protected:
    test::EvalSession session;
    TGeneralFunctions& gf = session.gf;
};

// ---- Variables

TEST_F(TEVALTest, RegisterVarKeepsTheFirstTypeLetterAndIgnoresNameCase) {
    TEVAL ev(TEvalServices{gf});
    const int at = ev.RegisterVar("Qty", 'N', "1,234.50");
    // A second registration under another spelling and type replaces the value but keeps the
    // place, the lower-case name and the type n.
    EXPECT_EQ(ev.RegisterVar("QTY", 'c', "7"), at);
    EXPECT_EQ(ev.GetVarValue("qTy"), "7");
    EXPECT_EQ(ev.LastVarType, "n");
    EXPECT_EQ(ev.Varlist[at], "qty");
    EXPECT_EQ(ev.GetVarValue("nosuch"), "");
    EXPECT_EQ(ev.LastVarType, "");
    // An empty name registers nothing, yet the answer 0 is also the place of the first built-in
    // variable, so it cannot serve as an error mark.
    EXPECT_EQ(ev.RegisterVar("", 'c', "x"), 0);
    EXPECT_EQ(ev.Varlist.Count(), at + 1);
}

TEST_F(TEVALTest, NumericVariableRegisteredEmptyStaysEmptyWhileItHoldsZero) {
    TEVAL ev(TEvalServices{gf});
    // The value is stored as 0, and a separate mark remembers that it was registered empty.
    // IsVarEmpty needs both: at 5 the variable is not empty, and back at 0 it is empty again.
    const int at = ev.RegisterVar("amt", 'n', "");
    EXPECT_EQ(ev.GetVarValue("amt"), "0");
    EXPECT_EQ(ev.IsVarEmpty("amt"), "T");
    ev.SetVarValue(at, 'n', "5");
    EXPECT_EQ(ev.IsVarEmpty("amt"), "F");
    ev.SetVarValue(at, 'n', "0");
    EXPECT_EQ(ev.IsVarEmpty("amt"), "T");
    // The place -1 is ignored, while a place past the end of the list raises an error.
    ev.SetVarValue(-1, 'n', "9");
    EXPECT_EQ(ev.GetVarValue("amt"), "0");
    EXPECT_THROW(ev.SetVarValue(at + 1, 'n', ""), EListError);
    // A numeric variable registered with a value is not empty at 0.
    ev.RegisterVar("qty", 'n', "0");
    EXPECT_EQ(ev.IsVarEmpty("qty"), "F");
}

TEST_F(TEVALTest, SetVarValueNormalisesNumbersAndKeepsTheType) {
    TEVAL ev(TEvalServices{gf});
    const int at = ev.RegisterVar("x", 'c', "a");
    // The type passed here steers how the value is cleaned, dropping the thousands separator and
    // the trailing text, but the variable stays of type c.
    ev.SetVarValue(at, 'N', "2,500.75 USD");
    EXPECT_EQ(ev.GetVarValue("x"), "2500.75");
    EXPECT_EQ(ev.LastVarType, "c");
    // Without thousands separators the numeral is written over the longer value before.
    ev.SetVarValue(at, 'n', "-12.5 kg");
    EXPECT_EQ(ev.GetVarValue("x"), "-12.5");
    ev.SetVarValue(at, 'n', ev.ValueList[at] + "0");
    EXPECT_EQ(ev.GetVarValue("x"), "-12.50");
    // The new value is the variable's own stored text, which has to come through the cleaning
    // unchanged.
    ev.SetVarValue(at, 'n', ev.ValueList[at]);
    EXPECT_EQ(ev.GetVarValue("x"), "-12.50");
    // A thousands separator is taken out even where it is a character of numerals.
    gf.LocThousandSeparator = "-";
    ev.SetVarValue(at, 'n', "12-500");
    EXPECT_EQ(ev.GetVarValue("x"), "12500");
}

// A place that no longer holds the name, or none yet, registers by the name.
TEST_F(TEVALTest, RegisterVarAtUsesThePlaceOnlyWhileItHoldsTheName) {
    TEVAL ev(TEvalServices{gf});
    // The place -1 stands for none yet; the returned place can be passed in next time to save the
    // search by name.
    const int row = ev.RegisterVarAt(-1, "activerow", 'n', "1");
    EXPECT_EQ(ev.GetVarValue("activerow"), "1");
    EXPECT_EQ(ev.RegisterVarAt(row, "activerow", 'n', "1,200 "), row);
    EXPECT_EQ(ev.GetVarValue("activerow"), "1200");
    const int other = ev.RegisterVar("qty", 'n', "5");
    // The place given belongs to qty, so the name decides: activerow is updated, its real place is
    // returned, and qty keeps its 5.
    EXPECT_EQ(ev.RegisterVarAt(other, "activerow", 'n', "3"), row);
    EXPECT_EQ(ev.GetVarValue("qty"), "5");
    // Count is one past the last place, which must not be read. The search by name that follows
    // ignores case.
    EXPECT_EQ(ev.RegisterVarAt(ev.Varlist.Count(), "ActiveRow", 'N', ""), row);
    EXPECT_EQ(ev.GetVarValue("activerow"), "0");
    EXPECT_EQ(ev.IsVarEmpty("activerow"), "T");  // registered empty
    // Registering 0 clears the mark for empty, unlike SetVarValue with 0, which leaves it in
    // place.
    ev.RegisterVarAt(row, "activerow", 'n', "0");
    EXPECT_EQ(ev.IsVarEmpty("activerow"), "F");  // registered with a value
    EXPECT_EQ(ev.Varlist.Count(), other + 1);
}

TEST_F(TEVALTest, BuiltInVariablesComeFirstInTheirOrderWithTheSessionValues) {
    // These have to be set before the evaluator is built, because its constructor copies them into
    // variables.
    gf.username = "anna";
    gf.usergroupno = "7";
    gf.finyrst = EncodeDate(2024, 4, 1);
    gf.BaseCurrencyId = 12.5;
    gf.Millions = true;
    gf.SesCount = 42;
    gf.IsService = true;
    gf.pwd_AES = true;
    TEVAL ev(TEvalServices{gf});
    const char* names[] = {"approvalno", "recordid", "approvalstatus", "companyname", "username", "usergroup",
                           "usergroupno", "groupno", "userroles", "usercategory", "userdepartment", "dbrep",
                           "crrep", "ombrinpath", "velmarpath", "connectionname", "_maincurr", "_subcurr",
                           "_currdecimal", "finyrst", "finyred", "afinyrst", "afinyred", "basecurrencyid",
                           "_millions", "_connectno", "siteno", "kvp_timezone", "kvp_language", "kvp_datemode",
                           "kvp_service", "kvp_md5pwd"};
    // Places are compared by index below, so a wrong count has to end the test here.
    ASSERT_EQ(ev.Varlist.Count(), 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ev.Varlist[i], names[i]);
    // One type letter per variable, by position. Places 19 to 22, counted from 0, are the four
    // dates from finyrst to afinyred, so a variable inserted without its letter would shift the
    // types after it.
    EXPECT_EQ(ev.VarTypeStr, "nnccccccccccccccccnddddnccnncncc");
    EXPECT_EQ(ev.GetVarValue("UserName"), "anna");
    // Both groupno and usergroupno take the session's usergroupno.
    EXPECT_EQ(ev.GetVarValue("GroupNo"), "7");
    EXPECT_EQ(ev.GetVarValue("finyrst"), "01/04/2024");
    EXPECT_EQ(ev.GetVarValue("basecurrencyid"), "12.5");
    EXPECT_EQ(ev.GetVarValue("_millions"), "T");
    EXPECT_EQ(ev.GetVarValue("_ConnectNo"), "42");
    EXPECT_EQ(ev.GetVarValue("kvp_service"), "T");
    // With pwd_AES set, this flag reads F.
    EXPECT_EQ(ev.GetVarValue("kvp_md5pwd"), "F");
}

// Application variables are lines of name=value. They are registered after the built-in ones, so a
// line with a known name replaces that value, and a few names also change fields of the session.
TEST_F(TEVALTest, ApplicationVariablesAreTypedByPositionAndSetTheSessionFlags) {
    gf.AppVars = std::make_unique<TStringList>();
    for (const char* line : {"UserName=override", "rate=1,000", "kvp_dataexchange=YES", "kvp_multilanguage=no",
                             "kvp_datemode=1", "plain=x"})
        gf.AppVars->Add(line);
    gf.AppVarTypes = "cnccn";  // shorter than the list: the rest are texts
    gf.kvpdataexchange = false;
    gf.multilingual = true;
    TEVAL ev(TEvalServices{gf});
    // Of the six lines, username and kvp_datemode name built-in variables, which leaves four new
    // ones.
    EXPECT_EQ(ev.Varlist.Count(), 32 + 4);  // two of them replace built-in values
    EXPECT_EQ(ev.GetVarValue("username"), "override");
    // The second type letter is n, so the thousands separator is taken out of 1,000.
    EXPECT_EQ(ev.GetVarValue("rate"), "1000");
    EXPECT_EQ(ev.GetVarValue("kvp_datemode"), "1");
    EXPECT_EQ(ev.GetVarValue("plain"), "x");
    EXPECT_EQ(ev.LastVarType, "c");
    EXPECT_TRUE(gf.kvpdataexchange);
    EXPECT_TRUE(gf.multilingual);  // only ever switched on here
    EXPECT_EQ(gf.datemode, "8907mode");
}

TEST_F(TEVALTest, DateModeIsTheDefaultUnlessTheVariableIsExactlyOne) {
    // Starts from the other mode, to show that building an evaluator sets it back when no
    // application variable asks for 1.
    gf.datemode = "8907mode";
    TEVAL ev(TEvalServices{gf});
    EXPECT_EQ(gf.datemode, "8909mode");
}

TEST_F(TEVALTest, AssignCopiesExactlyTheSourcesVariables) {
    TEVAL source(TEvalServices{gf});
    source.RegisterVar("amt", 'n', "");
    source.RegisterVar("name", 'c', "x");
    TEVAL target(TEvalServices{gf});
    target.RegisterVar("only_here", 'c', "y");
    target.Assign(&source);
    // The variable only_here is gone: the lists are replaced, not merged.
    EXPECT_EQ(target.Varlist.Items(), source.Varlist.Items());
    EXPECT_EQ(target.ValueList.Items(), source.ValueList.Items());
    EXPECT_EQ(target.VarTypeStr, source.VarTypeStr);
    // ZeroValue has to be copied along with the values, or amt would no longer count as empty in
    // the target.
    EXPECT_EQ(target.ZeroValue, source.ZeroValue);
    EXPECT_EQ(target.IsVarEmpty("amt"), "T");
    // A null source leaves the variables as they are.
    target.Assign(nullptr);
    EXPECT_EQ(target.Varlist.Count(), source.Varlist.Count());
}

TEST_F(TEVALTest, VarsUsedInExprListsEveryNamedTokenOutsideBraces) {
    TEVAL ev(TEvalServices{gf});
    TStringList names;
    names.Add("qty");
    names.Add("rate");
    // Names keep the spelling of the expression, repeats are listed again, and each one is
    // followed by a comma. The qty in braces is plain text and is left out, as is round, which is
    // not among the names asked for.
    EXPECT_EQ(ev.VarsUsedInExpr("QTY * rate + {qty} + round(qty, 2)", names), "QTY,rate,qty,");
    EXPECT_THROW(ev.VarsUsedInExpr("qty }", names), Exception);
}

TEST_F(TEVALTest, ResolvedVariablesAreCollectedOnceLowerCased) {
    TEVAL ev(TEvalServices{gf});
    ev.RegisterVar("Qty", 'n', "2");
    ASSERT_TRUE(ev.Evaluate("QTY + qty + {qty}"));
    // Unlike VarsUsedInExpr, evaluation records a name once, in lower case, however it was
    // spelled.
    EXPECT_EQ(ev.Varsused.Items(), std::vector<std::string>{"qty"});
}

// A numeral holds digits, "-" and the session's decimal separator only; "," stands for "."
// in a session that writes its decimals with another sign.
TEST_F(TEVALTest, IsnumeralTakesTheSessionsDecimalSeparator) {
    struct Case {
        const char* text;
        bool point, comma;
    };
    // The empty text counts as a numeral in both sessions, while exponents, spaces and bytes
    // beyond ASCII do not.
    const Case cases[] = {{"", true, true},         {"-12.5", true, false}, {"12,5", false, true},
                          {"1e5", false, false},    {"1 000", false, false}, {"\xd9\xa3", false, false}};
    TEVAL point(TEvalServices{gf});
    // The separator is taken when an evaluator is built, so the one named point keeps its own
    // although both share gf.
    gf.LocDecimalSeparator = ";";
    TEVAL comma(TEvalServices{gf});
    for (const Case& c : cases) {
        EXPECT_EQ(point.Isnumeral(c.text), c.point) << c.text;
        EXPECT_EQ(comma.Isnumeral(c.text), c.comma) << c.text;
    }
}

// ---- Registry and dispatch

TEST_F(TEVALTest, RegistersTheBuiltInFunctionsInOrderWithTheirLetters) {
    TEVAL ev(TEvalServices{gf});
    const auto& list = ev.FunctionList();
    // Ends the test on a wrong count, as the fixed places read below depend on it.
    ASSERT_EQ(list.size(), 107u);
    EXPECT_EQ(list.front()->Fname, "power");
    EXPECT_EQ(list[13]->Fname, "iif");
    EXPECT_EQ(list[34]->Fname, "eval");
    EXPECT_EQ(list.back()->Fname, "signsha1_b64");
    std::map<char, int> letters;
    for (const auto& f : list) ++letters[f->FType];
    // The letters add up to the 107 functions: 18 + 13 + 7 + 68 + 1. A new built-in function
    // changes this map as well as the count.
    EXPECT_EQ(letters, (std::map<char, int>{{'n', 18}, {'c', 13}, {'d', 7}, {'s', 68}, {'v', 1}}));
}

// A host-side evaluator: its own functions after the built-in ones, as the form-level one does.
class HostEval : public TEVAL {
public:
    explicit HostEval(TGeneralFunctions& gf) : TEVAL(TEvalServices{gf}) {
        RegisterFnc("Pick", 'v');
        RegisterFnc("Nested", 'n');
        RegisterFnc("Fail", 's');
        RegisterFnc("isempty", 'n');  // a second registration: the first one's letter holds
        RegisterFnc("bulkexecute", 's');
    }
    // Names arrive in lower case whatever the spelling at registration, hence the comparisons with
    // pick and nested. The base runs first and gives an empty result for names it does not know,
    // which is then filled in here.
    std::string CallFunction(const std::string& name, TParamArray& p, int count) override {
        // Stands in for the body that reports failed statements.
        if (name == "bulkexecute") return "statement 3 failed";
        std::string result = TEVAL::CallFunction(name, p, count);
        if (name == "pick") result = p[0];
        if (name == "nested") {
            // Evaluates again in the middle of the outer evaluation.
            innerOk = Evaluate(p[0]);
            result = Value;
        }
        // The call itself returns normally; the evaluator finds this text afterwards and raises it
        // to the caller.
        if (name == "fail") gf.ErrorInActionExecution = "action failed";
        seen.push_back(p[0] + "|" + p[1]);
        return result;
    }
    bool innerOk = false;
    std::vector<std::string> seen;
};

TEST_F(TEVALTest, ResultOfATypelessFunctionDoesNotChangeTheOperationType) {
    HostEval ev(gf);
    // The operation takes its type from the other operand. With the text {1} the plus joins 1 and
    // 2 to 12, and with the number 1 below it adds them to 3.
    ASSERT_TRUE(ev.Evaluate("{1} + pick({2})"));
    EXPECT_EQ(ev.Value, "12");
    EXPECT_EQ(ev.ExpressionType, 'c');
    ASSERT_TRUE(ev.Evaluate("1 + pick({2})"));
    EXPECT_EQ(ev.Value, "3");
    EXPECT_EQ(ev.ExpressionType, 'n');
}

TEST_F(TEVALTest, ANameRegisteredTwiceKeepsTheFirstReturnLetter) {
    HostEval ev(gf);
    ASSERT_TRUE(ev.Evaluate("1 + isempty({})"));
    // Had the later letter n won, the plus would have been an addition; as text, 1 and T are
    // joined.
    EXPECT_EQ(ev.Value, "1T");
}

TEST_F(TEVALTest, BaseDispatchGivesEmptyForUnknownNamesAndTurnsEmptyMarkersIntoEmptyArguments) {
    TEVAL ev(TEvalServices{gf});
    TParamArray p;
    // The marker ~e~ stands for an empty argument. The base function sees it as empty, so ISEMPTY
    // answers T.
    p[0] = "~e~";
    EXPECT_EQ(ev.CallFunction("Pick", p, 0), "");
    EXPECT_EQ(ev.CallFunction("BuildTreeLink", p, 0), "");
    EXPECT_EQ(ev.CallFunction("ISEMPTY", p, 0), "T");
    EXPECT_EQ(p[0], "~e~");  // the caller's arguments stay as they were
    // Nothing of an earlier call with more arguments is left in a later one's places.
    TParamArray dated, undated;
    dated[0] = undated[0] = "/  /";
    dated[1] = "d";
    // The blank date /  / counts as empty when the second argument is d, but not without it.
    // Running the call without it second would show a d left over from the first.
    EXPECT_EQ(ev.CallFunction("isemptyvalue", dated, 0), "T");
    EXPECT_EQ(ev.CallFunction("isemptyvalue", undated, 0), "F");
    HostEval host(gf);
    ASSERT_TRUE(host.Evaluate("pick(x, {b})"));
    ASSERT_TRUE(host.Evaluate("pick(y, {b})"));
    EXPECT_EQ(host.seen, (std::vector<std::string>{"x|b", "y|b"}));
}

TEST_F(TEVALTest, AFunctionThatEvaluatesAgainLeavesTheOuterEvaluationIntact) {
    HostEval ev(gf);
    ev.RegisterVar("x", 'n', "4");
    // With x = 4 the inner evaluation gives 5, so the sum is 4 * 5 + 2 = 22. A shared operand or
    // operator list would be overwritten in the middle of the product.
    ASSERT_TRUE(ev.Evaluate("x * nested({x + 1}) + pick(2, 3)"));
    EXPECT_TRUE(ev.innerOk);
    EXPECT_EQ(ev.Value, "22");
    // eval's request to evaluate again survives an inner evaluation after it:
    // "5" + "1 + 1" is the text "51 + 1", evaluated again.
    ASSERT_TRUE(ev.Evaluate("nested({5}) + eval({1 + 1})"));
    EXPECT_EQ(ev.Value, "52");
    // An inner failure is the inner evaluation's own.
    ev.RegisterVar("bad", 'c', "}");
    ASSERT_TRUE(ev.Evaluate("pick(9, nested(bad))"));
    EXPECT_FALSE(ev.innerOk);
    EXPECT_EQ(ev.Value, "9");
}

// Keeps its call's arguments while it evaluates again, as the form-level evaluator does.
class HoldingEval : public TEVAL {
public:
    explicit HoldingEval(TGeneralFunctions& gf) : TEVAL(TEvalServices{gf}) { RegisterFnc("Hold", 's'); }
    std::string CallFunction(const std::string& name, TParamArray& p, int count) override {
        if (name != "hold") return TEVAL::CallFunction(name, p, count);
        // Keeps this call's arguments for as long as args lives, so places[1] is still right after
        // the evaluation below has run other calls.
        CallArguments args(*this, p);
        Evaluate(args.places[0]);
        return Value + "|" + args.places[1];
    }
};

TEST_F(TEVALTest, CallsInsideACallWorkOnArgumentsOfTheirOwn) {
    HoldingEval ev(gf);
    ASSERT_TRUE(ev.Evaluate("hold({upper({ab})}, {kept})"));
    EXPECT_EQ(ev.Value, "AB|kept");
    // The inner hold gives x|in, and the outer one adds its own second argument, which must have
    // survived two further levels of calls.
    ASSERT_TRUE(ev.Evaluate("hold({hold({lower({X})}, {in})}, {out})"));
    EXPECT_EQ(ev.Value, "x|in|out");
}

// An action error leaves Evaluate as an exception, whereas an ordinary failure gives false.
// ErrorMsg holds the text in either case.
TEST_F(TEVALTest, AnActionErrorSetDuringTheEvaluationIsRaisedToTheCaller) {
    HostEval ev(gf);
    try {
        ev.Evaluate("pick(2) + fail(1)");
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "action failed");
    }
    EXPECT_EQ(ev.ErrorMsg, "action failed");
    EXPECT_EQ(ev.seen.size(), 1u);  // calls are run from the last: pick never ran
    // The next evaluation starts clean.
    ASSERT_TRUE(ev.Evaluate("1 + 1"));
    // The session's text is cleared by the new evaluation, or the old error would be raised again.
    EXPECT_EQ(gf.ErrorInActionExecution, "");
}

TEST_F(TEVALTest, BulkExecuteResultFailsTheEvaluationOnlyInAService) {
    HostEval ev(gf);
    ASSERT_TRUE(ev.Evaluate("bulkexecute({select 1})"));
    EXPECT_EQ(ev.Value, "statement 3 failed");
    // The same returned text is an ordinary value outside a service and the error message inside
    // one.
    gf.IsService = true;
    EXPECT_FALSE(ev.Evaluate("bulkexecute({select 1})"));
    EXPECT_EQ(ev.ErrorMsg, "statement 3 failed");
}

TEST_F(TEVALTest, EvalThatKeepsAskingForItselfStopsWithAnError) {
    TEVAL ev(TEvalServices{gf});
    // The variable holds a call that evaluates the variable again, so each round asks for another
    // one and a limit has to end it.
    ev.RegisterVar("loop", 'c', "eval(loop)");
    EXPECT_FALSE(ev.Evaluate("eval(loop)"));
    EXPECT_EQ(ev.ErrorMsg, "eval asked to evaluate its result again more than 100 times");
    // The evaluator stays usable, with the number of rounds not carried over.
    ASSERT_TRUE(ev.Evaluate("2 * 3"));
    EXPECT_EQ(ev.Value, "6");
}

// ---- Host events

TEST_F(TEVALTest, UnboundEventsGiveTheEmptyValue) {
    TEVAL ev(TEvalServices{gf});
    // With no handler bound, each call has to succeed and leave an empty value, so expressions
    // also run in a host without forms.
    for (const char* call : {"sqlpost({a},{b},{c},{d},{e})", "OpenTstruct({a})", "OpenIview({a})", "Save({a})",
                             "Pdf({a})", "ShowMessage({a})", "PrintForm({a})", "PreviewForm({a})",
                             "CancelTransaction({a})", "DeleteTransaction({a})", "LoadTransaction({a})",
                             "ViewAttachment({a})", "ImportIntoGrid({a})", "CSVImporting({a})", "Post({a})",
                             "postfromiview({a})", "downloadattachment({a})", "CreateTStruct({a})",
                             "DeleteStructure({a})", "CopyFileFromTableToFolder({a})"}) {
        EXPECT_TRUE(ev.Evaluate(call)) << call << ": " << ev.ErrorMsg;
        EXPECT_EQ(ev.Value, "") << call;
    }
}

TEST_F(TEVALTest, BoundEventsReceiveTheArgumentsInOrderAndAnswerTheCall) {
    TEVAL ev(TEvalServices{gf});
    std::vector<std::string> got;
    ev.OnPdf = [&](std::string a, std::string b, std::string c, std::string d, std::string e, std::string f,
                   std::string g) { return a + b + c + d + e + f + g; };
    // This handler and the one for findrecord answer through a reference parameter, while
    // OnFireSQL and OnExportSQL have no result, so their calls give an empty value.
    ev.OnSQLGet = [&](std::string name, std::string field, std::string& result) { result = name + "." + field; };
    ev.OnFindRecord = [&](std::string n, std::string f, std::string v, std::string& found) { found = n + f + v; };
    ev.OnFireSQL = [&](std::string name, std::string sql) { got = {name, sql}; };
    ev.OnExportSQL = [&](std::string a, std::string, std::string, std::string, std::string e) { got = {a, e}; };
    // The handler takes seven arguments, and the eighth is dropped.
    ASSERT_TRUE(ev.Evaluate("pdf(1,2,3,4,5,6,7,8)"));
    EXPECT_EQ(ev.Value, "1234567");
    ASSERT_TRUE(ev.Evaluate("sqlget({c}, {f})"));
    EXPECT_EQ(ev.Value, "c.f");
    ASSERT_TRUE(ev.Evaluate("findrecord({c}, {f}, 3)"));
    EXPECT_EQ(ev.Value, "cf3");
    ASSERT_TRUE(ev.Evaluate("firesql({c}, {select 1})"));
    EXPECT_EQ(ev.Value, "");
    EXPECT_EQ(got, (std::vector<std::string>{"c", "select 1"}));
    ASSERT_TRUE(ev.Evaluate("exportsql({q}, {f}, {n}, {d}, {h})"));
    EXPECT_EQ(got, (std::vector<std::string>{"q", "h"}));
}

TEST_F(TEVALTest, CursorEventsFallBackToTheBuiltInLookups) {
    TEVAL ev(TEvalServices{gf});
    // Without a cursor of that name the built-in lookups answer with an empty value, whereas
    // firesql and exportsql need a connection and fail.
    for (const char* name : {"sqlget", "findrecord"}) {
        EXPECT_TRUE(ev.Evaluate(std::string(name) + "({c}, {f}, {v})"));
        EXPECT_EQ(ev.Value, "");
    }
    EXPECT_FALSE(ev.Evaluate("firesql({c}, {select 1})"));
    // Compares the first 40 characters, leaving the rest of the message free to change.
    EXPECT_EQ(ev.ErrorMsg.substr(0, 40), "Database connection not established. Ple");
    EXPECT_FALSE(ev.Evaluate("exportsql({c})"));
    EXPECT_EQ(ev.ErrorMsg.substr(0, 40), "Database connection not established. Ple");
}

TEST_F(TEVALTest, AnEventThatRaisesFailsTheEvaluation) {
    TEVAL ev(TEvalServices{gf});
    ev.OnSave = [](std::string) -> std::string { throw Exception("disk full"); };
    // An exception from a handler is caught and turned into a false return, unlike the text in
    // ErrorInActionExecution, which is raised to the caller.
    EXPECT_FALSE(ev.Evaluate("save({t})"));
    EXPECT_EQ(ev.ErrorMsg, "disk full");
}

// ---- Trace

TEST_F(TEVALTest, TraceShowsTheStepsButNoPasswordOrKeyValues) {
    TEVAL ev(TEvalServices{gf});
    ev.RegisterVar("qty", 'n', "2");
    ev.RegisterVar("db_pwd", 'c', "s3cret");
    ev.RegisterVar("ApiKey", 'c', "k-123");
    ASSERT_TRUE(ev.Evaluate("isempty(qty)"));
    // The trace follows the order of work: the expression, each variable read, the call, its
    // result, and the final result.
    EXPECT_EQ(session.trace, (std::vector<std::string>{"   Evaluating isempty(qty)", "   qty = 2",
                                                       "   Calling function isempty", "   Result of isempty = F",
                                                       "   Result = F"}));
    session.trace.clear();
    ASSERT_TRUE(ev.Evaluate("db_pwd + apikey"));
    // The names decide what is masked, whatever their case. The final result is masked too, since
    // it was built from masked values, but Value keeps the real text.
    EXPECT_EQ(session.trace, (std::vector<std::string>{"   Evaluating db_pwd + apikey", "   db_pwd = *****",
                                                       "   apikey = *****", "   Result = *****"}));
    EXPECT_EQ(ev.Value, "s3cretk-123");
    session.trace.clear();
    EXPECT_FALSE(ev.Evaluate("}"));
    EXPECT_EQ(session.trace.back(), "   Error while evaluating - Invalid expression");
}

TEST_F(TEVALTest, FailedEvaluationKeepsTheLastErrorUntilTheNextFailure) {
    TEVAL ev(TEvalServices{gf});
    EXPECT_FALSE(ev.Evaluate("upper"));
    const std::string first = ev.ErrorMsg;
    ASSERT_TRUE(ev.Evaluate("1 + 2"));
    // Success does not clear ErrorMsg, so a caller has to go by the return value and not by
    // whether the message is empty.
    EXPECT_EQ(ev.ErrorMsg, first);
    EXPECT_EQ(ev.Value, "3");
}

TEST_F(TEVALTest, BadInputsLeaveTheEvaluatorUsable) {
    TEVAL ev(TEvalServices{gf});
    for (const char* bad : {"}", "{a}}", "upper", "isempty(1", "+", "1 / 1.2.3", "(1+2))", "upper({a})",
                            "isempty(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)"})
        ev.Evaluate(bad);
    // The outcome of the bad inputs does not matter here. What counts is that no leftover operand
    // or open call reaches this evaluation, which joins 6 and T.
    ASSERT_TRUE(ev.Evaluate("2 * 3 + isempty({})"));
    EXPECT_EQ(ev.Value, "6T");
}

// ---- Parameters of a mobile session

TEST_F(TEVALTest, MobileSessionAcceptsDeclaredParametersAndRecordsWhoUsesThem) {
    gf.MobileWSFlag = true;
    TEVAL ev(TEvalServices{gf});
    ev.slParams.Add("fromdate");
    ev.ParamName = "todate";
    // A name listed in slParams but not registered as a variable evaluates to the name itself.
    ASSERT_TRUE(ev.Evaluate("fromdate"));
    EXPECT_EQ(ev.Value, "fromdate");
    ev.ParamName = "other";
    ASSERT_TRUE(ev.Evaluate("fromdate"));
    // Dict maps the parameter used to the ParamName that was set at its first use; the later
    // evaluation under other does not replace it.
    EXPECT_EQ(ev.Dict, (std::map<std::string, std::string>{{"fromdate", "todate"}}));
    // Setting ParamName to todate did not declare it: the name is missing from slParams, so using
    // it is an error.
    EXPECT_FALSE(ev.Evaluate("todate"));
    EXPECT_EQ(ev.ErrorMsg, "todate is not defined");
}

}  // namespace
}  // namespace kv
