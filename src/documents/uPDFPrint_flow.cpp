// The page flow of the details area: the controls of a layout page in the order of
// their tops, a page break wherever the next control would cross the details height,
// grids that do not fit split into continuation grids on the following pages, and the
// controls below a grid moved by the height it really takes.
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrint_layout.h"
#include "platform/rtl/Text.h"

namespace kv {

using namespace pdflayout;

namespace {

// The attributes a control keeps when the sort moves it; it loses every other one.
const char* const kKeptByAll[] = {"name", "type", "top", "left", "width", "height"};
// Shared by textbox and memo. An attribute that must survive a change of order has to stand in the
// list for its type.
const char* const kKeptByText[] = {"fontname", "fontcolor", "fontsize", "bold",   "italic",     "constant",
                                   "field",    "al",        "border",   "linecolor", "applycomma", "sourcesql"};
// The grid line attributes showvg, showhg and footline are absent here because CopyGridLines
// writes them with their fallbacks.
const char* const kKeptByGrid[] = {"fontname", "fontcolor", "fontsize", "rows",       "cols",       "colwidths",
                                   "coltypes", "colnames",  "datasource", "rowheight", "startrow",  "heading",
                                   "titlecolor", "linecolor", "showemptyg", "showtitle", "trcount", "headline"};
const char* const kKeptByImage[] = {"field", "constant", "imgsource"};
const char* const kKeptByBox[] = {"linecolor"};
// What a continuation grid takes over from the part it continues.
const char* const kContinuedPlace[] = {"left", "width", "height", "cols", "colwidths", "coltypes"};
// Top, rows, startrow, type and name are missing from both lists on purpose: CreatePages sets them
// itself for each continuation.
const char* const kContinuedLook[] = {"datasource", "colnames",  "heading",   "rowheight",  "fontname",
                                      "fontcolor",  "fontsize",  "titlecolor", "linecolor", "showemptyg",
                                      "showtitle",  "trcount",   "headline"};

template <std::size_t N>
void CopyAttrs(pugi::xml_node from, pugi::xml_node to, const char* const (&names)[N]) {
    // An attribute the source lacks is not created on the target, so tests for its presence give
    // the same answer on both; one that is present but empty is copied.
    for (const char* name : names)
        if (from.attribute(name)) SetAttr(to, name, Attr(from, name));
}

// Grid lines of a moved or continued grid: each from `showg` when it has none of its own.
void CopyGridLines(pugi::xml_node from, pugi::xml_node to) {
    // With neither the own attribute nor `showg` present, nothing is written.
    for (const char* lines : {"showvg", "showhg"})
        if (from.attribute(lines) || from.attribute("showg"))
            SetAttr(to, lines, from.attribute(lines) ? Attr(from, lines) : Attr(from, "showg"));
    SetAttr(to, "footline", from.attribute("footline") ? Attr(from, "footline") : "True");
}

void CopyKeptAttrs(pugi::xml_node from, pugi::xml_node to) {
    CopyAttrs(from, to, kKeptByAll);
    if (IsType(from, "textbox") || IsType(from, "memo")) CopyAttrs(from, to, kKeptByText);
    if (IsType(from, "box")) CopyAttrs(from, to, kKeptByBox);
    if (IsType(from, "image")) CopyAttrs(from, to, kKeptByImage);
    if (IsType(from, "grid")) {
        CopyAttrs(from, to, kKeptByGrid);
        CopyGridLines(from, to);
    }
}

// The position is zero-based and counts elements only. The list is built anew on each call because
// CreatePages inserts continuation grids into the same parent between calls.
pugi::xml_node NthElement(pugi::xml_node parent, std::size_t n) {
    const std::vector<pugi::xml_node> nodes = Elements(parent);
    if (n >= nodes.size()) throw Exception("The paginated page has no control at position " + IntToStr(n));
    return nodes[n];
}

}  // namespace

// Bubble sort on the numeric tops. The strict comparison leaves controls with equal tops in
// document order, which the parallel test in CreatePages needs, since it looks at direct
// neighbours. A top that is no integer throws before anything is changed.
pugi::xml_node TPDFPrint::SortByTop(pugi::xml_node element) {
    std::vector<pugi::xml_node> nodes = Elements(element);
    std::vector<int> tops;
    for (pugi::xml_node n : nodes) tops.push_back(IntAttr(n, "top"));
    std::vector<bool> moved(nodes.size(), false);
    for (std::size_t pass = 0; pass < nodes.size(); ++pass)
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            if (tops[i + 1] < tops[i]) {
                std::swap(nodes[i], nodes[i + 1]);
                std::swap(tops[i], tops[i + 1]);
                // The marks belong to positions, not to controls. With tops 30, 20, 10 the middle
                // control ends where it began, yet it is marked and made anew like the other two.
                moved[i] = moved[i + 1] = true;
            }
    // A moved control is made anew from the attributes the sort carries.
    std::vector<pugi::xml_node> sorted;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!moved[i]) {
            sorted.push_back(nodes[i]);
            continue;
        }
        // Only attributes are carried over, so child nodes of a moved control are dropped. The old
        // node must still exist here, as it is the source of the copy.
        pugi::xml_node fresh = element.append_child(nodes[i].name());
        CopyKeptAttrs(nodes[i], fresh);
        sorted.push_back(fresh);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (moved[i]) element.remove_child(nodes[i]);
    // Moving each node to the end in sorted order leaves the elements in exactly that order,
    // whether they are old or fresh.
    for (pugi::xml_node n : sorted) element.append_move(n);
    return element;
}

// Each layout page W is walked in top order while its copy X receives the final tops and the
// continuation grids. W must keep its own element list, because the loop indexes it and shifts the
// tops still to come. X then goes through node4 to FillControlValues and PlaceControls.
void TPDFPrint::CreatePages() {
    pugi::xml_node controls = enode.child("page").child("controls");
    if (!controls) return;
    const int details = fTemplate[2].height;
    const std::vector<pugi::xml_node> layoutPages = LayoutPages();
    // Starts with one page per layout page; breaks found below add to it.
    tot_page = static_cast<int>(layoutPages.size());
    TRecordId last = 0;
    for (pugi::xml_node W : layoutPages) {
        SwitchRecord(W.attribute("recordid"), last);
        SortByTop(W);
        fOutput.reset();
        pugi::xml_node X = fOutput.append_copy(W);
        // prev is the top of the previous control as W had it, Y its place on the current page.
        // inserted is one more than the number of continuation grids put into X.
        int prev = 0, Y = 0, Z = 0, inserted = 1;
        diff_top = 0;
        const std::vector<pugi::xml_node> controlsOfW = Elements(W);
        const std::size_t count = controlsOfW.size();
        for (std::size_t k = 0; k < count; ++k) {
            pugi::xml_node C = controlsOfW[k];
            // Continuations shift the later controls in X: after one split inserted is 2, so
            // control 3 of W is element 4 of X.
            pugi::xml_node counterpart = NthElement(X, k + inserted - 1);
            // Read at this point and not in advance, because a grid handled earlier may have moved
            // it.
            const int top = IntAttr(C, "top");
            diff_top = top - prev;
            bool follow = false;
            if (!IsType(C, "grid")) {
                // The whole control must fit. With details 500, Y 460, a distance of 20 and a
                // height of 30, the sum 510 is too much and the control goes to top 0 of a new
                // page; with a height of 15 it would stand at 480.
                if (Y + diff_top + IntAttr(C, "height") > details) {
                    Y = 0;
                    ++tot_page;
                } else {
                    Y += diff_top;
                }
                SetAttr(C, "top", IntToStr(Y));
                SetAttr(counterpart, "top", IntToStr(Y));
                // Keeps the top from W, not Y, so that the next distance is the one in the layout
                // even after a page break.
                prev = top;
                continue;
            }

            const int trc = IntAttr(C, "trcount");
            const int top0 = top, h0 = IntAttr(C, "height"), rowheight = IntAttr(C, "rowheight");
            int startacc = 0;
            // A grid of exactly two rows is kept together: at top 470 with row height 20 and
            // details 500 it needs 510 and starts at 0. Longer grids are left to the split below.
            const int extra = Attr(C, "rows") == "2" ? 2 * rowheight : 0;
            int Yg = Y + diff_top;
            if (Yg + extra > details) Yg = 0;
            Y = Yg;
            SetAttr(C, "top", IntToStr(Yg));
            SetAttr(counterpart, "top", IntToStr(Yg));
            int Ysplit = 0;
            // Tells whether something stands below this grid and has to move with its height. A
            // grid or memo at the same top stands beside it and does not count.
            if (k + 1 < count) {
                pugi::xml_node next = controlsOfW[k + 1];
                follow = IsType(next, "grid") || IsType(next, "memo") ? Attr(next, "top") != Attr(C, "top") : true;
            }
            if (count > 1 && k > 0) {
                pugi::xml_node before = controlsOfW[k - 1];
                // Both tops are page positions by now. The name stored here lets PlaceControls
                // draw this grid on the page where its neighbour landed.
                if ((IsType(before, "grid") || IsType(before, "memo")) && Attr(before, "top") == Attr(C, "top")) {
                    SetAttr(C, "paralelto", Attr(before, "name"));
                    SetAttr(counterpart, "paralelto", Attr(before, "name"));
                }
            }
            if (Attr(C, "rows").empty()) SetAttr(C, "rows", "1");
            // A missing attribute counts as true.
            const bool showempty = !SameText(Attr(C, "showemptyg"), "false");
            const std::string fixedText = Attr(C, "fixedrows");
            int limit = details;
            bool fixed = false;
            // Fewer fixed rows than `srows` replace the page height as the limit: row height 20, 5
            // fixed rows, 1 title row and top 100 give 20 * (5 + 1) + 100 = 220.
            if (!fixedText.empty() && fixedText != "0" && IntAttr(C, "fixedrows") < IntAttrOr0(C, "srows")) {
                limit = rowheight * (IntAttr(C, "fixedrows") + trc) + Yg;
                fixed = true;
            }
            if (Yg + IntAttr(C, "rows") * rowheight > limit && Y == 0) Y = 1;

            pugi::xml_node N = C, Ncounterpart = counterpart;
            bool split = false;
            // Each pass cuts one part off until the rest fits. A row takes rowheight + 1, and j is
            // the first row that would pass the limit. With top 100, row height 19, 30 rows and
            // limit 500, row 21 would end at 520, so j is 21 and 20 rows stay.
            for (;;) {
                const int r = IntAttr(N, "rows"), Ntop = IntAttr(N, "top");
                Z = r * (rowheight + 1) + 2;
                int j = 0;
                for (int candidate = 1; candidate <= r && j == 0; ++candidate)
                    if (Ntop + candidate * (rowheight + 1) > limit) j = candidate;
                if (j == 0) break;
                // Not even the first row fits, so nothing is cut and the grid moves as a whole to
                // the top.
                if (j == 1) {
                    SetAttr(X.child(N.name()), "top", "1");
                    Ysplit = Yg;
                    break;
                }
                SetAttr(N, "rows", IntToStr(j - 1));
                SetAttr(Ncounterpart, "rows", IntToStr(j - 1));
                ++tot_page;
                Ysplit = Yg;
                // Placed right behind the part it continues, since PlaceControls draws in element
                // order.
                pugi::xml_node M = X.insert_child_after(N.name(), Ncounterpart);
                ++inserted;
                SetAttr(M, "top", fixed ? IntToStr(top0) : "1");
                SetAttr(M, "gridcon", "true");
                CopyAttrs(N, M, kContinuedPlace);
                // The title rows are repeated, so they are added to the rest: 30 rows with 20 kept
                // and 1 title row leave 11.
                SetAttr(M, "rows", IntToStr(r - (j - 1) + trc));
                // Counts the data rows already printed, without titles: 0 + 20 - 1 = 19 for the
                // first continuation.
                SetAttr(M, "startrow", IntToStr(startacc + (j - 1) - trc));
                SetAttr(M, "type", "grid");
                SetAttr(M, "name", Attr(N, "name") + "1");
                CopyAttrs(N, M, kContinuedLook);
                CopyGridLines(N, M);
                prev = 2;
                Y = 0;
                startacc += (j - 1) - trc;
                // From here on both names mean the new part, so a further cut changes it and not
                // the grid in W.
                N = Ncounterpart = M;
                split = true;
            }
            // After a split the next control is measured from the top of the page that holds the
            // last part.
            prev = split ? 2 : top;

            if (!follow) continue;
            // Only title rows are left, so the grid has no data to show.
            if (IntAttr(N, "rows") == trc && !showempty) {
                // The empty grid takes no room: what stood below it moves up to its place.
                int side = 0;
                // side is the greatest height among the controls just before it that share its
                // top; they still need their room. For a grid at 200, a next control at 320 moves
                // to 200, or to 250 beside a neighbour 50 high.
                for (std::size_t b = k; b-- > 0 && IntAttr(controlsOfW[b], "top") == top0;)
                    side = std::max(side, IntAttr(controlsOfW[b], "height"));
                const int next = IntAttr(controlsOfW[k + 1], "top");
                for (std::size_t later = k + 1; later < count; ++later)
                    SetAttr(controlsOfW[later], "top", IntToStr(IntAttr(controlsOfW[later], "top") - (next - top0) + side));
            } else {
                // Z is the height of the last part. Unsplit, with Z 212 and h0 100, later controls
                // move down by 105. After a split the start of the grid is also taken off, because
                // the last part begins at the page top: Z 222, h0 100 and Ysplit 100 give 15.
                for (std::size_t later = k + 1; later < count; ++later)
                    SetAttr(controlsOfW[later], "top",
                            IntToStr(IntAttr(controlsOfW[later], "top") + Z - (h0 + 7 + Ysplit)));
            }
        }
        node4 = X;
        // Has to precede PlaceControls, which creates the controls from the texts set here.
        FillControlValues();
        PlaceControls();
    }
}

// Walks node4 in element order and reads page breaks from the tops alone. h is the top of the last
// control drawn, anchor the page number of the last parallel partner, "0" while there is none.
void TPDFPrint::PlaceControls() {
    AddPage();
    active_page = fPages.back().get();
    Trace("     Printing Page " + IntToStr(pgcount));
    active_pnl = Panel(pgcount, 2);
    std::string anchor = "0";
    int h = 0;
    const std::vector<pugi::xml_node> controls = Elements(node4);
    for (std::size_t k = 0; k < controls.size(); ++k) {
        pugi::xml_node C = controls[k];
        if (C.attribute("paralelto")) {
            // The partner must come earlier in the order, as its `pageno` is written when it is
            // drawn. Page numbers start at 1, the page list at 0.
            for (std::size_t b = 0; b < k; ++b) {
                if (!SameText(Attr(controls[b], "name"), Attr(C, "paralelto"))) continue;
                anchor = Attr(controls[b], "pageno");
                active_page = fPages.at(StrToInt(anchor) - 1).get();
                active_pnl = Panel(StrToInt(anchor), 2);
                h = IntAttr(C, "top");
                CreateControl(active_pnl, C);
                break;
            }
            continue;
        }
        const int top = IntAttr(C, "top");
        const bool grid = IsType(C, "grid");
        // A top above the previous one means that a new page began; for a grid an equal top does
        // too.
        if ((top < h && !grid) || (top <= h && grid)) {
            // The partner may already have opened further pages. If it runs over pages 3 and 4,
            // the continuation of the grid beside it goes to page 4 and adds none; the next break
            // then finds anchor 4 and adds page 5.
            if (anchor == "0" || pgcount <= StrToInt(anchor))
                AddPage();
            else
                anchor = IntToStr(pgcount);
            active_page = fPages.back().get();
            active_pnl = Panel(pgcount, 2);
        }
        h = top;
        SetAttr(C, "pageno", IntToStr(pgcount));
        CreateControl(active_pnl, C);
    }
}

}  // namespace kv
