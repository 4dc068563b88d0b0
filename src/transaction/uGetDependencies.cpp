// The analysis: fields in form order, their references by kind, the parents and
// dependents that follow, and the ordered dependents of each field.
#include "transaction/uGetDependencies.h"

#include <algorithm>

#include "expr/UOmbrinEVAL.h"
#include "platform/db/NamedParams.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "transaction/uDependencyLists.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

using deplist::AddOnce;
using deplist::Contains;
using deplist::Join;
using deplist::Listed;
using deplist::Split;

const std::array<const char*, 8> TGetDependencies::DepType = {"s", "e", "f", "ag", "fg", "sf", "dc", "v"};

namespace {

// Fixed width lets keys be compared as plain strings: 7 gives "0007", which sorts before "0012". A
// position of -1 gives "00-1", which still sorts before "0000" because "-" comes before the
// digits.
std::string Pad4(int n) {
    const std::string s = IntToStr(n);
    return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// Every "{name}" of a text, in order; an unclosed brace ends the scan.
std::vector<std::string> BracedNames(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        names.push_back(Trim(text.substr(open + 1, close - open - 1)));
    }
    return names;
}

bool Mentions(const std::string& name, const char* word) { return Pos(word, LowerCase(name)) > 0; }

}  // namespace

// xml refers to the caller's document, which the results are written into, so that document must
// outlive this object; sdef is built from the same one. Without a provider the evaluator gets null
// for the manager and the store.
TGetDependencies::TGetDependencies(const TStructSession& session, const std::string& TransType,
                                   pugi::xml_document& txml)
    : Transid(TransType), fSession(session), gf(session.gf), xml(txml) {
    sdef = std::make_unique<TStructDef>(fSession, TransType, "", "", &txml);
    TKvProvider* store = fSession.Provider;
    Parser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf, store ? store->dbm : nullptr, store});
    Parser->FromDev = true;
}

TGetDependencies::~TGetDependencies() = default;

void TGetDependencies::GetDependencies() {
    // The layout is decided first because InitFieldDeps and the collection of grids consult
    // newverno_xml. InitFieldDeps creates the records that CollectDependencies fills and the
    // writers read. With StoreInTable set, the results go to the table and the steps that write
    // the document are skipped.
    newverno_xml = gf.MobileWSFlag || UseNewLayout(Transid);
    InitFieldDeps();
    CollectDependencies();
    if (StoreInTable) {
        StoreDependentInTable();
        return;
    }
    WriteDepsToXML();
    if (!newverno_xml) return;
    ExtendParents();
    WriteFormLoadInfo();
}

// The layout of definitions written for clients of version 10.3 and later; a structure
// that the table does not list, or a table that cannot be read, gets it too.
bool TGetDependencies::UseNewLayout(const std::string& transid) {
    if (!fSession.Connection) return true;
    try {
        TXDS q("q", fSession.Connection, &gf);
        q.SetSqlText("Select transid , versionno  from KVPWS_CONFIG where " + gf.SQLLower + "(transid) = " +
                     gf.SqlTextLiteral(fSession.Connection->DbType, LowerCase(transid)));
        q.open();
        if (q.eof()) return true;
        return gf.GetNumericVerNo(q.fieldbyname("versionno")->value) >= 10030000;
    } catch (const std::exception&) {
        return true;
    }
}

std::string TGetDependencies::SampleValue(const std::string& type) const {
    // The sample merely has to suit the type, so that SQL text and expressions can be worked
    // through without real data.
    if (type == "n") return "197509";
    if (type == "d") return "01/01/2002";
    return "1";
}

// A popup grid's fields come right after the last of its parent fields: the parent
// frame, the position of that field (-1 when none) and the popup's own number.
std::array<int, 2> TGetDependencies::PopupPlace(int FrameNo) const {
    for (const auto& p : sdef->popgrids) {
        if (p->FrameNo != FrameNo) continue;
        // With parent fields at positions 3 and 7 the popup is placed at 7. A frame that is no
        // popup falls through the loop and gets its own number with position 0.
        int last = -1;
        for (const std::string& name : Split(p->ParentField)) last = std::max(last, sdef->GetFieldIndex(Trim(name)));
        return {p->ParentFrameNo, last};
    }
    return {FrameNo, 0};
}

std::string TGetDependencies::PopupKey(int FrameNo) const {
    const std::array<int, 2> place = PopupPlace(FrameNo);
    // A popup with number 3 whose last parent field is position 7 of frame 1 gets "000100070003",
    // the 12 characters that OrderedDependents later cuts off.
    return Pad4(place[0]) + Pad4(place[1]) + Pad4(FrameNo);
}

void TGetDependencies::InitFieldDeps() {
    for (std::size_t i = 0; i < sdef->flds.size(); ++i) {
        TFld& f = *sdef->flds[i];
        auto dep = std::make_unique<TFldDep>();
        dep->FldName = f.FieldName;
        // Records are found by index through the lower-cased name. FldsList keeps this order,
        // while sdef->flds is sorted again later; WriteDepsToXML counts on that when it pairs
        // records with elements.
        fDepIndex[LowerCase(f.FieldName)] = FldsList.size();
        FldsList.push_back(std::move(dep));
        if (f.DataType == "c" || f.DataType == "n" || f.DataType == "d")
            Parser->RegisterVar(f.FieldName, f.DataType[0], SampleValue(f.DataType));
        const pfrm frame = sdef->GetFrame("dc" + IntToStr(f.FrameNo));
        const int position = static_cast<int>(i);
        // An ordinary field is keyed by frame and position, a popup field by its place in the
        // parent frame. Position 7 of frame 1 gives "000100070000"; a popup field at position 12
        // that hangs on it gives "000100070012", after its parent and before position 8.
        std::array<int, 3> key = {f.FrameNo, position, 0};
        if (frame && frame->Popup) {
            const std::array<int, 2> place = PopupPlace(f.FrameNo);
            key = {place[0], place[1], position};
        }
        fKeys[LowerCase(f.FieldName)] = Pad4(key[0]) + Pad4(key[1]) + Pad4(key[2]);
        // The same three parts as one number: 1, 7 and 12 give 100070012. Each of the two lower
        // parts has four decimal digits to itself.
        f.DepOrdNo = key[0] * 1e8 + key[1] * 1e4 + key[2];
        if (newverno_xml) ClassifyField(f);
    }
}

TFldDep* TGetDependencies::DepOf(const std::string& name) const {
    const auto it = fDepIndex.find(LowerCase(name));
    return it == fDepIndex.end() ? nullptr : FldsList[it->second].get();
}

pFld TGetDependencies::FieldOf(const std::string& name) const {
    const int i = sdef->GetFieldIndex(name);
    return i < 0 ? nullptr : sdef->flds[i].get();
}

std::string TGetDependencies::KeyOf(const std::string& name) const {
    const auto it = fKeys.find(LowerCase(name));
    return it == fKeys.end() ? "" : it->second;
}

void TGetDependencies::CollectDependencies() {
    // Gather copies what a parent has gathered so far, so parents should be worked through before
    // the fields that depend on them. The sort at the end puts the fields into frame order again.
    std::stable_sort(sdef->flds.begin(), sdef->flds.end(), TStructDef::CompareDepOrder);
    Parser->RegisterVar("activerow", 'n', "1");
    // Captions come first, while the parent lists are still empty, so a frame is noted just at the
    // fields its caption names. Fill grids and popups come after the fields and are therefore
    // noted at the parents of the named fields too.
    CollectFrameCaptions();
    for (const auto& owned : sdef->flds) {
        const TFld& f = *owned;
        TFldDep* dep = DepOf(f.FieldName);
        const std::string sql = Trim(f.SQL.Text());
        if (!sql.empty() && f.HasParams) Gather(dep, Kind::s, SqlReferences(sql), "", nullptr);
        if (!Trim(f.cexp).empty()) Gather(dep, Kind::e, ExpressionReferences(f), "", nullptr);
        const std::string link = Trim(f.LinkField);
        if (!link.empty() && FieldOf(link)) Gather(dep, Kind::f, {link}, "", nullptr);
        if (f.ModeofEntry == "autogenerate") {
            std::vector<std::string> prefixes;
            for (int i = 0; i < f.prefixflds.Count(); ++i)
                if (!Trim(f.prefixflds[i]).empty() && FieldOf(Trim(f.prefixflds[i])))
                    prefixes.push_back(Trim(f.prefixflds[i]));
            Gather(dep, Kind::ag, prefixes, "", nullptr);
        }
    }
    CollectFillGrids();
    CollectPopupGrids();
    std::stable_sort(sdef->flds.begin(), sdef->flds.end(), TStructDef::CompareFrameOrder);
}

void TGetDependencies::CollectFrameCaptions() {
    for (const auto& frame : sdef->frames)
        Gather(nullptr, Kind::dc, BracedNames(frame->caption), IntToStr(frame->FrameNo), nullptr);
}

void TGetDependencies::CollectFillGrids() {
    for (const auto& g : sdef->fgs) {
        const std::string dc = "dc" + IntToStr(g->TargetFrame);
        // Such a grid is noted as "dc2`name". Its frame also goes into formloadpopdcs, which
        // CollectPopupGrids reads, so fill grids have to be collected before popups.
        if (newverno_xml && (g->AutoShow || (!g->MultiSelect && g->AddRows == 1 && g->firmbind))) {
            formloadfgs += "," + dc + "`" + g->fname;
            formloadpopdcs += "," + dc;
        }
        if (!g->firmbind || Trim(g->SQL).empty()) continue;
        auto grid = std::make_unique<TFgDep>();
        grid->FGName = g->fname;
        Gather(nullptr, Kind::fg, SqlReferences(g->SQL), dc, grid.get());
        FgDepList.push_back(std::move(grid));
    }
}

void TGetDependencies::CollectPopupGrids() {
    for (const auto& p : sdef->popgrids) {
        const std::string sql = Trim(p->AutoFill.Text());
        if (sql.empty()) continue;
        const std::string dc = "dc" + IntToStr(p->FrameNo);
        if (newverno_xml && Listed(formloadpopdcs, dc)) formloadfgs += "," + dc + "`" + p->popname;
        // Without parameters there are no names to gather, and the popup is then entered at no
        // field.
        const bool withParams = Pos("{", sql) > 0 || Pos("(:", sql) > 0 || structdef::SqlHasParameters(sql, gf.dbase);
        Gather(nullptr, Kind::sf, withParams ? SqlReferences(sql) : std::vector<std::string>{},
               IntToStr(p->FrameNo), nullptr);
    }
}

std::vector<std::string> TGetDependencies::SqlReferences(const std::string& sql) {
    // ParseSQLFields collects names in depfldlist as it goes, so names of the previous statement
    // have to be cleared. It returns the SQL with samples filled in, and what is left is searched
    // for plain parameters: "a = {qty} and b = :code" gives qty, then code.
    depfldlist.Clear();
    const std::string sample = ParseSQLFields(sql, 1000);
    std::vector<std::string> names = depfldlist.Items();
    const bool mysql = gf.dbase == "mysql" || gf.dbase == "mariadb";
    for (const std::string& p : db::ParamNames(sample, mysql ? db::SqlDialect::MySQL : db::SqlDialect::Standard))
        names.push_back(p);
    return names;
}

// The names the expression reads, as the evaluator records them; an error of the
// evaluation leaves the names read before it.
std::vector<std::string> TGetDependencies::ExpressionReferences(const TFld& f) {
    const std::string expression = Trim(f.cexp);
    Parser->Varsused.Clear();
    try {
        Parser->Evaluate(expression);
    } catch (const std::exception&) {
    }
    // A copy is walked because IsKnownName evaluates other fields' expressions with the same
    // parser, which can change Varsused meanwhile.
    const std::vector<std::string> used = Parser->Varsused.Items();
    std::vector<std::string> names;
    for (const std::string& name : used) {
        if (SameText(name, f.FieldName)) continue;
        if (gf.IsSysVar(name) || gf.IsAppVar(name) || (FieldOf(name) && IsKnownName(name, 2000)))
            names.push_back(name);
    }
    return names;
}

std::string TGetDependencies::ParseSQLFields(const std::string& text, int limit) {
    std::string s = text;
    // The name is checked before the sample is chosen, because IsKnownName leaves the type in
    // sParamType. One trailing "*" is dropped first. A name containing "dynamicfilter" is replaced
    // like the others but not recorded as a reference.
    auto take = [&](const std::string& raw) {
        std::string name = Trim(raw);
        if (!name.empty() && name.back() == '*') name.pop_back();
        if (!IsKnownName(name, limit)) throw EDatabaseError("Invalid FieldName " + name);
        if (!Mentions(name, "dynamicfilter")) depfldlist.Add(name);
        return SampleValue(sParamType);
    };
    // For a numeric field "a = {qty}" becomes "a = 197509", and the search goes on behind the
    // inserted text. An unclosed brace is an error here, while an unclosed "(:" below merely ends
    // its scan.
    for (std::size_t open = s.find('{'); open != std::string::npos; open = s.find('{', open)) {
        const std::size_t close = s.find('}', open);
        if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
        const std::string value = take(s.substr(open + 1, close - open - 1));
        s.replace(open, close - open + 1, value);
        open += value.size();
    }
    for (std::size_t open = s.find("(:"); open != std::string::npos; open = s.find("(:", open)) {
        const std::size_t close = s.find(')', open);
        if (close == std::string::npos) break;
        const std::string value = "(" + take(s.substr(open + 2, close - open - 2)) + ")";
        s.replace(open, close - open + 1, value);
        open += value.size();
    }
    return s;
}

// A field known here gets the value of its own expression, so that the fields after it
// evaluate with values of the right kind.
bool TGetDependencies::IsKnownName(const std::string& name, int limit) {
    if (Mentions(name, "dynamicfilter")) {
        sParamType = "c";
        return true;
    }
    const int i = sdef->GetFieldIndex(name);
    // The limit is a position: a field at that index or beyond it is not accepted as a field, and
    // a negative limit lifts the bound.
    if (i >= 0 && (limit < 0 || i < limit)) {
        const TFld& f = *sdef->flds[i];
        sParamType = f.DataType;
        const std::string expression = Trim(f.cexp);
        if (!expression.empty() && !f.DataType.empty()) {
            try {
                // If the evaluation fails, the variable keeps the value it had and the field still
                // counts as known.
                if (Parser->Evaluate(expression)) Parser->RegisterVar(f.FieldName, f.DataType[0], Parser->Value);
            } catch (const std::exception&) {
            }
        }
        return true;
    }
    if (!gf.IsSysVar(name) && !gf.IsAppVar(name)) return false;
    // VarTypeStr holds one type letter per entry of Varlist, at the same position. A variable the
    // parser has not registered is taken as text, "c".
    const int at = Parser->Varlist.IndexOf(LowerCase(name));
    sParamType = at < 0 ? "c" : std::string(1, Parser->VarTypeStr[static_cast<std::size_t>(at)]);
    return true;
}

// The list of a record that a kind fills.
static std::string& ListOf(TFldDep& dep, int kind) {
    switch (kind) {
        case 0: return dep.Slist;
        case 1: return dep.Elist;
        case 2: return dep.Flist;
        case 3: return dep.Aglist;
        case 4: return dep.FgList;
        case 5: return dep.Sflist;
        default: return dep.dclist;
    }
}

// Works in two directions. First the names bring their parents and variables to the owner or grid;
// then the owner, or the entry, is put into this kind's list at each parent field found. Copying a
// parent's own lists reaches further ancestors without recursion: if b has parent a and c names b,
// c gets "b,a", and both b and a list c.
void TGetDependencies::Gather(TFldDep* owner, Kind kind, const std::vector<std::string>& names,
                              const std::string& entry, TFgDep* grid) {
    const bool ofField = owner != nullptr;
    // Popups and captions take no variables and no direct parents; what counts for them is the
    // entry at the parent fields.
    const bool fieldsOnly = kind == Kind::sf || kind == Kind::dc;
    const bool withDirectVars = kind == Kind::s || kind == Kind::e;
    // cprnt collects parents at any distance and dprnt the direct ones; cv and dv do the same for
    // variables. They start from what the owner already has, because a field is gathered once per
    // kind of reference and the lists are written back whole.
    std::vector<std::string> cprnt, dprnt, cv, dv, seen;
    if (ofField) {
        cprnt = Split(owner->PList);
        dprnt = Split(owner->DPList);
        cv = Split(owner->Vlist);
        if (withDirectVars) dv = Split(owner->DVList);
    }
    for (const std::string& name : names) {
        if (Contains(seen, name)) continue;
        const bool variable = !fieldsOnly && (gf.IsSysVar(name) || gf.IsAppVar(name));
        const TFldDep* parent = DepOf(name);
        // A name that is both a field and a system or application variable counts as the field,
        // except in an expression, where the variable wins.
        if (parent && !(kind == Kind::e && variable)) {
            AddOnce(cprnt, parent->FldName);
            if (!fieldsOnly) AddOnce(dprnt, parent->FldName);
            for (const std::string& p : Split(parent->PList)) AddOnce(cprnt, p);
            if (!fieldsOnly)
                for (const std::string& v : Split(parent->Vlist)) AddOnce(cv, v);
        } else if (variable) {
            AddOnce(dv, name);
            AddOnce(cv, name);
        }
        seen.push_back(name);
    }
    if (ofField) {
        owner->PList = Join(cprnt);
        owner->DPList = Join(dprnt);
        owner->Vlist = Join(cv);
        if (withDirectVars) owner->DVList = Join(dv);
    } else if (grid) {
        grid->PList = Join(cprnt);
        grid->DPList = Join(dprnt);
        grid->VList = Join(cv);
        grid->DVList = Join(dv);
    }
    for (const std::string& name : cprnt) {
        TFldDep* parent = DepOf(name);
        if (!parent) continue;
        std::string& list = ListOf(*parent, static_cast<int>(kind));
        std::vector<std::string> items = Split(list);
        if (!ofField) {
            AddOnce(items, entry);
        } else {
            AddOnce(items, owner->FldName);
            // Whatever already depends on the owner in the same way is handed on to the parent,
            // which covers dependents that were gathered before the owner.
            for (const std::string& d : Split(ListOf(*owner, static_cast<int>(kind)))) AddOnce(items, d);
            if (kind == Kind::s) {
                // SQL references go one round further: the parents of inherited parents join the
                // owner's PList as well, while DPList keeps the direct ones.
                std::vector<std::string> plist = Split(owner->PList);
                for (const std::string& p : Split(parent->PList)) AddOnce(plist, p);
                owner->PList = Join(plist);
            }
        }
        list = Join(items);
    }
}

// Entries "key + letter + name", sorted; those placed at or after the field first.
std::string TGetDependencies::OrderedDependents(const TFldDep& dep) const {
    std::vector<std::string> entries;
    auto add = [&entries](const std::string& key, const std::string& letterName) {
        const std::string e = key + letterName;
        if (std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
    };
    const std::pair<const std::string*, const char*> fieldLists[] = {
        {&dep.Slist, "s"}, {&dep.Elist, "e"}, {&dep.Flist, "f"}, {&dep.Aglist, "a"}};
    for (const auto& [list, letter] : fieldLists)
        for (const std::string& name : Split(*list))
            add(KeyOf(Copy(name, 1, 1) == "#" ? name.substr(1) : name), letter + name);
    // The entry for "dc2" is "000200000000gdc2": position zero places the grid at the start of its
    // frame.
    for (const std::string& dc : Split(dep.FgList))
        add(Pad4(StrToIntDef(Trim(Copy(dc, 3, 2)), 0)) + "00000000", "g" + dc);
    for (const std::string& frame : Split(dep.Sflist)) add(PopupKey(StrToIntDef(frame, 0)), "d" + frame);
    for (const std::string& frame : Split(dep.dclist)) add(Pad4(StrToIntDef(frame, 0)) + "00000000", "$" + frame);
    std::sort(entries.begin(), entries.end());
    const std::string own = KeyOf(dep.FldName);
    std::vector<std::string> after, before;
    // For a field with key "000100070000", the entries "000100030000sx" and "000100090000ey" give
    // "ey,sx": dependents from the field onward come first, then those placed before it. The
    // 12-character key has done its work and is cut off.
    for (const std::string& e : entries) (e.substr(0, 12) >= own ? after : before).push_back(e.substr(12));
    after.insert(after.end(), before.begin(), before.end());
    return Join(after);
}

void TGetDependencies::StoreDependentInTable() {
    for (const auto& dep : FldsList) {
        dep->DepOrdStr = OrderedDependents(*dep);
        // A field with neither dependents nor parents is passed over, so its row keeps what it
        // holds.
        if (dep->DepOrdStr.empty() && dep->PList.empty()) continue;
        try {
            if (!fSession.Connection) throw Exception("Database connection not established");
            auto quoted = [this](const std::string& s) { return gf.SqlTextLiteral(fSession.Connection->DbType, s); };
            TXDS q("kvpflds", fSession.Connection, &gf);
            q.SetSqlText("update kvpflds set DepFlds = " + quoted(dep->DepOrdStr) + ", ParentFlds = " +
                         quoted(dep->PList) + " where tstruct = " + quoted(Transid) + " and fname = " +
                         quoted(dep->FldName));
            q.execsql();
        } catch (const std::exception& e) {
            // The first failure ends the loop: the reason is logged and kept in ErrStr, nothing is
            // thrown to the caller, and the remaining fields are not updated.
            ErrStr = gf.Kvp_logstr + "\\uGetDependencies\\StoreDependentInTable - " + e.what();
            gf.DoDebug().Log(ErrStr);
            return;
        }
    }
}

std::vector<pugi::xml_node> TGetDependencies::FieldElements() const {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child : xml.document_element().children())
        if (child.type() == pugi::node_element && std::string(child.attribute("cat").value()) == "field")
            out.push_back(child);
    return out;
}

// In the older layout the field loader reads the parents after the first ",", so the
// text starts with the field's own name there as well.
void TGetDependencies::WriteDepsToXML() {
    const std::vector<pugi::xml_node> elements = FieldElements();
    // Records and elements are paired by position, so the field elements must stand in the order
    // in which InitFieldDeps met the fields. The shorter of the two lists ends the loop.
    for (std::size_t i = 0; i < elements.size() && i < FldsList.size(); ++i) {
        TFldDep& dep = *FldsList[i];
        pugi::xml_node element = elements[i];
        pugi::xml_node a58 = element.child("a58");
        if (!a58) a58 = element.append_child("a58");
        while (a58.first_child()) a58.remove_child(a58.first_child());
        dep.DepOrdStr = OrderedDependents(dep);
        a58.text().set(dep.DepOrdStr.c_str());
        pugi::xml_node a66 = element.child("a66");
        if (!a66) a66 = element.append_child("a66");
        // For a field total with the parents "price,qty" the newer layout gets "price,qty" and the
        // older one "total,price,qty". An empty list stays empty in both.
        const std::string parents =
            newverno_xml || dep.PList.empty() ? dep.PList : dep.FldName + "," + dep.PList;
        a66.text().set(parents.c_str());
    }
}

void TGetDependencies::GridParamFields(int FrameNo, TStringList& list) const {
    for (const auto& g : sdef->fgs) {
        if (g->TargetFrame != FrameNo) continue;
        std::vector<std::string> names;
        // A grid whose SQL has parameters names its source fields in ParamNames; otherwise the
        // value side of each mapping is taken. Names already in the list are not added again.
        if (!Trim(g->SQL).empty() && g->HasParams)
            names = Split(g->ParamNames);
        else
            for (int i = 0; i < g->Map.Count(); ++i) names.push_back(g->Map.ValueFromIndex(i));
        for (const std::string& name : names)
            if (!name.empty() && list.IndexOf(name) < 0) list.Add(name);
    }
}

// The lists grow as "," + name, the form that Listed searches, and WriteFormLoadInfo cuts the
// leading comma. The branches exclude one another, so a call adds its field to formloadflds at
// most once.
void TGetDependencies::ClassifyField(const TFld& f) {
    const std::string& name = f.FieldName;
    const bool hasSql = !Trim(f.SQL.Text()).empty();
    const bool hasExpression = !Trim(f.cexp).empty();
    if (f.DataType == "i") {
        webserviceflds += ",dc" + IntToStr(f.FrameNo) + "`" + name;
    } else if (f.ModeofEntry == "accept" && hasSql && f.Autoselect) {
        formloadflds += "," + name;
        callformload = true;
        if (f.HasParams) webserviceflds += "," + name;
    } else if (f.ModeofEntry == "select" && !f.FromList && (f.Autoselect || !f.ComponentType.empty())) {
        formloadflds += "," + name;
        callformload = true;
        if (hasSql && (f.HasParams || (f.Autoselect && hasExpression))) webserviceflds += "," + name;
    } else if (f.ModeofEntry != "autogenerate") {
        const pFld link = f.ModeofEntry == "fill" ? FieldOf(Trim(f.LinkField)) : nullptr;
        if ((link && link->Autoselect) || hasExpression) formloadflds += "," + name;
    }
    if (f.DataType == "i" || !f.SaveValue) nonsaveflds += "," + name;
    // Parents that are in neither list yet are noted separately; WriteFormLoadInfo sends them
    // right behind the load fields.
    for (const std::string& parent : Split(sdef->GetParents(name)))
        if (!Listed(formloadflds, parent) && !Listed(fldswithoutexp, parent)) fldswithoutexp += "," + parent;
}

void TGetDependencies::WriteFormLoadInfo() {
    pugi::xml_node root = xml.document_element();
    // Without an "actions" element this is a null node that has no children, so the loop does not
    // run.
    pugi::xml_node actions = root.find_node([](pugi::xml_node n) { return std::string(n.name()) == "actions"; });
    for (pugi::xml_node action : actions.children()) {
        const std::string apply = action.attribute("apply").value();
        if (apply == "On Form Load" || apply == "On Data Load") callformload = true;
    }
    auto rest = [](const std::string& list) { return list.empty() ? list : list.substr(1); };
    // Four parts are joined by "~". With load fields a and b, a further parent c, grid g of frame
    // 2 and web service field a, the text is "true~a,b,c~dc2`g~a". fldswithoutexp keeps its
    // leading comma, which separates it from the load fields.
    const std::string text = std::string(callformload ? "true" : "false") + "~" + rest(formloadflds) +
                             fldswithoutexp + "~" + rest(formloadfgs) + "~" + rest(webserviceflds);
    pugi::xml_node header = root.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    // An attribute that is already there is overwritten, so a second run does not leave two of
    // them.
    pugi::xml_attribute ws = header.attribute("wsflds");
    (ws ? ws : header.append_attribute("wsflds")).set_value(text.c_str());
    if (!nonsaveflds.empty()) {
        pugi::xml_attribute ns = header.attribute("nonsaveflds");
        (ns ? ns : header.append_attribute("nonsaveflds")).set_value(rest(nonsaveflds).c_str());
    }
    // The entry ends in a comma, so that the next one can be appended to StructJson directly.
    if (gf.MobileWSFlag) StructJson += deplist::JsonEntry({{"wsflds", text}}) + ",";
}

}  // namespace kv
