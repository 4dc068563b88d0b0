// The tasks that tell the client to open or load a form, a report or a page, or to
// change what is visible and editable on the current form. Nothing is opened here: the
// tasks only append entries to the result texts.
//
//   "open tstruct" / "load transaction"
//     name (":var" → value; else caption) ──access unless "default"──▶ cmdnode:
//       {"cmd":"opentstruct"|"loadtstruct","cmdval":name,"showin":Container[,"pname","pvalue"]},
//     load: LoadDataInAction(name, fieldvalues) answers the name → nothing more,
//           else the variable "recordid" loads that record (or a message says it cannot)
//   "open iview"            ──no access check──▶ {"cmd":"openiview",…}
//   "page load"/"page open" ──access, page definition traced──▶ {"cmd":"loadpage"|"openpage",…}
//   "field access"          ──▶ formControlNode: readonlytrans, dc, fldname (one per grid row), btnname
//
// "showin" and "visible" set Container, which every later command entry carries until
// the next form task sets it again. Every value goes through JsonText; an "open tstruct"
// value keeps its historic "^^dq" for a double quote, which the client turns back.
#include "actions/uDoCoreAction.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"

namespace kv {
namespace {

// The list without the separator that ends it.
std::string WithoutLast(const std::string& list, const std::string& separator) {
    return list.size() >= separator.size() ? list.substr(0, list.size() - separator.size()) : list;
}

// The action of a frame, field or button entry; empty means nothing to do.
std::string EntryAction(pugi::xml_node entry) { return LowerCase(Trim(entry.attribute("v").value())); }

// The comma list without the item `name`, and without the comma that joined it.
std::string WithoutItem(const TGeneralFunctions& gf, const std::string& list, const std::string& name) {
    std::string kept;
    const int items = gf.GetSeperatorCount(list, ',') + 1;
    for (int i = 1; i <= items; ++i) {
        const std::string item = gf.GetNthString(list, i, ',');
        if (item != name) kept += (kept.empty() ? "" : ",") + item;
    }
    return kept;
}

}  // namespace

std::string WithoutColon(const std::string& text) { return text.rfind(':', 0) == 0 ? text.substr(1) : text; }

// ---- Shared pieces of the form tasks

std::string TDoCoreAction::NamedValue(const std::string& text) {
    return text.rfind(':', 0) == 0 ? CoreParser->GetVarValue(text.substr(1)) : text;
}

void TDoCoreAction::SetContainer(pugi::xml_node node) {
    SetContainer(node.child("showin").child_value(), node.child("visible").child_value());
}

void TDoCoreAction::SetContainer(const std::string& showin, const std::string& visible) {
    Container = LowerCase(showin) == "popup" ? "pop" : LowerCase(showin);
    if (LowerCase(visible) == "false") Container.clear();
}

TXmlDocument TDoCoreAction::RequireAccess(const std::string& kind, const std::string& sname,
                                          const std::string& refusal) {
    if (gf().HasDefaultRole()) return nullptr;
    TXmlDocument access = kvp->CheckStructureAccess(kind, sname);
    if (!access) throw Exception(refusal);
    return access;
}

void TDoCoreAction::AddKey(const std::string& key, const std::string& value) {
    cmdnode += ",\"" + key + "\":\"" + JsonText(value) + "\"";
}

void TDoCoreAction::AddParams(const std::string& names, const std::string& values) {
    AddKey("pname", names);
    AddKey("pvalue", values);
}

void TDoCoreAction::AddJoinedParams(const TFormParams& params, const std::string& separator) {
    std::string names, values;
    for (const auto& [name, value] : params) {
        names += name + separator;
        values += value + separator;
    }
    AddParams(WithoutLast(names, separator), WithoutLast(values, separator));
}

std::string DqMarked(const std::string& value) { return StringReplace(value, "\"", "^^dq", rfReplaceAll); }

// ---- Tasks

std::string TDoCoreAction::DoOpenTstructTask(pugi::xml_node node, const std::string& mode) {
    Trace("open tstruct " + XmlText(node));
    std::string sname = NamedValue(node.child("name").child_value());
    if (sname.empty()) sname = NamedValue(node.child("caption").child_value());
    if (TXmlDocument access = RequireAccess("tstructs", sname, "User does not have access to the structure..."))
        tmpxml = std::move(access);
    std::string result = mode + "," + sname + ",";
    SetContainer(node);
    result += Container + ",";
    const pugi::xml_node fieldvalues = node.child("fieldvalues");
    Trace("Result : " + result);

    if (mode == "open") {
        createcmdnode("opentstruct", sname);
        AddKey("showin", Container);
        Moved_To_Other_Page = true;
        if (!ActionSteps(fieldvalues).empty()) {
            TFormParams params;
            for (pugi::xml_node entry : ActionSteps(fieldvalues))
                params.emplace_back(WithoutColon(LowerCase(entry.attribute("n").value())),
                                    DqMarked(CoreParser->GetVarValue(WithoutColon(entry.attribute("v").value()))));
            AddJoinedParams(params, "###");
        }
        cmdnode += "},";
        return result;
    }

    return FinishLoad(sname, Required(LoadDataInAction, "LoadDataInAction")(sname, fieldvalues), result);
}

std::string TDoCoreAction::FinishLoad(const std::string& sname, const std::string& loaded,
                                      const std::string& result) {
    Trace("After Load Data s=" + loaded + " t=" + sname);
    if (loaded == sname) return result;
    const std::string recordid = CoreParser->GetVarValue("recordid");
    Trace("v=" + recordid);
    if (!recordid.empty() && recordid != "0") {
        createcmdnode("loadtstruct", sname);
        AddKey("showin", Container);
        AddParams("recordid", recordid);
        cmdnode += "},";
    } else {
        createmsgnode("Recordid not available to load the transaction.");
    }
    return result + "recordid=" + recordid;
}

std::string TDoCoreAction::DoOpenIviewTask(pugi::xml_node node) {
    Trace("n node" + XmlText(node));
    const std::string iname = node.child("name").child_value();
    SetContainer(node);
    const std::string result = iname + "," + Container + ",";
    Trace(result);
    const pugi::xml_node fieldvalues = node.child("fieldvalues");
    Trace(result);
    Moved_To_Other_Page = true;
    createcmdnode("openiview", iname);
    AddKey("showin", Container);
    if (fieldvalues) {
        TFormParams params;
        for (pugi::xml_node entry : ActionSteps(fieldvalues))
            params.emplace_back(WithoutColon(entry.attribute("n").value()),
                                CoreParser->GetVarValue(WithoutColon(entry.attribute("v").value())));
        AddJoinedParams(params, "###");
    }
    cmdnode += "},";
    return result;
}

std::string TDoCoreAction::DoPageTask(pugi::xml_node node, const std::string& command) {
    Trace("n node" + XmlText(node));
    const std::string page = node.child("name").child_value();
    if (page.empty()) return "";
    RequireAccess("kvpages", page, "Open/Load Page action failed since user does not have access to the page...");

    const TXmlDocument definition = kvp->GetStructure("kvpages", page, "", "");
    std::string structures;
    for (pugi::xml_node part : ActionSteps(definition->document_element()))
        if (std::string(part.attribute("cat").value()) == "tstruct")
            structures += std::string(part.attribute("transid").value()) + ",";
    Trace("Structures in Page : " + structures);

    createcmdnode(command, page);
    AddKey("showin", Container);
    if (const pugi::xml_node fieldvalues = node.child("fieldvalues")) {
        TFormParams params;
        for (pugi::xml_node entry : ActionSteps(fieldvalues))
            params.emplace_back(WithoutColon(LowerCase(entry.attribute("n").value())),
                                CoreParser->GetVarValue(WithoutColon(entry.attribute("v").value())));
        AddJoinedParams(params, ",");
    }
    cmdnode += "},";
    Moved_To_Other_Page = true;
    Trace(page + ",");
    return page;
}

void TDoCoreAction::DoFieldAccessTask(pugi::xml_node node) {
    if (const pugi::xml_node readonly = node.child("readonlytrans"))
        formControlNode += std::string("{\"readonlytrans\":\"") +
                           (std::string(readonly.child_value()) == "True" ? "yes" : "no") + "\"},";

    for (pugi::xml_node frame : ActionSteps(node.child("dcvalues"))) {
        const std::string dc = frame.attribute("n").value(), action = EntryAction(frame);
        if (action.empty()) continue;
        formControlNode += "{\"dc\":\"" + JsonText(dc) + "\",\"dcact\":\"" + JsonText(action) + "\"},";
        if (action == "hide" || action == "disable") VisibleDCs = WithoutItem(gf(), VisibleDCs, dc);
    }

    for (pugi::xml_node field : ActionSteps(node.child("fieldvalues"))) {
        const std::string fname = field.attribute("n").value(), action = EntryAction(field);
        if (action.empty()) continue;
        if (!StoreData) throw Exception("The field access task needs the data store of a transaction");
        const pFld fld = StoreData->structdef.GetField(fname);
        if (!fld) continue;
        const int rows = fld->AsGrid ? std::max(1, StoreData->GetRowCount(fld->FrameNo)) : 1;
        for (int row = 1; row <= rows; ++row) {
            const std::string id = fld->AsGrid ? fname + gf().LeftPad(IntToStr(row), 3, '0') + "F" + IntToStr(fld->FrameNo)
                                               : fname + "000F0";
            formControlNode += "{\"fldname\":\"" + JsonText(id) + "\",\"fldact\":\"" + JsonText(action) + "\"},";
        }
    }

    for (pugi::xml_node button : ActionSteps(node.child("btnvalues"))) {
        const std::string action = EntryAction(button);
        if (action.empty()) continue;
        formControlNode += "{\"btnname\":\"" + JsonText(button.attribute("n").value()) + "\",\"btnact\":\"" +
                           JsonText(action) + "\"},";
    }
}

}  // namespace kv
