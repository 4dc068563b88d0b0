// The field loader: one "field" element of the definition becomes one TFld, with
// its mode of entry, selection settings, dependents, parents and detail structure.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

using structdef::ChildText;
using structdef::IsT;
using structdef::IsTrue;

namespace {

// Kept in lower case because ReadField compares them with the lower-cased text of "a49". A text
// outside the list leaves the field's Pattern unset, and a match is stored in the spelling of the
// definition.
const char* const kPatterns[] = {"isalpha", "isnumeric", "isemail", "isalphanumeric", "isphone", "isurl"};

// The match is exact, case included, and an unknown type gives an empty code. That matters later:
// LoadSelectionSQL takes an empty ComponentType to mean an ordinary field, and LoadAppearance
// reads the kind for "rg" alone.
std::string ComponentTypeCode(const std::string& ctype) {
    if (ctype == "Check list") return "cl";
    if (ctype == "Check box") return "cb";
    if (ctype == "Radio group") return "rg";
    if (ctype == "Radio button") return "rb";
    return "";
}

// Tells markup from plain text: text and comment nodes do not count. A missing element is a null
// node without children, so callers may pass one and get false.
bool HasElementChildren(pugi::xml_node node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

// Besides keeping the list free of duplicates, this ends the walk in LoadStructuredDependents,
// which loops over the same list it adds to. With a plain Add, two fields that depend on each
// other would make it run forever.
void AddOnce(TStringList& list, const std::string& item) {
    if (list.IndexOf(item) < 0) list.Add(item);
}

}  // namespace

// Needs a current frame, because ReadField takes the table name, frame number and grid settings
// from it. The field enters `flds` and the counters move after ReadField has returned, so a field
// that throws while being read is not placed. ReadField does change shared lists such as
// PrimaryFields on the way, and those changes stay.
void TStructDef::xloadfield(pugi::xml_node element) {
    if (!frm)
        throw Exception("Field " + std::string(element.name()) + " of structure " + Transid +
                        " comes before any frame");
    // For a service the frame number is written into the definition itself. An existing attribute
    // is reused, so loading the same element again does not leave two of them.
    if (gf.IsService) {
        pugi::xml_attribute dcno = element.attribute("dcno");
        if (!dcno) dcno = element.append_attribute("dcno");
        dcno.set_value(IntToStr(frm->FrameNo).c_str());
    }
    std::unique_ptr<TFld> owned = ReadField(element);
    TFld& f = *owned;
    // -1 marks a frame without fields yet. The index is taken before fcount is raised: with three
    // fields already counted, the first field of the next frame gives StartIndex 3.
    if (frm->StartIndex == -1) frm->StartIndex = fcount;
    ++frm->FieldCount;
    // The prefix is compared without regard to case, as in LoadNoSaveFields, which fills such a
    // field from the one named after the prefix. The list keeps a comma after its last name.
    if (LowerCase(Copy(f.FieldName, 1, 3)) == "old") oldfieldslist += f.FieldName + ",";
    // Moving the owner does not move the TFld itself, so `f` and the pointer stored in `fld` stay
    // valid, also when the vector grows later.
    flds.push_back(std::move(owned));
    fld = &f;
    // The number is the count after the push, so it starts at 1: the fifth field gives 5.
    // Read-only, hidden and image fields are passed over, and the last field that is none of these
    // wins.
    if (!f.readonly && !f.hidden && f.DataType != "i")
        LastFieldNo = frm->LastFieldNo = static_cast<int>(flds.size());
    ++fcount;
}

// The record of one field element of the current frame, not yet placed in `flds`. The
// on-demand loader (fQuick) reads less: no caption label, tab stop, detail structure,
// positions or cached lists, and its order number is the element's place in the document.
std::unique_ptr<TFld> TStructDef::ReadField(pugi::xml_node element) {
    // The order of the steps matters, since the helpers read what earlier lines have set:
    // LoadFieldImages needs the name, type and Empty, LoadTabstop needs readonly, and
    // LoadSelectionSQL needs the mode and the component type.
    auto owned = std::make_unique<TFld>();
    TFld& f = *owned;
    f.FieldName = ChildText(element, "a1");
    f.SaveValue = IsTrue(element, "a12");
    // An empty table name is how the load recognises a field that is not stored: LoadTables steps
    // over it and LoadNoSaveFields fills it afterwards.
    f.Tablename = f.SaveValue ? frm->TableName : "";
    // Reduced to one lower-case letter, so "Numeric" becomes "n". The rest of the code compares
    // with single letters such as "i", "n" and "t".
    f.DataType = LowerCase(Copy(ChildText(element, "a3"), 1, 1));
    const std::string owner = "field " + std::string(element.name());
    f.Width = IntegerCode(element, "a4", owner);
    f.Dec = f.CurDec = IntegerCode(element, "a5", owner);
    f.Caption = ChildText(element, "a2");
    if (!fQuick) {
        // Taken before the asterisk for a mandatory field is added below, so DefCaption keeps the
        // caption as the definition has it. DispName is set later and does include the asterisk.
        f.DefCaption = f.Caption;
        if (Pos("{", f.Caption) > 0) AddToDynamicLabel("lbl" + f.FieldName);
    }
    f.FrameNo = frm->FrameNo;
    f.CustType = ChildText(element, "a69");
    f.Empty = IsTrue(element, "a9");
    if (!f.Empty && !f.Caption.empty()) f.Caption += "*";
    LoadFieldImages(f);

    // The flag is stored reversed: a true "a15" permits duplicates. PrimaryFields gets a comma
    // before the name, so the list begins with one.
    f.NoDuplicate = !IsTrue(element, "a15");
    if (f.NoDuplicate) PrimaryFields += "," + f.FieldName;
    f.AsGrid = frm->AsGrid;
    pugi::xml_node a14 = element.child("a14");
    // A missing "a14" takes the other branch, where the text of a null node is empty, and so gives
    // an empty expression without a log line.
    if (HasElementChildren(a14)) {
        // The expression is kept in an attribute when the element holds markup.
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uStructDef\\xloadfield - Element does not contain a single text node");
        f.cvalexp = a14.attribute("expr").value();
    } else {
        f.cvalexp = a14.text().get();
    }
    f.orderno = fQuick ? ElementIndex(element) : fieldno++;
    f.hidden = IsTrue(element, "a8");
    f.readonly = IsTrue(element, "a10");
    // One field that can be written is enough to make the frame writable; nothing in this loader
    // sets the flag back.
    if (!f.readonly) frm->ReadOnly = false;
    if (!fQuick) LoadTabstop(f, element);
    f.AllowChange = frm->AllowChange;
    f.SetCarry = IsTrue(element, "a11");
    f.ApplyComma = IsTrue(element, "a52");
    f.OnlyPositive = IsTrue(element, "a16");
    f.DispName = f.Caption.empty() ? f.FieldName : f.Caption;
    f.DisplayTotal = IsTrue(element, "disptot");
    f.ClientValidation = IsTrue(element, "a55");
    f.Mask = ChildText(element, "a48");

    LoadDependents(f, element);
    if (!fQuick) LoadDetailStruct(f, element);

    const std::string pattern = ChildText(element, "a49");
    // The loop copies the text when it equals one of the known patterns; an unknown text is
    // dropped without an error.
    for (const char* p : kPatterns)
        if (LowerCase(pattern) == p) f.Pattern = pattern;
    f.Hint = ChildText(element, "a51");
    // An empty text gives the terminating zero character, which stands for no password character.
    f.pwchar = Copy(ChildText(element, "a50"), 1, 1).c_str()[0];
    f.ModeofEntry = LowerCase(ChildText(element, "a6"));
    f.SourceKey = IsTrue(element, "a17");
    // Must follow the two lines above it, as it rewrites the lower-cased mode and looks at
    // SourceKey. LoadModeSettings then branches on the normalised words.
    NormalizeModeOfEntry(f);
    f.cexp = ChildText(element, "a13");

    pugi::xml_node a7 = element.child("a7");
    // This call sets the shared `stype`, and LoadSelectionSQL may replace it with "p". SelType is
    // therefore copied after both, and LoadAppearance comes between them because the SQL step
    // tests ComponentType.
    LoadModeSettings(f, element, a7);
    LoadAppearance(f, element.child("a31"));
    LoadSelectionSQL(f, a7);
    f.SelType = stype;
    f.SearchSQL = structdef::ElementLines(element.child("a64"));
    // Plain text in "a65" is ignored; the display detail is taken when the element holds markup,
    // which LoadDisplayDetail then searches for a link.
    if (HasElementChildren(element.child("a65"))) f.displaydetail = structdef::ElementLines(element.child("a65"));
    if (f.displaydetail.Count() > 0) LoadDisplayDetail(f);
    return owned;
}

// Sorts the field into the image lists by type or by name. In frame 2 a field of type "i" is
// listed with "=i", one named "dc2_image" with "=c", and "dc2_imagepath" sets HasImgPath. The type
// is tested first, so an "i" field named "dc2_image" is listed once, as "=i".
void TStructDef::LoadFieldImages(TFld& f) {
    const std::string lower = LowerCase(f.FieldName), dc = "dc" + IntToStr(frm->FrameNo);
    if (f.DataType == "i") {
        ImgFldList.Add(f.FieldName + "=i");
        HasImage = true;
        if (!f.Empty) NoEmptyImgFlds += (NoEmptyImgFlds.empty() ? "" : ",") + f.FieldName;
    } else if (lower == dc + "_image") {
        ImgFldList.Add(f.FieldName + "=c");
        HasViewImgFlds = true;
    }
    if (lower == dc + "_imagepath") HasImgPath = true;
}

// A tab stop text other than true or false counts as no text.
void TStructDef::LoadTabstop(TFld& f, pugi::xml_node element) {
    // Without a usable text the tab stop follows readonly, so this must run after "a10" has been
    // read.
    const std::string a67 = LowerCase(ChildText(element, "a67"));
    if (a67 == "true" || a67 == "false")
        f.Tabstop = a67 == "true";
    else
        f.Tabstop = !f.readonly;
}

// The order of the tests decides. "from list" must come before the "from " prefix, or it would
// become "fill". SourceKey also comes before the prefix, so "from customer" gives "select" for a
// source key field and "fill" for another. A mode that meets none of the tests, such as
// "autogenerate" without SourceKey, stays as it is.
void TStructDef::NormalizeModeOfEntry(TFld& f) {
    std::string& mode = f.ModeofEntry;
    if (mode == "to be entered")
        mode = "accept";
    else if (mode == "to be calculated")
        mode = "calculate";
    else if (mode == "from list")
        mode = "select";
    else if (f.SourceKey)
        mode = "select";
    else if (Copy(mode, 1, 5) == "from ")
        mode = "fill";
}

// Reads the part of "a7" that belongs to the normalised mode. A missing "a7" or child is a null
// node and reads as empty text.
void TStructDef::LoadModeSettings(TFld& f, pugi::xml_node element, pugi::xml_node a7) {
    if (f.ModeofEntry == "autogenerate") {
        HasAutoGenFields = true;
        // The field is not in `flds` yet, so the present size is the index it will get: with four
        // fields loaded, the fifth is noted as 4.
        if (!fQuick) AutogenFields.Add(f.FieldName + "=" + IntToStr(static_cast<int>(flds.size())));
        // The node is a handle into the XML document, not a copy, so it is valid only as long as
        // the document and this element exist.
        f.SequenceNode = a7.child("a41");
        for (pugi::xml_node part : f.SequenceNode.children()) {
            const std::string prefix = Trim(ChildText(part, "a53"));
            if (!prefix.empty()) f.prefixflds.Add(prefix);
        }
    }
    // The width is kept as text, even empty, if the element exists. The height is converted to a
    // number, so an empty text is skipped there and leaves the field's initial value.
    if (a7.child("a20")) f.sgwidth = ChildText(a7, "a20");
    const std::string owner = "field " + std::string(element.name());
    if (!ChildText(a7, "a21").empty()) f.sgheight = IntegerCode(a7, "a21", owner);
    f.CField = ChildText(a7, "a18");
    // `stype` is a member shared by the fields; without this reset a field without a selection
    // would inherit the type of the field read before it.
    stype.clear();
    if (f.ModeofEntry == "fill") {
        f.LinkField = ChildText(a7, "a27");
        f.Sourcetable = ChildText(a7, "a29");
        f.SourceField = ChildText(a7, "a28");
        f.Suggestive = IsTrue(a7, "a30");
    } else if (f.ModeofEntry == "accept") {
        f.Suggestive = IsTrue(a7, "a30");
    } else if (f.ModeofEntry == "select") {
        pugi::xml_node a26 = a7.child("a26");
        f.SourceField = a26.text().get();
        f.SourceTransid = a26.attribute("cap").value();
        // A link needs both ends, the source field and the transaction it lives in, and is offered
        // in grid frames alone.
        f.HasHyperLink = f.AsGrid && !f.SourceField.empty() && !f.SourceTransid.empty();
        // "sql" gives "s", another non-empty text gives "t", and an empty one leaves the type
        // empty.
        const std::string selection = LowerCase(a26.attribute("stype").value());
        if (selection == "sql")
            stype = "s";
        else if (!selection.empty())
            stype = "t";
        // A source key field stores a record id, so it needs the table that turns the id into
        // text; GetValueFromTable queries it on load. For other fields the optional search column
        // is read instead.
        if (f.SourceKey) {
            f.Sourcetable = a26.attribute("table").value();
        } else if (!std::string(a26.attribute("scol").value()).empty()) {
            f.searchcol = IntegerText(a26.attribute("scol").value(), "scol", owner);
        }
        if (HasElementChildren(a7.child("a25"))) LoadListOfValues(f, a7.child("a25"));
    }
}

// Resets the selection flag before the early return, so a field without "a31" ends with it off.
void TStructDef::LoadAppearance(TFld& f, pugi::xml_node a31) {
    f.CommaSelection = false;
    if (!a31) return;
    if (pugi::xml_attribute ctype = a31.attribute("ctype")) {
        f.ComponentType = ComponentTypeCode(ctype.value());
        f.Separator = ",";
        // A check list keeps the comma and leaves CommaSelection off. Another type turns the flag
        // on and may bring its own separator: "Radio group" with sep "|" gives code "rg" and
        // separator "|".
        if (std::string(ctype.value()) != "Check list") {
            f.CommaSelection = true;
            const std::string sep = a31.attribute("sep").value();
            if (!sep.empty()) f.Separator = sep;
        }
    }
    if (f.ComponentType == "rg") f.Kind = a31.attribute("type").value();
    f.FontStr = a31.attribute("font").value();
    // Three commas are a font text whose parts are all empty, so it is treated as no font.
    if (f.FontStr == ",,,") f.FontStr.clear();
    f.ColorStr = a31.attribute("color").value();
    if (fQuick) return;
    f.tlhw = a31.attribute("tlhw").value();
    f.lbltlhw = a31.attribute("lbltlhw").value();
}

// Sets up the field's pick query from "a22". With blank SQL it returns early: there is no query,
// FromList is not set, and the selection type stays as LoadModeSettings left it.
void TStructDef::LoadSelectionSQL(TFld& f, pugi::xml_node a7) {
    f.txtSelection = false;
    pugi::xml_node a22 = a7.child("a22");
    TStringList lines = structdef::ElementLines(a22);
    const std::string text = Trim(lines.Text());
    if (text.empty()) return;
    if (gf.KvpLocalDB) f.FilterCols.SetCommaText(a22.attribute("fcols").value());
    f.SQL = lines;
    // The field's query, opened later by entry and checks; a definition read without a
    // connection (a test of the definition alone) has none.
    if (fSession.Connection) {
        f.QSelect = std::make_unique<TXDS>("QSelect_" + f.FieldName, fSession.Connection, &gf);
        f.QSelect->Setbuffered(true);
        // The client dataset is named after structure and field, unless CheckForNoLDS asks for the
        // fixed name "nolds".
        if (!fQuick) f.QSelect->SetCDSName(CheckForNoLDS(f) ? "nolds" : Transid + "_" + f.FieldName);
        f.QSelect->CDS->SetSql(text);
    }
    f.FromList = true;
    // "{" and "(:" mark SQL whose text itself changes with the values. Such SQL counts as having
    // parameters too, so the `||` in the next line skips the parser for it.
    f.DynamicParams = Pos("{", text) > 0 || Pos("(:", text) > 0;
    f.HasParams = f.DynamicParams || structdef::SqlHasParameters(text, gf.dbase);
    f.Autoselect = IsTrue(a7, "a23");
    f.Refresh = IsTrue(a7, "a24");
    // Undoes the setting a few lines above: in a service, a field with a component type is not
    // treated as coming from a list.
    if (gf.IsService && !f.ComponentType.empty()) f.FromList = false;
    f.txtSelection = IsT(a22, "txt");
    // The "txt" mark alone makes the type "p". SetPickFields then looks into the SQL and keeps
    // txtSelection on if it finds a dynamic filter there.
    if (f.txtSelection) {
        HasPickListFlds = true;
        stype = "p";
        SetPickFields(f);
    } else if (gf.FastDataFlag && f.ModeofEntry == "select") {
        SetFastPickFields(f);
    }
}

// "{dynamicfilter fields~captions}" pieces of a pick-list SQL: every piece's field list
// is a pick field; the captions come from the first piece.
void TStructDef::SetPickFields(TFld& f) {
    // Each turn handles one piece and cuts it off the front of `s`, so the loop ends when no
    // further filter is found. Searches run on a lower-cased copy while the pieces are cut from
    // `s`, which keeps the spelling of names and captions.
    std::string s = Trim(f.SQL.Text());
    f.txtSelection = Pos("dynamicfilter", LowerCase(s)) > 0;
    if (!f.txtSelection) return;
    f.WordSearch = Pos("dynamicfilterword", LowerCase(s)) > 0;
    std::string fieldList, captionList;
    bool first = true;
    for (int at = Pos("dynamicfilter", LowerCase(s)); at > 0; at = Pos("dynamicfilter", LowerCase(s))) {
        const int close = PosEx("}", s, at);
        // Without a closing brace the piece runs to the end of the text; the cut at the end of the
        // loop then leaves `s` empty and the loop stops.
        const int end = close > 0 ? close : static_cast<int>(s.size()) + 1;
        // Starts one character before the word, to take in the brace, and stops before the closing
        // one: "{dynamicfilter name~Customer}" gives "{dynamicfilter name~Customer".
        std::string piece = Copy(s, at - 1, end - (at - 1));
        const bool word = Pos("dynamicfilterword", LowerCase(piece)) > 0;
        // "{dynamicfilter" has 14 characters and "{dynamicfilterword" has 18, so the copy starts
        // right behind them. " name~Customer" remains, and the trims below drop the space.
        piece = Copy(piece, word ? 19 : 15, static_cast<int>(piece.size()));
        if (const int tilde = Pos("~", piece); tilde > 0) {
            const std::string fields = Trim(Copy(piece, 1, tilde - 1));
            f.pickfields.Add(fields);
            if (first) {
                fieldList = fields;
                captionList = Trim(Copy(piece, tilde + 1, static_cast<int>(piece.size())));
                first = false;
            }
        }
        s = Copy(s, end + 1, static_cast<int>(s.size()));
    }
    const std::vector<std::string> names = ListItems(fieldList), caps = ListItems(captionList);
    // A missing caption falls back to the field name: names "code,city" with the single caption
    // "Code" give "Code" and "city".
    for (size_t i = 0; i < names.size(); ++i) f.pickcaptions.Add(i < caps.size() ? caps[i] : names[i]);
}

// The column a selection shows first: "select distinct name as n, …" gives "name".
void TStructDef::SetFastPickFields(TFld& f) {
    // Works on lower-cased text, so the pick field comes out in lower case whatever the SQL has.
    // SQL with a dynamic filter is left alone.
    std::string s = LowerCase(Trim(f.SQL.Text()));
    if (Pos("dynamicfilter", s) > 0) return;
    while (Pos("  ", s) > 0) s = StringReplace(s, "  ", " ", rfReplaceAll);
    // Position 8 follows the seven characters of "select ". This relies on the trim and on the
    // loop above, which reduces runs of spaces to one.
    s = Copy(s, 8, static_cast<int>(s.size()));
    // The added space makes sure that a column of one word also has a space behind it, so that the
    // first word can be cut out.
    std::string column = Trim(gf.GetNthString(s, 1)) + " ";
    const std::string firstWord = Copy(column, 1, Pos(" ", column) - 1);
    // Drops a leading keyword such as "distinct" if gf.IsKeyword knows it, so that it is not taken
    // for the column.
    if (gf.IsKeyword(firstWord)) column = Copy(column, Pos(" ", column) + 1, static_cast<int>(column.size()));
    column = Trim(column);
    const int as = Pos(" as ", column);
    // An alias may follow without "as": both "name as n" and "name n" are cut to "name".
    const int cut = as > 0 ? as : Pos(" ", column);
    if (cut > 0) column = Copy(column, 1, cut - 1);
    for (const std::string& name : ListItems(column)) f.pickfields.Add(name);
}

// ---- Dependents and parents

void TStructDef::LoadDependents(TFld& f, pugi::xml_node element) {
    // The same element comes in two forms, child elements by kind or one comma-separated text, and
    // each has its own reader. Without "a58", or with GetDependants off, the parents are not read
    // either.
    pugi::xml_node a58 = element.child("a58");
    if (!GetDependants || !a58) return;
    if (HasElementChildren(a58))
        LoadStructuredDependents(f, a58);
    else if (!Trim(a58.text().get()).empty())
        LoadTextDependents(f, a58.text().get());
    // Parents are read also when a structured list names no kind of dependent.
    LoadParents(f, element);
}

// Each item is a type letter followed by a name: "eqty" is type "e" and field "qty".
// DependentTypes holds one letter for each entry of Dependents at the same index, so the two must
// be extended together.
void TStructDef::LoadTextDependents(TFld& f, const std::string& text) {
    std::string frameList;
    int m = 0;
    for (const std::string& item : ListItems(text)) {
        ++m;
        const std::string letter = Copy(item, 1, 1);
        std::string name = Copy(item, 2, static_cast<int>(item.size()));
        // In this mode names are trimmed and kept once. With "eqty,sqty" the second item finds
        // "qty" at index 0, changes its letter from "e" to "s" and moves on, as its dependents
        // were added the first time.
        if (ForDep) {
            name = Trim(Copy(name, 1, 100));
            const int at = f.Dependents.IndexOf(name);
            if (at < 0) {
                f.DependentTypes += letter;
                f.Dependents.Add(name);
            } else if (f.DependentTypes[at] == 'e' && letter == "s") {
                f.DependentTypes[at] = 's';
                continue;
            }
        } else {
            f.DependentTypes += letter;
            f.Dependents.Add(name);
        }
        // A "d" item names a frame, so "d2" puts "2" in the frame list. A "g" item stays in
        // Dependents alone. The others go to AddDependents with a level of 1 or more, which keeps
        // them out of ParentList.
        if (letter == "d")
            frameList += "," + (ForDep ? name : Trim(Copy(item, 2, 3)));
        else if (letter != "g")
            AddDependents(f, name, m);
    }
    if (frameList.empty()) return;
    // Each number was added with a comma before it, so ",2,3" becomes "2,3".
    f.DepFrames = frameList.substr(1);
    AddPopParents(f.DepFrames, f.FieldName);
}

// Collects the field's dependents and, through their own definitions, theirs.
void TStructDef::LoadStructuredDependents(TFld& f, pugi::xml_node a58) {
    // The frame list is handled before the test for kinds below, so an element that holds nothing
    // but "sf" still gets its frames.
    if (pugi::xml_node sf = a58.child("sf")) {
        f.DepFrames = sf.text().get();
        AddPopParents(f.DepFrames, f.FieldName);
    }
    static const char* const kKinds[] = {"e", "s", "f", "ag", "fg", "dc", "lbl"};
    if (std::none_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return bool(a58.child(k)); }))
        return;
    pugi::xml_node root = fXML.document_element();
    // The field itself goes first and stays there during the walk, so a dependent that leads back
    // to it is not added again; it is removed at the end.
    f.deps.Add(f.FieldName);
    // `deps` is both result and queue: Count() is read anew on each turn, so names added inside
    // are visited too. If A lists B, and B lists A and C, the list grows from A to A,B and then
    // A,B,C, and ends as B,C.
    for (int i = 0; i < f.deps.Count(); ++i) {
        // The first turn uses the element passed in; later ones look the name up under the root.
        // Entries marked "#", "$" or "~" match no element, since an XML name cannot start with
        // these, and so add nothing further.
        pugi::xml_node deps = i == 0 ? a58 : root.child(f.deps[i].c_str()).child("a58");
        for (const char* kind : {"e", "s", "f", "ag"})
            if (pugi::xml_node n = deps.child(kind)) AddDependents(f, n.text().get(), i);
        // Fill grids, frames and labels share the list with the fields, so a leading "#", "$" or
        // "~" keeps a grid apart from a field of the same name.
        if (pugi::xml_node n = deps.child("fg"))
            for (const std::string& name : ListItems(n.text().get())) AddOnce(f.deps, "#" + Trim(name));
        if (pugi::xml_node n = deps.child("dc")) AddDcDependents(f, n.text().get(), i);
        if (pugi::xml_node n = deps.child("lbl"))
            for (const std::string& name : ListItems(Trim(n.text().get()))) AddOnce(f.deps, "~" + Trim(name));
    }
    f.deps.Delete(0);
}

void TStructDef::LoadParents(TFld& f, pugi::xml_node element) {
    const std::string v = ChildText(element, "a66");
    if (!gf.IsService || v.empty()) return;
    // The text is the field's own name, then "," and its parents, then "~" and what its
    // dependents need; a field named alone before "~" has no parents.
    const int tilde = Pos("~", v);
    // For "qty,rate,disc~amt" the head is "qty,rate,disc" and the line added for field qty is
    // "qty=rate,disc".
    const std::string head = tilde > 0 ? Copy(v, 1, tilde - 1) : v;
    const int comma = Pos(",", head);
    if (comma == 0) return;
    ParentList.Add(f.FieldName + "=" + Copy(head, comma + 1, static_cast<int>(head.size())));
}

// Level 0 means the names are the field's own direct dependents, and then the field is noted as
// their parent in ParentList. Names found deeper in the walk join `deps` without that note.
void TStructDef::AddDependents(TFld& f, const std::string& list, int level) {
    for (std::string name : ListItems(list)) {
        // A "#" before the name is dropped, so the name is stored and looked up as a plain field.
        if (Copy(name, 1, 1) == "#") name.erase(0, 1);
        AddOnce(f.deps, name);
        if (level == 0) structdef::AddToNamedLine(ParentList, name, f.FieldName);
        if (OnDemand()) GetField(name);
    }
}

// The frame number takes two forms: frame 2 is "$2" in the field's own list and "dc2" as the key
// in ParentList.
void TStructDef::AddDcDependents(TFld& f, const std::string& list, int level) {
    for (const std::string& name : ListItems(list)) {
        AddOnce(f.deps, "$" + name);
        if (level == 0) structdef::AddToNamedLine(ParentList, "dc" + name, f.FieldName);
    }
}

// The list is keyed by frame: with "2,3" and field qty, the lines "f2" and "f3" each gain qty.
void TStructDef::AddPopParents(const std::string& frameList, const std::string& fieldName) {
    for (const std::string& n : ListItems(frameList))
        structdef::AddToNamedLine(PopParentList, "f" + Trim(n), fieldName);
}

void TStructDef::LoadDetailStruct(TFld& f, pugi::xml_node element) {
    pugi::xml_node a60 = element.child("a60");
    if (!a60.child("a61")) return;
    f.DetTransid = Trim(ChildText(a60, "a61"));
    const std::string frameNo = IntToStr(f.FrameNo);
    // The commas on both sides make the search match whole numbers: frame 2 is not found in
    // ",1,12,". The list itself starts with a comma, so its first number is enclosed as well.
    if (Pos("," + frameNo + ",", MastFrameNos + ",") == 0) MastFrameNos += "," + frameNo;
    pugi::xml_node a62 = a60.child("a62");
    f.DetCondition = a62.attribute("cond").value();
    // A line maps the child element's name to the target field in its "tfld" attribute. Text and
    // comment nodes between the elements are skipped.
    for (pugi::xml_node m : a62.children())
        if (m.type() == pugi::node_element)
            f.detmap.Add(std::string(m.name()) + "=" + Trim(m.attribute("tfld").value()));
    if (!f.DetTransid.empty()) HasDetStruct = true;
}

// The "<h>…</h>" part of a display detail names a hyperlink; it is kept in the
// definition as the "dhl__" element of the field under the root's "hyperlinks".
void TStructDef::LoadDisplayDetail(TFld& f) {
    // The tag is searched in lower-cased text but the body is copied from the original, so names
    // and parameters keep their case.
    const std::string text = f.displaydetail.Text();
    const int open = Pos("<h>", LowerCase(text));
    if (open == 0) return;
    const int close = PosEx("</h>", LowerCase(text), open);
    // For "<h>a=b</h>" the tag opens at 1 and closes at 7, so 7 - 1 - 3 = 3 characters are copied
    // from position 4. Without a closing tag the body runs to the end of the text.
    std::string body = Copy(text, open + 3, (close > 0 ? close : static_cast<int>(text.size()) + 1) - open - 3);
    // Line breaks are removed so that an item split over two lines is read as one.
    body = StringReplace(StringReplace(body, "\r", "", rfReplaceAll), "\n", "", rfReplaceAll);
    std::string type, name, params, popup = "True", refresh = "False", load = "False";
    // A value that starts with "t" in either case counts as true, and another one, also an empty
    // one, as false. A bare "popup" without "=" therefore turns the default True into False.
    auto flag = [](const std::string& value) { return LowerCase(Copy(value, 1, 1)) == "t" ? "True" : "False"; };
    for (const std::string& item : ListItems(body)) {
        const int eq = Pos("=", item);
        const std::string key = LowerCase(Trim(Copy(item, 1, eq > 0 ? eq - 1 : static_cast<int>(item.size()))));
        const std::string value = eq > 0 ? Copy(item, eq + 1, static_cast<int>(item.size())) : "";
        if (key == "type")
            type = LowerCase(Copy(value, 1, 1));
        else if (key == "name")
            name = value;
        else if (key == "param")
            params = value;
        else if (key == "popup")
            popup = flag(value);
        else if (key == "refresh")
            refresh = flag(value);
        else if (key == "load")
            load = flag(value);
    }
    pugi::xml_node root = fXML.document_element();
    pugi::xml_node links = root.child("hyperlinks");
    if (!links) {
        links = root.append_child("hyperlinks");
        links.append_attribute("cat") = "hyperlinks";
    }
    const std::string linkName = "dhl__" + f.FieldName;
    // An earlier link of this field is removed first, so reading the field again replaces it
    // rather than adding a second one. Removing a child that does not exist does nothing.
    links.remove_child(linkName.c_str());
    pugi::xml_node link = links.append_child(linkName.c_str());
    // The target's name is prefixed with the one letter of its type: "type=Form,name=ord" gives
    // "ford".
    link.append_attribute("sname") = (type + name).c_str();
    link.append_attribute("source") = f.FieldName.c_str();
    link.append_attribute("pop") = popup.c_str();
    link.append_attribute("refresh") = refresh.c_str();
    link.append_attribute("load") = load.c_str();
    int p = 0;
    // Parameters are split at "~" because the comma already separates the items of the body.
    // "a=b~c" gives p1 with n "a" and v "b", and p2 with n "c" and an empty v.
    for (const std::string& item : ListItems(params, '~')) {
        const int eq = Pos("=", item);
        pugi::xml_node param = link.append_child(("p" + IntToStr(++p)).c_str());
        param.append_attribute("n") = Trim(eq > 0 ? Copy(item, 1, eq - 1) : item).c_str();
        param.append_attribute("v") = Trim(eq > 0 ? Copy(item, eq + 1, static_cast<int>(item.size())) : "").c_str();
    }
}

// Needs the fields and frames loaded, as it looks up the dependents and their frames. A name that
// is not found is logged and skipped.
void TStructDef::SetGridParents() {
    for (const auto& owner : flds) {
        for (int i = 0; i < owner->Dependents.Count(); ++i) {
            const std::string& name = owner->Dependents[i];
            pFld dependent = GetField(name);
            if (!dependent) {
                gf.DoDebug().Msg("Field " + name + " dependent of " + owner->FieldName + " is not found");
                continue;
            }
            pfrm frame = nullptr;
            for (const auto& fr : frames)
                if (fr->FrameNo == dependent->FrameNo && !frame) frame = fr.get();
            // A dependent has a grid parent in two cases: the owner is a grid field of the same
            // frame, or the dependent itself lies in a popup frame.
            if ((owner->AsGrid && dependent->FrameNo == owner->FrameNo) || (frame && frame->Popup))
                dependent->HasGridParents = true;
        }
    }
}

}  // namespace kv
