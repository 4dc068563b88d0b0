// src/reports/uOmbrinQuery.cpp
//
// The report object's life: creation with its evaluator hooks, the choice of the output
// sink, and destruction. The steps of a run live with their own topics.
#include "reports/uOmbrinQuery.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

// The nine method pointers of an output sink (the parameter entry aside).
struct TOmbrinQuery::TSinkSteps {
    // The step factories fill these members by position, and the first five share one type, as do
    // the footer and header steps in effect. Two entries swapped in a factory therefore still
    // compile and only show as wrong output, so keep each brace list in this order.
    TCallProc CopyNewValues, PrintFirstHeading, DisplayGrandTotal, AddCol, CreateColumns;
    TDispFooter DisplayFooter;
    TDispHeader DisplayHeader;
    TDispAdvLine DispAdvLine;
};

// KvPro is dereferenced at once, so it must already hold its database manager and settings object.
// The member dbm stays null here; the creator fills it later.
TOmbrinQuery::TOmbrinQuery(TKvProvider* KvPro) : KvProvider(KvPro) {
    Data.load_string("<data/>");
    parser = std::make_unique<TOmbrinEVAL>(TEvalServices{*KvPro->dbm->gf, KvPro->dbm, KvPro});
    // The evaluator receives the addresses of this object's lists, and the handlers below capture
    // this. A copied object would leave its evaluator tied to the source.
    parser->GrandTotals = &Grandtotals;
    parser->TotalsList = &TotalsList;
    parser->OnGetRCell = [this](std::string ColName, int RowNo) { return DoGetRCell(ColName, RowNo); };
    parser->OnHidecolumn = [this](std::string columnname) { DoHidecolumn(columnname); };
    parser->onActivateTotal = [this](std::string ordno, std::string active) { DoActivateTotal(ordno, active); };
    parser->OnGetLedgerDetails = [this](std::string Refno, TDateTime RefDt, std::string ChequeNo, TDateTime ChqDt,
                                        std::string BnkName, std::string t1narr, std::int64_t trans1id,
                                        std::string Mname, std::string& ResultStr) {
        DoGetLedgerDetails(Refno, RefDt, ChequeNo, ChqDt, BnkName, t1narr, trans1id, Mname, ResultStr);
    };
    // No output flag is set yet and the grid is null, so this binds the XML steps. During
    // construction the virtual call reaches this class's version, not a derived override.
    SetStringGrid(nullptr);
    // Selection tables belong to the run that registers them after this point.
    gf().selectTable.clear();
}

TOmbrinQuery::~TOmbrinQuery() {
    // Whatever the last run left behind, its selection tables must not outlive the object.
    DelSelTables = true;
    displayParamWin = true;
    // An exception leaving a destructor ends the program. The inner handler logs a failed drop,
    // and the outer one covers a failure of that logging.
    try {
        try {
            DropTempSelTables();
        } catch (const Exception& e) {
            LogError("DropTempSelTables", e.Message());
        }
    } catch (const Exception&) {
        // An error log that cannot be written must not stop the release.
    }
    if (gf().MobileWSFlag || ShowAsJsonForWeb) FreeViewLists();
}

// Goes through the store's manager, not the member dbm, so it works before the creator has set
// dbm. The store must outlive this object, because the destructor calls this too.
TGeneralFunctions& TOmbrinQuery::gf() const { return *KvProvider->dbm->gf; }

TDBManager& TOmbrinQuery::RequireDbm(const std::string& operation) const {
    if (!dbm)
        throw Exception(operation + ": the report's database manager (dbm) is not set; set it after creating the "
                                    "report object");
    return *dbm;
}

void TOmbrinQuery::LogError(const std::string& method, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uOmbrinQuery\\" + method + " - " + message);
}

// ---- Output sink

void TOmbrinQuery::SetStringGrid(TStringGrid* Value) {
    // A flag changed after binding has no effect while the same grid is passed. With grid A bound
    // and ShowAsJson then set, passing A again keeps the grid steps; passing nil binds the JSON
    // ones.
    if (Value && Value == fStringGrid) return;
    fStringGrid = Value;
    if (ShowAsHtml)
        BindSink(HtmlSteps());
    else if (ShowAsJson)
        BindSink(JsonSteps());
    else if (ShowAsJsonForWeb)
        BindSink(JsonForWebSteps());
    else if (fStringGrid) {
        BindSink(GridSteps());
        // This is a copy taken at binding time, so EnterParams has to be assigned before the grid.
        // A later assignment does not reach CallEnterParams.
        CallEnterParams = EnterParams;
        parser->StringGrid = fStringGrid;
    } else
        BindSink(XmlSteps());
}

// Every step is replaced together, so a rebind cannot leave steps of two sinks mixed.
void TOmbrinQuery::BindSink(const TSinkSteps& steps) {
    CallCopyNewValues = steps.CopyNewValues;
    CallDisplayHeader = steps.DisplayHeader;
    CallPrintFirstHeading = steps.PrintFirstHeading;
    CallDisplayGrandTotal = steps.DisplayGrandTotal;
    CallAddCol = steps.AddCol;
    CallCreateColumns = steps.CreateColumns;
    CallDisplayFooter = steps.DisplayFooter;
    CallDispAdvLine = steps.DispAdvLine;
}

// The grid steps that are virtual operations are reached through the object's own class,
// so a derived report's overrides are the ones that run.
TOmbrinQuery::TSinkSteps TOmbrinQuery::GridSteps() {
    // DisplayGrandTotal, AddCol and DispAdvLine are not virtual, so a derived method of the same
    // name is not reached from here.
    return {[this] { CopyNewValuesToGrid(); },
            [this] { PrintFirstHeading(); },
            [this] { DisplayGrandTotal(); },
            [this] { AddCol(); },
            [this] { CreateColumns(); },
            [this](int level) { DisplayFooter(level); },
            [this](int level) { DisplayHeader(level); },
            [this](const pugi::xml_node& n) { DispAdvLine(n); }};
}

TOmbrinQuery::TSinkSteps TOmbrinQuery::XmlSteps() {
    return {[this] { CopyNewValuesToXML(); },
            [this] { PrintFirstHeadingXML(); },
            [this] { DisplayGrandTotalXML(); },
            [this] { AddColXML(); },
            [this] { CreateColumnsXML(); },
            [this](int level) { DisplayFooterXML(level); },
            [this](int level) { DisplayHeaderXML(level); },
            [this](const pugi::xml_node& n) { DispAdvLineXML(n); }};
}

// ShowAsHtml selects these steps even when a grid is given; that grid is stored but not handed to
// the evaluator.
TOmbrinQuery::TSinkSteps TOmbrinQuery::HtmlSteps() {
    return {[this] { CopyNewValuesToHtml(); },
            [this] { PrintFirstHeadingHtml(); },
            [this] { DisplayGrandTotalHtml(); },
            [this] { AddColHtml(); },
            [this] { CreateColumnsHtml(); },
            [this](int level) { DisplayFooterHtml(level); },
            [this](int level) { DisplayHeaderHtml(level); },
            [this](const pugi::xml_node& n) { DispAdvLineHtml(n); }};
}

// PrintFirstHeadingJson and DisplayHeaderJson forward to their XML counterparts, so a change to
// those alters this output as well.
TOmbrinQuery::TSinkSteps TOmbrinQuery::JsonSteps() {
    return {[this] { CopyNewValuesToJson(); },
            [this] { PrintFirstHeadingJson(); },
            [this] { DisplayGrandTotalJson(); },
            [this] { AddColJson(); },
            [this] { CreateColumnsJson(); },
            [this](int level) { DisplayFooterJson(level); },
            [this](int level) { DisplayHeaderJson(level); },
            [this](const pugi::xml_node& n) { DispAdvLineJson(n); }};
}

// Reached only while ShowAsHtml and ShowAsJson are both off, since SetStringGrid tests them first.
TOmbrinQuery::TSinkSteps TOmbrinQuery::JsonForWebSteps() {
    return {[this] { CopyNewValuesToJsonForWeb(); },
            [this] { PrintFirstHeadingJsonForWeb(); },
            [this] { DisplayGrandTotalJsonForWeb(); },
            [this] { AddColJsonForWeb(); },
            [this] { CreateColumnsJsonForWeb(); },
            [this](int level) { DisplayFooterJsonForWeb(level); },
            [this](int level) { DisplayHeaderJsonForWeb(level); },
            [this](const pugi::xml_node& n) { DispAdvLineJsonForWeb(n); }};
}

// ---- Shared lists and documents

void TOmbrinQuery::InitJsonVars() {
    // The constructor does not call this, so both handles are null until a host does. Calling it
    // again starts empty documents, while a handle taken earlier keeps the old one.
    JsonData = json::Object::New();
    JsonArray = json::Array::New();
}

void TOmbrinQuery::FreeViewLists() {
    // Each reset gives up only this object's share, and repeating it on an empty pointer does
    // nothing.
    KvFldList.reset();
    KvTxtList.reset();
    ViewList.reset();
}

}  // namespace kv
