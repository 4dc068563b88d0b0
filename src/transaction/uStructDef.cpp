// Construction, loading order, header and frames, the table list and the lookups.
#include "transaction/uStructDef.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uGetDependencies.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

using structdef::ChildText;
using structdef::IsT;
using structdef::IsTrue;

namespace {

// Text and comments between the elements are dropped, so that position 0 is the first element,
// which SetXML takes as the header.
std::vector<pugi::xml_node> ElementChildren(pugi::xml_node node) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) out.push_back(child);
    return out;
}

// A comma-enclosed search, so that "dc1" is not found inside "dc12".
bool InCommaList(const std::string& list, const std::string& item) {
    return Pos("," + item + ",", "," + list + ",") > 0;
}

}  // namespace

TStructDef::TStructDef(const TStructSession& session, const std::string& pName, const std::string& pCaption,
                       const std::string& Purpose)
    : TStructDef(session, pName, pCaption, Purpose, nullptr) {}

TStructDef::TStructDef(const TStructSession& session, const std::string& pName, const std::string& pCaption,
                       const std::string& Purpose, const pugi::xml_document* x)
    : fSession(session), gf(fSession.gf) {
    // Statements are written for the connection's kind: a MariaDB session's `dbase` says
    // "mariadb", while its date literals are MySQL's.
    SaveXDS = std::make_unique<TXDSEdit>(gf, fSession.Connection ? fSession.Connection->DbType : gf.dbase);
    InitDefinition(pName, pCaption, Purpose, x);
    if (x) {
        pugi::xml_node header = fXML.document_element().find_child(
            [](pugi::xml_node n) { return n.type() == pugi::node_element; });
        QuickDataFlag = !std::string(header.attribute("wsflds").value()).empty();
    }
}

TStructDef::~TStructDef() = default;

void TStructDef::InitDefinition(const std::string& pName, const std::string& pCaption, const std::string& Purpose,
                                const pugi::xml_document* doc) {
    rPurpose = Purpose;
    if (doc) {
        // The names are set before SetXML because its "not found" error uses them; LoadHeader then
        // replaces both with the texts of the header.
        Transid = pName;
        Caption = pCaption;
        SetXML(*doc);
        return;
    }
    // A store that gives no document at all leaves the definition empty; it is asked
    // twice, as a store that is still connecting may answer the second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An answer ends the loop even when it is an empty root, since SetXML then throws; a
        // second request follows a null answer alone.
        if (std::unique_ptr<pugi::xml_document> stored = ReadFromStore(pName, pCaption, Purpose)) {
            Transid = pName;
            Caption = pCaption;
            SetXML(*stored);
            return;
        }
    }
}

std::unique_ptr<pugi::xml_document> TStructDef::ReadFromStore(const std::string& pName, const std::string& pCaption,
                                                              const std::string& Purpose) const {
    if (!fSession.GetStructure) return nullptr;
    return fSession.GetStructure(pName, pCaption, Purpose);
}

void TStructDef::SetXML(const pugi::xml_document& doc) {
    // The copy empties fXML before it reads doc, so a call with fXML itself would lose the
    // definition without this test.
    if (&doc != &fXML) fXML.reset(doc);
    // LoadFrame appends to these, so without clearing a second load would add its frames to the
    // old ones.
    frames.clear();
    framecount = 0;
    framenames.clear();
    gridstring.clear();
    tables.clear();
    MastFrameNos.clear();

    pugi::xml_node root = fXML.document_element();
    std::vector<pugi::xml_node> children = ElementChildren(root);
    // The store answers "<root/>" for a name it does not hold.
    if (children.empty()) throw Exception("Structure " + (Transid.empty() ? Caption : Transid) + " not found.");
    tree = root.attribute("tree").value();
    primaryfield = root.attribute("primaryfield").value();
    // The header comes first because LoadFrame puts SchemaName before table names and conversion
    // errors name the Transid.
    LoadHeader(children[0]);
    // Elements are taken in document order: LoadFrame leaves its frame in frm and restarts fieldno
    // at 1 for the fields behind it.
    for (size_t i = 1; i < children.size(); ++i) {
        pugi::xml_node child = children[i];
        if (std::string(child.name()) == "iframes") continue;
        std::string cat = child.attribute("cat").value();
        if (cat == "dc")
            LoadFrame(child);
        else if (cat == "field")
            xloadfield(child);
        else if (cat == "fillgrid")
            LoadFillGrid(child);
        // gen-maps and master-detail maps are read by their own engines
    }
    if (!PrimaryFields.empty()) PrimaryFields.erase(0, 1);
    // Waits until the fields are loaded, since its lines need StartIndex and FieldCount of each
    // frame.
    BuildTableList();
    SetGridParents();
    if (!oldfieldslist.empty()) LoadOldFields();
    // LoadFrame puts a comma before each name, so ",dc1,dc2" becomes "dc1,dc2".
    if (!framenames.empty()) framenames.erase(0, 1);
    if (!MastFrameNos.empty()) MastFrameNos.erase(0, 1);
    for (const auto& g : fgs) CheckFillGridFrames(*g);
    LDSUniqueFld = LDSGetUniqueField(Transid);
    LDSPrefixFld = LDSGetField(Transid, "ldsprefix");
    LDSAutoGenDigitFld = LDSGetField(Transid, "ldsautogendigits");
    if (gf.IsKestoPost) ProbeStandardColumns();
}

void TStructDef::LoadHeader(pugi::xml_node header) {
    Transid = ChildText(header, "a1");
    Caption = ChildText(header, "a2");
    savecontrol = ChildText(header, "a4");
    delcontrol = ChildText(header, "a5");
    LoadTracking(header.child("a6"));
    DocDateField = ChildText(header, "a9");
    treeparents = ChildText(header, "a17");
    treetables = Transid + treeparents;
    attach = IsTrue(header, "a18");
    // A missing step of this path gives an empty node in pugixml, so a header without "a19" leaves
    // SearchCond empty instead of failing.
    SearchCond = Trim(header.child("a19").child("l").child("l").text().get());
    ListView = IsTrue(header, "a20");
    SchemaName = Trim(ChildText(header, "a24"));
    HasWorkFlow = WorkFlow = IsTrue(header, "a25");
    sdraft = IsTrue(header, "a26");
    Traceability = IsTrue(header, "a27");
}

void TStructDef::LoadTracking(pugi::xml_node a6) {
    track = false;
    track_chng = LowerCase(a6.attribute("tchng").value()) == "y";
    if (!IsT(a6, "track")) return;
    if (IsT(a6, "ausers")) {
        track = true;
    } else {
        const std::string user = LowerCase(gf.username), group = LowerCase(gf.usergroup);
        for (pugi::xml_node u : a6.child("a21").children()) {
            const std::string name = LowerCase(u.text().get());
            if (name == user || name == group) track = true;
        }
    }
    if (!track) return;
    TrackAllFields = IsT(a6, "aflds");
    if (TrackAllFields) return;
    // The list is filled when tracking applies to this user but not to all fields, so an empty
    // list can also mean that TrackAllFields is set.
    for (pugi::xml_node f : a6.child("a22").children()) TrackFieldsList.Add(f.text().get());
}

void TStructDef::LoadFrame(pugi::xml_node element) {
    auto frame = std::make_unique<TFrm>();
    frame->FrameNo = IntegerCode(element, "a3", "frame " + std::string(element.name()));
    frame->TableName = ChildText(element, "a5");
    const std::string a6 = ChildText(element, "a6");
    // One letter per frame: a plain frame and then a grid, "False" and "True", give "ft".
    gridstring += LowerCase(Copy(a6, 1, 1));
    frame->AsGrid = a6 == "True";
    frame->Popup = IsT(element.child("a9"), "pop");
    frame->AllowEmpty = IsTrue(element, "a17");
    frame->AllowChange = IsTrue(element, "a7");
    const std::string a26 = ChildText(element, "a26"), a27 = ChildText(element, "a27");
    // An absent code means yes here, so definitions without "a26" or "a27" let rows be added and
    // deleted; a text other than "True" means no.
    frame->AllowAddRow = a26.empty() || a26 == "True";
    frame->AllowDeleteRow = a27.empty() || a27 == "True";
    frame->ReadOnly = true;
    ++framecount;
    framenames += std::string(",") + element.name();
    // The schema is put before the name here but not in PrimaryTable or TableList: "sales" and
    // "orders" give ",sales.orders".
    tables += "," + (SchemaName.empty() ? "" : SchemaName + ".") + frame->TableName;
    if (framecount == 1) PrimaryTable = frame->TableName;
    frame->caption = ChildText(element, "a2");
    frame->ActRowDeps = element.attribute("rdf").value();
    frame->PopIndex = frame->Popup ? LoadPopGrid(element) : -1;
    frames.push_back(std::move(frame));
    // Taken after the move, when frame itself is null. The pointer stays good as frames grows,
    // because the list moves its owners and not the TFrm objects.
    frm = frames.back().get();
    fieldno = 1;
}

void TStructDef::BuildTableList() {
    TableList.Clear();
    auto line = [](const TFrm& f, char kind) {
        // The last index is inclusive: a start of 5 and 3 fields give 5 and 7. A frame without
        // fields has last one below first.
        const int first = f.StartIndex, last = f.StartIndex + f.FieldCount - 1;
        return f.TableName + "=" + kind + "," + IntToStr(f.FrameNo) + "," + IntToStr(first) + "," + IntToStr(last);
    };
    for (const auto& f : frames) {
        if (f->AsGrid) continue;
        // Frames that share a table are kept together by inserting right behind the first one. A
        // third frame of the table therefore comes before the second: 1, 3, 2.
        int firstOfTable = -1;
        for (int i = 0; i < TableList.Count() && firstOfTable < 0; ++i)
            if (SameText(TableList.Names(i), f->TableName)) firstOfTable = i;
        if (firstOfTable < 0)
            TableList.Add(line(*f, 'N'));
        else
            TableList.Insert(firstOfTable + 1, line(*f, 'N'));
    }
    // Grid frames follow all the others, and each gets a line at the end even when its table is
    // listed already.
    for (const auto& f : frames)
        if (f->AsGrid) TableList.Add(line(*f, 'G'));
}

void TStructDef::LoadOldFields() {
    // Copy counts from 1, so the first three characters are cut: "oldqty" is kept when a field
    // "qty" exists. The index lookup is used because GetField could create the field on demand.
    for (const std::string& name : ListItems(oldfieldslist))
        if (GetFieldIndex(Copy(name, 4, static_cast<int>(name.size()))) >= 0) oldfields.Add(name);
    oldfieldslist.clear();
}

int TStructDef::IntegerCode(pugi::xml_node node, const char* code, const std::string& owner) const {
    return IntegerText(ChildText(node, code), code, owner);
}

// The conversion error of a definition names where the text stands, so that a broken
// definition can be found and mended.
int TStructDef::IntegerText(const std::string& text, const std::string& code, const std::string& owner) const {
    int value = 0;
    if (!TryStrToInt(text, value)) ThrowBadInteger(text, code, owner);
    return value;
}

void TStructDef::ThrowBadInteger(const std::string& text, const std::string& code, const std::string& owner) const {
    throw EConvertError("'" + text + "' is not a valid integer value (\"" + code + "\" of " + owner +
                        " in structure " + Transid + ")");
}

// The items of a comma list, untrimmed, up to its first empty item.
std::vector<std::string> TStructDef::ListItems(const std::string& text, char separator) const {
    std::vector<std::string> items;
    for (int n = 1;; ++n) {
        // GetNthString counts from 1 and gives "" past the end, which also ends the loop: "a,b,,c"
        // gives a and b.
        std::string item = gf.GetNthString(text, n, separator);
        if (item.empty()) return items;
        items.push_back(std::move(item));
    }
}

// ---- Lookups

pFld TStructDef::GetField(const std::string& fieldname) {
    if (OnDemand()) {
        // CeatedFlds holds lower-case names at the same positions as flds, so an index found in
        // one serves for the other; the two must be extended together.
        const int at = CeatedFlds.IndexOf(LowerCase(fieldname));
        if (at >= 0) return flds[at].get();
        // A field not created yet is built from its element, so this lookup can lengthen flds.
        // Null comes back when the definition has no such element.
        pugi::xml_node element = FindElement(fieldname);
        return element ? CreateOnDemand(element) : nullptr;
    }
    const int i = GetFieldIndex(fieldname);
    return i < 0 ? nullptr : flds[i].get();
}

int TStructDef::GetFieldIndex(const std::string& fieldname) const {
    // Looked up for every field of every imported row: names of another length are
    // passed over without a call.
    for (size_t i = 0; i < flds.size(); ++i) {
        const std::string& name = flds[i]->FieldName;
        if (name.size() == fieldname.size() && SameText(name, fieldname)) return static_cast<int>(i);
    }
    return -1;
}

int TStructDef::NamedFieldIndex(pFld f) {
    // The map gives the index of the first field with the same name, which for a repeated name is
    // not the field's own place. It is built again when the number of fields changes, so it holds
    // as long as the order of flds stays.
    if (fNamedCount != flds.size()) {
        fNamedAt.clear();
        for (const auto& each : flds) fNamedAt.emplace(each.get(), GetFieldIndex(each->FieldName));
        fNamedCount = flds.size();
    }
    const auto known = fNamedAt.find(f);
    return known != fNamedAt.end() ? known->second : GetFieldIndex(f->FieldName);
}

pFld TStructDef::SearchDisplayName(const std::string& s) const {
    for (const auto& f : flds)
        if (SameText(f->DispName, s)) return f.get();
    return nullptr;
}

pfrm TStructDef::GetFrame(const std::string& framename) const {
    // The number starts at the third character: "dc12" gives 12. The prefix itself is not
    // compared, and frames are matched by FrameNo, not by position.
    const int number = StrToInt(Copy(framename, 3, static_cast<int>(framename.size())));
    for (const auto& f : frames)
        if (f->FrameNo == number) return f.get();
    return nullptr;
}

int TStructDef::GetFrameNo(const std::string& fldname) const {
    const int i = GetFieldIndex(fldname);
    return i < 0 ? -1 : flds[i]->FrameNo;
}

int TStructDef::GetFirstFieldIndex(int Frameno) const {
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i]->FrameNo == Frameno) return static_cast<int>(i);
    return -1;
}

int TStructDef::GetLastFieldIndex(int Frameno) const {
    int last = -1;
    for (size_t i = 0; i < flds.size(); ++i) {
        // Stops at the first higher frame number, so flds must be sorted by frame: with frames 1,
        // 2, 2, 3 frame 2 gives index 2. GetFirstFieldIndex needs no such order.
        if (flds[i]->FrameNo > Frameno) break;
        if (flds[i]->FrameNo == Frameno) last = static_cast<int>(i);
    }
    return last;
}

std::string TStructDef::GetFirstEnabledFldName(int Frameno) const {
    for (const auto& f : flds)
        if (f->FrameNo == Frameno && !f->hidden && !f->readonly) return f->FieldName;
    return "";
}

void TStructDef::SetLastEnabledFieldNo() {
    // Searched from the end. When all fields are hidden, read-only or of type "i", LastFieldNo
    // keeps its former value.
    for (int i = static_cast<int>(flds.size()) - 1; i >= 0; --i) {
        const TFld& f = *flds[i];
        if (!f.hidden && !f.readonly && f.DataType != "i") {
            LastFieldNo = i;
            return;
        }
    }
}

std::string TStructDef::GetParents(const std::string& fldname) const { return ParentList.Values(fldname); }

std::string TStructDef::GetPopParents(int frmno) const { return PopParentList.Values("f" + IntToStr(frmno)); }

void TStructDef::AddToDynamicLabel(const std::string& lblName) {
    if (InCommaList(DynamicLabels, lblName)) return;
    DynamicLabels += (DynamicLabels.empty() ? "" : ",") + lblName;
}

std::string TStructDef::GetDcDeps(int FrameNo) {
    try {
        TGetDependencies deps(fSession, Transid, fXML);
        deps.GetDependencies();
        return deps.GetDCParentList(FrameNo);
    } catch (const std::exception& e) {
        // A failure is logged and answered with "", which the caller cannot tell from a frame
        // without parents.
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uStructDef\\GetDcDeps - " + e.what());
        return "";
    }
}

// Only the name "nolds" itself, or the custom type "nolds", keeps a field out of the
// local data store.
bool TStructDef::CheckForNoLDS(const TFld& field) const {
    if (!gf.KvpLocalDB) return false;
    gf.DoDebug().Msg("CheckForNoLDS starts");
    const bool excluded = LowerCase(field.FieldName) == "nolds" || LowerCase(field.CustType) == "nolds";
    gf.DoDebug().Msg("CheckForNoLDS ends");
    return excluded;
}

std::string TStructDef::LDSGetField(const std::string& transid, const std::string& SearchCustType) const {
    const std::string kind = LowerCase(SearchCustType);
    if (kind == "ldsprefix" && !LDSPrefixFld.empty()) return LDSPrefixFld;
    if (kind == "ldsautogendigits" && !LDSAutoGenDigitFld.empty()) return LDSAutoGenDigitFld;
    for (const auto& f : flds)
        if (SameText(f->CustType, SearchCustType)) return f->FieldName;
    return "";
}

std::string TStructDef::LDSGetUniqueField(const std::string& transid) {
    if (!LDSUniqueFld.empty()) return LDSUniqueFld;
    if (gf.LDSUniqueStructFieldList.Count() > 0 && gf.LDSUniqueStructFieldList.IndexOfName(transid) >= 0)
        return gf.LDSUniqueStructFieldList.Values(transid);
    for (const auto& f : flds)
        if ((!f->hidden && f->NoDuplicate) || SameText(f->CustType, "ldsautogen")) return f->FieldName;
    for (const auto& f : flds)
        if (!f->hidden && f->ModeofEntry == "autogenerate") return LDSUniqueFld = f->FieldName;
    for (const auto& f : flds)
        if (!f->hidden) return LDSUniqueFld = f->FieldName;
    return "";
}

// Each step compares strictly, as std::sort needs: equal fields must give false both ways. Table
// names are compared with case here, so "Orders" sorts before "orders".
bool TStructDef::CompareFrameTableOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->Tablename != b->Tablename) return a->Tablename < b->Tablename;
    return a->orderno < b->orderno;
}

bool TStructDef::CompareFrameOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    return a->orderno < b->orderno;
}

// Fields with the same DepOrdNo count as equal, so only a stable sort keeps their former order.
bool TStructDef::CompareDepOrder(const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b) {
    return a->DepOrdNo < b->DepOrdNo;
}

}  // namespace kv
