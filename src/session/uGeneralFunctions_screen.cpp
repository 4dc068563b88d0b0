// Screen operations of the settings object on controls kept as records: where popup
// menus appear, the toolbar's button registry, thin panel borders, the application
// font and reading direction, captions and hints from a dataset of component texts,
// and the report grid folded to one row per record.
//
//   button ──position──▶ screen point ──▶ PopupMenu::Popup
//   component texts (TXDS) ──lookup by name──▶ caption, hint, column heading
//   report grid (records over several rows) ──GridConvert──▶ new grid, one row each
#include <functional>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

// Marks the shapes of DrawBorder, so that a panel gets its borders only once.
constexpr int kBorderTag = 500;

// A point of the control's parent in screen co-ordinates.
ui::Point ParentToScreen(const ui::Control& c, ui::Point p) {
    return c.Parent() ? c.Parent()->ClientToScreen(p) : p;
}

void PopUnder(const ui::Control& Btn, ui::PopupMenu& PopMenu) {
    const ui::Point at = ParentToScreen(Btn, {Btn.left + 2, Btn.top + Btn.height + 3});
    PopMenu.Popup(at.x, at.y);
}

bool IsOrInside(const ui::Control* wc, const std::string& className) {
    for (const ui::Control* c = wc; c; c = c->Parent())
        if (c->ClassName() == className) return true;
    return false;
}

void AddBorder(ui::Panel& pnl, ui::Align edge, ui::TColor colour) {
    auto shape = std::make_unique<ui::Shape>();
    shape->align = edge;
    (edge == ui::Align::Left || edge == ui::Align::Right ? shape->width : shape->height) = 1;
    shape->brushStyle = ui::BrushStyle::Clear;
    shape->penColor = colour;
    shape->tag = kBorderTag;
    pnl.Insert(std::move(shape));
}

using RecordKey = std::function<std::string(TXDS&)>;

RecordKey FieldNamed(const std::string& name) {
    return [name](TXDS& ds) { return ds.fieldbyname(name)->value; };
}

std::string FieldAt(TXDS& ds, int index) { return ds.fieldbyname(ds.Q().Field(index).name)->value; }

// Walks from the first record to the first whose key is `name` in any case; the cursor
// stays there, or at the end when no record has it.
bool LocateByName(TXDS& ds, const std::string& name, const RecordKey& key) {
    for (ds.first(); !ds.eof(); ds.next())
        if (SameText(key(ds), name)) return true;
    return false;
}

// A record of a grid whose last column counts lines starts at a "1". The report engine
// marks its rows instead: a data row carries "[v]", a subtotal, heading or grand-total
// row "[b]", each behind any page or level marker put in front; a row without a marker
// continues the record above it (a wrapped text's further lines).
bool StartsRecord(const ui::StringGrid& sg, int row) {
    const std::string& marker = sg.Cell(sg.ColCount() - 1, row);
    return marker.starts_with('1') || marker.find("[v]") != std::string::npos ||
           marker.find("[b]") != std::string::npos;
}

}  // namespace

void TGeneralFunctions::ShowPopupMenu(const ui::Control& Btn, ui::PopupMenu& PopMenu) const { PopUnder(Btn, PopMenu); }

void TGeneralFunctions::ShowPopupMenuB(const ui::Control& Btn, ui::PopupMenu& PopMenu) const { PopUnder(Btn, PopMenu); }

void TGeneralFunctions::ShowPopupMenuUp(const ui::Control& Btn, ui::PopupMenu& PopMenu) const {
    const int itemsHeight = 15 * static_cast<int>(PopMenu.items.size());
    const ui::Point at = ParentToScreen(Btn, {Btn.left + 2, Btn.top - 10 - itemsHeight});
    PopMenu.Popup(at.x, at.y);
}

int TGeneralFunctions::ButtonRegister(const std::string& cap, const std::string& act) {
    BtnActions.Add(act);
    return Registered.Add(cap);
}

void TGeneralFunctions::ButtonUnRegister(const std::string& cap) {
    const int index = Registered.IndexOf(cap);
    if (index < 0) return;
    Registered.Delete(index);
    BtnActions.Delete(index);
}

void TGeneralFunctions::DrawBorder(ui::Panel* pnl, ui::TColor clr, const std::string& Edges) const {
    if (!pnl) return;
    for (const auto& child : pnl->Controls())
        if (child->tag == kBorderTag) return;
    pnl->bevelInner = pnl->bevelOuter = ui::Bevel::None;
    pnl->borderStyle = ui::BorderStyle::None;
    pnl->ctl3D = false;
    const std::pair<char, ui::Align> edges[] = {
        {'l', ui::Align::Left}, {'t', ui::Align::Top}, {'r', ui::Align::Right}, {'b', ui::Align::Bottom}};
    for (const auto& [letter, edge] : edges)
        if (Edges.find(letter) != std::string::npos)
            AddBorder(*pnl, edge, edge == ui::Align::Bottom ? ui::clSilver : clr);
}

bool TGeneralFunctions::iswincontrol(const ui::Control* wc) const { return IsOrInside(wc, "TWinControl"); }

bool TGeneralFunctions::isframe(const ui::Control* wc) const { return IsOrInside(wc, "TFrame"); }

void TGeneralFunctions::SetAppFont(ui::Control& tfrm) const {
    if (!Trim(AppFontCharSet).empty()) tfrm.font.charset = getcharacterset(AppFontCharSet);
    if (!Trim(AppFontName).empty()) tfrm.font.name = AppFontName;
    if (AppFontSize > 0) tfrm.font.size = AppFontSize;
}

void TGeneralFunctions::SetBiDiMode(ui::Control& wc) const {
    if (biDirectional) wc.bidiMode = ui::BiDiMode::RightToLeft;
}

std::string TGeneralFunctions::setColHeadings(const std::string& cName, TXDS& fontCDS) const {
    if (!fontCDS.Active() || !LocateByName(fontCDS, cName, FieldNamed("compname"))) return "";
    return fontCDS.fieldbyname("compcaption")->value;
}

std::string TGeneralFunctions::GetDefName(const std::string& cName, TXDS& fontCDS) const {
    if (!LocateByName(fontCDS, cName, [](TXDS& ds) { return FieldAt(ds, 1); })) return "";
    return FieldAt(fontCDS, 0);
}

std::string TGeneralFunctions::setcompprop(const std::string& cname, TXDS& fontCDS, ui::Control& cmp) const {
    if (!LocateByName(fontCDS, cname, FieldNamed("compname"))) return "";
    if (cmp.Parent()) cmp.font = cmp.Parent()->font;
    const std::string caption = fontCDS.fieldbyname("compcaption")->value;
    if (!caption.empty()) cmp.caption = caption;
    const std::string hint = fontCDS.fieldbyname("comphint")->value;
    if (!hint.empty()) cmp.hint = hint;
    return "yes";
}

bool TGeneralFunctions::UserAccess(const std::string& cName, TXDS& fontCDS) const {
    return SameText(cName, "inbox") || LocateByName(fontCDS, cName, FieldNamed("name"));
}

std::unique_ptr<ui::StringGrid> TGeneralFunctions::GridConvert(const ui::StringGrid& sg) const {
    auto grid = std::make_unique<ui::StringGrid>();
    grid->SetColCount(sg.ColCount());
    grid->fixedRows = sg.fixedRows;
    grid->SetRowCount(sg.fixedRows + 1);
    grid->onDrawCell = sg.onDrawCell;
    for (int col = 0; col < sg.ColCount(); ++col) {
        grid->SetColWidth(col, sg.ColWidth(col));
        for (int row = 0; row < sg.fixedRows; ++row) grid->SetCell(col, row, sg.Cell(col, row));
    }
    // The reading direction only changes the order the columns would be visited in,
    // which cannot change the joined texts: it is not looked at.
    int target = sg.fixedRows - 1;
    for (int row = sg.fixedRows; row < sg.RowCount(); ++row) {
        if (row == sg.fixedRows || StartsRecord(sg, row)) {
            if (++target >= grid->RowCount()) grid->SetRowCount(target + 1);
        }
        for (int col = 1; col < sg.ColCount(); ++col)
            grid->SetCell(col, target, grid->Cell(col, target) + sg.Cell(col, row));
    }
    return grid;
}

}  // namespace kv
