// src/expr/UParse.h
//
// The evaluator of the expression language, `TEVAL`: every business rule of a
// project (field expressions, validations, defaults, conditions, script lines) is
// a text that this class turns into a value. Every value is text; a type letter
// travels beside it and decides how an operator treats its operands.
//
//   expression ──scan──▶ tokens ──(variables replaced by their values,
//                                   names of functions opened as calls)
//              ──resolve calls, last to first──▶ CallFunction ──▶ results in place
//              ──postfix (priority table)──▶ stack machine ──▶ Value, ExpressionType
//
// The working state of one evaluation (tokens, open calls, stacks) lives in a pass
// object of that evaluation, so a function that evaluates again on the same
// evaluator leaves the outer evaluation intact.
//
// Built-in functions are kept in a registry of (name, return letter) in
// registration order; `CallFunction` dispatches them. Work that belongs to the host
// (saving, printing, posting, the validation engine's cursors) goes through the
// event fields below, which the host binds.
//
// One evaluator belongs to one session and its thread: nothing here is locked.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TGeneralFunctions;
struct TAutoGenRec;
class TDBManager;
class TKvProvider;
class TXDS;

// The arguments of one call, position 1 in element 0.
constexpr int kMaxCallArguments = 20;
using TParamArray = std::array<std::string, kMaxCallArguments>;

// A registered function, and the record of one open call.
struct TFunctions {
    std::string Fname;   // lower-cased
    char FType = 'v';    // return type letter
    TParamArray FParam;  // arguments of an open call
    int FParamCount = 0; // never counted: the evaluator passes it on as 0
    int FParamIndex = 1; // position of the next argument
};
using PFunctions = TFunctions*;

// What the evaluator takes from its session. The session's structure store and
// database manager join here as the functions that need them arrive.
struct TEvalServices {
    TGeneralFunctions& gf;
    TDBManager* db = nullptr;  // the session's connection, for the SQL lookups
    TKvProvider* kvp = nullptr;  // the session's structure store, for the bill-of-materials work
};

// Host events. Parameters are passed in the order of the built-in's arguments.
using TOnSQLGet = std::function<void(std::string SQLName, std::string FieldName, std::string& ResultStr)>;
using TOnFireSql = std::function<void(std::string SQLName, std::string SqlText)>;
using TOnFindRecord =
    std::function<void(std::string SQLName, std::string SearchField, std::string SearchValue, std::string& found)>;
using TOnSetProgress = std::function<void(std::string s)>;
using TOnDOMRP = std::function<void(std::string sdate, std::string edate)>;
using TOnDisplayMessage = std::function<void(std::string s, std::string HideStatusBar)>;
using TOnSQLPost = std::function<std::string(std::string SQLText, std::string Target, std::string GroupField,
                                             std::string PrimaryField, std::string SQLName)>;
using TOnOpenTstruct =
    std::function<std::string(std::string pName, std::string pShowing, std::string pVisible, std::string pFieldValues)>;
using TOnOpenIview =
    std::function<std::string(std::string pName, std::string pShowIn, std::string pVisible, std::string pFieldValues)>;
using TOnSave = std::function<std::string(std::string tName)>;
using TOnPdf = std::function<std::string(std::string Source, std::string formname, std::string pdffilename,
                                         std::string showpdf, std::string dsign, std::string printpdf,
                                         std::string savetodb)>;
using TOnShowMessage = std::function<std::string(std::string msg, std::string conresult)>;
using TOnPrintForm = std::function<std::string(std::string Source, std::string PrintFormName)>;
using TOnPreviewForm = std::function<std::string(std::string Source, std::string PreviewFormName,
                                                 std::string PFormFileName, std::string SavetoDB)>;
using TOnCancelTransaction = std::function<std::string(std::string tsanme, std::string pRecordid, std::string rem)>;
using TOnDeleteTransaction = std::function<std::string(std::string pTStructName, std::string pRecordID)>;
using TOnLoadTransaction = std::function<std::string(std::string pName, std::string pCaption, std::string pShowin,
                                                     std::string pVisible, std::string pFieldValues)>;
using TOnViewAttachment = std::function<std::string(std::string AttachmentFormName)>;
using TOnImportIntoGrid = std::function<std::string(std::string ImpTsName, std::string FieldValues,
                                                    std::string Separator, std::string MapinFile)>;
using TOnCSVImporting =
    std::function<std::string(std::string name, std::string primaryfield, std::string groupfield,
                              std::string fieldvalues, std::string mapinfile, std::string separator)>;
using TOnPost = std::function<std::string(std::string name, std::string groupcol, std::string FieldValue)>;
using TOnExportSQL = std::function<void(std::string SQLText, std::string FormatString, std::string FileName,
                                        std::string Delimiter, std::string withheader)>;
using TOnPostFromIview = std::function<std::string(std::string Target, std::string GroupField,
                                                   std::string PrimaryField, std::string Map)>;
using TOnDownLoadAttachment = std::function<void(std::string Transid, std::string RecordId,
                                                 std::string AttachmentNames, std::string FilePath)>;
using TCreateTStruct = std::function<std::string(std::string transid)>;
using TDeleteTStructure = std::function<std::string(std::string sname)>;
using TOnCopyFileFromTableToFolder = std::function<void(std::string TblName, std::string FolderName)>;

// ---- Values written into SQL text in place of a macro (UParse_sql.cpp)
// A value standing bare in the text must be a number or a name (a column or table,
// possibly with its schema), else the statement is refused, so that no value can end a
// literal or add words to the statement.
std::string SqlMacroValue(const std::string& name, const std::string& value);
// A numeric macro: `value` must read as a number of the session (an empty one is 0); it
// is written with "." as the separator.
std::string SqlMacroNumber(const TGeneralFunctions& gf, const std::string& name, const std::string& value);
// Walks the "{name}" macros of a statement that runs as it is written once, from the
// left; what was put in is never scanned again. A literal of the author's that holds a
// macro is rebuilt whole by `literal` (the session's quoting helper of the database
// kind) from its text, the author's doubled quotes read as one and each macro replaced
// by `quoted`'s answer, so neither a quote nor a backslash that the server reads as an
// escape can end it; a literal without a macro stays as written. A bare macro
// becomes `bare`'s answer. An answer of nothing stops the filling: the rest of the text
// stays as written. False when a "{" has no "}" (unless `unclosedStops`: it then stops the
// filling too) or a literal holding a macro is not closed.
struct TSqlMacroWriters {
    std::function<std::optional<std::string>(const std::string& name)> bare, quoted;
    std::function<std::string(const std::string& text)> literal;
    bool unclosedStops = false;
};
bool RebuildSqlMacros(const std::string& text, const TSqlMacroWriters& writers, std::string& out);

class TEVAL {
public:
    explicit TEVAL(TEvalServices services);
    virtual ~TEVAL();
    TEVAL(const TEVAL&) = delete;
    TEVAL& operator=(const TEVAL&) = delete;

    // ---- Variables
    int RegisterVar(const std::string& name, char type, const std::string& value);
    // RegisterVar of a variable at the place an earlier registration answered, while the
    // place still holds that name: a variable set for every field of every row is not
    // looked up by its name each time.
    int RegisterVarAt(int position, const std::string& name, char type, const std::string& value);
    void SetVarValue(int position, char type, const std::string& value);
    std::string GetVarValue(const std::string& name);
    // Whether the variable's value stays out of the trace: its name says it holds a
    // password or key, or a script line gave it a decrypted text.
    bool SecretVar(const std::string& name) const;
    // The variable's value as a trace line may show it: "*****" for a secret one.
    std::string Shown(const std::string& name, const std::string& value) const;
    // Whether the last evaluation's result came from a decrypted text or a secret variable;
    // a field or variable given that result is marked secret for the rest of the session.
    bool LastSecret() const { return fLastSecret; }
    void MarkSecret(const std::string& name);
    std::string IsEmpty(const std::string& value) const;
    std::string IsEmptyValue(const std::string& value, const std::string& type) const;
    std::string IsVarEmpty(const std::string& name) const;
    void Assign(const TEVAL* source);

    // ---- Evaluation
    bool Evaluate(const std::string& expression);
    std::string GetNumber(const std::string& text) const;
    // The decimal separator GetNumber keeps.
    char NumeralSeparator() const { return fNumbers[1]; }
    // Whether every character of s is one of a numeral's: a digit, "-" or the decimal
    // separator ("," when the session's is not "."); true for the empty text.
    bool Isnumeral(const std::string& s) const;
    std::string VarsUsedInExpr(const std::string& expression, const TStringList& names);

    // ---- Expression scripts (UParse_script.cpp)
    void EvalExprSet(int start);
    void EvalExps(TStringList* list);
    TStringList* ExprSet = nullptr;  // lent by the caller
    TStringList loops;               // open loops: position of the while line
    TStringList loopcond;            // open loops: condition text

    // ---- Prepared expressions (UParse_prepared.cpp)
    struct TPrep;
    int Prepare(const std::string& expression);
    bool EvalPrepared(int handle);
    bool IsFunctionUsed(const std::string& name) const;
    std::vector<std::unique_ptr<TPrep>> PrepList;
    int Prepnum = -1;

    // ---- SQL lookups (UParse_sql.cpp)
    void ReplaceParams(TXDS& Q);
    std::string ReplaceBraces(const std::string& text);
    std::string Lpad(const std::string& str, int Width, char padChar) const;
    std::string Rpad(const std::string& str, int Width, char padChar) const;
    TXDS* FindCursor(const std::string& name) const;  // the kept cursor "Expr_" + name
    void DropCursor(TXDS* ds);
    std::vector<std::unique_ptr<TXDS>> QueryList;  // cursors kept by firesql

    // ---- Function registry and dispatch
    void RegisterFnc(const std::string& FncName, char FncType);
    const std::vector<std::unique_ptr<TFunctions>>& FunctionList() const { return ValidFncList; }
    virtual std::string CallFunction(const std::string& FncName, TParamArray& Params, int ParamCount);

    // The session's settings object, for the built-in functions' bodies.
    TGeneralFunctions& Session() const { return gf; }
    TDBManager* Database() const { return db; }
    TKvProvider* Structures() const { return kvp; }
    void SetStructures(TKvProvider* store) { kvp = store; }

    // ---- Workbook conversion (also called directly by the import runner)
    // Saves the workbook's active sheet as a CSV file; never raises: a failure is
    // logged and traced with "ConvertExcelToCSVFile Error : ", returned as the reason
    // ("" on success), and leaves the CSV file as it was.
    std::string ConvertExcelToCSVFile(const std::string& eFilePath, const std::string& eFileName,
                                      const std::string& tfilepath, const std::string& tfilename);

    // ---- Cache, encodings and calendar counts of the built-in functions, also called directly
    // Sets the key on the Redis server "host[:port]"; a timeout other than 0 makes it
    // expire after that many seconds. Raises the connection's or the command's error.
    void SetToRedis(const std::string& HostName, const std::string& KeyName, const std::string& KeyValue,
                    const std::string& pwd, int timeout);
    // The whole file as one line of Base64; raises when the file cannot be read.
    std::string FileEncode64(const std::string& FileName);
    std::string SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg);
    // 30/360 days; Method "t" or "true" counts the European way, anything else the US way.
    int Days360(TDateTime StartDate, TDateTime EndDate, const std::string& Method);
    // Days from start to end inclusive that fall on no Saturday or Sunday, less Holidays.
    int NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, const std::string& Method);

    // ---- Deferred automatic numbers (UParse_autogen.cpp)
    // Draws the real number of a record queued while the save ran on memory numbers and
    // writes it into the stored row (and into arec.Value), through the store's session.
    void AutoGenPost(TAutoGenRec& arec, TKvProvider& kvp);

    // ---- Results
    std::string Value;
    char ExpressionType = 'v';
    std::string ErrorMsg;
    bool DynamicCompute = false;
    char CallType = 'n';  // 'n' normal; 'p' preparing and 'e' evaluating a prepared expression

    // ---- Variable store: four parallel lists, one entry per variable. Only
    // RegisterVar, SetVarValue and Assign change them; readers may index them.
    TStringList Varlist;  // lower-cased names
    TStringList ValueList;
    std::string VarTypeStr;
    std::string ZeroValue;  // 'F': a numeric variable whose empty value was stored as "0"
    std::string LastVarType;
    TStringList Varsused;   // names resolved by evaluations; cleared only by its user

    // ---- Database functions (UParse_database.cpp)
    // A non-empty result of BulkExecute and SaveSqlResult is the failure's message;
    // ConstructTable and doStoredProc log their failures and pass none on.
    std::string BulkExecute(const std::string& s);
    void ConstructTable(const std::string& s, const std::string& tablename);
    std::string SaveSqlResult(const std::string& sqltext, const std::string& filename,
                              const std::string& delimitchar);
    std::string doStoredProc(const std::string& name, const std::string& invars, const std::string& outvars);
    void SQLRegVar(const std::string& SQLText, const std::string& Direct);
    // posttotable's readers, one per table (named after it), their key-field lists by
    // table name, and the one writer every copy reuses; they live as long as the evaluator.
    std::vector<std::unique_ptr<TXDS>> CopyTables;
    std::map<std::string, std::string> CopyRecordIds;
    TXDS* CopyTable = nullptr;
    std::unique_ptr<TXDS> CopyPost;
    // The variables loaded by SQLRegVar's direct form: names, values, one type letter each.
    TStringList MemVarList, MemValList;
    std::string MemTypeStr;

    // ---- State read and written by the database and script functions
    std::string NoAppend;  // posttotable's append flags: "T" at a table's position forbids appending
    std::string ExpSqlFileName;
    bool firstCall = true;
    bool raiseonactionerr = false;
    std::string FilesGeneratedByFunctions;

    // ---- Parameter tracking (only with MobileWSFlag)
    TStringList slParams;
    std::string ParamName;
    std::map<std::string, std::string> Dict;

    // ---- Host events
    TOnSQLGet OnSQLGet;
    TOnFireSql OnFireSQL;
    TOnFindRecord OnFindRecord;
    TOnSetProgress SetProgress;
    TOnDOMRP OnDoMRP;
    TOnDisplayMessage OnDisplayMessage;
    TOnSQLPost OnSQLPost;
    TOnOpenTstruct OnOpenTstruct;
    TOnOpenIview OnOpenIview;
    TOnSave OnSave;
    TOnPdf OnPdf;
    TOnShowMessage OnShowMessage;
    TOnPrintForm OnPrintForm;
    TOnPreviewForm OnPreviewForm;
    TOnCancelTransaction OnCancelTransaction;
    TOnDeleteTransaction OnDeleteTransaction;
    TOnLoadTransaction OnLoadTransaction;
    TOnViewAttachment OnViewAttachment;
    TOnImportIntoGrid OnImportIntoGrid;
    TOnCSVImporting OnCSVImporting;
    TOnPost OnPost;
    TOnExportSQL OnExportSQL;
    TOnPostFromIview OnPostFromIview;
    TOnDownLoadAttachment OnDownLoadAttachment;
    TCreateTStruct OnCreateTStruct;
    TDeleteTStructure OnDeleteTStructure;
    TOnCopyFileFromTableToFolder OnCopyFileFromTableToFolder;

    // The working state of one evaluation and its tokens (UParse_pass.h).
    struct Token;
    struct Pass;
    struct Operand;

protected:
    // The scanner's variable resolver: true when `token` names a registered
    // variable, which it then stands for (its value, in normal mode).
    virtual bool ResolveVariable(Pass& pass, Token& token);

    // A copy of a call's arguments with the empty marker cleared, for the functions' bodies,
    // which read it; the caller's places stay as they were. One set of places is kept per
    // depth of calls running inside each other and refilled by the next call at that depth,
    // so that a call does not build and free twenty texts.
    class CallArguments {
    public:
        CallArguments(TEVAL& ev, const TParamArray& params);
        ~CallArguments() { --fDepth; }
        CallArguments(const CallArguments&) = delete;
        CallArguments& operator=(const CallArguments&) = delete;
        const TParamArray& places;

    private:
        int& fDepth;
    };
    // The body of one of this evaluator's own functions; "" for a name it does not answer.
    // In design mode a function that acts outside the evaluator gives "" without acting.
    std::string CallBuiltIn(const std::string& lowerName, const TParamArray& args);
    // Design mode: expressions are evaluated only to learn the names they use, so nothing
    // may change data, files, caches or remote services. Plain evaluators never are.
    virtual bool DesignMode() const { return false; }
    // Whether the function (lower-cased name, its arguments) writes to the database, to
    // files, to Redis, to a remote service or mail, or runs a program.
    static bool ActsOutside(const std::string& lowerName, const TParamArray& args);

    TGeneralFunctions& gf;
    TDBManager* db;
    TKvProvider* kvp;
    std::vector<std::unique_ptr<TFunctions>> ValidFncList;

private:
    // ---- (UParse_autogen.cpp)
    std::string GetDeferredLastNo(TAutoGenRec& gen, TKvProvider& kvp);
    std::string GetPrefixFieldValue(TAutoGenRec& gen, TKvProvider& kvp);
    std::string GetParentAutoValue(const TAutoGenRec& gen) const;
    TXDS& AutoGenDataset(std::unique_ptr<TXDS>& ds, TKvProvider& kvp);
    std::unique_ptr<TXDS> QSeq, ModTable;
    TAutoGenRec* autorec = nullptr;

    const TParamArray& FilledPlaces(int depth, const TParamArray& params);
    int VarIndex(const std::string& name) const;
    const TFunctions* FindFunction(const std::string& lowerName) const;
    std::string NormalNumber(const std::string& value) const;
    // A value as a variable of the type holds it; zero 'F' for a number given empty.
    std::string RegisteredText(char type, const std::string& value, char& zero) const;
    void StoreNumeral(std::string& slot, const std::string& value) const;
    void RegisterBuiltInVariables();
    void RegisterBuiltInFunctions();
    void RegisterAppVariables();
    void SetSessionFlags();

    // Evaluation steps (UParse_scan.cpp, UParse_calls.cpp, UParse_postfix.cpp)
    void RunPass(Pass& pass, const std::string& expression);
    void Scan(Pass& pass, const std::string& expression, const std::function<void(Token&)>& classify);
    void EndToken(Pass& pass, char delimiter, const std::function<void(Token&)>& classify);
    void Classify(Pass& pass, Token& token);
    bool TrackParam(const std::string& token);
    void ResolveCalls(Pass& pass);
    void RunCall(Pass& pass, std::size_t at);
    std::string RunPostfix(const std::vector<Token>& tokens);
    std::vector<Token> ToPostfix(const std::vector<Token>& tokens);
    std::string EvaluatePostfix(const std::vector<Token>& postfix);
    void ApplyTop(std::vector<Operand>& stack, char op, char type);

    // Preparing and running prepared expressions (UParse_prepared.cpp)
    void StorePrep(const std::vector<Token>& postfix, int pIndex, TFunctions* feeds);
    void CompileCall(Pass& pass, std::size_t at, std::unique_ptr<TFunctions> call,
                     std::vector<std::vector<Token>>& arguments);
    void LateBind(int handle);
    void EvalPrepList(TPrep& record, std::string& into);

    // Expression scripts (UParse_script.cpp)
    std::string EvalScriptExpression(const std::string& expression);

    // Trace lines; values of passwords and keys are left out (UParse_scan.cpp)
    void Trace(const std::string& line);
    bool TraceWanted();  // a trace line would be kept somewhere
    std::string Secret(const Pass& pass, const std::string& value) const;

    // Operators (UParse_postfix.cpp)
    std::string Apply(std::string left, std::string right, char op, char type);
    std::string ApplyNumbers(double left, double right, char op) const;
    double Val(const std::string& text);
    bool ReadPlainNumber(const std::string& text, double& value) const;
    void ReadNumber(Operand& operand) const;
    double DateOperand(const std::string& text) const;
    std::string EmptyDateMask() const;

    // Positions by lower-cased name, beside the lists, since every token is looked up.
    std::unordered_map<std::string, int> fVarPositions;
    std::unordered_map<std::string, const TFunctions*> fFirstFunctions;
    std::string fNumbers;  // the characters of a numeral
    int fDepth = 0;        // evaluations in progress on this evaluator
    // The places of the calls running at each depth, and how many of them from the first
    // the last call there filled; the places after those are empty.
    struct ArgumentPlaces {
        TParamArray places;
        std::size_t filled = 0;
    };
    std::vector<std::unique_ptr<ArgumentPlaces>> fArgumentPlaces;
    int fCallDepth = 0;  // calls running on this evaluator
    std::vector<Operand> fPrepStack;      // operand stack of prepared evaluations, kept for its buffers
    bool fPrepSecret = false;             // a password or key took part in the prepared evaluation
    bool fLastSecret = false;             // the last Evaluate's result came from a secret
    std::set<std::string> fSecretVars;    // lower-cased names of variables holding a decrypted text
};

}  // namespace kv
