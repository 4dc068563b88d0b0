// The import tasks and the host events that post data into transactions.
//
//   "csv import" / csvimporting ──"__file" (its name, in the start folder)──▶ column map
//     ("fieldvalues", the event's "|" list, or the file's first line) ──ReadFromCSV
//   "excel import" ──workbook's first sheet (ConnectToExcel)──▶ map ──ReadFromExcel
//   "post from sql result" / sqlpost ──SQL──▶ ReadFromSqlResult (the form's validation
//     object, made when missing, fills its parameters)
//   postfromiview ──rnode rows (DoGetColNames, DoGetIViewRow)──▶ ReadFromIviewRows
//   "import into grid" / importintogrid ──file and map──▶ the host's CopyCSVToDCInAction
//   post ──CoreParser's variables──▶ TDbCall of the target ──ValidateAndSave in its own
//     database transaction, or inside the caller's behind a savepoint──▶ message entry
//
// The uploaded file is named by a client: only the last part of its name counts, cut at
// "\" and "/", so that no name reaches outside the start folder.
#include <filesystem>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "import/uImport.h"
#include "import/uSaveScope.h"
#include "platform/office/WorksheetTable.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextLineReader.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "transaction/uStructSession.h"

namespace kv {

namespace {

// The same text answers an unset "__file", a name that is not acceptable and a file that is not
// there, so the caller cannot tell these cases apart; the trace lines in UploadedFile can.
constexpr char kFileNotFound[] = "File not found";

// A missing tag, or a null node, reads as empty text and never as a null pointer, since pugixml's
// lookups on a null node give an empty value. The defaults below therefore need only an empty()
// test.
std::string ChildText(pugi::xml_node node, const char* name) { return node.child(name).child_value(); }

// Case does not matter but blanks do: "TRUE" holds, " true" does not, and neither do "yes" or "1".
bool IsTrue(const std::string& text) { return LowerCase(text) == "true"; }

// The column map that the first non-empty line of the file gives: each text cut at the
// separator names the next column; an empty one (a separator first, or two in a row)
// takes the rest of the line instead. After each name the line loses the text up to the
// separator's first character, whole however many bytes of UTF-8 it takes.
TStringList HeaderColumnMap(const std::string& path, const std::string& separator) {
    TextLineReader file(path);
    std::string line;
    while (file.ReadLine(line) && Trim(line).empty()) {
    }
    // The callers replace an empty separator with "," before they come here. The fallback of 1
    // still makes the line shorter on each turn, so the loop below ends in that case too.
    const std::size_t step = separator.empty() ? 1 : CodePointsToUtf8(Utf8ToCodePoints(separator).substr(0, 1)).size();
    TStringList map;
    // Columns count from 1 and the loop ends when nothing is left of the line. "id,qty," gives
    // "id=col_1" and "qty=col_2"; the separator at the end opens no third column.
    for (int column = 1; !line.empty(); ++column) {
        const std::size_t at = line.find(separator);
        std::string name = at == std::string::npos ? "" : line.substr(0, at);
        // With "a,,b" the first turn gives "a=col_1" and leaves ",b". The separator is now first,
        // so the name is the whole rest, ",b=col_2". Only that separator is then cut off, and the
        // last turn gives "b=col_3": the column numbers stay in step with the file.
        if (name.empty()) name = line;
        map.Add(name + "=col_" + IntToStr(column));
        line.erase(0, at == std::string::npos ? line.size() : at + step);
    }
    return map;
}

// The items of a "|" list.
std::vector<std::string> BarItems(const std::string& text) {
    std::vector<std::string> items;
    // Empty text means no items at all; without this return the last push_back would give one
    // empty item.
    if (text.empty()) return items;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('|', from)) != std::string::npos; from = at + 1)
        items.push_back(text.substr(from, at - from));
    // What follows the last "|" is an item even when it is empty: "a|b" gives two items, "a|"
    // gives "a" and an empty one.
    items.push_back(text.substr(from));
    return items;
}

}  // namespace

// Cuts at the first "=" only, so "a=b=c" gives "a" and "b=c". Without "=" the whole text is the
// name and the value is empty. Blanks are kept on both sides.
std::pair<std::string, std::string> NameValue(const std::string& item) {
    const std::size_t at = item.find('=');
    if (at == std::string::npos) return {item, ""};
    return {item.substr(0, at), item.substr(at + 1)};
}

// What the import-into-grid task and event hand to the host once each read its settings.
struct TDoCoreAction::TGridImport {
    // hline holds the text "hline" when the map was read from the file's own first line and stays
    // empty when the map came from the settings. The separator is already defaulted to "," by
    // whoever fills this in.
    std::string target, hline, separator;
    TStringList map;
};

// The trailing slash lets callers join folder and file name by plain addition.
std::string TDoCoreAction::StartFolder() const { return WithTrailingSlash(gf().StartPath); }

// Gives back the bare file name, not a path: callers put the same folder in front of it again. It
// throws instead of returning an empty name, so callers need no check of their own.
std::string TDoCoreAction::UploadedFile(const std::string& folder) {
    const std::string path = CoreParser->GetVarValue("__file");
    Trace("file name : " + path);
    if (path.empty()) throw Exception(kFileNotFound);
    // Both kinds of slash count on every platform, because the name may come from a client on
    // another system: "C:\docs\items.csv" and "../items.csv" both become "items.csv".
    const std::size_t cut = path.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    Trace("file path : " + folder);
    Trace("file name : " + name);
    // The name is empty when the variable ends in a slash. "." and ".." hold no slash, so they
    // come through the cut unchanged and must be refused by name. The last test also turns away
    // folders, not just missing files.
    if (name.empty() || name == "." || name == ".." || !std::filesystem::is_regular_file(folder + name))
        throw Exception(kFileNotFound);
    return name;
}

// ---- "csv import" and the csvimporting event

std::string TDoCoreAction::DoCSVImportTask(pugi::xml_node node) {
    // The task form of the CSV import, with its settings in child tags of the step. A null step
    // returns empty text before the file is looked up; any later failure is logged and raised
    // again with the text that LogError returns.
    Error_msg.clear();
    if (!node) return "";
    auto imp = std::make_unique<TImport>(kvp);
    const std::string folder = StartFolder();
    imp->CSFList.Clear();
    try {
        const std::string file = UploadedFile(folder);
        imp->ReportFile = folder + "Results.txt";
        std::string separator = ChildText(node, "seperator");
        if (separator.empty()) separator = ",";
        std::string hline;
        // The two branches fill the same list in the same "field=col_number" form, so the reader
        // gets one kind of map. Only the map taken from the file goes along with "hline";
        // otherwise that argument stays empty.
        if (node.child("mapinfile") && IsTrue(ChildText(node, "mapinfile"))) {
            imp->CSFList = HeaderColumnMap(folder + file, separator);
            hline = "hline";
        } else {
            // Each element pairs a field in "v" with a column number in "n": v="qty" n="3" becomes
            // "qty=col_3". Text and comments between the tags are passed over by the element test.
            for (pugi::xml_node v : node.child("fieldvalues").children())
                if (v.type() == pugi::node_element)
                    imp->CSFList.Add(std::string(v.attribute("v").value()) + "=col_" + v.attribute("n").value());
        }
        // A step without a target name imports into sName.
        std::string target = ChildText(node, "name");
        if (target.empty()) target = sName;
        Trace("tname : " + target);
        imp->seperator = separator;
        imp->ReadFromCSV(folder + file, target, ChildText(node, "groupfield"), ChildText(node, "primaryfield"), hline);
        ResultsFileCheck();
        imp.reset();
        return "File imported successfully";
    } catch (const std::exception& e) {
        const std::string message = LogError("CSVImport", e.what());
        imp.reset();
        ResultsFileCheck();
        throw Exception(message);
    }
}

// The event form of the same import: the settings arrive as texts, not as tags, and the target
// again falls back to sName. Mind the parameter order, primaryfield before groupfield, which is
// the reverse of what ReadFromCSV takes.
std::string TDoCoreAction::CSVImport(const std::string& name, const std::string& primaryfield,
                                     const std::string& groupfield, const std::string& fieldvalues,
                                     const std::string& mapinfile, const std::string& separator) {
    Error_msg.clear();
    auto imp = std::make_unique<TImport>(kvp);
    imp->CSFList.Clear();
    const std::string folder = StartFolder();
    try {
        const std::string file = UploadedFile(folder);
        imp->ReportFile = folder + "Results.txt";
        const std::string sep = separator.empty() ? "," : separator;
        std::string hline;
        if (IsTrue(mapinfile)) {
            imp->CSFList = HeaderColumnMap(folder + file, sep);
            hline = "hline";
        } else {
            // Each item is the column number, "=" and the field.
            for (const std::string& item : BarItems(fieldvalues)) {
                const auto [column, field] = NameValue(item);
                // The number comes first in this event's items and the field first in the map, so
                // the two change places: "3=qty" becomes "qty=col_3". CopyCSVToDC reads its items
                // the other way round.
                imp->CSFList.Add(field + "=col_" + column);
            }
        }
        const std::string target = name.empty() ? sName : name;
        Trace("tname : " + target);
        imp->seperator = sep;
        // The group field goes before the primary field here. Both are strings, so the compiler
        // would not notice a swap.
        imp->ReadFromCSV(folder + file, target, groupfield, primaryfield, hline);
        ResultsFileCheck();
        imp.reset();
        Trace("csv import completed.");
        return "File imported successfully";
    } catch (const std::exception& e) {
        const std::string message = LogError("CSVImport", e.what());
        imp.reset();
        ResultsFileCheck();
        // Cleared last, after the logging and the results check, so that the failure leaves this
        // method in the exception alone.
        Error_msg.clear();
        throw Exception(message);
    }
}

// ---- "excel import"

bool TDoCoreAction::ConnectToExcel(const std::string& path, db::Result& sheet) {
    try {
        sheet = office::ReadWorksheetTable(path, gf().FormatSettings);
        return true;
    } catch (const office::EWorkbookWithoutSheet&) {
        return false;
    } catch (const std::exception& e) {
        // The precise reason goes to the log here, because the exception raised next carries a
        // general text instead.
        LogError("ConnectToExcel", e.what());
        throw Exception("Unable to connect to Excel, make sure given file is an valid Excel file");
    }
}

std::string TDoCoreAction::ExcelImport(pugi::xml_node node) {
    Error_msg.clear();
    if (!node) return "";
    auto imp = std::make_unique<TImport>(kvp);
    const std::string folder = StartFolder();
    imp->CSFList.Clear();
    // Declared outside the try block so that the handler can release it as well. It stays null
    // when the workbook has no sheet or the failure comes earlier.
    std::unique_ptr<db::Query> adoqry;
    try {
        const std::string file = UploadedFile(folder);
        imp->ReportFile = folder + "Results.txt";
        const bool mapNode = static_cast<bool>(node.child("mapinfile"));
        const std::string mapinfile = LowerCase(ChildText(node, "mapinfile"));
        const pugi::xml_node values = node.child("fieldvalues");
        // The refusal needs a "mapinfile" tag that says false together with no field elements. A
        // step without that tag is not stopped here and goes on with whatever "fieldvalues" holds,
        // even nothing.
        if (mapNode && mapinfile == "false" && !FirstElement(values))
            throw Exception("Field mapping not defined.cannot import data...");
        db::Result sheet;
        if (ConnectToExcel(folder + file, sheet)) {
            adoqry = std::make_unique<db::Query>();
            try {
                adoqry->SetResult(std::move(sheet));
            } catch (const std::exception& e) {
                // Logged at this point because the outer handler sees only the general text thrown
                // next.
                gf().DoDebug().Log(std::string("\\uDoCoreAction\\ExcelImport - ") + e.what());
                throw Exception("Unable to read data from Excel");
            }
            std::string hline;
            if (mapinfile == "true") {
                imp->MapInFile = true;
                // The sheet's field names serve as the header, and the numbers start at 0 here:
                // columns Code and Qty give "Code=col_0" and "Qty=col_1". HeaderColumnMap starts
                // at 1.
                for (int i = 0; i < adoqry->FieldCount(); ++i) imp->CSFList.Add(adoqry->Field(i).name + "=col_" + IntToStr(i));
                hline = "hline";
            } else {
                // Here the position of an element picks the sheet column, and the "n" attribute is
                // not read. For columns A, B, C and elements with v="Code", v="" and v="Qty" the
                // map is "Code=A" and "Qty=C".
                int i = 0;
                for (pugi::xml_node v : values.children()) {
                    if (v.type() != pugi::node_element) continue;
                    const std::string field = v.attribute("v").value();
                    if (!field.empty()) {
                        // Checked before Field(i) is read, as the step may list more fields than
                        // the sheet has columns. The message counts from 1: a second field on a
                        // sheet of one column is reported as column 2.
                        if (i >= adoqry->FieldCount())
                            throw Exception("The worksheet has no column " + IntToStr(i + 1) + " for " + field);
                        imp->CSFList.Add(field + "=" + adoqry->Field(i).name);
                    }
                    // Elements with an empty field count too; that is how a step leaves out a
                    // sheet column without shifting those after it.
                    ++i;
                }
            }
            imp->ReadFromExcel(folder + file, ChildText(node, "name"), ChildText(node, "groupfield"),
                               ChildText(node, "primaryfield"), hline, *adoqry);
        }
        adoqry.reset();
        imp.reset();
        return "File imported successfully";
    } catch (const std::exception& e) {
        const std::string message = LogError("ExcelImport", e.what());
        adoqry.reset();
        Trace("Destoryed adoqry");
        imp.reset();
        Trace("Destoryed imp");
        ResultsFileCheck();
        Trace("raising exception as " + message);
        throw Exception(message);
    }
}

// ---- SQL results

void TDoCoreAction::LendForm(const std::string& Target, TImport& imp, std::unique_ptr<TValidate>* made) {
    // Gives the importer a form to work with, reusing the engine's structure and validation object
    // where they exist. A structure made here is owned by fMadeSDef, while SDef is only a plain
    // pointer to it.
    if (!SDef) {
        fMadeSDef = std::make_unique<TStructDef>(StructSessionOf(*kvp), Target, "", "");
        SDef = fMadeSDef.get();
    }
    if (MainValidate) {
        // A structure already set on the form is left alone; only a missing one is filled in.
        if (!MainValidate->sdef) MainValidate->sdef = SDef;
        imp.MainValidate = MainValidate;
        const TStoreData* store = MainValidate->StoreData();
        // A form that has saved a record passes that record's id on to the import; without stored
        // data the id is 0.
        imp.PrimaryId = store ? store->LastSavedRecordId : 0;
        return;
    }
    auto validate = std::make_unique<TValidate>(kvp);
    validate->sdef = SDef;
    // MainValidate is a plain pointer and the object belongs to the caller through "made". Whoever
    // destroys it must also reset MainValidate, as SQLPost does, or the member would point at
    // freed memory. When a form already existed, "made" is left untouched.
    MainValidate = validate.get();
    imp.MainValidate = MainValidate;
    imp.PrimaryId = 0;
    *made = std::move(validate);
}

std::string TDoCoreAction::SQLResultImport(pugi::xml_node node) {
    Error_msg.clear();
    const std::string folder = StartFolder();
    // An earlier run's results are removed even when the step is null, because this comes before
    // that test. A file that is not there is no error for remove.
    std::filesystem::remove(folder + "Results.txt");
    if (!node) return "";
    auto imp = std::make_unique<TImport>(kvp);
    try {
        imp->remoteUse = imp->isScheduled = isScheduled;
        imp->actSqlpost = true;
        const std::string target = ChildText(node, "name");
        std::string sql;
        // The statement may be split over several child nodes and is joined in document order with
        // nothing put between. Plain text and CDATA give their own value, an element gives the
        // text inside it: "select a " followed by an element holding "from t" makes "select a from
        // t".
        for (pugi::xml_node part : node.child("sqltext").children())
            sql += part.type() == pugi::node_element ? part.child_value() : part.value();
        imp->CSFList.Clear();
        imp->AsUserDefinedTask = true;
        imp->DOSQLMapFields = false;
        imp->ReportFile = folder + "Results.txt";
        // A validation object made here stays the engine's, as its form would.
        LendForm(target, *imp, &fUploadValidate);
        // No "col_" prefix in this map: v="qty" n="rate" gives "qty=rate", so "n" is passed on as
        // written.
        for (pugi::xml_node v : node.child("fieldvalues").children())
            if (v.type() == pugi::node_element)
                imp->CSFList.Add(std::string(v.attribute("v").value()) + "=" + v.attribute("n").value());
        imp->schActName = schActName;
        imp->ReadFromSqlResult(sql, target, ChildText(node, "groupfield"), ChildText(node, "primaryfield"), "");
        imp.reset();
        return "SQL Result imported successfully";
    } catch (const std::exception& e) {
        const std::string message = LogError("SQLResultImport", e.what());
        imp->TempXDS.reset();
        imp.reset();
        throw Exception(message);
    }
}

// Reports failure in its return value instead of raising it: empty text for success, "@error*"
// with the message and the target for failure. A blank statement counts as success and nothing is
// run.
std::string TDoCoreAction::SQLPost(const std::string& SQLText, const std::string& Target,
                                   const std::string& GroupField, const std::string& PrimaryField,
                                   const std::string& SQLName) {
    Error_msg.clear();
    if (Trim(SQLText).empty()) return "";
    // Declared before the try block so that it outlives the importer, which holds a pointer to the
    // validation object. It stays null when the engine already had one.
    std::unique_ptr<TValidate> made;
    try {
        TImport imp(kvp);
        imp.CSFList.Clear();
        imp.AsUserDefinedTask = true;
        LendForm(Target, imp, &made);
        imp.SQLName = SQLName;
        imp.IsCSVDataUpload = isCSVDataUpload;
        imp.TempTableName = tempdatatablename;
        imp.actSqlpost = imp.isScheduled = true;
        imp.breakonerror = breakonerror;
        imp.ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, "");
    } catch (const std::exception& e) {
        // Only kept at this point, so that the validation object below is released on the failing
        // path as well before the error is returned.
        Error_msg = e.what();
    }
    // Set only if LendForm made the object for this call. A form the engine already had is not
    // touched and stays in MainValidate.
    if (made) {
        made.reset();
        MainValidate = nullptr;
    }
    if (!Error_msg.empty()) {
        // The exchange takes the text out of Error_msg before LogError is called, so the old
        // message is not still standing there when the result is returned.
        const std::string message = LogError("SQLPost", std::exchange(Error_msg, std::string()));
        return "@error*" + message + " in " + Target;
    }
    ResultsFileCheck();
    return "";
}

// ---- Report rows

std::string TDoCoreAction::PostFromIview(const std::string& Target, const std::string& GroupField,
                                         const std::string& PrimaryField, const std::string& Map) {
    Error_msg.clear();
    try {
        // Removes what an earlier run left, so that old results are not taken for those of this
        // import.
        std::filesystem::remove(StartFolder() + "Results.txt");
        TImport imp(kvp);
        imp.CSFList.Clear();
        // The importer pulls its data through these two callbacks. They capture this engine, which
        // is sound because the importer is local and is gone before the method returns.
        imp.GetColNames = [this] { return DoGetColNames(); };
        imp.GetIViewRow = [this](int row, TStringList& names, TStringList& values) {
            DoGetIViewRow(row, names, values);
        };
        imp.ReadFromIviewRows(Target, GroupField, PrimaryField, Map);
    } catch (const std::exception& e) {
        Error_msg = e.what();
    }
    if (!Error_msg.empty()) {
        const std::string message = LogError("PostFromIview", std::exchange(Error_msg, std::string()));
        return "@error*" + message + " in " + Target;
    }
    ResultsFileCheck();
    return "";
}

// The first row alone decides the columns, so a column that appears only in later rows is not
// named. Every name is followed by a comma, the last one too: "code,qty,". Without rows the text
// is empty.
std::string TDoCoreAction::DoGetColNames() {
    std::string names;
    for (pugi::xml_node column : FirstElement(rnode).children()) {
        if (column.type() != pugi::node_element) continue;
        const std::string name = column.name();
        // These two are left out here in any case of letters, but DoGetIViewRow still hands them
        // over. Its lists must therefore be matched to these names by name, not by position.
        if (SameText(name, "rowno") || SameText(name, "kvrowtype")) continue;
        names += name + ",";
    }
    return names;
}

// Appends to both lists in step, one name and one value for each column, and does not clear them
// first. A row number past the last row adds nothing.
void TDoCoreAction::DoGetIViewRow(int row, TStringList& collist, TStringList& vallist) {
    int k = 0;
    for (pugi::xml_node r : rnode.children()) {
        // Rows count from 1, and the order of the tests matters: k goes up only for elements, so
        // text between the rows does not shift the numbering.
        if (r.type() != pugi::node_element || ++k != row) continue;
        for (pugi::xml_node column : r.children()) {
            if (column.type() != pugi::node_element) continue;
            collist.Add(column.name());
            vallist.Add(column.child_value());
        }
        return;
    }
}

// ---- "import into grid" and the importintogrid event

std::string TDoCoreAction::ImportIntoGrid(const std::function<TGridImport(const std::string& path)>& settings) {
    Error_msg.clear();
    try {
        const std::string folder = StartFolder();
        const std::string file = UploadedFile(folder);
        // The settings are asked for only now because reading the map may need the file itself,
        // and its full path is known only after UploadedFile has accepted the name.
        TGridImport how = settings(folder + file);
        Trace("tname : " + how.target);
        Required(CopyCSVToDCInAction, "CopyCSVToDCInAction")(folder + file, how.target, how.hline, how.separator,
                                                             &how.map);
    } catch (const std::exception& e) {
        LogError("CopyCSVToDC", e.what());
        Error_msg.clear();
    }
    return "File imported to dc successfully";
}

// Builds the grid settings from the step's tags and leaves the run to ImportIntoGrid. The null
// step is answered first, so the callback can rely on having a node.
std::string TDoCoreAction::DoImportIntoGridTask(pugi::xml_node node) {
    if (!node) {
        Error_msg.clear();
        return "";
    }
    return ImportIntoGrid([node](const std::string& path) {
        TGridImport how;
        how.separator = ChildText(node, "seperator");
        if (how.separator.empty()) how.separator = ",";
        if (IsTrue(ChildText(node, "mapinfile"))) {
            how.map = HeaderColumnMap(path, how.separator);
            how.hline = "hline";
        } else {
            for (pugi::xml_node v : node.child("fieldvalues").children())
                if (v.type() == pugi::node_element)
                    how.map.Add(std::string(v.attribute("v").value()) + "=col_" + v.attribute("n").value());
        }
        // Unlike the CSV import there is no fallback to sName: an empty name is passed on as it
        // is.
        how.target = ChildText(node, "name");
        return how;
    });
}

std::string TDoCoreAction::CopyCSVToDC(const std::string& ImpTsName, const std::string& FieldValues,
                                       const std::string& Separator, const std::string& MapinFile) {
    // Capturing by reference is enough here, as ImportIntoGrid calls the function before it
    // returns and keeps no copy.
    return ImportIntoGrid([&](const std::string& path) {
        TGridImport how;
        how.separator = Separator.empty() ? "," : Separator;
        if (IsTrue(MapinFile)) {
            how.map = HeaderColumnMap(path, how.separator);
            how.hline = "hline";
        } else {
            // Items are split at "|" and at blanks outside double quotes; each is the
            // field, "=" and the column number.
            TStringList items;
            items.Delimiter = '|';
            items.SetDelimitedText(FieldValues);
            for (const std::string& item : items.Items()) {
                const auto [field, column] = NameValue(item);
                // With the field first, "qty=3" becomes "qty=col_3"; an item with a blank in it
                // needs double quotes to stay whole.
                how.map.Add(field + "=col_" + column);
            }
        }
        how.target = ImpTsName;
        return how;
    });
}

// ---- The post event

std::string TDoCoreAction::DoPostValues(const std::string& name, const std::string&, const std::string& FieldValue) {
    // Each item pairs a field of the target with a variable of this engine, and the call gets the
    // variable's current value. The second parameter is not used.
    TDbCall call;
    call.kvprovider = kvp;
    call.Dbm = kvp->dbm;
    call.Settransid(name);
    for (const std::string& item : BarItems(FieldValue)) {
        auto [field, source] = NameValue(item);
        // The colon in front of a variable is optional: "amount=:total" and "amount=total" read
        // the same variable.
        if (!source.empty() && source[0] == ':') source.erase(0, 1);
        const std::string value = CoreParser->GetVarValue(source);
        // LastVarType belongs to the latest lookup, so it must be read straight after GetVarValue,
        // before another lookup replaces it. An empty type becomes "c", which also guarantees that
        // type[0] below exists.
        const std::string type = CoreParser->LastVarType.empty() ? "c" : CoreParser->LastVarType;
        call.SubmitValue(field, value, "", 0, 0, 0);
        // The value is registered in the call's own parser under the target's field name, not
        // under the name of the source variable.
        call.Parser->RegisterVar(field, type[0], value);
    }
    Trace("Starting database transaction for validating & saving");
    // Created outside the try block so that the handler can still undo through it.
    TSaveScope scope(*kvp, false);
    try {
        scope.Begin();
        call.ValidateAndSave();
        // A save can fail in two ways: quietly, with a text in ErrorStr, or by an exception. Both
        // must undo the work and leave a message, so a change to one path usually belongs in the
        // other too.
        if (!call.ErrorStr.empty()) {
            // Undone before the error log is written; the other way round, the log entry could be
            // rolled back together with the failed save.
            scope.Undo();
            kvp->dbm->update_errorlog(name, call.ErrorStr);
            Trace("Error : " + call.ErrorStr);
            createmsgnode(call.ErrorStr);
        } else {
            scope.Commit();
            Trace("Transaction commited");
            createmsgnode("Transaction commited");
        }
    } catch (const std::exception& e) {
        const std::string message = e.what();
        createmsgnode(message);
        scope.Undo();
        kvp->dbm->update_errorlog(name, message);
    }
    // The same text comes back for success and failure; the outcome itself is in the message entry
    // made above.
    return "done";
}

}  // namespace kv
