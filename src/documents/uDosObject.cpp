// src/documents/uDosObject.cpp
//
// The template parser, the data sources, the printer's command lines and saving the
// print. Parsing files each template line into the list of the section it stands in;
// the lines of the headers and footers are filled from row 1 of the transaction as they
// are read, the rows of the tables later (uDosObject_values.cpp).
#include "documents/uDosObject.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "validation/uValidate.h"

namespace kv {

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The character a command code stands for. Codes 128 to 159 stay the printer's C1
// controls (U+0080..U+009F), which the print file writes back as those very bytes.
std::string CommandChar(int code) {
    std::string out;
    AppendUtf8(out, static_cast<char32_t>(code));
    return out;
}

// A line as the printer's code page has it; `lacking` is set when a character had to
// become "?".
std::string PrinterBytes(const std::string& line, bool& lacking) {
    bool ascii = true;
    for (unsigned char c : line) ascii = ascii && c < 0x80;
    if (ascii) return line;
    std::string out;
    for (char32_t code : Utf8ToCodePoints(line)) {
        if (code >= 0x80 && code < 0xA0) {
            out += static_cast<char>(code);
            continue;
        }
        const std::string byte = Utf8ToAnsi(CodePointsToUtf8(std::u32string(1, code)));
        lacking = lacking || byte == "?";
        out += byte;
    }
    return out;
}

}  // namespace

TDosObject::TDosObject() = default;

TDosObject::~TDosObject() { FreeAllXDS(); }

// A service names the file after the form, so the name may lead nowhere else.
std::string DosPrintFilePath(const TGeneralFunctions& gf, const std::string& formname) {
    return gf.IsService ? NamedPath(gf.StartPath).Text("\\").Name("print form", formname).Text(".txt").Path()
                        : gf.StartPath + "dpfile.txt";
}

TGeneralFunctions& TDosObject::gf() const { return *dbm->gf; }

void TDosObject::PrepareDoc() {
    IndexStoreValues();
    SQLtoCDSList();
    runtblslist.Clear();
    if (LinesPerPage.empty()) LinesPerPage = "66";
    lpp = StrToInt(LinesPerPage);
    ParseTemplate();
    // The dot-matrix printer's "page length in lines" command opens every page.
    if (PrintMode) cpslist.Insert(0, "\x1b" "C" + CommandChar(lpp));
    CalculateRecordCount();
    FillTableValues();
    PreparePages();
    if (!AutoGrow) {
        CopyPages();
        ReplaceTableLines();
        LinestobeDeleted();
    }
    ReplacePageTotals();
    if (PrintMode)
        for (int i = pretemplatelist.Count() - 1; i >= 0; --i) PrintString.Insert(0, pretemplatelist[i]);
    SaveLines(PrintString, DosPrintFilePath(gf(), formname));
}

// ---- Parsing

void TDosObject::ParseTemplate() {
    for (int i = 0; i < FormatLines.Count(); ++i) {
        const std::string line = PrintMode ? FormatLines[i] : RemoveSplCharInPreview(FormatLines[i]);
        if (TakeMarker(line)) continue;
        if (bpretemplate)
            pretemplatelist.Add(line);
        else if (!(incmd || inrh || inph || inpf || inrf || inth || intable || intf)) {
            if (!Trim(line).empty()) posttemplatelist.Add(line);
        } else
            AddtoStrList(line);
    }
}

// Sets the section flags of a marker line; false for any other line.
bool TDosObject::TakeMarker(const std::string& line) {
    const std::string t = LowerCase(Trim(line));
    // A preview prints no commands: the section's lines are ordinary lines there.
    if (t == "<commands>" && !PrintMode) return true;
    struct Marker {
        const char* text;
        bool* flag;
        bool value;
    };
    const Marker markers[] = {
        {"<commands>", &incmd, true}, {"</commands>", &incmd, false}, {"<ph>", &inph, true},
        {"</ph>", &inph, false},      {"<pf>", &inpf, true},          {"</pf>", &inpf, false},
        {"<rh>", &inrh, true},        {"</rh>", &inrh, false},        {"<rf>", &inrf, true},
        {"</rf>", &inrf, false},      {"</table>", &intable, false},  {"<th>", &inth, true},
        {"</th>", &inth, false},      {"<tf>", &intf, true},          {"</tf>", &intf, false},
        {"<tdmerge>", &intdmerge, true}, {"</tdmerge>", &intdmerge, false}};
    for (const Marker& m : markers)
        if (t == m.text) {
            *m.flag = m.value;
            bpretemplate = false;
            // Whichever of the two headers (and of the two footers) comes first decides
            // their order in the print.
            if (t == "<ph>" && !bstreppage) bstpagerep = true;
            if (t == "<rh>" && !bstpagerep) bstreppage = true;
            if (t == "<pf>" && !bendreppage) bendpagerep = true;
            if (t == "<rf>" && !bendpagerep) bendreppage = true;
            return true;
        }
    if (!Holds(t, "<table")) return false;
    pTableList.push_back(std::make_unique<TTable>());
    ptbl = pTableList.back().get();
    intable = true;
    bpretemplate = false;
    AddtoStrList(line);
    return true;
}

void TDosObject::AddtoStrList(const std::string& linestr) {
    const std::string t = LowerCase(Trim(linestr));
    if (incmd) {
        if (t == "<ps>" || t == "</ps>") incps = t == "<ps>";
        else if (t == "<rs>" || t == "</rs>") incrs = t == "<rs>";
        else if (t == "<re>" || t == "</re>") incre = t == "<re>";
        else if (incps) cpslist.Add(linestr);
        else if (incrs) crslist.Add(linestr);
        else if (incre) crelist.Add(linestr);
        return;
    }
    if (inph) return AddSectionLine(linestr, phlist);
    if (inrh) return AddSectionLine(linestr, rhlist);
    if (inpf) return AddSectionLine(linestr, pflist);
    if (inrf) return AddSectionLine(linestr, rflist);
    if (!ptbl) return;  // table sections outside a table have nowhere to go
    if (inth || intf) {
        std::string line = linestr;
        AddTotalFields(line);
        return AddSectionLine(line, inth ? ptbl->th : ptbl->tf);
    }
    if (intdmerge) return AddSectionLine(linestr, ptbl->tdmerge);
    if (Holds(t, "<table")) return ReadTableAttributes(linestr);
    if (t == "<td>" || t == "</td>") return;
    ptbl->td.Add(ptbl->name + ptbl->source + linestr);
}

void TDosObject::AddSectionLine(const std::string& line, TStringList& list) {
    AddNewLines(Holds(line, "{") ? ReplaceLine(line, "") : line, list);
}

// "{#field}" ends its line: the line keeps the total field's own placeholder instead,
// which the page totals replace by the running total.
void TDosObject::AddTotalFields(std::string& line) {
    const std::size_t at = line.find("{#");
    if (at == std::string::npos) return;
    const std::size_t close = line.find('}', at);
    const std::size_t length = close == std::string::npos ? std::string::npos : close - at - 2;
    const std::string field = Trim(line.substr(at + 2, length));
    pp = nullptr;
    for (const auto& known : ptbl->ppList)
        if (SameText(known->fieldname, field)) pp = known.get();
    if (!pp) {
        auto made = std::make_unique<TPreProc>();
        made->name = "<#" + ptbl->name + "." + ptbl->source + "." + field + ">";
        made->fieldname = field;
        made->width = Utf16Length(line.substr(at + 1));
        pp = made.get();
        ptbl->ppList.push_back(std::move(made));
    }
    line = line.substr(0, at) + pp->name;
}

// "<table name=items source=dc2>": each value runs up to the other attribute or ">".
void TDosObject::ReadTableAttributes(const std::string& line) {
    const std::string low = LowerCase(line);
    auto attribute = [&](const std::string& key, const std::string& other, const char* missing) {
        const std::size_t at = low.find(key);
        if (at == std::string::npos) {
            ui::ShowMessage(missing);
            return std::string();
        }
        const std::size_t eq = low.find('=', at + key.size());
        if (eq == std::string::npos) return std::string();
        std::size_t end = low.find(other, eq + 1);
        if (end == std::string::npos) end = low.find('>', eq + 1);
        return Trim(low.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
    };
    ptbl->name = attribute("name", "source", "Table must have name");
    ptbl->source = attribute("source", "name", "Table must have source");
}

// ---- Data sources

void TDosObject::SQLtoCDSList() {
    for (pugi::xml_node child : DSourceNode.children()) {
        const std::string sql = child.child_value();
        if (child.type() != pugi::node_element || !Holds(LowerCase(child.name()), "sql") || Trim(sql).empty())
            continue;
        // The SQL is bound to the transaction's values through its validation object, which
        // the caller lends with the data store; a caller that has none cannot run it.
        if (!validate)
            throw Exception("The print form \"" + formname +
                            "\" reads data sources, which need the transaction's validation object; none is at hand");
        std::unique_ptr<TXDS> ds = dbm->GetXDS();
        ds->Setbuffered(true);
        ds->CDS->SetSql(sql);
        validate->DynamicSQL = sql;
        validate->QueryOpen(ds.get(), 1);
        pCDSList.push_back(std::move(ds));
        fCursorRows.push_back(0);
    }
}

void TDosObject::FreeAllXDS() {
    for (const auto& ds : pCDSList) ds->close();
    pCDSList.clear();
    fCursorRows.clear();
}

// The index in pCDSList of the data source "sql<n>" names, or -1 when there is no n-th
// source. An n that is no number raises EConvertError.
int TDosObject::DataSource(const std::string& source) {
    const int n = StrToInt(Copy(source, 4, static_cast<int>(source.size())));
    return n >= 1 && n <= static_cast<int>(pCDSList.size()) ? n - 1 : -1;
}

void TDosObject::CalculateRecordCount() {
    for (const auto& table : pTableList) {
        int count = 0;
        if (Holds(table->source, "dc")) {
            count = StoreData->GetRowCount(StrToInt(AfterFirst(table->source, "dc")));
        } else if (Holds(table->source, "sql")) {
            const int ds = DataSource(table->source);
            if (ds < 0) throw Exception("'" + table->source + "' not found.");
            count = pCDSList[ds]->Q().RecordCount();
        }
        runtblslist.Add(table->name + "=" + IntToStr(count));
    }
}

// ---- Commands

std::string TDosObject::ProcessCommand(const std::string& cmd) {
    std::string out;
    std::size_t from = 0;
    while (from <= cmd.size()) {
        const std::size_t end = std::min(cmd.find(' ', from), cmd.size());
        const std::string token = cmd.substr(from, end - from);
        out += !token.empty() && token[0] == '#' ? CommandChar(StrToInt(token.substr(1))) : token;
        from = end + 1;
    }
    return out;
}

std::string TDosObject::RemoveSplCharInPreview(const std::string& LineStr) {
    static const char* const kSequences[] = {"\x0e", "\x1bG\x1b" "E", "\x0f", "\x0e\x1bG\x1b" "E", "\x1bG\x1b" "E\x0f",
                                             "\x1bH\x14\x12"};
    std::string line = LineStr;
    for (const char* sequence : kSequences) line = StringReplace(line, sequence, "", rfReplaceAll);
    return line;
}

// ---- Saving

void TDosObject::SaveLines(const TStringList& lines, const std::string& path) {
    WriteFileAtomically(path, PrintFileContent(lines));
}

std::string TDosObject::PrintFileContent(const TStringList& lines) {
    std::string content;
    bool lacking = false;
    for (const std::string& line : lines.Items()) content += PrinterBytes(line, lacking) + "\r\n";
    if (lacking && !fLackingCharsLogged) {
        fLackingCharsLogged = true;
        gf().DoDebug().Log(gf().Kvp_logstr +
                           "\\uDosObject\\PrepareDoc - The print holds characters that the printer's code page "
                           "(Windows-1252) lacks; they are printed as \"?\"");
    }
    return content;
}

}  // namespace kv
