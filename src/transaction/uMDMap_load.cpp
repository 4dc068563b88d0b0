// Loading map definitions from a structure's definition: "mdmap" elements (one target
// column and one key pair each, merged into one definition per target row key) and
// "{mdmap" sections of script lines. The column types of the targets are probed once
// here, so that postings never look them up again.
//
//   element ──GetSourceFrame (fields exist?)──▶ schema prefix, key column ──▶ FindDef / new TDef
//           └─ a16 not "False": its a15 lines ──▶ LoadMapScript
//   ExprSetList ──LoadMapScript──▶ ParseMapLine per line ──▶ SetTargetTypes per definition
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uMDMap.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

std::string Code(pugi::xml_node map, const char* code) { return map.child(code).text().get(); }
std::string LowerCode(pugi::xml_node map, const char* code) { return LowerCase(Code(map, code)); }

// The operator character of an element's update type; the type is compared with its case.
std::string OperatorOf(const std::string& updateType) {
    static const std::pair<const char*, const char*> kOperators[] = {
        {"Add", "+"}, {"Less", "-"}, {"Highest", ">"}, {"Lowest", "<"}, {"Inc", "^"}, {"Dec", "!"}, {"Replace", "*"}};
    for (const auto& [name, op] : kOperators)
        if (updateType == name) return op;
    return "";
}

// Counting entries ("^" one up, "!" one down) post through the special counter fields.
void RewriteCounter(std::string& target, std::string& source) {
    if (target.empty() || (target[0] != '^' && target[0] != '!')) return;
    source = target[0] == '^' ? "__autoinc" : "__autodec";
    target[0] = '+';
}

// The type letter of a result column; the probes find no row, so the column is read
// from the result's description.
std::string ColumnTypeLetter(TXDS& q, const std::string& column) {
    const int at = q.Q().FieldIndex(column);
    if (at < 0) throw EDatabaseError("Field '" + column + "' not found");
    return TypeLetter(q.Q().Field(at).type);
}

}  // namespace

void TMDMap::LoadDef(TStructDef& pStruct) {
    sdef = &pStruct;
    for (pugi::xml_node map : pStruct.XML().document_element().children()) {
        if (std::string(map.attribute("cat").value()) != "mdmap") continue;
        try {
            LoadElement(map);
        } catch (const Exception& e) {
            gf.DoDebug().Msg("LoadDef - " + e.Message());
        }
    }
    LoadMapScript(pStruct.ExprSetList, pugi::xml_node());
}

void TMDMap::LoadElement(pugi::xml_node map) {
    if (Code(map, "a16") != "False") {
        TStringList lines;
        for (pugi::xml_node line : map.child("a15").children())
            lines.Add(line.type() == pugi::node_element ? line.text().get() : line.value());
        if (Trim(lines.Text()).empty()) return;
        lines.Insert(0, "{mdmap}");
        LoadMapScript(lines, map);
        return;
    }
    const int frame = GetSourceFrame(map);
    std::string table = LowerCode(map, "a8");
    CompanyName = GetSchemaPrefix(LowerCode(map, "a3"));
    if (!CompanyName.empty() && Pos(".", table) > 0) table = BareTable(table);
    std::string keyColumn = LowerCode(map, "a6");
    if (keyColumn == "default") keyColumn = BareTable(table) + "id";
    const std::string keyTarget = "@" + keyColumn, search = LowerCode(map, "a7"),
                      control = LowerCode(map, "a11");
    const std::string decs = Code(map, "a14").empty() ? "0" : Code(map, "a14");
    const std::string transid = LowerCase(sdef->Transid);

    pDef d = FindDef(transid, table, control, keyTarget, search);
    if (!d) {
        auto made = std::make_unique<TDef>();
        made->Transid = transid;
        made->Table = table;
        made->CompanyName = CompanyName;
        made->ControlField = control;
        made->Tree = Code(map, "a10") == "True";
        made->InitOnDel = Code(map, "a13") == "True";
        made->SourceFrame = frame;
        made->PostOnApprove = LowerCode(map, "a17") == "true";
        made->PostOnReject = LowerCode(map, "a18") == "true";
        d = made.get();
        defs.push_back(std::move(made));
    }
    const std::string prefixed = CompanyName + table;
    const int at = d->source.IndexOf(search);
    if (at < 0 || d->target[at] != keyTarget) {
        d->target.Add(keyTarget);
        d->source.Add(search);
        d->decs.Add(decs);
        d->TargetTypes += GetColumnType(prefixed, keyColumn);
    }
    const std::string column = LowerCode(map, "a4");
    std::string target = OperatorOf(Code(map, "a9")) + column, source = LowerCode(map, "a5");
    RewriteCounter(target, source);
    d->target.Add(target);
    d->source.Add(source);
    d->decs.Add(decs);
    d->TargetTypes += GetColumnType(prefixed, column);
}

// The frame whose rows post: the first grid frame among the detail field, the detail
// search field and the control field, else the detail field's (1 for counting maps).
int TMDMap::GetSourceFrame(pugi::xml_node map) {
    const std::string updateType = Code(map, "a9");
    int frame = 1;
    bool grid = false;
    if (updateType != "Inc" && updateType != "Dec") {
        const pFld detail = sdef->GetField(LowerCode(map, "a5"));
        if (!detail) throw EDatabaseError("DetailField of MdMap does not exist");
        frame = detail->FrameNo;
        grid = detail->AsGrid;
    }
    const pFld search = sdef->GetField(LowerCode(map, "a7"));
    if (!search) throw EDatabaseError("DetailSearchField of MdMap does not exist");
    if (search->AsGrid && !grid) {
        frame = search->FrameNo;
        grid = true;
    }
    const std::string control = LowerCode(map, "a11");
    if (control.empty()) return frame;
    const pFld controlField = sdef->GetField(control);
    if (!controlField) throw EDatabaseError("ControlField of MdMap does not exist");
    return controlField->AsGrid && !grid ? controlField->FrameNo : frame;
}

std::string TMDMap::GetSchemaPrefix(const std::string& transid) {
    TXDS& q = Query(w, "w");
    q.SetSqlText("select distinct(schemaname) from kvschema where " + gf.SQLLower + "(transid)=:transid");
    q.parambyname("transid")->SetAsString(LowerCase(transid));
    q.open();
    const std::string prefix = q.eof() ? "" : Trim(q.fieldbyname("schemaname")->AsString()) + ".";
    q.close();
    return prefix;
}

std::string TMDMap::GetColumnType(const std::string& table, const std::string& column) {
    TXDS& q = Query(w, "w");
    q.SetSqlText("select " + column + " from " + table + " where " + BareTable(table) + "id=0");
    q.open();
    const std::string type = ColumnTypeLetter(q, column);
    q.close();
    return type;
}

pDef TMDMap::FindDef(const std::string& transid, const std::string& table, const std::string& control,
                     const std::string& keyTarget, const std::string& keySource) const {
    for (const auto& d : defs) {
        if (d->Transid != transid || d->Table != table || d->ControlField != control) continue;
        for (int k = 0; k < d->target.Count(); ++k)
            if (d->target[k] == keyTarget && d->source[k] == keySource) return d.get();
    }
    return nullptr;
}

void TMDMap::LoadMapScript(const TStringList& lines, pugi::xml_node map) {
    MTransid.clear();
    TDef* open = nullptr;
    for (const std::string& raw : lines.Items()) {
        const std::string line = Trim(raw);
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line[0] != '{') {
            if (open) ParseMapLine(*open, line);
            continue;
        }
        if (open) SetTargetTypes(*open);
        open = nullptr;
        if (LowerCase(line).rfind("{mdmap", 0) != 0) continue;
        auto made = std::make_unique<TDef>();
        made->PostOnApprove = LowerCode(map, "a17") == "true";
        made->PostOnReject = LowerCode(map, "a18") == "true";
        open = made.get();
        defs.push_back(std::move(made));
    }
    if (open) SetTargetTypes(*open);
}

void TMDMap::ParseMapLine(TDef& d, const std::string& line) {
    const int eq = Pos("=", line);
    if (eq == 0) throw EDatabaseError("Improper Map definition" + line);
    const std::string key = Trim(Copy(line, 1, eq - 1));
    const std::string value = Trim(Copy(line, eq + 1, 100));
    const bool on = LowerCase(value) == "true";
    if (key == "transid") d.Transid = LowerCase(value);
    else if (key == "sourceframe") d.SourceFrame = StrToInt(value);
    else if (key == "tablename") d.Table = value;
    else if (key == "mastertransid") MTransid = value;
    else if (key == "controlfield") d.ControlField = value;
    else if (key == "append") d.Append = on;
    else if (key == "treeupdate") d.Tree = on;
    else if (key == "initondel") d.InitOnDel = on;
    else if (key == "treetable") d.TreeTable = value;
    else if (key == "treelink") d.TreeLink = value;
    else {
        std::string target = key, source = Trim(gf.GetNthString(value, 1, ','));
        std::string decs = Trim(gf.GetNthString(value, 2, ','));
        if (LowerCase(decs) == "_currdecimal") decs = IntToStr(gf._CurrDecimal);
        RewriteCounter(target, source);
        d.target.Add(target);
        d.source.Add(source);
        d.decs.Add(decs.empty() ? "0" : decs);
    }
}

// The probe finds no row; what it is after is the types of the result's columns. A key
// column may be text, number or date, so the empty probe value is tried in that order.
void TMDMap::SetTargetTypes(TDef& d) {
    if (d.target.Count() == 0) return;
    TXDS& q = Query(w, "w");
    q.SetSqlText("select * from " + d.CompanyName + d.Table + " where " + d.target[0].substr(1) + "=:v");
    const std::function<void()> probes[] = {
        [&] { q.Q().SetParam(0, db::Value()); },
        [&] { q.AssignParam(0, "0", "n"); },
        [&] { q.AssignParam(0, gf.DummyDate, "d"); },
    };
    for (size_t i = 0;; ++i) {
        try {
            q.close();
            probes[i]();
            q.open();
            break;
        } catch (const Exception& e) {
            if (i + 1 == std::size(probes)) throw;
            gf.DoDebug().Log(gf.Kvp_logstr + "\\uMDMap\\SetTargetTypes - " + e.Message());
        }
    }
    d.TargetTypes.clear();
    for (int k = 0; k < d.target.Count(); ++k) d.TargetTypes += ColumnTypeLetter(q, d.target[k].substr(1));
    q.close();
}

}  // namespace kv
