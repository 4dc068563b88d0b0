// tests/reports/ReportRowsFixture.h
//
// A report on a fresh PostgreSQL session whose output sink is recorded: each step the
// row loop asks of the sink becomes one line ("first", "row a|1", "footer 1 = 3",
// "header 0", "total |6.5"), so a run reads as the list of lines it produced.
#pragma once
#include <string>
#include <vector>

#include "ReportDefinitionFixture.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv::test {

class RowProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::AbsCheck;
    using TOmbrinQuery::CallCopyNewValues;
    using TOmbrinQuery::CallDisplayFooter;
    using TOmbrinQuery::CallDisplayGrandTotal;
    using TOmbrinQuery::CallDisplayHeader;
    using TOmbrinQuery::CallPrintFirstHeading;
    using TOmbrinQuery::CopyRecordIds;
    using TOmbrinQuery::CopyTables;
    using TOmbrinQuery::FilterExprn;
    using TOmbrinQuery::Grandtotals;
    using TOmbrinQuery::headrows;
    using TOmbrinQuery::KvpSNo;
    using TOmbrinQuery::NoAppend;
    using TOmbrinQuery::OldValues;
    using TOmbrinQuery::PageSkipColNo;
    using TOmbrinQuery::RunningTotals;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::TotalsList;
    using TOmbrinQuery::totalontop;
    using TOmbrinQuery::TotCols;
    using TOmbrinQuery::validquerystr;
    using TOmbrinQuery::xmlrow;
};

// "<name cat="querycol"><a1>sql</a1><a2>name</a2><a4>type</a4>codes</name>"
inline std::string ColumnOf(const std::string& sql, const std::string& name, const std::string& type,
                            const std::string& codes = "") {
    return "<" + name + " cat=\"querycol\"><a1>" + sql + "</a1><a2>" + name + "</a2><a4>" + type + "</a4>" + codes +
           "</" + name + ">";
}

// A subtotal level on the key column, with its order number.
inline std::string Level(const std::string& key, int order, const std::string& extra = "",
                         const std::string& attributes = "") {
    return "<st" + std::to_string(order) + " cat=\"subtotals\"" + attributes + "><a1>" + key + "</a1><a13>" +
           std::to_string(order) + "</a13>" + extra + "</st" + std::to_string(order) + ">";
}

inline std::string Joined(const TStringList& values) {
    std::string text;
    for (int i = 0; i < values.Count(); ++i) text += (i ? "|" : "") + values[i];
    return text;
}

// The rows of a report's XML document, one line each: "rowno kvrowtype: value|value…",
// an empty line as "rowno (empty)", fonts after " font ".
inline std::vector<std::string> XmlRowLines(const pugi::xml_document& data,
                                            const std::vector<std::unique_ptr<TColData>>& cols) {
    std::vector<std::string> lines;
    for (const pugi::xml_node row : data.document_element().children("row")) {
        std::string line = row.child_value("rowno");
        if (row.attribute("type")) {
            lines.push_back(line + " (" + row.attribute("type").value() + ")");
            continue;
        }
        line += std::string(" ") + row.child_value("kvrowtype") + ":";
        std::string values;
        for (const auto& column : cols) values += "|" + std::string(row.child_value(column->columnname.c_str()));
        line += values.empty() ? "" : values.substr(1);
        const std::string font = row.child_value("kvp__font");
        if (!font.empty()) line += " font " + font;
        lines.push_back(line);
    }
    return lines;
}

class ReportRows : public ::testing::Test, public StoreSession {
protected:
    ReportRows() : StoreSession(Server::PostgreSQL) {
        q = std::make_unique<RowProbe>(store.get());
        q->dbm = dbm.get();
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    // Opens the definition, runs its SQLs as a run does and records the sink.
    void Open(const std::string& codes, const std::string& parts) {
        q->xml = Parse(Definition(codes, parts));
        q->Open("sales", "Sales");
        q->InitReport();
        q->PrepareQueries();
        q->RunQueries();
        // The page state between SQL pages is not part of these runs.
        gf().IViewSQLPagination = false;
        Record();
    }
    void Record() {
        q->CallPrintFirstHeading = [this] { lines.push_back("first"); };
        q->CallCopyNewValues = [this] { lines.push_back("row " + Joined(q->NewValues)); };
        q->CallDisplayHeader = [this](int level) {
            lines.push_back("header " + std::to_string(level));
            if (q->totalontop) q->headrows.Add(std::to_string(level) + "=" + std::to_string(q->ActiveRow));
        };
        q->CallDisplayFooter = [this](int level) {
            lines.push_back("footer " + std::to_string(level) + " = " + Joined(*q->TotalsList[level]));
        };
        q->CallDisplayGrandTotal = [this] { lines.push_back("total " + Joined(q->Grandtotals)); };
    }
    std::vector<std::string> Run(const std::string& codes, const std::string& parts) {
        Open(codes, parts);
        q->CopyToGrid();
        return lines;
    }

    std::unique_ptr<RowProbe> q;
    std::vector<std::string> lines;
};

}  // namespace kv::test
