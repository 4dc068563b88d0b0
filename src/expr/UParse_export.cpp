// The evaluator's exports of a query result to a text file: savesqlresult writes every
// column with a delimiter, replacing the file; exportsql writes the columns a
// column-format list names, laid out by width, date format or decimals, and starts a file
// with the first call of an evaluator, adding to it with the later ones.
//
//   savesqlresult(sql, file, delimiter) ──rows──▶ lines ──Windows-1252, CR LF──▶ file (replaced)
//                                                  a service writes under ./Velmar/<session id>/
//   exportsql(sql, formats, file, separator, header) ──rows──▶ laid-out lines ──▶ file (new or added to)
//
// Widths count characters, not bytes, so a value with accents keeps its columns in line.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "expr/UParse_builtins.h"
#include "expr/UParse_database.h"
#include "expr/UParse_events.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

using namespace dbfn;
namespace fs = std::filesystem;

namespace {

const char kLineEnd[] = "\r\n";

// The texts of the current row's columns joined by `separator`.
std::string JoinedRow(TXDS& ds, const std::vector<int>& columns, const std::string& separator,
                      const std::function<std::string(int column, const std::string& text)>& layout) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i)
        line += (i ? separator : "") + layout(columns[i], ColumnText(ds, columns[i]));
    return line;
}

// A folder part with its trailing separator, and the name after it.
void SplitFileName(const TGeneralFunctions& gf, const std::string& file, std::string& folder, std::string& name) {
    folder.clear();
    name = gf.ReadFileName(file, folder);
}

std::string WithSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
    return folder + "/";
}

// ---- exportsql's layouts

struct ColumnFormat {
    std::string name, format;
};

std::vector<ColumnFormat> ReadColumnFormats(const TGeneralFunctions& gf, const std::string& formatList) {
    std::vector<ColumnFormat> formats;
    for (const std::string& item : ListItems(gf, LowerCase(formatList))) {
        const std::size_t tilde = item.rfind('~');
        if (tilde == std::string::npos) formats.push_back({item, ""});
        else formats.push_back({item.substr(0, tilde), item.substr(tilde + 1)});
    }
    return formats;
}

std::string Blanks(int count) { return StringOfChar(' ', count); }

int Width(const std::string& format, const std::string& text) {
    int width = 0;
    if (!TryStrToInt(text, width))
        throw Exception("The width of the column format " + format + " is not a number");
    return width;
}

std::string Laid(const TGeneralFunctions& gf, const std::string& format, const std::string& text) {
    if (format.empty()) return text;
    const std::string rest = format.substr(1);
    const std::string value = text.empty() ? " " : text;
    switch (format[0]) {
    case 'c': return value + Blanks(Width(format, rest) - Utf16Length(value));
    case 'n': {
        const std::size_t point = rest.find('.');
        if (point == std::string::npos) return Blanks(Width(format, rest) - Utf16Length(value)) + value;
        const int width = Width(format, rest.substr(0, point));
        const std::string shown = text.empty() ? value : gf.FormatValue(text, Width(format, rest.substr(point + 1)));
        return Blanks(width - Utf16Length(shown)) + shown;
    }
    case 'd':
        if (text.empty()) return Blanks(Utf16Length(rest));
        return FormatDateTime(rest, StrToDateTime(text, gf.FormatSettings), gf.FormatSettings);
    default: return text;
    }
}

std::string ExportPath(TEVAL& ev, const std::string& folder, const std::string& name) {
    const TGeneralFunctions& gf = ev.Session();
    if (!folder.empty()) {
        fs::create_directories(folder);
        return folder + name;
    }
    if (gf.IsService) return WithSeparator(gf.StartPath) + name;
    const std::string data = WithSeparator(gf.StartPath) + "DataFiles";
    fs::create_directories(data);
    return data + "/" + name;
}

void WriteExport(const std::string& path, bool fresh, const std::string& text) {
    if (!fresh && !fs::exists(path)) throw EInOutError(ENOENT, "File not found: " + path);
    std::ofstream out(path, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
    out << text;
    out.close();
    if (!out) throw EInOutError(EIO, "Cannot write " + path);
}

}  // namespace

std::string TEVAL::SaveSqlResult(const std::string& sqltext, const std::string& filename,
                                 const std::string& delimitchar) {
    std::string delimiter = Trim(delimitchar).empty() ? "," : delimitchar;
    if (delimiter[0] == '\'') delimiter = delimiter.substr(1, 1);
    Trace("   >>Executing SaveSqlResult");
    try {
        auto ds = Reader(*this, "S", "nolds_Parse_SaveSqlResult");
        ds->SetSqlText(sqltext);
        BindVariables(*this, *ds);
        Trace("   Executing query " + sqltext);
        ds->open();
        if (ds->isempty()) throw Exception("No data to export...");
        std::vector<int> columns(static_cast<std::size_t>(ds->Q().FieldCount()));
        for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int>(i);
        std::string text;
        for (; !ds->eof(); ds->next())
            text += JoinedRow(*ds, columns, delimiter, [](int, const std::string& t) { return t; }) + kLineEnd;
        std::string path = filename;
        if (gf.IsService) {
            std::string folder, name;
            SplitFileName(gf, filename, folder, name);
            const std::string session = (fs::current_path() / "Velmar" / gf.SessionId).string();
            fs::create_directories(session);
            path = session + "/" + name;
            gf.SessionId = "~" + path;
        }
        WriteFileAtomically(path, Utf8ToAnsi(text));
    } catch (const std::exception& e) {
        LogError(*this, "SaveSqlResult", e.what());
        Trace("   " + std::string(e.what()));
        return e.what();
    }
    return "";
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, [[maybe_unused]] const std::string& name, const TParamArray& p)

KV_BUILTIN(SaveSqlResult) {
    const std::string result = ev.SaveSqlResult(p[0], p[1], p[2]);
    if (!result.empty()) throw Exception(result);
    return "";
}

KV_BUILTIN(ExportSql) {
    if (ev.OnExportSQL) return Tell(ev.OnExportSQL, p[0], p[1], p[2], p[3], p[4]);
    TGeneralFunctions& gf = ev.Session();
    auto ds = Reader(ev, "X", "nolds_Parse_ExportSQL");
    ds->SetSqlText(kv::Trim(p[0]));
    ev.ReplaceParams(*ds);
    ds->open();
    if (ds->isempty()) return "";

    std::string file = kv::Trim(p[2]);
    if (!file.empty() && file[0] == ':') {
        file = ev.GetVarValue(file.substr(1));
        ev.firstCall = true;
    }
    std::string folder, fileName;
    SplitFileName(gf, file, folder, fileName);
    ev.ExpSqlFileName = fileName;
    const std::string separator = p[3].find(',') != std::string::npos ? "," : p[3];
    const std::string path = ExportPath(ev, folder, fileName);

    const std::vector<ColumnFormat> formats = ReadColumnFormats(gf, p[1]);
    std::vector<int> columns;
    std::vector<std::string> formatOf(static_cast<std::size_t>(ds->Q().FieldCount()));
    for (int i = 0; i < ds->Q().FieldCount(); ++i)
        for (const ColumnFormat& f : formats)
            if (f.name == LowerCase(ds->Q().Field(i).name)) {
                columns.push_back(i);
                formatOf[static_cast<std::size_t>(i)] = f.format;
                break;
            }

    std::string text;
    const std::string header = LowerCase(kv::Trim(p[4]));
    if (header == "t" || header == "true") {
        std::string names;
        for (std::size_t i = 0; i < columns.size(); ++i) names += (i ? separator : "") + ds->Q().Field(columns[i]).name;
        text += names + kLineEnd;
    }
    const auto layout = [&](int column, const std::string& value) {
        return Laid(gf, formatOf[static_cast<std::size_t>(column)], kv::Trim(value));
    };
    for (; !ds->eof(); ds->next()) text += JoinedRow(*ds, columns, separator, layout) + kLineEnd;
    WriteExport(path, ev.firstCall, text);
    ev.firstCall = false;
    return "";
}

#undef KV_BUILTIN

}  // namespace builtin
}  // namespace kv
