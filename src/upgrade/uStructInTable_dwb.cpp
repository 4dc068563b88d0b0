// src/upgrade/uStructInTable_dwb.cpp
//
// A structure saved as the project's definition transactions, through the screenless
// form, instead of rows of the definition tables:
//
//   DeleteFromDWBTbl ──11 deletes, each committed on its own──▶ earlier definition rows gone
//   TStructDef ──transaction──▶ kd__t (structure)      ─▶ kd__d per DC (frame order)
//                               NF_AG / mntss per field ─▶ kd__t again, when control fields are set
//                               kd_md per map ─▶ kd_ge per gen-map ─▶ kd_fg per fill grid ──commit
//   any failure ──▶ log, rollback, "Error in - " line; the deletes stay
//
// Every step makes its own form, saves item by item (each save validated by the engine
// like any transaction of the project) and frees the form; the first failing item ends it.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "transaction/uStructSession.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uStructInTable_dwb.h"

namespace kv {

using namespace structintable;

namespace {

// Deletes with a sub-select take a closing bracket after the name.
const struct {
    // The order matters: detail rows are found through the ids of their header rows, so
    // coretstructdtls goes before coretstructhdr, and the gen-map and fill grid details go before
    // their headers. The other way round the sub-select would find nothing and the details would
    // stay.
    const char* text;
    bool subSelect;
} kDefinitionDeletes[] = {
    {"delete from kvpdef_tstruct where ntransid =", false},
    {"delete from kvpdef_dc  where stransid = ", false},
    {"delete from coretstructdtls where coretstructhdrid in (select coretstructhdrid from coretstructhdr where "
     "stransid= ",
     true},
    {"delete from coretstructhdr where stransid = ", false},
    {"delete from kvpdef_mdmap where stransid = ", false},
    {"delete from kvpdef_genmapdtl where kvpdef_genmapid in (select kvpdef_genmapid from kvpdef_genmap where "
     "stransid = ",
     true},
    {"delete from kvpdef_genmaprowctrl where kvpdef_genmapid in (select kvpdef_genmapid from kvpdef_genmap where "
     "stransid = ",
     true},
    {"delete from kvpdef_genmap where stransid = ", false},
    {"delete from kvpdef_fillgriddtl where kvpdef_fillgridid in (select kvpdef_fillgridid from kvpdef_fillgrid "
     "where stransid = ",
     true},
    {"delete from kvpdef_fillgrid where stransid = ", false},
    {"delete from tstruct_mst_details where mastertransid = ", false},
};

}  // namespace

// ---- One structure

void TstructInTable::dwb_Structwise(const std::string& name) {
    try {
        // Ends the life of the document that xnode and inode point into; xnode is set again once
        // the new definition is loaded.
        sdef.reset();
        // After this commit no transaction is open, so the deletes below do not depend on one
        // another or on the saves that follow.
        if (kvp.dbm->InTransaction()) Commit();
        DeleteFromDWBTbl(name);
        sdef = std::make_unique<TStructDef>(StructSessionOf(kvp), name, "", "");
        xnode = sdef->XML().document_element();
        // Opened only when the definition is loaded. If loading fails, StructureFailed finds no
        // transaction and skips the rollback.
        kvp.dbm->StartTransaction(gf.connectionname);
        // DefinitionStep takes a filled ErrMsg as failure, so a text left by the previous
        // structure would stop this one at its first step.
        ErrMsg.clear();
        RunDefinitionSteps(name);
        Commit();
    } catch (const std::exception& e) {
        StructureFailed(name, e.what());
    }
    sdef.reset();
}

void TstructInTable::RunDefinitionSteps(const std::string& name) {
    using TStep = void (TstructInTable::*)(const std::string&);
    // DefinitionStep catches the exceptions of a step, so ErrMsg is what shows the failure here.
    // For structure "INV" with message "x" on the second DC, the last line in the file reads
    // "Error in - INV: save dc - Error in - dc2: x".
    const auto run = [&](TStep step, const char* prefix) {
        (this->*step)(name);
        if (!ErrMsg.empty()) throw Exception(prefix + ErrMsg);
    };
    // Goes first because it also sets kvpdef_Tstuctid, the record that dwb_ReSaveTStruct loads
    // again.
    run(&TstructInTable::dwb_savetstruct, "save tstruct - ");
    run(&TstructInTable::dswb_saveDC, "save dc - ");
    run(&TstructInTable::dwb_saveflds, "save fields - ");
    // The first kd__t save leaves out the control fields a4 and a5. They are added once the fields
    // are saved, and a structure that has neither is saved only once.
    const pugi::xml_node header = FirstElement(xnode);
    if (!ChildText(header, "a4").empty() || !ChildText(header, "a5").empty())
        run(&TstructInTable::dwb_ReSaveTStruct, "save tstruct - ");
    run(&TstructInTable::dwb_saveMDMaps, "save mdmaps - ");
    run(&TstructInTable::dwb_saveGenmaps, "save genmaps - ");
    run(&TstructInTable::dwb_saveFillgrid, "save fillgrids - ");
}

void TstructInTable::DeleteFromDWBTbl(const std::string& name) {
    gf.DoDebug().Msg("DeleteFromDWBTbl module starts");
    for (const auto& statement : kDefinitionDeletes) {
        // For "INV" a plain statement ends in the quoted name, while one with a sub-select ends in
        // the quoted name and the bracket that closes the sub-select.
        const std::string sql = statement.text + Quoted(name) + (statement.subSelect ? ")" : "");
        try {
            kvp.ExecSQL(sql, "", "", false);
        } catch (const std::exception& e) {
            // A failing delete sets neither ErrMsg nor fAnyFailed: it leaves its traces in the log
            // and the file, and the structure is saved all the same.
            gf.DoDebug().Log(gf.Kvp_logstr + "\\uIViewTables\\DeleteFromDWBTbl - " + e.what());
            gf.DoDebug().Msg(e.what());
            Line(e.what());
        }
    }
    gf.DoDebug().Msg("DeleteFromDWBTbl module ends");
}

// ---- Forms

std::unique_ptr<TDbCall> TstructInTable::NewForm(const std::string& transid) const {
    // The form works on the store's own connection, the one on which dwb_Structwise opens its
    // transaction.
    auto form = std::make_unique<TDbCall>();
    form->Dbm = kvp.dbm;
    form->kvprovider = &kvp;
    form->Settransid(transid);
    return form;
}

void TstructInTable::CreateDbCall(const std::string& transid) { dbcall = NewForm(transid); }

void TstructInTable::CreateSDbCall(const std::string& transid) { sdbcall = NewForm(transid); }

void TstructInTable::SaveDefinition(TDbCall& form) {
    form.ValidateAndSave();
    // The error is read before Clear. When it raises, the form keeps its values, which does no
    // harm because DefinitionStep then frees the form.
    if (!form.ErrorStr.empty()) throw Exception(form.ErrorStr);
    // One form serves all items of a step, so the values of this item have to go before the next
    // one is submitted.
    form.Clear();
    ResetRefreshQueries(form);
}

// The fill grids of the form's structure keep no query between transactions here: only
// the fields' lists need reading afresh.
void TstructInTable::ResetRefreshQueries(TDbCall& form) {
    for (const auto& f : form.Struct->flds) {
        // Only fields with a query of their own and the Refresh flag are concerned. Their lists
        // are closed, so that the next item does not work with rows read before this save.
        if (!f->QSelect || !f->Refresh) continue;
        f->QSelect->close();
        f->QSelect->Setbuffered(true);
    }
}

void TstructInTable::DefinitionStep(const std::string& transid, const std::string& logName,
                                    const std::function<void(std::string& item)>& saveItems,
                                    const std::string& linePrefix) {
    // Declared outside the try block and filled by saveItems through the reference, so the failing
    // item is still known when the line is written. It is empty when the form itself could not be
    // made.
    std::string item;
    try {
        CreateDbCall(transid);
        saveItems(item);
    } catch (const std::exception& e) {
        ErrMsg = e.what();
    }
    // Freed after success and failure alike; the next step makes a form for its own transid.
    dbcall.reset();
    sdbcall.reset();
    if (ErrMsg.empty()) return;
    // The log gets the bare message. Only then is the prefix added, and the text with it serves
    // both as file line and as ErrMsg: item "dc2" and message "x" give "Error in - dc2: x".
    LogError(logName, ErrMsg);
    ErrMsg = (linePrefix.empty() ? "Error in - " + item + ": " : linePrefix) + ErrMsg;
    Line(ErrMsg);
}

// A save keeps only the grid rows submitted since the load, so the loaded rows (the tracked
// users and fields) are submitted again, each with its record.
void TstructInTable::KeepLoadedGridRows(TDbCall& form) {
    // The loaded values are copied out first, because submitting while walking the form's own
    // FieldList could change the list under the loop.
    struct TLoaded {
        std::string name, value;
        int row;
        TRecordId id, record;
    };
    std::vector<TLoaded> loaded;
    for (const auto& rec : form.StoreData->FieldList) {
        const pFld f = form.Struct->GetField(rec->FieldName);
        // Fields outside a grid and entries without a positive row number are passed over: only
        // grid rows have to be submitted again.
        if (f && f->AsGrid && rec->RowNo > 0)
            loaded.push_back({rec->FieldName, rec->Value, rec->RowNo, rec->IdValue, rec->RecordId});
    }
    // Rows go in rising order, and within a row the fields keep the order they were loaded in,
    // which a plain sort would not promise. Fields a, b, c with rows 2, 1, 1 come out as b, c, a.
    std::stable_sort(loaded.begin(), loaded.end(), [](const TLoaded& a, const TLoaded& b) { return a.row < b.row; });
    // The old ids and record numbers go along, so that each value stays tied to the record it was
    // loaded from.
    for (const TLoaded& l : loaded) form.SubmitValue(l.name, l.value, l.value, l.id, l.id, l.record);
}

std::string TstructInTable::CaptionedName(const std::string& name) {
    // xl is shared by the calls, so it is closed before its statement is replaced and again after
    // the caption has been read.
    xl->close();
    xl->SetSqlText("select caption from tstructs where name=" + Quoted(name));
    xl->open();
    // Caption "Sales Order" and name "so" give "Sales Order-(so)". A target that is not in
    // tstructs keeps its plain name.
    const std::string captioned = xl->eof() ? name : xl->fieldbyname("caption")->AsString() + "-(" + name + ")";
    xl->close();
    return captioned;
}

// ---- The structure: kd__t

void TstructInTable::dwb_savetstruct(const std::string& name) {
    // The step does not name an item, so it passes its own line prefix with the structure's name.
    DefinitionStep("kd__t", "dwb_savetstruct", [&](std::string&) {
        inode = FirstElement(xnode);
        Line(" Updating TStruct :" + name);
        const pugi::xml_node a6 = inode.child("a6");
        const bool tracked = sdef->track_chng;
        TDbCall& form = *dbcall;
        Submit(form, "ntransid", name);
        Submit(form, "caption", ChildText(inode, "a2"));
        Submit(form, "ttrackchanges", Flag(tracked));
        // Without tracking the answer is "All Users", whatever a6 holds. With tracking, only an
        // ausers of exactly "t" gives it; a missing attribute means "Selected Users". The fields
        // below follow the same rule with aflds.
        const bool allUsers = !tracked || std::string(a6.attribute("ausers").value()) == "t";
        Submit(form, "trackchangesmadeby", allUsers ? "All Users" : "Selected Users");
        for (pugi::xml_node user : a6.child("a21").children())
            if (user.type() == pugi::node_element) Submit(form, "selected_user", user.text().get());
        const bool allFields = !tracked || std::string(a6.attribute("aflds").value()) == "t";
        Submit(form, "trackchangesfield", allFields ? "All Fields" : "Selected Fields");
        // The selected fields as the definition stores them: the loaded definition holds
        // them only when the user running the upgrade is one of the tracked users.
        if (!allFields)
            for (pugi::xml_node field : a6.child("a22").children())
                if (field.type() == pugi::node_element) Submit(form, "fields", field.text().get());
        Submit(form, "tattachment", Flag(IsTrue(inode, "a18")));
        Submit(form, "tlistview", Flag(IsTrue(inode, "a20")));
        Submit(form, "schema", Trim(ChildText(inode, "a24")));
        Submit(form, "tworkflow", Flag(IsTrue(inode, "a25")));
        Submit(form, "purpose", PurposeText(inode, 1000));
        Submit(form, "triggergmap", "F");
        SaveDefinition(form);
        // Read after SaveDefinition has cleared the form, so it relies on Clear leaving
        // LastSavedId in place.
        kvpdef_Tstuctid = form.LastSavedId;
    }, "Error in tstruct - " + name + ": ");
}

void TstructInTable::dwb_ReSaveTStruct(const std::string& name) {
    DefinitionStep("kd__t", "dwb_ReSaveTStruct", [&](std::string&) {
        inode = FirstElement(xnode);
        Line(" Updating TStruct :" + name);
        // Loads the record saved by dwb_savetstruct within the same transaction, so that the
        // values not submitted below are those of the first save.
        dbcall->LoadData(kvpdef_Tstuctid);
        // Has to stand between the load and the save: before the load there are no rows to
        // collect, and after the save they are lost.
        KeepLoadedGridRows(*dbcall);
        Submit(*dbcall, "savecontrolfield", ChildText(inode, "a4"));
        Submit(*dbcall, "deletecontrolfield", ChildText(inode, "a5"));
        SaveDefinition(*dbcall);
    }, "Error in update tstruct - " + name + ": ");
}

// ---- DCs: kd__d

void TstructInTable::dswb_saveDC(const std::string& name) {
    DefinitionStep("kd__d", "dswb_saveDC", [&](std::string& current) {
        // Grows by one name per DC. With frames 1, 2 and 3, tdcs is "", "dc1", "dc1,dc2" and
        // alldcs is "dc1", "dc1,dc2", "dc1,dc2,dc3".
        std::string before;
        TDbCall& form = *dbcall;
        for (const auto& frame : sdef->frames) {
            // The frame's number gives the name of its element, and ElementNamed raises when the
            // definition has none. Set first, so that the error line names this DC.
            current = "dc" + IntToStr(frame->FrameNo);
            inode = ElementNamed(current);
            Line("  Updating DC: " + current);
            Submit(form, "stransid", name);
            Submit(form, "ctdc", IntToStr(frame->FrameNo));
            Submit(form, "name", current);
            Submit(form, "caption", ChildText(inode, "a2"));
            Submit(form, "tablename", ChildText(inode, "a5"));
            Submit(form, "asgrid", Flag(IsTrue(inode, "a6")));
            Submit(form, "allowchange", Flag(IsTrue(inode, "a7")));
            Submit(form, "allowempty", Flag(IsTrue(inode, "a17")));
            Submit(form, "adddcrows", Flag(OnUnlessOff(inode, "a26")));
            Submit(form, "deletedcrows", Flag(OnUnlessOff(inode, "a27")));
            // A frame counts as a popup from index 0 on; a negative PopIndex means it is none.
            Submit(form, "popup", Flag(frame->PopIndex >= 0));
            if (!IsBlank(PurposeOf(inode))) Submit(form, "purpose", PurposeText(inode, 500));
            const std::string all = before.empty() ? current : before + "," + current;
            Submit(form, "tdcs", before);
            Submit(form, "alldcs", all);
            SaveDefinition(form);
            before = all;
        }
    });
}

// ---- Master-detail maps: kd_md

void TstructInTable::dwb_saveMDMaps(const std::string& name) {
    DefinitionStep("kd_md", "dwb_saveMDMaps", [&](std::string& current) {
        TDbCall& form = *dbcall;
        for (pugi::xml_node map : OfCategory(xnode, "mdmap")) {
            inode = map;
            current = map.name();
            Line("  Updating mdmap: " + current);
            Submit(form, "stransid", name);
            Submit(form, "name", current);
            // The number part of the name, at most three characters from the sixth on, counted
            // from 1: "mdmap12" gives "12".
            Submit(form, "ctmd", Copy(current, 6, 3));
            Submit(form, "caption", ChildText(map, "a2"));
            Submit(form, "mastertransaction", CaptionedName(ChildText(map, "a3")));
            // Form field on the left, code of the map's child on the right. These values go over
            // as they are stored, while those needing a conversion are submitted one by one.
            const std::pair<const char*, const char*> plain[] = {
                {"masterfield", "a4"},       {"detailfield", "a5"}, {"mastersearchfield", "a6"},
                {"detailsearchfield", "a7"}, {"mastertable", "a8"}, {"updatetype", "a9"},
                {"controlfield", "a11"}};
            for (const auto& [field, code] : plain) Submit(form, field, ChildText(map, code));
            const TStringList text = ElementLines(map.child("a15"));
            // Text and purpose are submitted only when there is something in them; otherwise the
            // form's fields are left alone.
            if (text.Count() > 0) Submit(form, "maptext", LinesText(text));
            if (!IsBlank(PurposeOf(map))) Submit(form, "purpose", LinesText(PurposeOf(map)));
            const std::pair<const char*, const char*> flags[] = {
                {"extended", "a16"}, {"append", "a12"}, {"initondel", "a13"}, {"onapprove", "a17"}, {"onreject", "a18"}};
            for (const auto& [field, code] : flags) Submit(form, field, Flag(IsTrue(map, code)));
            SaveDefinition(form);
        }
    });
}

// ---- Gen-maps: kd_ge

void TstructInTable::dwb_saveGenmaps(const std::string& name) {
    DefinitionStep("kd_ge", "dwb_saveMDMaps", [&](std::string& current) {
        TDbCall& form = *dbcall;
        for (pugi::xml_node map : OfCategory(xnode, "genmap")) {
            inode = map;
            current = map.name();
            Line("  Updating GenMap: " + current);
            const std::string target = ChildText(map, "a3");
            Submit(form, "stransid", name);
            // The name comes from a1 here, not from the element as for the master-detail maps.
            // From the seventh character on, "genmap3" gives "3".
            Submit(form, "ctgm", Copy(ChildText(map, "a1"), 7, 3));
            Submit(form, "name", ChildText(map, "a1"));
            Submit(form, "caption", ChildText(map, "a2"));
            Submit(form, "dcname", ChildText(map, "a4"));
            Submit(form, "Targettstruct", target);
            Submit(form, "targettstruct", CaptionedName(target));
            Submit(form, "basedondc", ChildText(map, "a4"));
            Submit(form, "schemaoftarget", ChildText(map, "a7"));
            Submit(form, "controlfieldname", ChildText(map, "a5"));
            Submit(form, "active", Flag(IsTrue(map, "a6")));
            Submit(form, "onapprove", Flag(IsTrue(map, "a17")));
            Submit(form, "onreject", Flag(IsTrue(map, "a18")));
            Submit(form, "purpose", LinesText(PurposeOf(map)));
            Submit(form, "onpost", LinesText(ElementLines(map.child("a9"))));
            std::vector<std::string> controls;
            // Ends up as the last element child of a8 and stays null when there is none, in which
            // case no groupfield is submitted.
            pugi::xml_node last;
            for (pugi::xml_node child : map.child("a8").children()) {
                if (child.type() != pugi::node_element) continue;
                last = child;
                const std::string type = LowerCase(child.attribute("type").value());
                // The type is compared without regard to case. Any other type, a missing one
                // included, counts as "Id".
                const std::string from = type == "field" ? "Field" : type == "value" ? "Value" : "Id";
                Submit(form, "sourcefrom", from);
                // One of source and fsource takes the text and the other is submitted empty. A
                // child of type "field" with text "qty" gives an empty source and fsource "qty";
                // with type "value" it is the other way round.
                Submit(form, "source", from == "Field" ? "" : child.text().get());
                Submit(form, "fsource", from == "Field" ? child.text().get() : "");
                Submit(form, "targetfield", child.name());
                // Only an srow of exactly "0" gives "Yes"; a missing attribute reads as empty and
                // gives "No".
                Submit(form, "sourcedcasgridui", std::string(child.attribute("srow").value()) == "0" ? "Yes" : "No");
                Submit(form, "targetrow", child.attribute("trow").value());
            }
            if (last) Submit(form, "groupfield", last.attribute("group").value());
            // A second pass lists the distinct row controls. The first child that names a control
            // supplies its target row: controls c1, c1, c2 with trow 1, 2, 1 give the rows c1 with
            // 1 and c2 with 1.
            for (pugi::xml_node child : map.child("a8").children()) {
                const std::string control = child.attribute("control").value();
                if (child.type() != pugi::node_element || control.empty()) continue;
                if (std::find(controls.begin(), controls.end(), control) != controls.end()) continue;
                controls.push_back(control);
                Submit(form, "rowcontrolfield", control);
                Submit(form, "rtargetrow", child.attribute("trow").value());
            }
            SaveDefinition(form);
        }
    });
}

// ---- Fill grids: kd_fg

void TstructInTable::dwb_saveFillgrid(const std::string& name) {
    DefinitionStep("kd_fg", "dwb_saveFillgrid", [&](std::string& caption) {
        TDbCall& form = *dbcall;
        for (const auto& grid : sdef->fgs) {
            inode = ElementNamed(grid->fname);
            // The caption is also the item of this step, so an error line names the grid by its
            // caption and not by fname.
            caption = ChildText(inode, "a4");
            Line("  Updating Fillgrid: " + caption);
            Submit(form, "stransid", name);
            Submit(form, "name", grid->fname);
            Submit(form, "caption", caption);
            Submit(form, "dcname", ChildText(inode, "a6"));
            Submit(form, "targetdc", ChildText(inode, "a6"));
            Submit(form, "purpose", LinesText(PurposeOf(inode)));
            Submit(form, "sql_editor_sql", LinesText(ElementLines(inode.child("a5"))));
            const std::pair<const char*, const char*> flags[] = {
                {"multiselect", "a8"},    {"AutoShow", "a9"}, {"vvalidate", "a11"},
                {"executeonsave", "a13"}, {"firmbind", "a14"}, {"autoselectallrows", "a20"}};
            for (const auto& [field, code] : flags) Submit(form, field, Flag(IsTrue(inode, code)));
            Submit(form, "sourcedc", ChildText(inode, "a10"));
            Submit(form, "selecton", ChildText(inode, "a15"));
            // Trimming serves the test only: a footer of blanks is left out, any other is
            // submitted with its spaces as stored.
            if (!Trim(ChildText(inode, "a16")).empty()) Submit(form, "footerstring", ChildText(inode, "a16"));
            Submit(form, "exp_editor_validateexpression", Trim(ChildText(inode, "a17")));
            const std::string addrows = ChildText(inode, "a18");
            // A definition without a18 gets this choice by its full wording, since the form field
            // takes the text itself.
            Submit(form, "addrows", addrows.empty() ? "Add only when grid is empty" : addrows);
            // The group field belongs to the mapping as a whole, so it is an attribute of a7 and
            // is submitted once, before the mapped fields.
            Submit(form, "grpfield", inode.child("a7").attribute("gfld").value());
            // Each mapped field takes its own caption: only some children carry one, so a
            // caption taken by position would land on another field.
            for (pugi::xml_node child : inode.child("a7").children()) {
                if (child.type() != pugi::node_element) continue;
                // The child's text is the source field and its element name the target. A child
                // named qty with text "q1" and cap "Quantity" gives source "q1", caption
                // "Quantity" and target "qty".
                Submit(form, "sourcefield", child.text().get());
                // Submitted even when cap is missing, as empty text, so that each mapped field
                // brings the same three values.
                Submit(form, "sourcecaption", child.attribute("cap").value());
                Submit(form, "targetfield", child.name());
            }
            SaveDefinition(form);
        }
    });
}

}  // namespace kv
