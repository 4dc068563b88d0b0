// src/upgrade/uStructInTable_dwbfields.cpp
//
// The fields of a structure as definition transactions: a select field as "mntss", any
// other as "NF_AG", each on a form of its own that lives for the whole field step.
//
//   sdef field ──element──▶ head (type, DC, name, caption, width) ─▶ mode-specific values
//              ─▶ checks and display settings ──ValidateAndSave──▶ next field
//   expression checks of the forms ──DoRegisterFieldsFromSdef──▶ the structure's fields up to
//                                    the one being defined, with sample values
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uStructInTable_dwb.h"
#include "validation/uExecuteSQL.h"

namespace kv {

using namespace structintable;

namespace {

// Takes the first character of DataType in lower case, so "Numeric" and "numeric" both give "n".
// An empty DataType gives an empty string, which matches none of the letters tested by the callers
// and so ends up in their character defaults.
std::string TypeLetter(const TFld& f) { return LowerCase(f.DataType.substr(0, 1)); }

// The letter is tested before the entry mode, so a numeric field with mode "autogenerate" is still
// reported as a number. The mode decides only between "Auto Generate" and "Simple Text", once n,
// d, i and t are ruled out.
std::string CustomDataType(const TFld& f) {
    const std::string type = TypeLetter(f);
    // The number of decimals picks the name: Dec 0 gives "Whole Number", Dec 2 gives "Decimal
    // Number".
    if (type == "n") return f.Dec < 1 ? "Whole Number" : "Decimal Number";
    if (type == "d") return "Date";
    if (type == "i") return "Image";
    if (type == "t") return "Rich Text";
    return f.ModeofEntry == "autogenerate" ? "Auto Generate" : "Simple Text";
}

// Coarser than CustomDataType: whole and decimal numbers are both "Numeric" here, and
// SubmitFieldHead sends the decimals separately as "fdecimal". Both functions must recognise the
// same letters, or a field would be submitted with two types that disagree.
std::string DataTypeName(const TFld& f) {
    const std::string type = TypeLetter(f);
    if (type == "n") return "Numeric";
    if (type == "d") return "Date/Time";
    if (type == "i") return "Image";
    if (type == "t") return "Text";
    return "Character";
}

// "a|b|…" of the last part of the field's number sequence; empty without one.
std::string LastSequencePart(pugi::xml_node a41) {
    // Each element overwrites the one before, so the loop ends on the last one. Text and comment
    // nodes are passed over and cannot become the last part.
    pugi::xml_node last;
    for (pugi::xml_node part : a41.children())
        if (part.type() == pugi::node_element) last = part;
    if (!last) return "";
    std::string out = ChildText(last, "a42");
    // An empty value still adds its bar, so the text keeps five positions. With a42 "INV", a53 "1"
    // and the other three empty, the result is "INV|1|||".
    for (const char* code : {"a53", "a44", "a45", "a54"}) out += "|" + ChildText(last, code);
    return out;
}

// A list that offers a free search of its rows is not shown as a combo box.
std::string ComboBox(const TFieldSource& source, const TFld& f) {
    // A pick list settles the answer before the SQL is looked at. Otherwise the SQL is lowercased
    // first, so the word is found in whatever case it was written.
    if (source.pickList) return "F";
    return Pos("dynamicfilter", LowerCase(f.SQL.Text())) > 0 ? "F" : "T";
}

}  // namespace

// ---- The step

void TstructInTable::dwb_saveflds(const std::string& name) {
    // The body receives `current` by reference and sets it to each field as its turn comes, so the
    // surrounding step can tell which field was being worked on. The "mntss" form is created
    // inside the body, while dbcall is used as it stands and has to exist by then.
    DefinitionStep("NF_AG", "dwb_saveflds", [&](std::string& current) {
        CreateSDbCall("mntss");
        // Both forms get the callback before the first value is submitted, and once is enough
        // because they are reused for every field. The lambda holds `this`, so the forms must not
        // call it after this object is gone.
        for (TDbCall* form : {dbcall.get(), sdbcall.get()})
            form->Validate->RegisterFieldsFromSdef = [this](const std::string& field, TOmbrinEVAL* parser) {
                DoRegisterFieldsFromSdef(field, parser);
            };
        for (const auto& field : sdef->flds) {
            current = field->FieldName;
            Line(" Updating Field :" + current);
            // This one flag picks both the method that fills a form and the form that is saved.
            // The two choices have to agree: dwb_SaveSelectFieldDef fills sdbcall and
            // dwb_SaveFieldDef fills dbcall.
            const bool select = field->ModeofEntry == "select";
            if (select)
                dwb_SaveSelectFieldDef(name, *field);
            else
                dwb_SaveFieldDef(name, *field);
            SaveDefinition(select ? *sdbcall : *dbcall);
        }
    });
}

// ---- NF_AG

void TstructInTable::dwb_SaveFieldDef(const std::string& name, const TFld& f) {
    // The values come from two places: the parsed field `f` and its raw XML element, which is kept
    // in the member `inode`.
    inode = ElementNamed(f.FieldName);
    const TFieldSource source(f.ModeofEntry, inode);
    TDbCall& form = *dbcall;
    SubmitFieldHead(form, name, f, inode, CustomDataType(f));
    // A blank purpose is not submitted at all; any other is cut to 100 characters.
    if (!IsBlank(PurposeOf(inode))) Submit(form, "purpose", PurposeText(inode, 100));
    const std::string mode = ChildText(inode, "a6");
    Submit(form, "modeofentry", mode.empty() ? "Accept" : mode);
    const bool suggestive = IsTrue(source.a7, "a30");
    // A fill field uses its own name for the suggestive flag and adds where its value comes from.
    // The other modes submit the flag alone.
    if (f.ModeofEntry != "fill") {
        Submit(form, "suggestive", Flag(suggestive));
    } else {
        Submit(form, "suggstive_fill", Flag(suggestive));
        Submit(form, "master", ChildText(source.a7, "a27"));
        Submit(form, "source", ChildText(source.a7, "a28"));
        // The source table too, so that a fill field is described as fully as a select field.
        Submit(form, "sourcetable", ChildText(source.a7, "a29"));
    }
    if (source.hasSql) Submit(form, "sql_editor_detail", LinesText(ElementLines(source.a22)));
    Submit(form, "refreshonsave", Flag(source.RefreshOnSave()));
    Submit(form, "autoselect", Flag(source.AutoSelect()));
    Submit(form, "exp_editor_expression", f.cexp);
    Submit(form, "exp_editor_validateexpression", f.cvalexp);
    // The definition stores NoDuplicate while the form asks whether duplicates are allowed, so
    // that flag is inverted: NoDuplicate true is submitted as Flag(false).
    const std::pair<const char*, bool> checks[] = {
        {"allowempty", f.Empty},           {"allowduplicate", !f.NoDuplicate}, {"onlypositive", f.OnlyPositive},
        {"clienvalidation", f.ClientValidation}, {"readonly", f.readonly},    {"setcarry", f.SetCarry}};
    for (const auto& [field, set] : checks) Submit(form, field, Flag(set));
    Submit(form, "ordno", IntToStr(f.orderno));
    Submit(form, "fldordno", IntToStr(f.orderno));
    Submit(form, "hidden", Flag(f.hidden));
    Submit(form, "applycomma", Flag(f.ApplyComma));
    SubmitFieldDisplay(form, f, inode);
    Submit(form, "hint", f.Hint);
    SubmitFieldLists(form, f, inode);
    // An explicit "cb" makes a check box whatever the data type. A memo needs both an empty
    // ComponentType and a type starting with "t". For any other combination neither the component
    // type nor the separator is submitted.
    const bool checkBox = f.ComponentType == "cb", memo = f.ComponentType.empty() && TypeLetter(f) == "t";
    if (checkBox || memo) {
        Submit(form, "componenttype", checkBox ? "Check box" : "Memo");
        Submit(form, "separator", f.Separator);
    }
    // The sequence is sent only for an autogenerate field that has an a41 child, so
    // LastSequencePart is never called here with a missing node.
    if (f.ModeofEntry == "autogenerate" && source.a7.child("a41"))
        Submit(form, "Def_Sequence", LastSequencePart(source.a7.child("a41")));
}

// ---- mntss

void TstructInTable::dwb_SaveSelectFieldDef(const std::string& name, const TFld& f) {
    inode = ElementNamed(f.FieldName);
    const TFieldSource source(f.ModeofEntry, inode);
    const pugi::xml_node a7 = source.a7;
    TDbCall& form = *sdbcall;
    // The form's custom type is "DropDown" whatever the field holds; its real type still reaches
    // the form as "datatype", which SubmitFieldHead derives from DataType.
    SubmitFieldHead(form, name, f, inode, "DropDown");
    // Reading the attribute needs no check for a missing a31, because pugixml returns an empty
    // string for it. In that case "radiotype" is left out; any value other than "h" counts as
    // vertical.
    const std::string display = inode.child("a31").attribute("type").value();
    if (!display.empty()) Submit(form, "radiotype", display == "h" ? "Horizontal" : "Vertical");
    if (!IsBlank(PurposeOf(inode))) Submit(form, "purpose", PurposeText(inode, 100));
    const std::string kind = source.SelectionKind();
    // Only "l" and "t" are tested, so "s", "p" and any other kind are submitted as "Select From
    // Sql".
    Submit(form, "modeofentry", kind == "l"   ? "Select From List"
                                : kind == "t" ? "Select From Form"
                                              : "Select From Sql");
    Submit(form, "selectform", ChildText(a7, "a40"));
    Submit(form, "fromtransid", f.SourceTransid);
    Submit(form, "selectfield", f.SourceField);
    Submit(form, "tname", f.Tablename);
    if (source.listField) {
        // Each element is submitted under the same name in document order, then the whole list
        // once more as one text. Items A and B give "listofvalues" A, "listofvalues" B, then
        // "def_list" A,B.
        for (pugi::xml_node item : a7.child("a25").children())
            if (item.type() == pugi::node_element) Submit(form, "listofvalues", item.text().get());
        Submit(form, "def_list", ChildTexts(a7.child("a25"), ","));
    }
    const std::string sql = LinesText(ElementLines(source.a22)), width = ChildText(a7, "a20");
    // The form and SQL kinds take the same five settings under different field names, so the
    // caller passes in the names. A width that is not all digits and a height of zero or less are
    // left out.
    const auto submitListSettings = [&](const char* refresh, const char* autoselect, const char* combobox,
                                        const char* windowwidth, const char* windowheight) {
        Submit(form, refresh, Flag(source.RefreshOnSave()));
        Submit(form, autoselect, Flag(source.AutoSelect()));
        Submit(form, combobox, ComboBox(source, f));
        if (IsDigits(width)) Submit(form, windowwidth, width);
        if (f.sgheight > 0) Submit(form, windowheight, IntToStr(f.sgheight));
    };
    // Kind "l" matches neither branch, so a fixed list gets no SQL and none of the list settings.
    if (kind == "t") {
        Submit(form, "sql_editor_sqltextform", sql);
        submitListSettings("refreshonsave_form", "autoselect_form", "combobox_form", "windowwidth_form",
                           "windowheight_form");
    } else if (kind == "s" || kind == "p") {
        Submit(form, "sql_editor_test", sql);
        Submit(form, "savenormalized", Flag(f.SourceKey));
        submitListSettings("refreshonsav", "autoselect_sql", "combobox_sql", "windowwidth", "windowheight");
    }
    Submit(form, "sourcefield", f.SourceField);
    Submit(form, "sourcetable", f.Sourcetable);
    Submit(form, "exp_editor_expression", f.cexp);
    Submit(form, "exp_editor_validateexpression", f.cvalexp);
    const std::pair<const char*, bool> checks[] = {
        {"allowempty", f.Empty}, {"AllowDuplicate", !f.NoDuplicate}, {"onlypositive", f.OnlyPositive},
        {"clienvalidation", f.ClientValidation}, {"hidden", f.hidden}, {"readonly", f.readonly},
        {"setcarry", f.SetCarry}, {"applycomma", f.ApplyComma}};
    for (const auto& [field, set] : checks) Submit(form, field, Flag(set));
    Submit(form, "hint", f.Hint);
    SubmitFieldLists(form, f, inode);
    SubmitFieldDisplay(form, f, inode);
    if (!f.ComponentType.empty()) {
        // The layout of a radio group comes from the a31 type read above: "rb" with "h" is
        // horizontal, and "rb" without any a31 is vertical. A code other than "rb" or "cl" submits
        // an empty component type, still followed by the separator.
        const std::string component = f.ComponentType == "rb"   ? display == "h" ? "RadioGroupHorizontal"
                                                                                 : "RadioGroupVertical"
                                      : f.ComponentType == "cl" ? "Check List"
                                                                : "";
        Submit(form, "componenttype", component);
        Submit(form, "separator", f.Separator);
    }
    Submit(form, "ordno", IntToStr(f.orderno));
    Submit(form, "fldordno", IntToStr(f.orderno));
}

// ---- Shared by both

void TstructInTable::SubmitFieldHead(TDbCall& form, const std::string& name, const TFld& f, pugi::xml_node element,
                                     const std::string& customdatatype) {
    // The DC is named after the frame number, and that name also finds its element for the
    // caption. Frame 2 with the caption "Items" gives dcselect "Items(dc2)" and dcname "dc2".
    const std::string dcname = "dc" + IntToStr(f.FrameNo);
    Submit(form, "stransid", name);
    Submit(form, "customdatatype", customdatatype);
    Submit(form, "dcselect", ChildText(ElementNamed(dcname), "a2") + "(" + dcname + ")");
    Submit(form, "dcname", dcname);
    Submit(form, "asgrid", Flag(f.AsGrid));
    Submit(form, "name", f.FieldName);
    Submit(form, "caption", ChildText(element, "a2"));
    Submit(form, "datatype", DataTypeName(f));
    // A text field is sent with the fixed width "99999", and its own Width is ignored.
    Submit(form, "datawidth", TypeLetter(f) == "t" ? "99999" : IntToStr(f.Width));
    Submit(form, "fdecimal", IntToStr(f.Dec));
    Submit(form, "savevale", Flag(f.SaveValue));
}

void TstructInTable::SubmitFieldDisplay(TDbCall& form, const TFld& f, pugi::xml_node element) {
    Submit(form, "tabstop", Flag(f.Tabstop));
    Submit(form, "mask", f.Mask);
    Submit(form, "pattern", f.Pattern.empty() ? ChildText(element, "a49") : "");
    // A zero pwchar means no password character. Without the test, the string would hold one NUL
    // character instead of being empty.
    Submit(form, "pwdchar", f.pwchar ? std::string(1, f.pwchar) : "");
}

void TstructInTable::SubmitFieldLists(TDbCall& form, const TFld& f, pugi::xml_node element) {
    // The a64 element decides whether a search SQL is sent, but the text itself comes from the
    // parsed field. The display details below take both the test and the text from the element.
    if (HasElementChildren(element.child("a64"))) Submit(form, "searchsql", LinesText(f.SearchSQL));
    if (HasElementChildren(element.child("a65")))
        Submit(form, "displaydetails", LinesText(ElementLines(element.child("a65"))));
}

// ---- Expression checks of the field forms

void TstructInTable::DoRegisterFieldsFromSdef(const std::string& sFldname, TOmbrinEVAL* vParser) {
    // Walks the fields in structure order and stops after the one named, so with fields A, B, C
    // and the name "B", A and B are registered and C is not. A name that matches no field lets the
    // walk run to the end.
    try {
        for (const auto& field : sdef->flds) {
            // A false result from RegisterDummy also ends the walk, leaving the later fields
            // unregistered.
            if (!RegisterDummy(*vParser, field->FieldName, UpperCase(field->DataType.substr(0, 1)))) break;
            // This test comes after the registration so that the field being defined is itself
            // known to the parser.
            if (SameText(field->FieldName, sFldname)) break;
        }
    } catch (const std::exception& e) {
        // An exception with an empty message is swallowed here; any other is thrown again as
        // Exception with the same text.
        if (*e.what()) throw Exception(e.what());
    }
}

}  // namespace kv
