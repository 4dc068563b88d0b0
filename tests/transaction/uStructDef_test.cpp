/*
 * Checks how an XML structure definition becomes a TStructDef: its header values, frames, fields,
 * table list, fill grids, popup grids and hyperlinks. A typical test takes a fixture document,
 * edits a few coded elements, loads it through a StructSessionFixture and compares the public
 * members of the result. The definition is read while it is loaded, so edits to the document and
 * switches on the session's gf must come before Load. Other tests replace the session's
 * GetStructure function to control what the store answers. Field indexes count from 0, while frame
 * numbers count from 1, so frame 2 is frames[1].
 */
#include "transaction/uStructDef.h"


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"
#include "transaction/StructDefFixtures.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::StructFixture;
using test::StructSessionFixture;

// Returns the strings as a vector by value, so a list can be matched with ElementsAre or compared
// directly with the expected vector in a table of cases.
std::vector<std::string> Lines(const TStringList& list) { return list.Items(); }

// ---- Loading a whole definition

TEST(TStructDef, SalesOrderLoadsHeaderFramesAndTableList) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    EXPECT_EQ(sd->Transid, "sorder");
    EXPECT_EQ(sd->Caption, "Sales Order");
    EXPECT_EQ(sd->primaryfield, "docno");
    EXPECT_EQ(sd->savecontrol, "Save");
    EXPECT_EQ(sd->DocDateField, "docdate");
    EXPECT_TRUE(sd->ListView);
    EXPECT_FALSE(sd->attach);
    EXPECT_FALSE(sd->HasWorkFlow);
    EXPECT_EQ(sd->PrimaryTable, "sorder");
    EXPECT_EQ(sd->framenames, "dc1,dc2");
    EXPECT_EQ(sd->gridstring, "ft");
    // Each table name is preceded by a comma, including the first, so the text starts with one.
    EXPECT_EQ(sd->tables, ",sorder,sorderdtl");
    EXPECT_EQ(sd->PrimaryFields, "docno");
    EXPECT_EQ(sd->framecount, 2);
    EXPECT_EQ(sd->fcount, 9);
    // An entry reads table=kind,frame,first field,last field, with N for a non-grid frame and G
    // for a grid. Frame 2 starts at field 5 and has 4 fields, so its last is 5 + 4 - 1 = 8.
    EXPECT_THAT(Lines(sd->TableList), ElementsAre("sorder=N,1,0,4", "sorderdtl=G,2,5,8"));
    const TFrm& lines = *sd->frames[1];
    EXPECT_TRUE(lines.AsGrid);
    EXPECT_FALSE(lines.ReadOnly);
    EXPECT_EQ(lines.StartIndex, 5);
    EXPECT_EQ(lines.FieldCount, 4);
    // The frame's LastFieldNo is one past its last enterable field: rate has index 7, which gives
    // 8. The definition's own LastFieldNo, set by SetLastEnabledFieldNo, is the index itself and
    // gives 7 for the same field.
    EXPECT_EQ(lines.LastFieldNo, 8);  // after rate; amount is read-only
    EXPECT_TRUE(lines.AllowAddRow);
    EXPECT_TRUE(lines.AllowDeleteRow);
}

TEST(TStructDef, SalesOrderFieldsCarryTheirDefinition) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    const TFld& docno = *sd->GetField("docno");
    EXPECT_EQ(docno.DataType, "c");
    EXPECT_EQ(docno.Width, 20);
    EXPECT_EQ(docno.ModeofEntry, "accept");
    EXPECT_EQ(docno.Tablename, "sorder");
    // A field that may not stay empty gets a "*" at the end of its caption. Caption and DispName
    // carry the mark, while DefCaption keeps the text as defined.
    EXPECT_EQ(docno.Caption, "Order No*");
    EXPECT_EQ(docno.DispName, "Order No*");
    EXPECT_EQ(docno.DefCaption, "Order No");
    EXPECT_TRUE(docno.NoDuplicate);
    EXPECT_TRUE(docno.Tabstop);

    const TFld& customer = *sd->GetField("customer");
    EXPECT_EQ(customer.ModeofEntry, "select");
    EXPECT_EQ(customer.SelType, "s");
    EXPECT_EQ(customer.SourceField, "customername");
    EXPECT_EQ(customer.SourceTransid, "customers");
    EXPECT_THAT(Lines(customer.SQL), ElementsAre("select customername from customers order by customername"));
    // A selection by SQL without parameters: FromList is set and the statement is kept as lines,
    // whereas the status field below carries its values directly in ListValues.
    EXPECT_TRUE(customer.FromList);
    EXPECT_TRUE(customer.Autoselect);
    EXPECT_FALSE(customer.HasParams);
    EXPECT_FALSE(customer.HasHyperLink);  // not in a grid

    const TFld& status = *sd->GetField("status");
    EXPECT_EQ(status.SelType, "l");
    EXPECT_THAT(Lines(status.ListValues), ElementsAre("Open", "Confirmed", "Closed"));
    EXPECT_EQ(status.searchcol, 0);
    EXPECT_EQ(status.Caption, "Status");  // may stay empty: no "*"

    const TFld& amount = *sd->GetField("amount");
    EXPECT_EQ(amount.ModeofEntry, "calculate");
    EXPECT_EQ(amount.cexp, "qty*rate");
    EXPECT_EQ(amount.DataType, "n");
    EXPECT_EQ(amount.Dec, 2);
    EXPECT_EQ(amount.CurDec, 2);
    EXPECT_TRUE(amount.AsGrid);
    EXPECT_FALSE(amount.Tabstop);
    EXPECT_EQ(amount.orderno, 4);
    EXPECT_TRUE(amount.HasGridParents);  // qty and rate in the same grid depend on it

    const TFld& qty = *sd->GetField("qty");
    // The link between qty and amount is seen from both ends: qty lists amount as its dependent,
    // with "e" as the type of that one entry, and amount has HasGridParents set above.
    EXPECT_THAT(Lines(qty.Dependents), ElementsAre("amount"));
    EXPECT_EQ(qty.DependentTypes, "e");
    EXPECT_THAT(Lines(qty.deps), ElementsAre("amount"));
    EXPECT_TRUE(qty.OnlyPositive);
    EXPECT_FALSE(sd->GetField("totamount")->HasGridParents);  // another frame
}

TEST(TStructDef, LookupsFindFieldsAndFrames) {
    StructSessionFixture s;
    auto sd = s.Load("sorder");
    // Names are matched without regard to case. The order of fields is that of the document, so
    // qty, the second field of the grid that starts at 5, is flds[6].
    EXPECT_EQ(sd->GetField("QTY"), sd->flds[6].get());
    EXPECT_EQ(sd->GetField("nosuch"), nullptr);
    EXPECT_EQ(sd->GetFieldIndex("Rate"), 7);
    EXPECT_EQ(sd->GetFieldIndex("nosuch"), -1);
    // The result is a frame number counted from 1, not an index into frames: item is in frames[1]
    // and gives 2. An unknown field gives -1.
    EXPECT_EQ(sd->GetFrameNo("item"), 2);
    EXPECT_EQ(sd->GetFrameNo("nosuch"), -1);
    EXPECT_EQ(sd->GetFirstFieldIndex(2), 5);
    EXPECT_EQ(sd->GetLastFieldIndex(1), 4);
    // The structure has two frames, so a frame number out of range gives -1 instead of reading
    // past the end of frames.
    EXPECT_EQ(sd->GetLastFieldIndex(7), -1);
    EXPECT_EQ(sd->GetFirstEnabledFldName(2), "item");
    // The search compares the display name with its "*" included, and ignores case.
    EXPECT_EQ(sd->SearchDisplayName("quantity*"), sd->GetField("qty"));
    // That qty names amount as a dependent does not by itself give amount a parent. Parents come
    // from an "a66" code or from structured dependents, as later tests show.
    EXPECT_EQ(sd->GetParents("amount"), "");
    EXPECT_EQ(sd->GetFrame("dc2"), sd->frames[1].get());
    EXPECT_EQ(sd->GetFrame("fr1"), sd->frames[0].get());  // only the first two characters are dropped
    // The digits after the prefix are read as a whole number, so "dc12" means frame 12, which does
    // not exist, and not frame 1 or 2.
    EXPECT_EQ(sd->GetFrame("dc12"), nullptr);
    // With the two-character prefix dropped nothing is left, and an empty text is not an integer.
    // This raises an error, unlike a well-formed number without a frame, which gives nullptr.
    EXPECT_THROW(sd->GetFrame("dc"), EConvertError);
    sd->SetLastEnabledFieldNo();
    EXPECT_EQ(sd->LastFieldNo, 7);  // rate
}

TEST(TStructDef, TwoFieldsWhoseNamesDifferOnlyInCaseLoadAndTheFirstIsFound) {
    auto doc = StructFixture("sorder");
    // The copy goes to the end of the document and so becomes field 9, behind the original item at
    // 5. Element name and "a1" are both changed, so the two differ in case in both places.
    pugi::xml_node copy = doc->document_element().append_copy(doc->document_element().child("item"));
    copy.set_name("ITEM");
    copy.child("a1").text().set("ITEM");
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    EXPECT_EQ(sd->fcount, 10);
    EXPECT_EQ(sd->GetField("Item"), sd->flds[5].get());
    EXPECT_EQ(sd->GetFieldIndex("ITEM"), 5);
    // Looked up by the field, the name still finds the first, also once fields are added.
    const pFld second = sd->flds[9].get(), qty = sd->GetField("qty");
    // The lookup goes by the field's name and not by its address: second sits at index 9, but the
    // first field of that name is at 5.
    EXPECT_EQ(sd->NamedFieldIndex(second), 5);
    EXPECT_EQ(sd->NamedFieldIndex(qty), 6);
    auto added = std::make_unique<TFld>();
    added->FieldName = "Item";
    // The field is put straight into flds, with no load to refresh any lookup data. Everything
    // moves up by one and the new "Item" becomes the first of its name, so second now gives 0 and
    // qty 7. The raw pointers taken before stay valid, because the vector moves the unique_ptrs
    // and not the fields they own.
    sd->flds.insert(sd->flds.begin(), std::move(added));
    EXPECT_EQ(sd->NamedFieldIndex(second), 0);
    EXPECT_EQ(sd->NamedFieldIndex(qty), 7);
    TFld foreign;
    foreign.FieldName = "RATE";
    // A field that is not in flds is still resolved by its name, regardless of case: rate was at 7
    // and is at 8 after the insertion.
    EXPECT_EQ(sd->NamedFieldIndex(&foreign), 8);
}

TEST(TStructDef, TableListGroupsNonGridFramesOfATableThenListsGrids) {
    StructSessionFixture s;
    auto sd = s.Load("tables");
    // Frame 4 is moved up to follow frame 1, because both belong to table t, and T joins that
    // group although its case differs and is kept. Frame 3 has no fields, so its first is -1 and
    // its last is -1 + 0 - 1 = -2. The grid comes last, whatever its table.
    EXPECT_THAT(Lines(sd->TableList),
                ElementsAre("t=N,1,0,1", "t=N,4,3,3", "T=N,3,-1,-2", "u=N,2,2,2", "d=G,5,4,4"));
}

TEST(TStructDef, HeaderAndFrameCodesSetTheirSwitches) {
    auto doc = StructFixture("sorder");
    pugi::xml_node root = doc->document_element();
    pugi::xml_node header = root.first_child();
    pugi::xml_document part;
    part.load_string(
        "<h><a17>parent</a17><a19><l><l> status = 'Open' </l></l></a19><a24> sales </a24>"
        "<a26>True</a26><a27>True</a27></h>");
    // append_copy makes a deep copy in the target document, so the codes stay valid there
    // independently of part.
    for (pugi::xml_node code : part.first_child().children()) header.append_copy(code);
    // These two codes are set in place. In pugixml, setting the text of a missing child does
    // nothing, so the fixture's header must already hold "a18" and "a25".
    header.child("a18").text().set("True");
    header.child("a25").text().set("True");
    pugi::xml_node dc2 = root.child("dc2");
    dc2.append_attribute("rdf") = "qty";
    dc2.append_child("a17").text().set("True");
    dc2.append_child("a26").text().set("False");
    dc2.append_child("a27").text().set("yes");
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    EXPECT_EQ(sd->treeparents, "parent");
    // The entry is the table name directly followed by the parent field: "sorder" + "parent".
    EXPECT_EQ(sd->treetables, "sorderparent");
    EXPECT_TRUE(sd->attach);
    // The condition and the schema name are stored with surrounding blanks removed. The schema is
    // then put before each table name in tables, as "sales.sorder".
    EXPECT_EQ(sd->SearchCond, "status = 'Open'");
    EXPECT_EQ(sd->SchemaName, "sales");
    EXPECT_EQ(sd->tables, ",sales.sorder,sales.sorderdtl");
    EXPECT_TRUE(sd->HasWorkFlow);
    EXPECT_TRUE(sd->WorkFlow);
    EXPECT_TRUE(sd->sdraft);
    EXPECT_TRUE(sd->Traceability);
    const TFrm& lines = *sd->frames[1];
    EXPECT_EQ(lines.ActRowDeps, "qty");
    EXPECT_TRUE(lines.AllowEmpty);
    // Both switches are on in the unedited fixture, as the first test shows. The texts "False" and
    // "yes" leave them off, so "yes" does not count as true.
    EXPECT_FALSE(lines.AllowAddRow);
    EXPECT_FALSE(lines.AllowDeleteRow);
    EXPECT_EQ(lines.caption, "Lines");
    EXPECT_EQ(lines.PageNo, -1);
}

// ---- Faults and bad input

TEST(TStructDef, AStructureTheStoreDoesNotHoldRaisesAnErrorNamingIt) {
    StructSessionFixture s;
    // A document that exists but has an empty root stands for an unknown structure and must raise
    // an error. The next test covers the other answer, no document at all, which does not raise
    // one.
    s.session.GetStructure = [](const std::string&, const std::string&, const std::string&) {
        auto doc = std::make_unique<pugi::xml_document>();
        doc->load_string("<root/>");
        return doc;
    };
    try {
        TStructDef sd(s.session, "nosuch", "", "");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Structure nosuch not found.");
    }
}

TEST(TStructDef, AStoreThatGivesNoDocumentLeavesTheDefinitionEmpty) {
    StructSessionFixture s;
    int asked = 0;
    s.session.GetStructure = [&](const std::string&, const std::string&, const std::string&) {
        ++asked;
        return std::unique_ptr<pugi::xml_document>();
    };
    TStructDef sd(s.session, "sorder", "", "");
    // The constructor asks a second time when the first answer is null, then gives up quietly.
    // Lookups on the empty definition must still work and return nullptr.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(sd.flds.empty());
    EXPECT_TRUE(sd.frames.empty());
    EXPECT_EQ(sd.GetField("docno"), nullptr);
}

TEST(TStructDef, TheStoreIsAskedByNameAndItsDefinitionLoaded) {
    StructSessionFixture s;
    std::string askedFor;
    s.session.GetStructure = [&](const std::string& name, const std::string&, const std::string&) {
        askedFor = name;
        return StructFixture("sorder");
    };
    TStructDef sd(s.session, "SOrder", "", "import");
    // The store receives the name exactly as the caller wrote it, so ignoring case is left to the
    // store.
    EXPECT_EQ(askedFor, "SOrder");
    EXPECT_EQ(sd.Transid, "sorder");  // the header's name replaces the one asked for
    EXPECT_EQ(sd.fcount, 9);
}

TEST(TStructDef, ABrokenIntegerCodeNamesTheStructureAndTheElement) {
    struct Case {
        const char* element;
        const char* code;
        const char* text;  // nullptr: the code is missing
        const char* expected;
    } cases[] = {
        {"qty", "a4", "abc", "'abc' is not a valid integer value (\"a4\" of field qty in structure sorder)"},
        {"qty", "a5", "1.5", "'1.5' is not a valid integer value (\"a5\" of field qty in structure sorder)"},
        {"rate", "a4", nullptr, "'' is not a valid integer value (\"a4\" of field rate in structure sorder)"},
        {"dc2", "a3", "two", "'two' is not a valid integer value (\"a3\" of frame dc2 in structure sorder)"},
    };
    // Each case starts from a fresh copy of the fixture, so one broken code cannot hide another. A
    // removed code is read as empty text, which is why the message for rate quotes ''. A fraction
    // such as "1.5" is rejected and not rounded.
    for (const Case& c : cases) {
        auto doc = StructFixture("sorder");
        pugi::xml_node element = doc->document_element().child(c.element);
        if (c.text)
            element.child(c.code).text().set(c.text);
        else
            element.remove_child(c.code);
        StructSessionFixture s;
        try {
            s.Load(*doc);
            // ADD_FAILURE records the failure and goes on to the next case, whereas FAIL would
            // return from the whole test.
            ADD_FAILURE() << c.element << " " << c.code << ": no error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
}

TEST(TStructDef, ElementsNamingAFrameTheStructureLacksAreRejectedAtLoad) {
    struct Case {
        const char* element;
        const char* path;
        const char* text;
        const char* expected;
    } cases[] = {
        {"fgpending", "a6", "dc9", "Fill grid fgpending of structure receipt names frame dc9 (\"a6\")"},
        {"fgempty", "a10", "dc7", "Fill grid fgempty of structure receipt names frame dc7 (\"a10\")"},
        {"dc3", "a9/a19", "dc8", "Popup frame dc3 of structure receipt names parent frame dc8 (\"a19\")"},
    };
    for (const Case& c : cases) {
        auto doc = StructFixture("batches");
        pugi::xml_node element = doc->document_element().child(c.element);
        pugi::xml_node target = element.first_element_by_path(c.path);
        // A code that the fixture lacks is added under the element. This suits a one-step path
        // such as "a10"; for "a9/a19" the element must already exist, because append_child takes a
        // name and not a path.
        if (!target) target = element.append_child(c.path);
        target.text().set(c.text);
        StructSessionFixture s;
        try {
            s.Load(*doc);
            ADD_FAILURE() << c.element << ": no error";
        } catch (const Exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected));
        }
    }
}

TEST(TStructDef, AFieldBeforeAnyFrameIsAClearError) {
    pugi::xml_document doc;
    // Field f has valid integers in "a4" and "a5", so the load cannot stop at an integer error and
    // has to reach the check for a missing frame.
    doc.load_string(
        "<root><h><a1>bad</a1></h><f cat=\"field\"><a1>f</a1><a4>1</a4><a5>0</a5></f>"
        "<dc1 cat=\"dc\"><a3>1</a3></dc1></root>");
    StructSessionFixture s;
    try {
        s.Load(doc);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field f of structure bad comes before any frame");
    }
}

// ---- Header, frames and fields in detail

TEST(TStructDef, ChangeTrackingFollowsTheUsersAndFieldsOfTheHeader) {
    // Tracking needs track='t' and a matching user: either ausers='t', or an entry in "a21" that
    // names the user or the group. "Sales" matches the group "sales" despite its case, and
    // "Someone" matches neither. Fields come from "a22" unless aflds='t' takes all. The last case
    // shows that tchng sets track_chng even when tracking is off.
    struct Case {
        const char* a6;
        bool track, all;
        std::vector<std::string> fields;
        bool changes;
    } cases[] = {
        {"<a6 track='t' ausers='t' aflds='t'/>", true, true, {}, false},
        {"<a6 track='t' ausers='f'/>", false, false, {}, false},
        {"<a6 track='t'><a21><u>Sales</u></a21><a22><f>qty</f><f>rate</f></a22></a6>", true, false, {"qty", "rate"},
         false},
        {"<a6 track='t'><a21><u>Someone</u></a21></a6>", false, false, {}, false},
        {"<a6 track='f' ausers='t' tchng='Y'/>", false, false, {}, true},
    };
    for (const Case& c : cases) {
        auto doc = StructFixture("sorder");
        pugi::xml_node header = doc->document_element().first_child();
        // The fixture's own "a6" is removed first, so the copy appended below is the one that a
        // lookup by name finds.
        header.remove_child("a6");
        pugi::xml_document a6;
        a6.load_string(c.a6);
        header.append_copy(a6.first_child());
        StructSessionFixture s;
        // User and group must be set before Load, because the match against the "a21" list is made
        // while the header is read.
        s.gf.username = "anna";
        s.gf.usergroup = "sales";
        auto sd = s.Load(*doc);
        SCOPED_TRACE(c.a6);
        EXPECT_EQ(sd->track, c.track);
        EXPECT_EQ(sd->TrackAllFields, c.all);
        EXPECT_EQ(Lines(sd->TrackFieldsList), c.fields);
        EXPECT_EQ(sd->track_chng, c.changes);
    }
}

TEST(TStructDef, FieldCodesSetModeDuplicatesAndTabStops) {
    // The cases combine three rules. "from master" gives the mode fill, or select once "a17" is
    // True, and an unknown text is kept in lower case. Duplicates are refused unless "a15" is
    // True. For the tab stop, a true or false in "a67" wins in any case; with other text, such as
    // "" or "maybe", or none, it follows the read-only code "a10".
    struct Case {
        const char* a6;
        bool sourceKey;
        const char* a15;  // nullptr: missing
        bool readonly;
        const char* a67;
        std::string mode;
        bool noDuplicate, tabstop;
    } cases[] = {
        {"From list", false, nullptr, false, nullptr, "select", true, true},
        {"from master", false, "True", false, "FALSE", "fill", false, false},
        {"from master", true, "False", true, "True", "select", true, true},
        {"To be entered", false, nullptr, true, "", "accept", true, false},
        {"To be calculated", false, nullptr, false, "maybe", "calculate", true, true},
        {"AutoGenerate", false, nullptr, false, nullptr, "autogenerate", true, true},
        {"Something else", false, nullptr, false, nullptr, "something else", true, true},
    };
    for (const Case& c : cases) {
        auto doc = StructFixture("sorder");
        pugi::xml_node item = doc->document_element().child("item");
        item.child("a6").text().set(c.a6);
        // The old code is removed in every case, so a nullptr in the table really tests a missing
        // "a15" and not the fixture's value.
        item.remove_child("a15");
        if (c.a15) item.append_child("a15").text().set(c.a15);
        if (c.sourceKey) item.append_child("a17").text().set("True");
        if (c.readonly) item.append_child("a10").text().set("True");
        if (c.a67) item.append_child("a67").text().set(c.a67);
        StructSessionFixture s;
        auto sd = s.Load(*doc);
        const TFld& f = *sd->GetField("item");
        SCOPED_TRACE(c.a6);
        EXPECT_EQ(f.ModeofEntry, c.mode);
        EXPECT_EQ(f.NoDuplicate, c.noDuplicate);
        // Fields that refuse duplicates are gathered in PrimaryFields in document order: docno is
        // there from the fixture and item joins it.
        EXPECT_EQ(sd->PrimaryFields, c.noDuplicate ? "docno,item" : "docno");
        EXPECT_EQ(f.Tabstop, c.tabstop);
        EXPECT_EQ(sd->HasAutoGenFields, c.mode == "autogenerate");
        EXPECT_EQ(Lines(sd->AutogenFields),
                  c.mode == "autogenerate" ? std::vector<std::string>{"item=5"} : std::vector<std::string>{});
    }
}

TEST(TStructDef, AServiceMarksEachFieldWithItsFrameAndReadsParents) {
    auto doc = StructFixture("sorder");
    // The list starts with the field itself and ends at the "~". Both the own name and what
    // follows the mark are dropped, so "amount,qty,rate~x,y" leaves "qty,rate".
    doc->document_element().child("amount").append_child("a66").text().set("amount,qty,rate~x,y");
    doc->document_element().child("totamount").append_child("a66").text().set("totamount,amount");
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    EXPECT_STREQ(sd->XML().document_element().child("qty").attribute("dcno").value(), "2");
    EXPECT_EQ(sd->GetParents("amount"), "qty,rate");
    EXPECT_EQ(sd->GetParents("totamount"), "");  // parents are read with the dependents ("a58")

    s.gf.IsService = false;
    test::TempDir dir;
    // An interactive session writes cache files for lists of values below StartPath, so it is
    // pointed at a temporary directory before the load.
    s.gf.StartPath = dir.path();
    auto interactive = s.Load(*doc);
    // The same document was loaded by the service before, so this also relies on that load not
    // writing "dcno" into the caller's document.
    EXPECT_FALSE(interactive->XML().document_element().child("qty").attribute("dcno"));
    EXPECT_EQ(interactive->GetParents("amount"), "");
}

TEST(TStructDef, StructuredDependentsAreCollectedThroughTheirOwnDefinitions) {
    auto doc = StructFixture("sorder");
    pugi::xml_node root = doc->document_element();
    pugi::xml_document part;
    part.load_string("<a58><e>qty,#rate</e><dc>2</dc><lbl>note, note</lbl><sf>2</sf></a58>");
    root.child("item").append_copy(part.first_child());
    // load_string discards what part held before, so the first "a58" must be copied into root
    // before this call.
    part.load_string("<a58><s>amount</s><fg>fgone</fg></a58>");
    // The fixture already gives qty an "a58". It is removed so that the structured one replaces it
    // instead of standing second.
    root.child("qty").remove_child("a58");
    root.child("qty").append_copy(part.first_child());
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    const TFld& item = *sd->GetField("item");
    // Item's own entries come first: the "#" of rate is dropped, frame 2 becomes "$2", and the
    // label gets a "~" and is listed once although named twice. Then the list follows qty into its
    // own definition and adds amount and the fill grid, marked "#fgone".
    EXPECT_THAT(Lines(item.deps), ElementsAre("qty", "rate", "$2", "~note", "amount", "#fgone"));
    EXPECT_EQ(item.DepFrames, "2");
    EXPECT_EQ(sd->GetParents("qty"), "item");
    EXPECT_EQ(sd->GetParents("rate"), "item");
    // Frames have parents too: naming frame 2 in the "dc" part of item's list makes item a parent
    // of "dc2".
    EXPECT_EQ(sd->GetParents("dc2"), "item");
    EXPECT_EQ(sd->GetParents("amount"), "qty");  // from qty's own list: item reaches amount only through qty
    EXPECT_EQ(sd->GetPopParents(2), "item");
}

TEST(TStructDef, ImagesDetailStructuresAndDynamicLabelsAreListed) {
    auto doc = StructFixture("sorder");
    pugi::xml_node root = doc->document_element();
    pugi::xml_document part;
    part.load_string(
        "<x><photo cat='field'><a1>photo</a1><a2>Photo {item}</a2><a3>Image</a3><a4>0</a4><a5>0</a5></photo>"
        "<dc2_image cat='field'><a1>dc2_image</a1><a3>c</a3><a4>0</a4><a5>0</a5><a9>True</a9><a10>True</a10></dc2_image>"
        "<a60><a61> batches </a61><a62 cond='qty&gt;0'><batchitem tfld=' item '/><batchqty tfld='qty'/></a62></a60>"
        "</x>");
    // Appended at the end, the two image fields follow amount and so belong to the last frame,
    // dc2.
    root.append_copy(part.first_child().child("photo"));
    root.append_copy(part.first_child().child("dc2_image"));
    root.child("item").append_copy(part.first_child().child("a60"));
    root.child("qty").append_copy(part.first_child().child("a60"));
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    // The letter after the name tells the two kinds apart: "i" for a field whose type is Image,
    // "c" for the character field dc2_image, which is recognised by its name.
    EXPECT_THAT(Lines(sd->ImgFldList), ElementsAre("photo=i", "dc2_image=c"));
    EXPECT_TRUE(sd->HasImage);
    EXPECT_TRUE(sd->HasViewImgFlds);
    // dc2_image is left out because its codes "a9" and "a10" are True, while photo sets neither.
    EXPECT_EQ(sd->NoEmptyImgFlds, "photo");
    // The caption of photo contains {item}, so its label depends on another field's value and is
    // listed under "lbl" plus the field name.
    EXPECT_EQ(sd->DynamicLabels, "lblphoto");
    EXPECT_EQ(sd->GetField("photo")->Caption, "Photo {item}*");
    EXPECT_EQ(sd->frames[1]->LastFieldNo, 8);  // an image field is not enterable
    const TFld& item = *sd->GetField("item");
    EXPECT_EQ(item.DetTransid, "batches");
    EXPECT_EQ(item.DetCondition, "qty>0");
    // Each child of "a62" gives one line: its element name, which is the target field, then the
    // "tfld" text with blanks removed, so " item " becomes "batchitem=item".
    EXPECT_THAT(Lines(item.detmap), ElementsAre("batchitem=item", "batchqty=qty"));
    EXPECT_TRUE(sd->HasDetStruct);
    EXPECT_EQ(sd->MastFrameNos, "2");  // listed once for two fields
}

TEST(TStructDef, PickListSqlGivesPickFieldsOfEveryPieceAndCaptionsOfTheFirst) {
    auto doc = StructFixture("sorder");
    pugi::xml_node a22 = doc->document_element().child("customer").child("a7").child("a22");
    a22.append_attribute("txt") = "t";
    a22.first_child().text().set(
        "select code, name from customers where {dynamicfilter code,name~Code,Customer Name} and "
        "{dynamicfilterword city~Town}");
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    const TFld& customer = *sd->GetField("customer");
    EXPECT_TRUE(sd->HasPickListFlds);
    EXPECT_EQ(customer.SelType, "p");
    EXPECT_TRUE(customer.txtSelection);
    EXPECT_TRUE(customer.WordSearch);
    // One line is kept per filter piece, with its columns still joined by commas. The captions are
    // split instead, one per line, and "Town" from the second piece is not among them.
    EXPECT_THAT(Lines(customer.pickfields), ElementsAre("code,name", "city"));
    EXPECT_THAT(Lines(customer.pickcaptions), ElementsAre("Code", "Customer Name"));
}

TEST(TStructDef, SelectionSqlParametersAreFoundAsTheDatasetWouldFindThem) {
    // A colon counts as a parameter mark just outside quotes and when it is not part of a "::"
    // cast, so '12:30' and id::text give none. A name in braces or a parameter in parentheses, as
    // in "in (:region)", also makes the parameters dynamic.
    struct Case {
        const char* sql;
        bool hasParams, dynamicParams;
    } cases[] = {
        {"select name from customers where region = :region", true, false},
        {"select name from customers where code = '12:30' and id::text <> ''", false, false},
        {"select name from customers where region = {region}", true, true},
        {"select name from customers where region in (:region)", true, true},
    };
    for (const Case& c : cases) {
        auto doc = StructFixture("sorder");
        doc->document_element().child("customer").child("a7").child("a22").first_child().text().set(c.sql);
        StructSessionFixture s;
        auto sd = s.Load(*doc);
        EXPECT_EQ(sd->GetField("customer")->HasParams, c.hasParams) << c.sql;
        EXPECT_EQ(sd->GetField("customer")->DynamicParams, c.dynamicParams) << c.sql;
    }
}

TEST(TStructDef, WithFastDataASelectionPicksTheFirstColumnOfItsSql) {
    // The first column is taken after "select" and an optional "distinct", in lower case and
    // without its alias: "CustName as name" gives "custname". The statement with a filter piece
    // gives no pick field here.
    struct Case {
        const char* sql;
        std::vector<std::string> pickfields;
    } cases[] = {
        {"select  DISTINCT  CustName as name, city from customers", {"custname"}},
        {"select code from customers", {"code"}},
        {"select c.code, c.name from customers c where {dynamicfilter code~Code}", {}},
    };
    for (const Case& c : cases) {
        auto doc = StructFixture("sorder");
        doc->document_element().child("customer").child("a7").child("a22").first_child().text().set(c.sql);
        StructSessionFixture s;
        // The flag must be on before Load, because the pick fields are worked out while the field
        // is read.
        s.gf.FastDataFlag = true;
        EXPECT_EQ(Lines(s.Load(*doc)->GetField("customer")->pickfields), c.pickfields) << c.sql;
    }
}

TEST(TStructDef, DisplayDetailBecomesAHyperlinkOfTheDefinition) {
    auto doc = StructFixture("sorder");
    pugi::xml_document part;
    // The two lines are joined before they are parsed, so the comma that ends the first separates
    // the parameters from "refresh=true". Parameters are divided at "~" and each is split at its
    // "=", which makes "cust=customer" p1 and " x = 1 " p2.
    part.load_string(
        "<a65><l>&lt;h&gt;type=Tstruct,name=custm,param=cust=customer~ x = 1 ,</l><l>refresh=true&lt;/h&gt;</l></a65>");
    doc->document_element().child("customer").append_copy(part.first_child());
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    pugi::xml_node links = sd->XML().document_element().child("hyperlinks");
    EXPECT_STREQ(links.attribute("cat").value(), "hyperlinks");
    pugi::xml_node link = links.child("dhl__customer");
    // The type Tstruct puts a "t" before the name, so "custm" becomes "tcustm".
    EXPECT_STREQ(link.attribute("sname").value(), "tcustm");
    EXPECT_STREQ(link.attribute("source").value(), "customer");
    // The text names neither pop nor load, so these two are defaults, True and False, while
    // refresh was given.
    EXPECT_STREQ(link.attribute("pop").value(), "True");
    EXPECT_STREQ(link.attribute("refresh").value(), "True");
    EXPECT_STREQ(link.attribute("load").value(), "False");
    EXPECT_STREQ(link.child("p1").attribute("n").value(), "cust");
    EXPECT_STREQ(link.child("p1").attribute("v").value(), "customer");
    EXPECT_STREQ(link.child("p2").attribute("n").value(), "x");
    EXPECT_STREQ(link.child("p2").attribute("v").value(), "1");
}

TEST(TStructDef, WebFieldsOfTheHeaderSetTheQuickDataFlag) {
    auto doc = StructFixture("sorder");
    StructSessionFixture s;
    EXPECT_FALSE(s.Load(*doc)->QuickDataFlag);
    // Just the presence of the attribute on the header is added between the two loads, so the
    // change of the flag comes from it alone.
    doc->document_element().first_child().append_attribute("wsflds") = "docno";
    EXPECT_TRUE(s.Load(*doc)->QuickDataFlag);
}

// ---- Lists of values and their cache files

TEST(TStructDef, AnInteractiveSessionCachesAListOfValuesAndReadsItBack) {
    test::TempDir dir;
    StructSessionFixture s;
    s.gf.IsService = false;
    s.gf.StartPath = dir.path();
    s.gf.AppName = "sales";
    auto first = s.Load("sorder");
    // The path is made of StartPath, "Structures", the application name, and the structure and
    // field names joined by "_".
    const std::string cache = dir.path() + "/Structures/sales/sorder_status.cds";
    EXPECT_EQ(first->ListOfValuesCacheFile(*first->GetField("status")), cache);
    // ASSERT ends the test here if the file was not written, since reading it next would make no
    // sense.
    ASSERT_TRUE(dir.exists("Structures/sales/sorder_status.cds"));
    EXPECT_THAT(dir.read("Structures/sales/sorder_status.cds"), HasSubstr("\"kv-list-of-values\""));

    // The next load reads the file, not the definition.
    dir.write("Structures/sales/sorder_status.cds",
              R"({"format":"kv-list-of-values","version":1,"structure":"sorder","field":"status","values":["Cached"]})");
    EXPECT_THAT(Lines(s.Load("sorder")->GetField("status")->ListValues), ElementsAre("Cached"));

    // A file that is not one of ours is rebuilt from the definition.
    dir.write("Structures/sales/sorder_status.cds", "not a list");
    EXPECT_THAT(Lines(s.Load("sorder")->GetField("status")->ListValues), ElementsAre("Open", "Confirmed", "Closed"));
    // The rebuild also replaces the unreadable file, so a later load can use the cache again.
    EXPECT_THAT(dir.read("Structures/sales/sorder_status.cds"), HasSubstr("Confirmed"));
}

TEST(TStructDef, AServiceBuildsListsOfValuesFromTheDefinitionAndWritesNoFile) {
    test::TempDir dir;
    // This file is put where a session without an application name would look, so its value
    // "Stale" would show up if a service read the cache.
    dir.write("Structures/sorder_status.cds",
              R"({"format":"kv-list-of-values","version":1,"values":["Stale"]})");
    StructSessionFixture s;
    s.gf.StartPath = dir.path();
    auto sd = s.Load("sorder");
    EXPECT_THAT(Lines(sd->GetField("status")->ListValues), ElementsAre("Open", "Confirmed", "Closed"));
    EXPECT_FALSE(dir.exists("Structures/sorder_customer.cds"));
}

// ---- Fill grids and popup grids

TEST(TStructDef, FillGridsCarryTheirQueryMapAndRowRule) {
    StructSessionFixture s;
    auto sd = s.Load("batches");
    ASSERT_EQ(sd->fgs.size(), 2u);
    const TFg& pending = *sd->fgs[0];
    EXPECT_EQ(pending.fname, "fgpending");
    EXPECT_EQ(pending.name, "Pending order lines");
    // The lines of the statement are joined with CR LF. Because :supplier stands in parentheses,
    // the parameters also count as dynamic.
    EXPECT_EQ(pending.SQLText, "select itemname, balqty from pendingorders\r\nwhere supplier = (:supplier)");
    EXPECT_TRUE(pending.HasParams);
    EXPECT_TRUE(pending.DynamicParams);
    EXPECT_EQ(pending.ParamNames, "supplier");
    EXPECT_EQ(pending.TargetDcName, "dc2");
    EXPECT_EQ(pending.TargetFrame, 2);
    // Frame numbers start at 1, so 0 here means that no source frame is named.
    EXPECT_EQ(pending.SourceFrame, 0);
    EXPECT_TRUE(pending.MultiSelect);
    EXPECT_EQ(pending.AddRows, 3);
    EXPECT_EQ(pending.colwidths, "80,120,");
    EXPECT_EQ(pending.Groupfield, "itemname");
    // Each line maps a field of the target grid to a column of the query, so item is filled from
    // itemname.
    EXPECT_THAT(Lines(pending.Map), ElementsAre("item=itemname", "qty=balqty", "batchsumm=remarks"));
    EXPECT_THAT(Lines(pending.Caps), ElementsAre("balqty=Balance"));

    const TFg& empty = *sd->fgs[1];
    EXPECT_EQ(empty.SQL, "");
    EXPECT_EQ(empty.SQLText, "");
    EXPECT_EQ(empty.ParamNames, "");
    EXPECT_FALSE(empty.HasParams);
    // This is the row rule that gives AddRows 1, the value that texts without a known rule also
    // end up with in the next test.
    EXPECT_EQ(empty.cAddRows, "Add only when grid is empty");
    EXPECT_EQ(empty.AddRows, 1);
}

TEST(TStructDef, TheRowRuleOfAFillGridReadsItsWholeText) {
    // The whole text decides: "Append rows to grid" gives 3, but "Append" alone is not recognised
    // and gives 1, just like blanks.
    struct Case {
        const char* a18;
        int addRows;
    } cases[] = {{"Initialize grid and add", 2}, {"Append rows to grid", 3}, {"Append selected rows to grid", 3},
                 {"Append", 1}, {"  ", 1}};
    for (const Case& c : cases) {
        auto doc = StructFixture("batches");
        doc->document_element().child("fgempty").append_child("a18").text().set(c.a18);
        StructSessionFixture s;
        EXPECT_EQ(s.Load(*doc)->fgs[1]->AddRows, c.addRows) << c.a18;
    }
}

TEST(TStructDef, APopupGridBindsItsParentFrameAndFields) {
    StructSessionFixture s;
    auto sd = s.Load("batches");
    ASSERT_EQ(sd->popgrids.size(), 1u);
    const TPopgrid& p = *sd->popgrids[0];
    EXPECT_EQ(p.popname, "a9");
    // Frame numbers count from 1, whereas PopIndex and PopParent below are indexes into popgrids.
    // The first popup grid is therefore 0, and -1 means none.
    EXPECT_EQ(p.FrameNo, 3);
    EXPECT_EQ(p.ParentFrameNo, 2);
    EXPECT_EQ(p.Heading, "Batches");
    EXPECT_EQ(p.Popcond, "bqty > 0");
    EXPECT_TRUE(p.AutoShow);
    EXPECT_TRUE(p.FirmBind);
    EXPECT_TRUE(p.AutoFillFld);
    EXPECT_EQ(p.keyCols, "batchno");
    EXPECT_THAT(Lines(p.AutoFill), ElementsAre("batchno", "bqty"));
    EXPECT_EQ(p.SumFormat, "{batchno}:{bqty}");
    EXPECT_EQ(p.Delimiter, ";");
    for (const char* name : {"item", "qty"}) {
        EXPECT_TRUE(sd->GetField(name)->IsParentField) << name;
        EXPECT_EQ(sd->GetField(name)->PopIndex, 0) << name;
    }
    EXPECT_TRUE(sd->GetField("batchsumm")->DispField);
    EXPECT_TRUE(sd->GetField("btn")->IsBtnField);
    EXPECT_EQ(p.PopAt, 4);
    // The link is kept on both frames: the parent frame 2 holds the grid's index in PopParent, and
    // the popup frame 3 holds it in PopIndex.
    EXPECT_EQ(sd->frames[1]->PopParent, 0);
    EXPECT_TRUE(sd->frames[2]->Popup);
    EXPECT_EQ(sd->frames[2]->PopIndex, 0);
    EXPECT_EQ(sd->frames[0]->PopParent, -1);
}

TEST(TStructDef, FillGridsNamedInActionsAreLoadedOnRequest) {
    auto doc = StructFixture("batches");
    pugi::xml_node extra = doc->document_element().append_child("fgaction");
    // The two grids are added without a "cat" attribute, so the load passes over them. This is why
    // the unknown frame dc9 does not make Load fail here, as it does for a listed fill grid.
    extra.append_child("a4").text().set("From an action");
    extra.append_child("a6").text().set("dc3");
    pugi::xml_node broken = doc->document_element().append_child("fgbroken");
    broken.append_child("a6").text().set("dc9");
    StructSessionFixture s;
    auto sd = s.Load(*doc);
    ASSERT_EQ(sd->fgs.size(), 2u);
    // The grid is built from the loaded document on request and added to fgs, which grows from 2
    // to 3.
    pfg loaded = sd->CreateFgsInActions("fgaction");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, "From an action");
    EXPECT_EQ(loaded->TargetFrame, 3);
    EXPECT_EQ(sd->CreateFgsInActions("nosuch"), nullptr);
    // A frame that does not exist gives nullptr here rather than an exception, and nothing is
    // added to fgs.
    EXPECT_EQ(sd->CreateFgsInActions("fgbroken"), nullptr);
    EXPECT_EQ(sd->fgs.size(), 3u);
}

}  // namespace
}  // namespace kv
