// Reshaping the field list before a fill: character values too long for their table
// column continue in further rows, rows with equal values in the grouping column are
// merged, removed rows are purged, and repeated values of the no-repeat columns blanked.
//
//   Fieldlist ──by frame, row, name──▶ wrap per "{TABLESTART}" row line ──▶ group ──▶ purge
//             ──by frame, name, row──▶ blank repeats
//
// A split puts its new row right after the split row, in name order, and moves the later
// rows of the frame down in place: the list stays in frame, row, name order without being
// sorted again, so long lists wrap in one pass.
#include <algorithm>
#include <cmath>

#include "documents/UDocObject.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The first part of a value too long for `width` characters: up to and including the
// last blank or comma within the width (one in the first place does not count), else
// the first `width` characters. A cut never falls inside a UTF-8 character.
std::size_t SplitPoint(const std::string& text, int width) {
    for (std::size_t p = std::min<std::size_t>(width, text.size()); p >= 2; --p)
        if (text[p - 1] == ' ' || text[p - 1] == ',') return p;
    std::size_t cut = std::min<std::size_t>(std::max(width, 1), text.size());
    while (cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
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
    int lastFrame = 0, lastRow = 0;
    bool split = false;
    for (std::size_t i = 0; i < Fieldlist.size(); ++i) {
        Tfieldrec& rec = *Fieldlist[i];
        const std::size_t at = line.find("{" + LowerCase(rec.Fieldname));
        if (at == std::string::npos || LowerCase(LeftChars(rec.Fieldtype, 1)) != "c") continue;
        const std::size_t close = line.find('}', at);
        const int width = static_cast<int>((close == std::string::npos ? line.size() : close + 1) - at);
        const std::string text = Trim(rec.value);
        if (static_cast<int>(text.size()) <= width) continue;
        const std::size_t cut = SplitPoint(text, width);
        rec.value = text.substr(0, cut);
        const std::string rest = text.substr(cut);
        if (split && lastFrame == rec.FrameNo && lastRow == rec.rowno) {
            // A second long field of the row continues in the row the first one made.
            const auto below = std::find_if(Fieldlist.begin() + i, Fieldlist.end(), [&](const auto& r) {
                return r->FrameNo == rec.FrameNo && r->rowno == rec.rowno + 1 && r->Fieldname == rec.Fieldname;
            });
            if (below != Fieldlist.end()) {
                (*below)->value = rest;
                continue;
            }
        }
        std::size_t first = i, end = i + 1;
        while (first > 0 && Fieldlist[first - 1]->FrameNo == rec.FrameNo && Fieldlist[first - 1]->rowno == rec.rowno)
            --first;
        while (end < Fieldlist.size() && Fieldlist[end]->FrameNo == rec.FrameNo && Fieldlist[end]->rowno == rec.rowno)
            ++end;
        for (std::size_t k = end; k < Fieldlist.size() && Fieldlist[k]->FrameNo == rec.FrameNo; ++k)
            ++Fieldlist[k]->rowno;
        std::vector<std::unique_ptr<Tfieldrec>> row;
        for (std::size_t k = first; k < end; ++k) {
            auto copy = std::make_unique<Tfieldrec>(*Fieldlist[k]);
            copy->rowno = rec.rowno + 1;
            copy->value = k == i ? rest : "";
            row.push_back(std::move(copy));
        }
        Fieldlist.insert(Fieldlist.begin() + static_cast<std::ptrdiff_t>(end), std::make_move_iterator(row.begin()),
                         std::make_move_iterator(row.end()));
        split = true;
        lastFrame = rec.FrameNo;
        lastRow = rec.rowno;
    }
}

std::string Tprintdocument::GroupValue(int row) const {
    for (const auto& rec : Fieldlist)
        if (rec->FrameNo == groupframeno && rec->rowno == row && SameText(rec->Fieldname, GroupFieldName))
            return rec->value;
    return "";
}

int Tprintdocument::GroupMaxRow() const {
    int highest = 0;
    for (const auto& rec : Fieldlist)
        if (rec->FrameNo == groupframeno && SameText(rec->Fieldname, GroupFieldName)) highest = std::max(highest, rec->rowno);
    return highest;
}

void Tprintdocument::GroupRows() {
    SortByRow();
    if (GroupFieldName.empty()) return;
    // The grouping values by row, kept in step with the rows as they are removed.
    std::vector<std::string> values(static_cast<std::size_t>(GroupMaxRow()) + 1);
    for (std::size_t row = 1; row < values.size(); ++row) values[row] = UpperCase(GroupValue(static_cast<int>(row)));
    for (std::size_t i = 1; i < values.size(); ++i) {
        std::size_t j = i + 1;
        while (j < values.size()) {
            if (values[i] != values[j]) {
                ++j;
                continue;
            }
            MergeRow(static_cast<int>(i), static_cast<int>(j));
            RemoveRow(static_cast<int>(j));
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

void Tprintdocument::MergeRow(int into, int from) {
    if (sumlist.Count() == 0 && Avglist.Count() == 0) return;
    std::vector<Tfieldrec*> target, source;
    for (const auto& rec : Fieldlist) {
        if (rec->FrameNo != groupframeno) continue;
        if (rec->rowno == into) target.push_back(rec.get());
        if (rec->rowno == from) source.push_back(rec.get());
    }
    auto number = [this](const std::string& text) {
        const std::string plain = Trim(gf().RemoveCommas(text));
        return plain.empty() ? 0.0 : StrToFloat(plain, gf().FormatSettings);
    };
    for (std::size_t k = 0; k < source.size() && k < target.size(); ++k) {
        Tfieldrec& rec = *source[k];
        if (sumlist.IndexOf(rec.Fieldname) < 0 && Avglist.IndexOf(rec.Fieldname) < 0) continue;
        Tfieldrec& sum = *target[k];
        double total = number(sum.value) + number(rec.value);
        if (total == 0) {
            sum.value.clear();
            continue;
        }
        if (sum.Decimals == 0) total = RoundHalfAway(total, 0);
        sum.value = gf().InsertCommas(gf().FormatValue(FloatToStr(total, gf().FormatSettings), sum.Decimals));
    }
}

void Tprintdocument::RemoveRow(int row) {
    for (const auto& rec : Fieldlist) {
        if (rec->FrameNo != groupframeno) continue;
        if (rec->rowno == row) {
            rec->rowno = -row;
        } else if (rec->rowno > row) {
            --rec->rowno;
            // A serial number column follows its row.
            if (LowerCase(Trim(rec->Fieldname)).rfind("s.", 0) == 0 && !Trim(rec->value).empty())
                rec->value = IntToStr(StrToInt(Trim(rec->value)) - 1);
        }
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
