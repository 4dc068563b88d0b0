// Reshaping the field list before a fill: character values too long for their table
// column continue in further rows, rows with equal values in the grouping column are
// merged, removed rows are purged, and repeated values of the no-repeat columns blanked.
//
//   Fieldlist ──by frame, row, name──▶ wrap per "{TABLESTART}" row line ──▶ group ──▶ purge
//             ──by frame, name, row──▶ blank repeats
//
// Wrapping builds the list anew in one pass, a row at a time: a split row is followed by
// its new row at once and the later rows of the frame are numbered down as they come, so
// the list stays in frame, row, name order without being sorted again after each split.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "documents/UDocObject.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The byte length of the first part of a value too long for `width` characters: up to
// and including the last blank or comma within the width (one in the first place does
// not count), else the first `width` characters, and at least one. Characters count as
// Utf16Length counts them, and a cut never falls inside one.
std::size_t SplitPoint(const std::string& text, int width) {
    const std::string head = LeftUtf16(text, width);
    const std::size_t delimiter = head.find_last_of(" ,");
    if (delimiter != std::string::npos && delimiter > 0) return delimiter + 1;
    return std::max(head.size(), LeftChars(text, 1).size());
}

}  // namespace

void Tprintdocument::PrepareFieldList() {
    WrapLongValues();
    GroupRows();
    PurgeRemovedRows();
    BlankRepeats();
}

void Tprintdocument::SortByRow() {
    std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
        if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
        if (a->rowno != b->rowno) return a->rowno < b->rowno;
        return a->Fieldname < b->Fieldname;
    });
}

void Tprintdocument::SortByName() {
    std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
        if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
        if (a->Fieldname != b->Fieldname) return a->Fieldname < b->Fieldname;
        return a->rowno < b->rowno;
    });
}

void Tprintdocument::WrapLongValues() {
    gpos = 0;
    ui::Pos from{};
    while (auto start = TmpRichEdit->Find("{TABLESTART}", from)) {
        from = TmpRichEdit->NextLine(start->line);
        if (start->line + 1 >= TmpRichEdit->LineCount()) break;
        gridline = TmpRichEdit->Line(start->line + 1);
        gpos = start->line + 1;
        WrapTable(gridline);
    }
}

void Tprintdocument::WrapTable(const std::string& rowLine) {
    SortByRow();
    const std::string line = LowerCase(rowLine);
    // The width of the field's placeholder in the row line when it is a character field
    // of the table; 0 when its values are left as they are.
    auto widthOf = [&](const Tfieldrec& rec) {
        const std::size_t at = line.find("{" + LowerCase(rec.Fieldname));
        if (at == std::string::npos || LowerCase(LeftChars(rec.Fieldtype, 1)) != "c") return 0;
        return Utf16Length(Placeholder(line, at));
    };
    using Row = std::vector<std::unique_ptr<Tfieldrec>>;
    std::vector<std::unique_ptr<Tfieldrec>> wrapped;
    wrapped.reserve(Fieldlist.size());
    int added = 0;  // rows put in so far within the frame: the later rows move down by as many
    for (std::size_t i = 0; i < Fieldlist.size();) {
        if (i > 0 && Fieldlist[i]->FrameNo != wrapped.back()->FrameNo) added = 0;
        Row row;
        for (const int frame = Fieldlist[i]->FrameNo, number = Fieldlist[i]->rowno;
             i < Fieldlist.size() && Fieldlist[i]->FrameNo == frame && Fieldlist[i]->rowno == number; ++i) {
            row.push_back(std::move(Fieldlist[i]));
            row.back()->rowno += added;
        }
        // A split row is followed by a row of the same fields holding the rests, which may
        // split again in turn.
        while (!row.empty()) {
            Row below;
            for (std::size_t k = 0; k < row.size(); ++k) {
                Tfieldrec& rec = *row[k];
                const int width = widthOf(rec);
                const std::string text = Trim(rec.value);
                if (width == 0 || Utf16Length(text) <= width) continue;
                const std::size_t cut = SplitPoint(text, width);
                rec.value = text.substr(0, cut);
                if (below.empty()) {
                    for (const auto& same : row) {
                        below.push_back(std::make_unique<Tfieldrec>(*same));
                        below.back()->rowno = rec.rowno + 1;
                        below.back()->value.clear();
                    }
                    ++added;
                }
                below[k]->value = text.substr(cut);
            }
            for (auto& rec : row) wrapped.push_back(std::move(rec));
            row = std::move(below);
        }
    }
    Fieldlist = std::move(wrapped);
}

int Tprintdocument::GroupMaxRow() const {
    int highest = 0;
    for (const auto& rec : Fieldlist)
        if (rec->FrameNo == groupframeno && SameText(rec->Fieldname, GroupFieldName)) highest = std::max(highest, rec->rowno);
    return highest;
}

// Each row merges into the first row before it with the same grouping value. The rows
// are numbered as they stood before grouping; the removed ones are taken out of the
// numbering once at the end, which leaves every row and serial number where removing
// them one at a time would have left it.
void Tprintdocument::GroupRows() {
    SortByRow();
    if (GroupFieldName.empty()) return;
    const int highest = GroupMaxRow();
    std::vector<std::string> values(static_cast<std::size_t>(highest) + 1);
    std::vector<std::vector<Tfieldrec*>> rows(static_cast<std::size_t>(highest) + 1);
    for (const auto& rec : Fieldlist) {
        if (rec->FrameNo != groupframeno || rec->rowno < 1 || rec->rowno > highest) continue;
        rows[rec->rowno].push_back(rec.get());
        if (SameText(rec->Fieldname, GroupFieldName) && values[rec->rowno].empty())
            values[rec->rowno] = UpperCase(rec->value);
    }
    std::vector<int> removedBefore(static_cast<std::size_t>(highest) + 2, 0);
    std::vector<bool> removed(static_cast<std::size_t>(highest) + 1, false);
    std::unordered_map<std::string, int> firstRow;
    for (int row = 1; row <= highest; ++row) {
        const auto [first, isNew] = firstRow.emplace(values[row], row);
        if (!isNew) {
            MergeRow(rows[first->second], rows[row]);
            removed[row] = true;
        }
        removedBefore[row + 1] = removedBefore[row] + (removed[row] ? 1 : 0);
    }
    for (const auto& rec : Fieldlist) {
        if (rec->FrameNo != groupframeno || rec->rowno < 1) continue;
        const int row = rec->rowno;
        if (row <= highest && removed[row]) {
            rec->rowno = -row;
            continue;
        }
        const int moved = removedBefore[std::min(row, highest + 1)];
        if (moved == 0) continue;
        rec->rowno -= moved;
        // A serial number column follows its row.
        if (LowerCase(Trim(rec->Fieldname)).rfind("s.", 0) == 0 && !Trim(rec->value).empty())
            rec->value = IntToStr(StrToInt(Trim(rec->value)) - moved);
    }
}

void Tprintdocument::MergeRow(const std::vector<Tfieldrec*>& into, const std::vector<Tfieldrec*>& from) {
    if (sumlist.Count() == 0 && Avglist.Count() == 0) return;
    auto number = [this](const std::string& text) {
        const std::string plain = Trim(gf().RemoveCommas(text));
        return plain.empty() ? 0.0 : StrToFloat(plain, gf().FormatSettings);
    };
    for (std::size_t k = 0; k < from.size() && k < into.size(); ++k) {
        const Tfieldrec& rec = *from[k];
        if (sumlist.IndexOf(rec.Fieldname) < 0 && Avglist.IndexOf(rec.Fieldname) < 0) continue;
        Tfieldrec& sum = *into[k];
        double total = number(sum.value) + number(rec.value);
        if (total == 0) {
            sum.value.clear();
            continue;
        }
        if (sum.Decimals == 0) total = RoundHalfAway(total, 0);
        sum.value = gf().InsertCommas(gf().FormatValue(FloatToStr(total, gf().FormatSettings), sum.Decimals));
    }
}

void Tprintdocument::PurgeRemovedRows() {
    std::erase_if(Fieldlist, [](const auto& rec) { return rec->rowno < 0; });
}

void Tprintdocument::BlankRepeats() {
    if (SlRepeatFields.Count() == 0) return;
    SortByName();
    const Tfieldrec* last = nullptr;
    for (const auto& rec : Fieldlist) {
        if (last && SlRepeatFields.IndexOf(LowerCase(rec->Fieldname)) >= 0 && rec->Fieldname == last->Fieldname &&
            rec->value == last->value) {
            rec->value.clear();
            continue;
        }
        last = rec.get();
    }
}

}  // namespace kv
