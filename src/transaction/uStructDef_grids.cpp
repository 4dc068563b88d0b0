// Fill grids ("fillgrid" elements) and popup grids (the "a9" settings of a popup frame).
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

using structdef::ChildText;
using structdef::IsT;
using structdef::IsTrue;

namespace {

// Texts other than the three named ones give 1, among them "Add only when grid is empty", the
// default that LoadFillGrid puts in for an empty setting.
int AddRowsOf(const std::string& cAddRows) {
    if (cAddRows == "Initialize grid and add") return 2;
    if (cAddRows == "Append rows to grid" || cAddRows == "Append selected rows to grid") return 3;
    return 1;
}

}  // namespace

// A null element changes nothing, not even `fg`. The grid joins `fgs` in the last step, so an
// exception on the way, for example from a bad frame number, leaves the list as it was;
// CreateFgsInActions relies on this.
void TStructDef::LoadFillGrid(pugi::xml_node element) {
    if (!element) return;
    auto grid = std::make_unique<TFg>();
    TFg& g = *grid;
    g.fname = element.name();
    g.name = ChildText(element, "a4");
    pugi::xml_node a5 = element.child("a5");
    const std::string sql = Trim(structdef::ElementLines(a5).Text());
    // With blank SQL the query settings keep their initial values. SQLText is filled for dynamic
    // SQL alone.
    if (!sql.empty()) {
        g.SQL = sql;
        g.DynamicParams = Pos("{", sql) > 0 || Pos("(:", sql) > 0;
        g.HasParams = g.DynamicParams || structdef::SqlHasParameters(sql, gf.dbase);
        if (g.DynamicParams) g.SQLText = sql;
        g.ParamNames = a5.attribute("plist").value();
    }
    g.FromIView = IsTrue(element, "a2");
    g.MultiSelect = IsTrue(element, "a8");
    g.AutoShow = IsTrue(element, "a9");
    g.ValidateRow = IsTrue(element, "a11");
    g.ExecuteOnSave = IsTrue(element, "a13");
    g.firmbind = IsTrue(element, "a14");
    g.SelectAllRows = IsTrue(element, "a20");
    g.TargetDcName = ChildText(element, "a6");
    // The same code is read twice, as the name for messages and as the number for lookups; "dc3"
    // gives name "dc3" and frame 3.
    g.TargetFrame = FrameNumberCode(element, "a6");
    g.SourceDcName = ChildText(element, "a10");
    g.SourceFrame = FrameNumberCode(element, "a10");
    g.SelectOn = ChildText(element, "a15");
    g.cAddRows = Trim(ChildText(element, "a18"));
    if (g.cAddRows.empty()) g.cAddRows = "Add only when grid is empty";
    g.AddRows = AddRowsOf(g.cAddRows);
    if (!Trim(ChildText(element, "a16")).empty()) g.FooterStr = ChildText(element, "a16");
    g.VExp = Trim(ChildText(element, "a17"));
    pugi::xml_node a7 = element.child("a7");
    for (pugi::xml_node column : a7.children()) {
        if (column.type() != pugi::node_element) continue;
        // The source is the key for the captions, while Map is keyed by the column's element name.
        // A column c1 with text "item" and caption "Item" gives "c1=item" in Map and "item=Item"
        // in Caps.
        const std::string source = column.text().get();
        g.Map.Add(std::string(column.name()) + "=" + source);
        // Columns without a width add nothing, and a comma follows each width: 10 and 20 give
        // "10,20,".
        if (pugi::xml_attribute width = column.attribute("width")) g.colwidths += std::string(width.value()) + ",";
        if (pugi::xml_attribute cap = column.attribute("cap")) g.Caps.Add(source + "=" + cap.value());
    }
    if (pugi::xml_attribute gfld = a7.attribute("gfld")) g.Groupfield = gfld.value();
    fgs.push_back(std::move(grid));
    fg = fgs.back().get();
}

// "dc2" names frame 2; an empty text names none (0).
int TStructDef::FrameNumberCode(pugi::xml_node element, const char* code) const {
    const std::string text = ChildText(element, code);
    // Skips the first two characters without checking them, so a text of two characters or fewer
    // leaves an empty number.
    const std::string number = Copy(text, 3, static_cast<int>(text.size()));
    try {
        return gf.strtointz(number);
    } catch (const EConvertError&) {
        // Turns the plain conversion error into one that names the code and the grid. It has to
        // throw, as no value is returned after it.
        ThrowBadInteger(number, code, "fill grid " + std::string(element.name()));
    }
}

// Compares frame numbers, not positions in `frames`.
bool TStructDef::HasFrameNo(int number) const {
    for (const auto& f : frames)
        if (f->FrameNo == number) return true;
    return false;
}

// A fill grid that copies into or from a frame the structure lacks cannot run.
void TStructDef::CheckFillGridFrames(const TFg& g) const {
    // Number 0 means that no frame is named and passes. The check is kept apart from LoadFillGrid
    // and has to be called once the frames are loaded.
    auto check = [&](int number, const std::string& name, const char* code) {
        if (number != 0 && !HasFrameNo(number))
            throw Exception("Fill grid " + g.fname + " of structure " + Transid + " names frame " + name + " (\"" +
                            code + "\"), which the structure does not have");
    };
    check(g.TargetFrame, g.TargetDcName, "a6");
    check(g.SourceFrame, g.SourceDcName, "a10");
}

// Returns the index of the new popup grid, or -1 when the frame is not a popup. The fields it
// marks get the same index in PopIndex, so entries of `popgrids` must not change places.
int TStructDef::LoadPopGrid(pugi::xml_node frameElement) {
    pugi::xml_node a9 = frameElement.child("a9");
    if (!a9 || !IsT(a9, "pop")) return -1;
    auto grid = std::make_unique<TPopgrid>();
    TPopgrid& p = *grid;
    const std::string owner = "frame " + std::string(frameElement.name());
    p.popname = a9.name();
    p.FrameNo = IntegerCode(frameElement, "a3", owner);
    p.Heading = ChildText(a9, "a18");
    p.Parent = ChildText(a9, "a19");
    // Takes up to three characters after the prefix, so "dc12" gives 12. The number is used below
    // as a position in `frames`, which is why it is checked against their count.
    p.ParentFrameNo = IntegerText(Copy(p.Parent, 3, 3), "a19", owner);
    // The parent frame and its fields come before the popup frame in the definition.
    if (p.ParentFrameNo < 1 || p.ParentFrameNo > static_cast<int>(frames.size()))
        throw Exception("Popup frame " + std::string(frameElement.name()) + " of structure " + Transid +
                        " names parent frame " + p.Parent + " (\"a19\"), which the structure does not have before it");
    p.ParentField = ChildText(a9, "a20");
    p.Popcond = a9.child("a23").attribute("cond").value();
    p.ShowButtons = ChildText(a9, "a21");
    p.AutoShow = IsTrue(a9, "a22");
    pugi::xml_node a24 = a9.child("a24");
    p.FirmBind = IsT(a24, "firm");
    p.AutoFillFld = IsT(a24, "auto");
    p.keyCols = a24.attribute("kcol").value();
    for (pugi::xml_node child : a24.children())
        if (child.type() == pugi::node_element) p.AutoFill.Add(child.text().get());
    pugi::xml_node a25 = a9.child("a25");
    p.DispField = a25.attribute("disp").value();
    p.SumFormat = a25.attribute("sum").value();
    p.Delimiter = a25.attribute("deli").value();
    popgrids.push_back(std::move(grid));
    popgrid = popgrids.back().get();
    const int n = static_cast<int>(popgrids.size()) - 1;

    // A popup can hang on several parent fields, listed with commas. A name that GetField does not
    // find is passed over without an error.
    for (const std::string& name : ListItems(p.ParentField)) {
        if (pFld parent = GetField(Trim(name))) {
            parent->PopIndex = n;
            parent->IsParentField = true;
        }
    }
    if (pFld disp = GetField(p.DispField)) {
        disp->PopIndex = n;
        disp->DispField = true;
    }
    if (pFld button = GetField(p.ShowButtons)) {
        button->PopIndex = n;
        button->IsBtnField = true;
        // The popup opens at the button's place in the field order. The parent frame is linked to
        // the popup in this branch alone, so without a button field its PopParent is left
        // unchanged.
        p.PopAt = button->orderno;
        frames[p.ParentFrameNo - 1]->PopParent = n;
    }
    return n;
}

// Returns null for an unknown name or a failed load instead of throwing. Two blocks are needed
// because the clean-up differs: before LoadFillGrid has finished there is nothing to take back,
// afterwards the new grid is already in the list.
pfg TStructDef::CreateFgsInActions(const std::string& fgname) {
    try {
        pugi::xml_node element = fXML.document_element().child(fgname.c_str());
        if (!element) return nullptr;
        LoadFillGrid(element);
    } catch (const std::exception&) {
        return nullptr;
    }
    try {
        CheckFillGridFrames(*fg);
        CreateFgMapFields();
        return fg;
    } catch (const std::exception&) {
        // Takes out the grid just added, which also destroys it, and sets `fg` back to the last
        // remaining one so that it does not point to freed memory.
        fgs.pop_back();
        fg = fgs.empty() ? nullptr : fgs.back().get();
        return nullptr;
    }
}

}  // namespace kv
