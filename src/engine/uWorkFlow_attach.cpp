// Attaching workflows to transaction structures: one KvAttachWorkflow row per attached
// workflow with its condition and options, or one condition-script row (without wkid)
// for a structure whose workflow a script chooses; the documents the designer reads them
// back as; the schema and primary table of a structure; and the readable condition text
// taken apart into condition nodes.
//
//   GetSchemaAndTables(transid) ──definition: a24 of the tstruct, a5 of the first frame──▶ Wschema, WPtable
//   SaveAttachInfo ──condition from its "iif" on──▶ KvAttachWorkflow ──createWorkTables──▶ history table, state columns
//   "(f Between 1,10) And (g Is Empty)" ──ExtractFldFromConditon──▶ <l1><f/><o/><v1/><v2/><j>And</j></l1><l2>…
#include "engine/uWorkFlow.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The readers below append their rows to this document's root element, so a structure with nothing
// attached still gives the designer a document, just one without rows.
std::shared_ptr<pugi::xml_document> EmptyRoot() { return WorkflowMemoDocument(""); }

}  // namespace

// Writes the single row of a structure and workflow pair: AddOrEdit finds it by transid and wkid,
// so attaching the same workflow again updates its condition and options. No tables are made here;
// SaveAttachInfo does that afterwards. The result is always true, so a failure can only show as an
// exception.
bool TWorkflow::SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                           const std::string& wCondtionstr, const std::string& sCancel, const std::string& sEdit,
                           const std::string& sReapproval) {
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    ds->ClearEdit();
    ds->Submit("wkid", wkid, "c");
    ds->Submit("transid", transid, "c");
    ds->Submit("wf_condition", wCondtion, "c");
    ds->Submit("condtext", wCondtionstr, "c");
    ds->Submit("wf_cancel", sCancel, "c");
    ds->Submit("wf_edit", sEdit, "c");
    ds->Submit("wf_reapproval", sReapproval, "c");
    // Taken from the object and not from a parameter, so SType must be set before the call.
    ds->Submit("subtype", SType, "c");
    // The filter is plain SQL text without bind parameters, hence Literal around both values. The
    // same two are submitted as fields above, so a newly added row carries its own key.
    ds->AddOrEdit("KvAttachWorkflow", "transid=" + Literal(transid) + " and wkid=" + Literal(wkid));
    ds->close();
    return true;
}

// Relies on Wschema and WPtable, so GetSchemaAndTables has to run first for the same transid;
// otherwise the work tables are made under the names left by an earlier structure.
void TWorkflow::SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid, const std::string& transid,
                               const std::string& Condtion, const std::string& sCancel, const std::string& sEdit,
                               const std::string& sReapproval) {
    // The designer's text may carry a prefix before the expression; no expression at all
    // leaves the condition empty, and the workflow then always applies.
    const int iif = Pos("iif", Condtion);
    // Pos counts from 1 and gives 0 when nothing is found, while substr counts from 0. For
    // "x~iif(a)" Pos gives 3, and substr(2) keeps "iif(a)".
    const std::string cond = iif > 0 ? Condtion.substr(iif - 1) : "";
    SaveAttach(wkid, transid, cond, Condtionstr, sCancel, sEdit, sReapproval);
    // Wschema already ends in its dot, so the parts are simply joined: "s." and transid "ord" name
    // the history table s.ordWorkflow.
    createWorkTables(Wschema, transid + "Workflow", WPtable);
}

// Takes out workflow rows and the condition-script row alike, since both carry the transid. The
// history table and the state columns stay with their data.
void TWorkflow::DeleteAttaches(const std::string& transid) {
    Exec("delete from KvAttachWorkFlow where transid = :transid", {{"transid", transid, "c"}});
}

// Replaces the expression and its readable text in one statement, so the two cannot drift apart;
// empty arguments clear them. The row stays, and with it the attachment.
void TWorkflow::RemoveCondition(const std::string& wkid, const std::string& Wf_condition, const std::string& CONDTEXT) {
    Exec("update  Kvattachworkflow set WF_CONDITION =:cond, CONDTEXT =:condtext where wkid =:wkid",
         {{"cond", Wf_condition, "c"}, {"condtext", CONDTEXT, "c"}, {"wkid", wkid, "c"}});
}

// The join supplies the caption, and it also drops rows without a matching KvWorkflow entry, among
// them the condition-script row, which has no wkid. Each remaining row becomes an element named
// after its wkid.
std::shared_ptr<pugi::xml_document> TWorkflow::GetAttachDetails(const std::string& transid) {
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    auto doc = EmptyRoot();
    debug.Msg(XmlText(*doc));
    // The alias keeps the column name after the cast, so fieldbyname("condtext") works for both
    // forms of the query.
    const std::string condtext = Kind() == "ms sql" ? "cast(a.condtext as text) as condtext" : "a.condtext";
    TXDS& q = Open("WorkFlow_getattachdetails",
                   "select " + condtext +
                       ", a.wkid, b.caption,a.wf_cancel,a.wf_edit,a.wf_reapproval from KvAttachWorkflow a,KvWorkflow b "
                       "where b.name=a.wkid and transid=:transid",
                   {{"transid", transid, "c"}});
    pugi::xml_node root = doc->document_element();
    for (q.first(); !q.eof(); q.next()) {
        pugi::xml_node node = root.append_child(q.fieldbyname("wkid")->value.c_str());
        // pugixml copies the text it is given, so the document stays valid when the cursor moves
        // on and the dataset is closed.
        node.append_attribute("caption") = q.fieldbyname("caption")->value.c_str();
        node.append_attribute("condtext") = q.fieldbyname("condtext")->value.c_str();
        node.append_attribute("cancel") = q.fieldbyname("wf_cancel")->value.c_str();
        node.append_attribute("edit") = q.fieldbyname("wf_edit")->value.c_str();
        node.append_attribute("reapproval") = q.fieldbyname("wf_reapproval")->value.c_str();
    }
    q.close();
    debug.Msg(XmlText(*doc));
    return doc;
}

// Reads one attachment without joining KvWorkflow, so there is no caption, and the element has the
// fixed name WORK. A workflow that is not attached leaves the root without children.
std::shared_ptr<pugi::xml_document> TWorkflow::GetAttachDetails(const std::string& transid, const std::string& wkid) {
    auto doc = EmptyRoot();
    const std::string condtext = Kind() == "ms sql" ? "cast(condtext as text) as condtext" : "condtext";
    TXDS& q = Open("WorkFlow_getattachdetails",
                   "select " + condtext +
                       ",wkid,wf_cancel,wf_edit,wf_reapproval from KvAttachWorkflow where transid=:transid and wkid = "
                       ":wkid",
                   {{"transid", transid, "c"}, {"wkid", wkid, "c"}});
    pugi::xml_node root = doc->document_element();
    for (q.first(); !q.eof(); q.next()) {
        pugi::xml_node node = root.append_child("WORK");
        node.append_attribute("condtext") = q.fieldbyname("condtext")->value.c_str();
        node.append_attribute("cancel") = q.fieldbyname("wf_cancel")->value.c_str();
        node.append_attribute("edit") = q.fieldbyname("wf_edit")->value.c_str();
        node.append_attribute("reapproval") = q.fieldbyname("wf_reapproval")->value.c_str();
    }
    q.close();
    return doc;
}

// Works in two steps: the row has to exist before WriteMemo can store the script in it under the
// same filter. No wkid is submitted for the row.
bool TWorkflow::SaveMultiCondAttach(const std::string& transid, const pugi::xml_document& AttachXML) {
    const std::string where = "transid=" + Literal(transid);
    std::unique_ptr<TXDS> ds = Kvpro.dbm->GetXDS();
    ds->ClearEdit();
    ds->Submit("transid", transid, "c");
    ds->AddOrEdit("KvAttachWorkflow", where);
    ds->close();
    TStringStream stm(XmlText(AttachXML), TTextEncoding::Utf8);
    Kvpro.dbm->WriteMemo("wf_condition", "KvAttachWorkflow", where, stm, false);
    return true;
}

void TWorkflow::SaveMultiCondAttachInfo(const std::string& transid, const pugi::xml_document& AttachXML) {
    SaveMultiCondAttach(transid, AttachXML);
    createWorkTables(Wschema, transid + "Workflow", WPtable);
}

// The query only tells whether a row exists; the script itself comes through ReadMemo. Without a
// row the empty document is returned, so callers need no null check.
std::shared_ptr<pugi::xml_document> TWorkflow::GetMultiCondAttachDetails(const std::string& transid) {
    TDoDebug& debug = Kvpro.dbm->gf->DoDebug();
    auto doc = EmptyRoot();
    TXDS& q = Open("WorkFlow_getmulticondattachdetails", "select  transid from KvAttachWorkflow  where transid = :transid",
                   {{"transid", transid, "c"}});
    debug.Msg(XmlText(*doc));
    if (!q.isempty()) {
        TStringStream stm;
        Kvpro.dbm->ReadMemo("wf_condition", "KvAttachWorkflow", "transid = :transid", std::vector<std::string>{transid},
                            "c", stm);
        doc = WorkflowMemoDocument(stm.DataString());
    }
    q.close();
    debug.Msg(XmlText(*doc));
    return doc;
}

// Fills the members that the two attach-and-create methods pass on to createWorkTables. The
// definition is read in document order, so the schema counts only if the tstruct element stands
// before the first dc.
void TWorkflow::GetSchemaAndTables(const std::string& transid) {
    Wschema.clear();
    const TXmlDocument definition = Kvpro.GetStructure("tstructs", transid, "", "");
    for (const pugi::xml_node child : definition->document_element().children()) {
        const std::string cat = child.attribute("cat").value();
        if (cat == "tstruct") Wschema = child.child_value("a24");
        if (cat == "dc") {
            WPtable = child.child_value("a5");
            // Stops at the first frame; a later dc would overwrite the primary table with its own.
            break;
        }
    }
    // The dot is stored with the schema, so "s" becomes "s." and an empty schema leaves table
    // names unqualified.
    if (!Trim(Wschema).empty()) Wschema += ".";
}

// Cuts off one condition per round. In "(f Between 1,10) And (g Is Empty)" the first join is
// complete at character 21, so p is 21, the condition is "f Between 1,10" and the join "And". The
// rest, " (g Is Empty)", has no join and becomes the last node.
void TWorkflow::ExtractFldFromConditon(const std::string& exprstr, pugi::xml_node Wfcondtext) {
    std::string acc = " ";
    std::string rest = exprstr;
    int n = 1;
    while (!rest.empty()) {
        // Taken character by character, so that the join found is the first one of the text.
        std::size_t p = rest.size() + 1;  // one past the end when no join follows
        for (std::size_t k = 0; k < rest.size(); ++k) {
            acc += rest[k];
            if (Pos(" And ", acc) > 0 || Pos(" Or ", acc) > 0) {
                p = k + 1;
                break;
            }
        }
        acc = TrimLeft(acc);
        std::string cond, join;
        // The scan stops as soon as one join is complete, so acc never holds both kinds and the
        // order of these tests does not matter.
        if (const int and_ = Pos(" And ", acc); and_ > 0) {
            cond = Copy(acc, 1, and_);
            join = "And";
        } else if (const int or_ = Pos(" Or ", acc); or_ > 0) {
            cond = Copy(acc, 1, or_ - 1);
            join = "Or";
        } else {
            cond = rest;
        }
        cond = Trim(cond);
        // A condition written in parentheses loses them.
        cond = Trim(Copy(cond, Pos("(", cond) + 1, static_cast<int>(cond.size()) - 2));
        AddConditionNode(cond, Wfcondtext, join, n);
        if (!join.empty()) ++n;
        // Without a join p lies one past the end, so Copy gives an empty text and the loop ends.
        rest = Copy(rest, static_cast<int>(p), static_cast<int>(rest.size()));
        acc.clear();
    }
}

// Takes cond by value because the phrase in it is replaced by its sign. "qty Less Than or Equal to
// 5" becomes "qty <= 5": the sign is at 5, the field is what precedes it, and the value is what
// follows its two characters.
void TWorkflow::AddConditionNode(std::string cond, pugi::xml_node parent, const std::string& join, int n) {
    struct TPhrase {
        const char* phrase;
        const char* sign;  // "." for the phrases with a value list or none
    };
    // Longer phrases first: "Equal to" lies inside three others.
    static const TPhrase kPhrases[] = {{"Less Than or Equal to", "<="}, {"Greater Than or Equal to", ">="},
                                       {"Not Equal to", "#"},           {"Equal to", "="},
                                       {"Less Than", "<"},              {"Greater Than", ">"},
                                       {"Between", "."},                {"Not Contains", "."},
                                       {"Contains", "."},               {"Is Empty", "."}};
    std::string f, o, v1, v2;
    for (const TPhrase& entry : kPhrases) {
        if (Pos(entry.phrase, cond) == 0) continue;
        o = entry.phrase;
        cond = StringReplace(cond, entry.phrase, entry.sign);
        const int at = Pos(entry.sign, cond);
        f = Copy(cond, 1, at - 1);
        const std::string after = Trim(cond.substr(at - 1 + std::string(entry.sign).size()));
        // This phrase takes no value, so v1 and v2 stay empty.
        if (o == "Is Empty") break;
        if (std::string(entry.sign) != ".") {
            v1 = after;
        } else if (const int comma = Pos(",", after); comma > 0) {
            v1 = Copy(after, 1, comma - 1);
            // The position counted from 1 is also the index just after the comma counted from 0:
            // in "1,10" comma is 2 and substr(2) gives "10".
            v2 = after.substr(comma);
        }
        break;
    }
    // The node and its five children are written even when no phrase matched, so the numbering has
    // no gaps and a reader finds each child, if empty.
    pugi::xml_node node = parent.append_child(("l" + IntToStr(n)).c_str());
    node.append_child("f").text().set(Trim(f).c_str());
    node.append_child("o").text().set(Trim(o).c_str());
    node.append_child("v1").text().set(v1.c_str());
    node.append_child("v2").text().set(v2.c_str());
    node.append_child("j").text().set(join.c_str());
}

}  // namespace kv
