// tests/reports/ReportGridFixture.h
//
// A report on a fresh PostgreSQL session written into a grid whose text widths are fixed
// (10 pixels a character), so wrap points are exact. The grid reads back as text: one
// line per row, its cells from column 1 joined by "|", the marker cell last.
#pragma once
#include <string>
#include <vector>

#include "ReportRowsFixture.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Grid.h"

namespace kv::test {

class GridProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::colchar;
    using TOmbrinQuery::FilterExprn;
    using TOmbrinQuery::Grandtotals;
    using TOmbrinQuery::headrows;
    using TOmbrinQuery::JsonArray;
    using TOmbrinQuery::OldValues;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::TotalsList;
    using TOmbrinQuery::XTotal;
};

class ReportGrid : public ::testing::Test, public StoreSession {
protected:
    ReportGrid() : StoreSession(Server::PostgreSQL) {
        grid.measure = [](const ui::Font&, const std::string& text) {
            return 10 * static_cast<int>(Utf8ToCodePoints(text).size());
        };
        q = std::make_unique<GridProbe>(store.get());
        q->dbm = dbm.get();
        q->SetStringGrid(&grid);
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    // Reads the definition and prepares a run; Open also creates the grid's columns.
    void Define(const std::string& codes, const std::string& parts) {
        q->xml = Parse(Definition(codes, parts));
        q->Open("sales", "Sales");
        q->InitReport();
        q->PrepareQueries();
    }
    void Open(const std::string& codes, const std::string& parts) {
        Define(codes, parts);
        q->CreateColumns();
    }
    // Runs the SQLs and the row loop into the grid; the page state between SQL pages is
    // not part of these runs.
    std::vector<std::string> Run(const std::string& codes, const std::string& parts) {
        Open(codes, parts);
        q->RunQueries();
        gf().IViewSQLPagination = false;
        q->ClearStringGrid();
        q->CopyToGrid();
        return Dump();
    }
    std::vector<std::string> Dump() const {
        std::vector<std::string> lines;
        for (int row = 0; row < grid.RowCount(); ++row) {
            std::string line;
            for (int c = 1; c < grid.ColCount(); ++c) line += (c > 1 ? "|" : "") + grid.Cell(c, row);
            lines.push_back(line);
        }
        return lines;
    }
    int ErrorLines(const std::string& text) const {
        int count = 0;
        const std::string log = ErrorLog();
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    ui::Grid grid;
    std::unique_ptr<GridProbe> q;
};

// A column of the SQL "q1" with its heading (a3) and width (a17).
inline std::string GridColumn(const std::string& name, const std::string& type, const std::string& heading,
                              int width, const std::string& codes = "") {
    return Column(name, type, "<a3>" + heading + "</a3><a17>" + std::to_string(width) + "</a17>" + codes);
}

}  // namespace kv::test
