// src/reports/uOmbrinQuery_definition.cpp
//
// Reading a report definition into the report object.
//
//   Open(name, caption) / QueryName := name
//       ──▶ evaluator on the store, stock valuation in query mode, trace
//       ──▶ OpenTables ──▶ xml (loaded from "iviews", or "lviews" for the user, unless given)
//                      ──▶ comps (added when missing), actions, hyperlinks
//                      ──▶ iview settings and the page size    (XMaster)
//                      ──▶ sql/expr, params, subtotals         (XSQLs, XParams, XTotals)
//                      ──▶ the column model                    (Cols, ColNames, ColTypes)
//                      ──▶ hyperlink and pivot columns, subtotal columns, NotInView
//       ──▶ LoadExprSetList
//
// Files named after the application and the report (the page-size file, the view file)
// are reached through NamedPath, so a name cannot lead the path out of its folder.
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructSession.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsTrue;

// The list owns the record, but the node inside is only a handle into xml, so the filed nodes are
// valid just as long as that document lives.
void FileInto(std::vector<std::unique_ptr<TNodeRecord>>& list, const pugi::xml_node& node) {
    list.push_back(std::make_unique<TNodeRecord>(TNodeRecord{node}));
}

}  // namespace

// ---- Open

void TOmbrinQuery::Open(const std::string& pName, const std::string& pCaption) {
    // Open keeps a document already held in xml, and OpenTables then reads that one instead of
    // loading by name; SetQueryName drops it first.
    RequireDbm("Open");
    fQueryName = pName;
    fQueryCaption = pCaption;
    ReadDefinition("Reading definition " + pName + "-" + pCaption);
}

void TOmbrinQuery::SetQueryName(const std::string& Value) {
    // Setting the name already held does nothing, so the definition is not read twice. With a new
    // name the caption becomes the name as well, because no separate caption is given on this
    // path.
    if (Value == fQueryName) return;
    RequireDbm("QueryName");
    fQueryCaption = fQueryName = Value;
    // The document read for the old name is not the named definition.
    xml.reset();
    ReadDefinition(">>Reading defintion - " + Value);
}

// The order matters: the evaluator needs its store and query mode before OpenTables asks it for
// variables, and LoadExprSetList reads XMaster, which OpenTables sets.
void TOmbrinQuery::ReadDefinition(const std::string& traceLine) {
    parser->SetStructures(KvProvider);
    parser->valuestock->SetQueryMode(true);
    gf().DoDebug().Msg(traceLine);
    OpenTables();
    LoadExprSetList();
}

// ---- OpenTables

void TOmbrinQuery::OpenTables() {
    // The lists are filled by appending, so reading into the same object again would add the new
    // parts behind the old ones.
    ClearDefinitionLists();
    if (!xml) LoadDefinition();
    pugi::xml_node root = xml->document_element();

    cnode = root.child("comps");
    // A definition without a comps part gets an empty one, so that cnode is a real node
    // afterwards. Button access applies only to a part that came with the definition and has
    // elements in it.
    if (!cnode) {
        cnode = root.append_child("comps");
        cnode.append_attribute("cat") = "comps";
        cnode.append_attribute("localnum") = "0";
    } else if (btnaccessnode && reportcodes::HasElementChild(cnode)) {
        ApplyButtonAccess();
    }
    actnode = root.child("actions");
    eNode = root;
    hnode = {};
    HLinkColColor = Trim(parser->GetVarValue("Kvp_HyperLinkColColor"));

    XMaster = {};
    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        xNode = child;
        // The cat attribute decides where a part goes; the element name counts only for
        // hyperlinks. Parts are filed in document order, and the position in XTotals is the level
        // number used when headers and footers are printed. Parts of another cat are passed over.
        const std::string cat = child.attribute("cat").value();
        if (cat == "hyperlinks" || std::string(child.name()) == "hyperlinks") {
            hnode = child;
        } else if (cat == "iview") {
            XMaster = child;
            // The settings are read inside the loop, as soon as XMaster points at the part, since
            // ReadReportSettings takes its values from XMaster.
            ReadReportSettings();
        } else if (cat == "sql" || cat == "expr") {
            FileInto(XSQLs, child);
        } else if (cat == "params") {
            FileInto(XParams, child);
        } else if (cat == "subtotals") {
            FileInto(XTotals, child);
        }
    }
    // The settings after this point are taken from XMaster, so a definition without that part
    // stops here with the report's name in the message.
    if (!XMaster) throw Exception("The definition of the report \"" + fQueryName + "\" has no iview part");

    displayParamWin = Default_displayParamWin = IsTrue(XMaster, "a57");
    // A report with a parent whose paramgiven is "yes" counts its parameters as accepted, unless
    // its own a57 asks for the parameter window.
    if (ParentParser && ParentParser->GetVarValue("paramgiven") == "yes" && !Default_displayParamWin)
        ParamsAccepted = true;
    XFontColor = root.child("fontcolor");
    xRunTimePopup = root.child("popupmenu");
    XSplView = root.child("splview");

    // The column names must be filled before the steps below: FillTotCols finds its columns
    // through GetColNo, which searches ColNames. For a list the structure is loaded before its
    // view columns are filled.
    if (gf().MobileWSFlag) {
        if (purpose == "list") LoadListStructure();
        FillViewColNames();
    } else {
        FillColNames();
    }
    AssignHlinkColumns();
    InitPivot();
    AbsCheck = IsTrue(XMaster, "a41");
    FillTotCols();
    ReadNotInView();
}

void TOmbrinQuery::ClearDefinitionLists() {
    XSQLs.clear();
    XTotals.clear();
    XBalances.clear();
    XParams.clear();
}

// A list definition is looked up for the current user, and by tname too when one is set. Only
// lists are checked for an empty root here; other reports fail later in OpenTables when no iview
// part is found.
void TOmbrinQuery::LoadDefinition() {
    if (purpose != "list") {
        xml = KvProvider->GetStructure("iviews", fQueryName, fQueryCaption, purpose);
        return;
    }
    const std::string& user = gf().username;
    xml = tname.empty() ? KvProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose, user)
                        : KvProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose, user, tname);
    if (!xml->document_element().first_child())
        throw Exception("Parent List View not found for the structure [" + fQueryName +
                        "]. Please check structure definition");
}

void TOmbrinQuery::ReadReportSettings() {
    hideFirstCol = hideColLines = false;
    if (const pugi::xml_attribute attribute = XMaster.attribute("block")) block = attribute.value();
    QueryMasterName = Code(XMaster, "a0");
    QueryCaption = Code(XMaster, "a2");
    // A grand total asked for by one definition stays asked for.
    if (IsTrue(XMaster, "a11")) GTotal = true;
    hideFirstCol = IsTrue(XMaster, "a63");
    hideColLines = IsTrue(XMaster, "a64");
    // An empty a2 falls back to the caption given to Open, or to the report name when SetQueryName
    // was used.
    if (QueryCaption.empty()) QueryCaption = fQueryCaption;
    const std::string fixedRows = Code(XMaster, "a60");
    // Blank text is caught here because CodeInteger would turn it into 0, while a report that says
    // nothing about fixed rows gets 1.
    rfixedrow = Trim(fixedRows).empty() ? 1 : CodeInteger(fixedRows, "iview", "a60");
    rowseparator = IsTrue(XMaster, "a10") || purpose == "list";
    ReadPageSize();
    rowheight = Code(XMaster, "a50");
}

// A size of 0 goes together with fetch_fullrec when a51 is "-1", or when there is no a51 outside
// the service. Otherwise the first source that has a value wins: the page-size file, a51, the
// local property, then 500. With a51 at 100 and a file saying 50, the result is 50.
void TOmbrinQuery::ReadPageSize() {
    const pugi::xml_node a51 = XMaster.child("a51");
    const std::string defined = a51.child_value();
    if (defined == "-1") {
        pagesize = 0;
        fetch_fullrec = true;
        return;
    }
    // The service looks at neither the file nor the local property, and an empty a51 leaves
    // pagesize as it was.
    if (gf().IsService) {
        if (!defined.empty()) pagesize = CodeInteger(defined, "iview", "a51");
        return;
    }
    if (!a51) {
        pagesize = 0;
        fetch_fullrec = true;
        return;
    }
    std::string value, source;
    if (!PageSizeFromFile(value, source)) {
        const std::string local = gf().FindNode(gf().LocalProps, "pagesize").child_value();
        if (!defined.empty()) {
            value = defined;
            source = "a51";
        } else if (!local.empty()) {
            value = local;
            source = "the local property pagesize";
        } else {
            value = "500";
        }
    }
    // The source goes along so that the error for a bad value names the file or setting it came
    // from.
    pagesize = CodeInteger(value, "the page size", source);
}

// Returns false, leaving the choice to the caller, when the file is missing, cannot be read or has
// no "=" in its first line. Only that first line counts, and its part after the "=" is the value;
// "All" becomes "0". The path is stored in source even when the result is false.
bool TOmbrinQuery::PageSizeFromFile(std::string& value, std::string& source) const {
    source = NamedPath(gf().VelmarPath)
                 .Text("Params\\")
                 .Name("application", gf().AppName)
                 .Text("\\")
                 .Name("report", fQueryName)
                 .Text("pagesize.txt")
                 .Path();
    if (!std::filesystem::exists(source)) return false;
    try {
        TStringList lines;
        lines.LoadFromFile(source);
        const std::string first = lines.Count() > 0 ? lines[0] : "";
        if (first.find('=') == std::string::npos) return false;
        value = Trim(gf().GetNthString(first, 2, '='));
        if (value == "All") value = "0";
        return true;
    } catch (const Exception& e) {
        // Nobody can answer a dialog here; the user learns of the file, and a page size
        // is still found.
        ui::ShowMessage("The page size file " + source + " cannot be read: " + e.Message());
        return false;
    }
}

// Needs XMaster and QueryCaption, so it can run only after the iview part has been read; a3 names
// the structure behind the list.
void TOmbrinQuery::LoadListStructure() {
    const std::string name = Code(XMaster, "a3");
    const TXmlDocument doc = KvProvider->GetStructure("tstructs", name, "", "");
    sDef = std::make_unique<TStructDef>(StructSessionOf(*KvProvider), name, QueryCaption, "", doc.get());
}

void TOmbrinQuery::ReadNotInView() {
    // The application and report names follow each other with no separator, so application "abc"
    // and report "sales" give the file abcsales.niv in Views.
    const std::string file = NamedPath(gf().StartPath)
                                 .Text("Views\\")
                                 .Name("application", gf().AppName)
                                 .Name("report", fQueryName)
                                 .Text(".niv")
                                 .Path();
    // A definition read again into the same object must not keep the columns another
    // report's view file removed.
    NotInView.Clear();
    if (std::filesystem::exists(file)) NotInView.LoadFromFile(file);
}

// Blank text gives 0 rather than an error, so callers that want another default must test for it
// first. Any other text that is not an integer raises an error naming the report, the place and
// the code.
int TOmbrinQuery::CodeInteger(const std::string& text, const std::string& where, const std::string& code) const {
    const std::string trimmed = Trim(text);
    int value = 0;
    if (trimmed.empty() || TryStrToInt(trimmed, value)) return value;
    throw EConvertError("Report \"" + fQueryName + "\", " + where + ": " + code + " holds \"" + text +
                        "\", which is not an integer");
}

// ---- Smaller steps

void TOmbrinQuery::LoadExprSetList() {
    ExprSetList.Clear();
    TStringList lines;
    lines.SetText(Code(XMaster, "a6"));
    for (const std::string& line : lines.Items()) {
        const std::string trimmed = Trim(line);
        // Lines that begin with "{" are put in lower case, so their spelling in the definition
        // does not matter; the other lines keep their case because expressions may hold literal
        // text. Blank lines stay in the list as empty entries.
        ExprSetList.Add(trimmed.starts_with("{") ? LowerCase(trimmed) : trimmed);
    }
}

void TOmbrinQuery::FillTotCols() {
    TotCols.Clear();
    for (const auto& level : XTotals) {
        // GetColNo counts from 1 and gives -1 for an unknown name, so a level whose a1 is not a
        // column of this report adds nothing.
        const int column = GetColNo(Code(level->TNode, "a1"));
        if (column > 0) TotCols.Add(IntToStr(column));
    }
}

// Works on the loaded document itself: mode "h" removes the button's node and "d" sets dis to
// "yes", adding the attribute if needed. Buttons that comps lacks, and other modes, are passed
// over.
void TOmbrinQuery::ApplyButtonAccess() {
    for (const pugi::xml_node access : btnaccessnode.children()) {
        const pugi::xml_attribute mode = access.attribute("a");
        if (access.type() != pugi::node_element || !mode) continue;
        pugi::xml_node button = cnode.child(access.name());
        if (!button) continue;
        if (std::string(mode.value()) == "h") {
            cnode.remove_child(button);
        } else if (std::string(mode.value()) == "d") {
            pugi::xml_attribute dis = button.attribute("dis");
            (dis ? dis : button.append_attribute("dis")) = "yes";
        }
    }
}

// Returns the column's place counted from 1, which is also its grid column, or -1. A name that is
// not a column may be a variable of the parent report that holds the column name: if "grp" is
// unknown here but the parent has grp = "region", the place of region is returned.
int TOmbrinQuery::GetColNo(const std::string& ColName) {
    int index = ColNames.IndexOf(ColName);
    if (index < 0 && ParentParser) {
        const std::string named = ParentParser->GetVarValue(ColName);
        if (!named.empty()) index = ColNames.IndexOf(named);
    }
    return index < 0 ? -1 : index + 1;
}

}  // namespace kv
