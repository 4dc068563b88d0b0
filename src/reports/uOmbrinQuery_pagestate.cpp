// src/reports/uOmbrinQuery_pagestate.cpp
//
// The totals a report carries from one SQL page to the next.
//
//   end of a page   ──StoreSubTotals──▶ <start path>[Params\<app>\]<report>_<session>.lst
//   next page start ──LoadSubTotals───▶ level totals, old values, running totals, grand
//                                       totals, RunningGrpValue, DbRow
//
// File lines: "s<level>=", "o=", "r=", "g=" with a list in comma-text form, then
// "RunningGrpValue=" and "DbRow=". The file is named for the client's session too, since
// the sessions of one process share the start path and two clients may page the same
// report at once; it is written whole (a temporary file renamed), in UTF-8.
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "reports/uOmbrinQuery.h"

namespace kv {

namespace {

bool IsLevelLine(const std::string& name) {
    return name.size() > 1 && name[0] == 's' &&
           name.find_first_not_of("0123456789", 1) == std::string::npos;
}

}  // namespace

std::string TOmbrinQuery::SubTotalsPath() const {
    const TGeneralFunctions& g = gf();
    // The session id stays the same across a client's pages; the session counter does not.
    const std::string session = g.IsService ? g.SessionId : g.d_sessionid;
    NamedPath path(g.StartPath);
    if (!g.IsService) path.Text("Params\\").Name("application", g.AppName).Text("\\");
    path.Name("report", fQueryName);
    if (!session.empty()) path.Text("_").Name("session", session);
    return path.Text(".lst").Path();
}

void TOmbrinQuery::StoreSubTotals() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Storing subtotals");
    const std::string path = SubTotalsPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (g.IsService) g.DoDebug().Msg("Storing subtotals at : " + path);
    TStringList lines;
    for (std::size_t level = 0; level < TotalsList.size(); ++level)
        lines.Add("s" + IntToStr(static_cast<int>(level)) + "=" + TotalsList[level]->CommaText());
    lines.Add("o=" + OldValues.CommaText());
    lines.Add("r=" + RunningTotals.CommaText());
    lines.Add("g=" + Grandtotals.CommaText());
    lines.Add("RunningGrpValue=" + RunningGrpValue);
    lines.Add("DbRow=" + IntToStr(DbRow));
    WriteFileAtomically(path, lines.Text());
}

void TOmbrinQuery::LoadSubTotals() {
    const std::string path = SubTotalsPath();
    if (!std::filesystem::exists(path)) return;
    TStringList lines;
    lines.LoadFromFile(path);
    for (std::size_t level = 0; level < TotalsList.size(); ++level)
        TotalsList[level]->SetCommaText(lines.Values("s" + IntToStr(static_cast<int>(level))));
    for (int i = lines.Count() - 1; i >= 0; --i)
        if (IsLevelLine(lines.Names(i))) lines.Delete(i);
    // A value that held a line break continues on the lines up to "r=": they are joined
    // back with the break, so the value reads back whole.
    std::string old = lines.Values("o");
    int at = lines.IndexOfName("o") + 1;
    for (; at > 0 && at < lines.Count() && lines.Names(at) != "r"; ++at) old += "\r\n" + lines[at];
    OldValues.SetCommaText(old);
    RunningTotals.SetCommaText(lines.Values("r"));
    Grandtotals.SetCommaText(lines.Values("g"));
    RunningGrpValue = lines.Values("RunningGrpValue");
    const std::string row = lines.Values("DbRow");
    if (!row.empty()) DbRow = StrToInt(row);
}

}  // namespace kv
