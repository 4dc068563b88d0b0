/*
 * Gathers the rows that ReadWorkbookSheet hands to its sink into one in-memory result, header
 * first.
 */
#include "platform/office/WorksheetTable.h"

#include "platform/office/SheetReaders.h"

namespace kv::office {

db::Result ReadWorksheetTable(const std::string& path, const TFormatSettings& fs) {
    db::Result table;
    // Outlives each sink call, so even a first row without cells counts as the header.
    bool named = false;
    ReadWorkbookSheet(path, fs, SheetChoice::First, [&](const std::vector<std::string>& cells) {
        if (!named) {
            named = true;
            // Blank third cell: i = 2 gives "F3"; duplicate names stay.
            for (std::size_t i = 0; i < cells.size(); ++i)
                table.columns.push_back({cells[i].empty() ? "F" + std::to_string(i + 1) : cells[i]});
            return;
        }
        table.rows.emplace_back(cells.begin(), cells.end());
    });
    return table;
}

}  // namespace kv::office
