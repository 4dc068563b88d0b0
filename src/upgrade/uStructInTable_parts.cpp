// src/upgrade/uStructInTable_parts.cpp
//
// The writer's steps for the parts of a structure after its fields:
//
//   sdef frames ──▶ KvpDc (a popup DC's KvpPopDc row first, through the second dataset)
//   "mdmap" children of the definition  ──▶ kvpmdmaps (+ purpose, maptext)
//   "genmap" children of the definition ──▶ kvpgenmaps (+ purpose, onpost), one kvpgenmapdtl per a8 child
//   sdef fill grids ──▶ Kvpfillgrid (+ FGSQL), one kvpfgdtl per a7 child with that child's own caption
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef_xml.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uStructInTable_xml.h"

namespace kv {

using namespace structintable;

// ---- KvpDc and KvpPopDc

void TstructInTable::saveDC(const std::string& name) {
    // Declared outside the try so that the handler can name the DC that failed. The handler sits
    // outside the loop, so one failing DC ends the step and the DCs after it are not written.
    std::string current;
    try {
        for (const auto& frame : sdef->frames) {
            // The name serves as both the lookup key and the stored Dname: frame 3 gives "dc3",
            // while Dcno holds the bare "3".
            current = "dc" + IntToStr(frame->FrameNo);
            inode = ElementNamed(current);
            TRow row{
                {"tstruct", name, "c"},
                {"Dname", current, "c"},
                {"Dcno", IntToStr(frame->FrameNo), "n"},
                {"caption", ChildText(inode, "a2"), "c"},
                {"tablename", ChildText(inode, "a5"), "c"},
                {"asgrid", Flag(IsTrue(inode, "a6")), "c"},
                {"allowchange", Flag(IsTrue(inode, "a7")), "c"},
                {"allowempty", Flag(IsTrue(inode, "a17")), "c"},
                {"AddRow", Flag(OnUnlessOff(inode, "a26")), "c"},
                {"DeleteRow", Flag(OnUnlessOff(inode, "a27")), "c"},
            };
            Line("  Updating DC: " + current);
            // PopIndex is the position in sdef->popgrids, and a negative value marks a DC that is
            // not a popup. The test has to come before the index is cast to an unsigned type.
            const bool popup = frame->PopIndex >= 0;
            row.push_back({"popup", Flag(popup), "c"});
            // The popup row goes in while the DC's own row is still being collected, and through
            // `xl`, so `x` stays free for the KvpDc insert below.
            if (popup) SavePopDc(name, *sdef->popgrids[static_cast<std::size_t>(frame->PopIndex)]);
            const TStringList purpose = PurposeOf(inode);
            // The column is added only when there is text, so a DC without a purpose is inserted
            // without naming that column.
            if (!IsBlank(purpose)) row.push_back({"purpose", LinesText(purpose), "c"});
            InsertRow(*x, "KvpDc", row);
        }
    } catch (const std::exception& e) {
        Failed("saveDC", current, e.what());
    }
}

// Has its own handler, which logs the error and reports it under the structure's name without
// throwing it on. The popup's failure therefore does not by itself keep saveDC from writing the DC
// row.
void TstructInTable::SavePopDc(const std::string& name, const TPopgrid& popup) {
    const std::string dcname = "dc" + IntToStr(popup.FrameNo);
    try {
        InsertRow(*xl, "KvpPopDc",
                  {
                      {"tstruct", name, "c"},
                      {"frameno", IntToStr(popup.FrameNo), "n"},
                      {"dcname", dcname, "c"},
                      {"parent", popup.Parent, "c"},
                      {"parentfield", popup.ParentField, "c"},
                      {"heading", popup.Heading, "c"},
                      {"popcond", popup.Popcond, "c"},
                      {"autoshow", LowerFlag(popup.AutoShow), "c"},
                      {"firmbind", LowerFlag(popup.FirmBind), "c"},
                      {"keycols", popup.keyCols, "c"},
                      {"dispfield", popup.DispField, "c"},
                      {"sumformat", popup.SumFormat, "c"},
                      {"delimiter", popup.Delimiter, "c"},
                      {"addrow", LowerFlag(popup.AutoFillFld), "c"},
                      {"showbuttons", popup.ShowButtons, "c"},
                  });
        // The memo is addressed by structure and dcname, so the row inserted above has to exist
        // first. An empty list writes nothing.
        if (popup.AutoFill.Count() > 0)
            WriteMemo("autofill", "KvpPopDc", Of(name) + " and dcname=" + Quoted(dcname), popup.AutoFill);
    } catch (const std::exception& e) {
        LogError("SavePopDc", e.what());
        Line("Error in - " + name + ": " + e.what());
    }
}

// ---- kvpmdmaps

void TstructInTable::saveMDMaps(const std::string& name) {
    // Takes the definition's "mdmap" elements one at a time: the row first, then the two long
    // texts, which find that row again by structure and map name.
    for (pugi::xml_node map : OfCategory(xnode, "mdmap")) {
        inode = map;
        // The element's own name is the key of the map. It is stored as mname and used again in
        // both memo conditions, so these must stay the same value.
        const std::string mname = map.name();
        try {
            Line("  Updating mdmap: " + mname);
            InsertRow(*x, "kvpmdmaps",
                      {
                          {"tstruct", name, "c"},
                          {"mname", mname, "c"},
                          {"caption", ChildText(map, "a2"), "c"},
                          {"extended", Flag(IsTrue(map, "a16")), "c"},
                          {"mastrans", ChildText(map, "a3"), "c"},
                          {"masfld", ChildText(map, "a4"), "c"},
                          {"detfld", ChildText(map, "a5"), "c"},
                          {"msrcfld", ChildText(map, "a6"), "c"},
                          {"dtlsrcfld", ChildText(map, "a7"), "c"},
                          {"mastable", ChildText(map, "a8"), "c"},
                          {"updatetype", ChildText(map, "a9"), "c"},
                          {"ctrlfield", ChildText(map, "a11"), "c"},
                          {"masdec", ChildText(map, "a14"), "n"},
                          {"mdappend", Flag(IsTrue(map, "a12")), "c"},
                          {"InitonDel", Flag(IsTrue(map, "a13")), "c"},
                          {"onapprove", Flag(IsTrue(map, "a17")), "c"},
                          {"onreject", Flag(IsTrue(map, "a18")), "c"},
                      });
            const TStringList purpose = PurposeOf(map);
            // Still inside the try, so a failure here is reported under this map's name just like
            // a failed insert.
            if (!IsBlank(purpose)) WriteMemo("purpose", "kvpmdmaps", Of(name) + "and MName=" + Quoted(mname), purpose);
        } catch (const std::exception& e) {
            Failed("saveMDMaps", mname, e.what());
            // Although the try surrounds a single map, the first failure leaves the method: this
            // map's maptext and all later maps are skipped.
            return;
        }
        // Outside the step's own handling: a failure here ends the structure as it is.
        const TStringList text = ElementLines(map.child("a15"));
        // A map without a15 lines is left with the row as inserted.
        if (text.Count() > 0) WriteMemo("maptext", "kvpmdmaps", Of(name) + " and mname =" + Quoted(mname), text);
    }
}

// ---- kvpgenmaps and kvpgenmapdtl

void TstructInTable::saveGenmaps(const std::string& name) {
    // Kept outside the try for the handler's message. It holds the map reached last, and is still
    // empty if the failure comes before the first map is read.
    std::string gname;
    try {
        for (pugi::xml_node map : OfCategory(xnode, "genmap")) {
            inode = map;
            gname = ChildText(map, "a1");
            Line("  Updating GenMap: " + gname);
            InsertRow(*x, "kvpgenmaps",
                      {
                          {"tstruct", name, "c"},
                          {"gname", gname, "c"},
                          {"caption", ChildText(map, "a2"), "c"},
                          {"kvpschema", ChildText(map, "a7"), "c"},
                          {"basedondc", ChildText(map, "a4"), "c"},
                          {"ctrlFldname", ChildText(map, "a5"), "c"},
                          {"Targettstr", ChildText(map, "a3"), "c"},
                          {"active", Flag(IsTrue(map, "a6")), "c"},
                          {"onapprove", Flag(IsTrue(map, "a17")), "c"},
                          {"onreject", Flag(IsTrue(map, "a18")), "c"},
                      });
            const std::string where = Of(name) + "and GName=" + Quoted(map.name());
            const TStringList purpose = PurposeOf(map), post = ElementLines(map.child("a9"));
            if (purpose.Count() > 0) WriteMemo("purpose", "kvpgenmaps", where, purpose);
            if (post.Count() > 0) WriteMemo("onpost", "kvpgenmaps", where, post);
            // One detail row for each target field: the element name is the target and its text
            // the source, so <qty>ordqty</qty> gives tarfld "qty" and srcfld "ordqty". The
            // remaining columns come from attributes, which pugixml returns as empty strings when
            // absent.
            for (pugi::xml_node child : map.child("a8").children()) {
                // Comments and loose text between the elements would otherwise become detail rows
                // with an empty target field.
                if (child.type() != pugi::node_element) continue;
                InsertRow(*x, "kvpgenmapdtl",
                          {
                              {"tstruct", name, "c"},
                              {"gname", gname, "c"},
                              {"tarfld", child.name(), "c"},
                              {"srcfld", child.text().get(), "c"},
                              {"trow", child.attribute("trow").value(), "n"},
                              {"srow", child.attribute("srow").value(), "n"},
                              {"control", child.attribute("control").value(), "c"},
                              {"dgroup", child.attribute("group").value(), "c"},
                              {"dtype", child.attribute("type").value(), "c"},
                              {"ord", child.attribute("ord").value(), "c"},
                              {"id", Flag(std::string(child.attribute("id").value()) == "True"), "c"},
                          });
            }
        }
    } catch (const std::exception& e) {
        // The handler covers the maps and their details together, so a failing detail row also
        // ends the work on the maps that follow.
        Failed("saveGenMaps", gname, e.what());
    }
}

// ---- Kvpfillgrid and kvpfgdtl

void TstructInTable::saveFillgrid(const std::string& name) {
    // Failures are reported by the grid's caption rather than by its fgname, and the caption is
    // read before the first insert for that grid.
    std::string caption;
    try {
        for (const auto& grid : sdef->fgs) {
            const TFg& g = *grid;
            // The parsed grid supplies the frames, row setting, group field and parameters, while
            // the flags, caption and texts are read from the XML element of the same name.
            inode = ElementNamed(g.fname);
            caption = ChildText(inode, "a4");
            Line("  Updating Fillgrid: " + caption);
            TRow row{
                {"tstruct", name, "c"},
                {"fgname", g.fname, "c"},
                {"caption", caption, "c"},
                {"fromiview", Flag(IsTrue(inode, "a2")), "c"},
                {"multiselect", Flag(IsTrue(inode, "a8")), "c"},
                {"AutoShow", Flag(IsTrue(inode, "a9")), "c"},
                {"validat", Flag(IsTrue(inode, "a11")), "c"},
                {"ExeOnSave", Flag(IsTrue(inode, "a13")), "c"},
                {"firmbind", Flag(IsTrue(inode, "a14")), "c"},
                {"valexpr", Trim(ChildText(inode, "a17")), "c"},
                {"selecton", ChildText(inode, "a15"), "c"},
                {"tardc", IntToStr(g.TargetFrame), "c"},
                {"srcdc", IntToStr(g.SourceFrame), "c"},
                {"addrows", IntToStr(g.AddRows), "c"},
                {"GFld", g.Groupfield, "c"},
                {"PList", g.ParamNames, "c"},
            };
            // The trimmed text only decides whether there is a footer; what is stored is the
            // original with its outer spaces. A footer of spaces alone is left out.
            if (!Trim(ChildText(inode, "a16")).empty()) row.push_back({"footer", ChildText(inode, "a16"), "c"});
            const TStringList purpose = PurposeOf(inode);
            if (!IsBlank(purpose)) row.push_back({"purpose", LinesText(purpose), "c"});
            // The row is complete only here, after the optional footer and purpose cells. The SQL
            // memo below looks it up by structure and fgname, so this insert has to come first.
            InsertRow(*x, "Kvpfillgrid", row);
            const TStringList sql = ElementLines(inode.child("a5"));
            if (sql.Count() > 0) WriteMemo("FGSQL", "Kvpfillgrid", Of(name) + "and fgName=" + Quoted(g.fname), sql);
            // Each mapped field takes its own caption, so a grid whose captions are on some
            // children only still pairs every caption with the right field.
            for (pugi::xml_node child : inode.child("a7").children()) {
                if (child.type() != pugi::node_element) continue;
                // As in the genmap details, the element name is the target field and its text the
                // source.
                TRow detail{{"tstruct", name, "c"},
                            {"fgname", g.fname, "c"},
                            {"tarfld", child.name(), "c"},
                            {"srcfld", child.text().get(), "c"}};
                // The test is whether the attribute exists, not whether it has text: cap="" adds
                // an empty caption, while a child without cap is inserted without the column.
                if (pugi::xml_attribute cap = child.attribute("cap")) detail.push_back({"caption", cap.value(), "c"});
                InsertRow(*x, "kvpfgdtl", detail);
            }
        }
    } catch (const std::exception& e) {
        // One handler serves the grids and their field rows, so the first error ends the step and
        // later grids are not written.
        Failed("saveFillgrid", caption, e.what());
    }
}

}  // namespace kv
