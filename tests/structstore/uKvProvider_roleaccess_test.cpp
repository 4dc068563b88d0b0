/*
 * Follows a role's access rights between the kvuseraccess table and the XML trees used to edit
 * them. One group of tests loads structure trees, corrects their checked marks from the role's
 * rows and saves a choice for several roles. The other takes one form, lists its frames, fields
 * and buttons, applies the stored access to that list and turns an edited list back into its
 * stored form. Both work on fixtures that fill the tables first, and most results are compared as
 * whole XML strings.
 */
#include <gtest/gtest.h>

#include "AccessFixtures.h"
#include "StoreFixtures.h"

namespace kv {
namespace {

using test::AccessStore;
using test::Lit;
using test::Text;

// The caller must keep the returned document alive as long as it uses nodes from it, since pugixml
// nodes are only handles. A parse failure is recorded but does not stop the test.
std::unique_ptr<pugi::xml_document> Parse(const std::string& text) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(text.c_str())) << text;
    return doc;
}

// Text takes a document, so the node is copied with its subtree into one of its own.
std::string NodeText(pugi::xml_node node) {
    pugi::xml_document copy;
    copy.append_copy(node);
    return Text(copy);
}

class RoleAccess : public test::OnPostgreSQL<AccessStore> {
protected:
    // Saving a choice fills both columns. The width of 10 for actflag matters too: a later test
    // uses a longer flag to make the insert fail.
    RoleAccess() {
        Exec("alter table kvuseraccess add actflag varchar(10)");
        Exec("alter table kvuseraccess add updatedon varchar(30)");
        Roles("default");
    }
    void Form(const std::string& name, const std::string& definition) {
        auto doc = Parse(definition);
        store->SetStructure("tstructs", name, name, *doc, false);
    }
    // Gives name:type:flag for each row, by type and then name, so stock of type i comes before
    // open of type p. A null flag shows as nothing, as in "stock:i:". The role is matched with its
    // exact case.
    std::string Rows(const std::string& role) const {
        return Scalar("select coalesce(string_agg(sname || ':' || stype || ':' || coalesce(actflag, ''), ',' order by "
                      "stype, sname), '') from kvuseraccess where rname = " + Lit(role));
    }
    bool Traced(const std::string& line) const { return Trace().find(line) != std::string::npos; }
};

// ---- Trees of structures and the role's rows

TEST_F(RoleAccess, ItemsAreCheckedForDefaultOnlyThenCorrectedByTheRolesRows) {
    Exec("insert into iviews (name, caption, blobno) values ('stock', 'Stock', 1), ('sales', 'Sales', 1)");
    // Nesting comes from the sixth value, the parent's name: open goes under orders, which goes
    // under sales. The parent of lost does not exist, so that page is dropped and traced. The page
    // inbox is expected to stay out of the tree as well.
    AddPages({{1, 0, "inbox", "p", "T", "", "web", "", ""},
              {2, 0, "sales", "h", "T", "", "web", "", ""},
              {3, 1, "orders", "h", "T", "sales", "web", "", ""},
              {4, 2, "open", "p", "T", "orders", "web", "", ""},
              {5, 2, "lost", "p", "T", "nowhere", "web", "", ""}});
    auto tree = Parse("<root><Tstructs/><Iviews/><Pages/></root>");
    const pugi::xml_node root = tree->document_element();
    // For default the group and its items start out checked. They come sorted by name, sales
    // before stock, although stock was inserted first.
    store->LoadItems(root.child("Iviews"), "iviews", "default");
    EXPECT_EQ(NodeText(root.child("Iviews")),
              "<Iviews checked=\"true\"><sales checked=\"true\" cap=\"Sales\"/><stock checked=\"true\" cap=\"Stock\"/></Iviews>");

    auto other = Parse("<root><Tstructs/><Iviews/><Pages/></root>");
    const pugi::xml_node o = other->document_element();
    // For another role everything starts unchecked; only LoadAccess, called further down, sets the
    // marks from the role's rows.
    store->LoadItems(o.child("Iviews"), "iviews", "clerk");
    store->LoadItems(o.child("Pages"), "pages", "clerk");
    EXPECT_EQ(NodeText(o.child("Pages")),
              "<Pages><sales type=\"parent\" parent=\"\" checked=\"false\" cap=\"SALES\" sname=\"web\">"
              "<orders type=\"parent\" parent=\"sales\" checked=\"false\" cap=\"ORDERS\" sname=\"web\">"
              "<open parent=\"orders\" checked=\"false\" cap=\"OPEN\" sname=\"web\"/></orders></sales></Pages>");
    EXPECT_TRUE(Traced("page lost left out: its parent nowhere is not in the tree"));

    // The last argument is the row type: i for an item under Iviews, p for one under Pages, and l
    // for the list view of a form.
    Grant("clerk", "stock", "i");
    Grant("clerk", "open", "p");
    Grant("clerk", "sorder", "l");
    store->LoadAccess(o, "clerk");
    EXPECT_EQ(std::string(o.child("Iviews").attribute("checked").value()), "true");
    EXPECT_EQ(std::string(o.child("Iviews").child("stock").attribute("checked").value()), "true");
    EXPECT_EQ(std::string(o.child("Iviews").child("sales").attribute("checked").value()), "false");
    // One granted page is enough to check the whole group, even when it lies three levels down.
    EXPECT_EQ(std::string(o.child("Pages").attribute("checked").value()), "true");
    EXPECT_EQ(std::string(o.child("Pages").child("sales").child("orders").child("open").attribute("checked").value()),
              "true");
    // The role's only row for a form is of type l, and that alone puts no mark on Tstructs.
    EXPECT_FALSE(o.child("Tstructs").attribute("checked"));
    EXPECT_TRUE(Traced("Executing LoadAccess"));

    // A role without rows: the groups are unchecked, the items left as they are.
    store->LoadAccess(root, "nobody");
    for (const char* group : {"Tstructs", "Iviews", "Pages"})
        EXPECT_EQ(std::string(root.child(group).attribute("checked").value()), "false") << group;
    EXPECT_EQ(std::string(root.child("Iviews").child("stock").attribute("checked").value()), "true");
}

// ---- Saving a choice

TEST_F(RoleAccess, ChoiceReplacesTheRolesRowsOneRoleAtATime) {
    Grant("clerk", "sorder", "t", "<root/>");
    Grant("clerk", "sorder", "l", "<root/>");
    Grant("clerk", "stock", "i");
    Grant("sales", "stock", "i");
    // The role attribute is a comma-separated list and act becomes the actflag of the rows
    // written. Each item's parent gives its type: Iviews makes stock an i row, Pages makes open a
    // p row. The Tstructs element has no parent attribute and yields no row.
    auto choice = Parse("<choice role=\"clerk,sales\" act=\"x\"><Tstructs>tstructs</Tstructs>"
                        "<stock parent=\"Iviews\"/><open parent=\"Pages\"/></choice>");
    EXPECT_EQ(store->AddRoles(choice->document_element()), "success");
    // The choice does not name sorder, so both its t and l rows are gone. The stock row was there
    // before, but without a flag; it now carries x.
    EXPECT_EQ(Rows("clerk"), "stock:i:x,open:p:x");
    EXPECT_EQ(Rows("sales"), "stock:i:x,open:p:x");
    EXPECT_NE(Scalar("select updatedon from kvuseraccess where rname='clerk' and sname='stock'"), "");
    for (const char* line : {"Deleting Roles", "deleting record sname = sorder stype=t",
                             "Where contition : lower(rname) ='clerk' and sname ='sorder' and stype = 'l'", "Adding Roles",
                             "Where contition : lower(rname) ='clerk' and sname ='open' and stype = 'p'"})
        EXPECT_TRUE(Traced(line)) << line;
}

// The role is one whatever its case: a row granted to "Clerk" and deselected under "clerk"
// goes, with the list-view row of its form.
TEST_F(RoleAccess, DeselectedRowGoesWhateverTheCaseOfTheRolesName) {
    Grant("Clerk", "sorder", "t", "<root/>");
    Grant("Clerk", "sorder", "l", "<root/>");
    Grant("Clerk", "stock", "i");
    auto choice = Parse("<choice role=\"clerk\" act=\"x\"><stock parent=\"Iviews\"/></choice>");
    EXPECT_EQ(store->AddRoles(choice->document_element()), "success");
    // Counted without naming the role, because Rows compares case exactly and would miss a row
    // left under "Clerk".
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess where sname = 'sorder'"), "0");
    EXPECT_EQ(Rows("clerk"), "stock:i:x") << "the kept row is rewritten under the name given";
}

// A failing role keeps its old rows, the next role is still saved, and the answer is the
// failure's message, not the last role's "success".
TEST_F(RoleAccess, FailingRoleKeepsItsRowsAndItsErrorIsTheAnswer) {
    Grant("clerk", "stock", "i");
    // The flag has 19 characters and the column holds 10, so PostgreSQL rejects the insert for
    // either role.
    auto choice = Parse("<choice role=\"clerk,sales\" act=\"a-flag-far-too-long\"><open parent=\"Pages\"/></choice>");
    const std::string answer = store->AddRoles(choice->document_element());
    EXPECT_NE(answer, "success");
    EXPECT_FALSE(answer.empty());
    // The choice leaves stock out, so a save that worked would have removed it. Finding it here
    // shows that the deletion does not outlast the failed insert.
    EXPECT_EQ(Rows("clerk"), "stock:i:");
    EXPECT_TRUE(Traced("Error Message : "));
    auto fine = Parse("<choice role=\"bad,sales\" act=\"v\"><open parent=\"Pages\"/></choice>");
    Exec("create function refuse_bad() returns trigger as $$ begin if new.rname = 'bad' then raise exception "
         "'bad role refused'; end if; return new; end $$ language plpgsql");
    // The trigger refuses rows of the role bad alone, so the first role in the list fails while
    // sales, the second, goes through.
    Exec("create trigger refuse before insert on kvuseraccess for each row execute function refuse_bad()");
    const std::string second = store->AddRoles(fine->document_element());
    EXPECT_NE(second.find("bad role refused"), std::string::npos) << second;
    EXPECT_EQ(Rows("sales"), "open:p:v");
    EXPECT_EQ(Rows("bad"), "");
}

// ---- Details of one form and the role's stored access

class FormDetails : public RoleAccess {
protected:
    // The form is built so that each listing rule has a case. The field after dc2, whose a6 is
    // True, must stay out of tcfld, while those after dc1 go in. Among the components there is a
    // button with a caption, one with only a hint, one with neither, and a label that is no
    // button. The list view's button is stored apart, in lviews.
    FormDetails() {
        Form("sorder",
             "<root><sorder cat=\"tstruct\"><a20>True</a20></sorder>"
             "<dc1 cat=\"dc\"><a2>Header</a2><a6>False</a6></dc1>"
             "<cust cat=\"field\"><a2>Customer</a2><xml_datatype>Character</xml_datatype></cust>"
             "<amount cat=\"field\"><a2>Amount</a2><xml_datatype>Numeric</xml_datatype></amount>"
             "<dc2 cat=\"dc\"><a2>Lines</a2><a6>True</a6></dc2>"
             "<qty cat=\"field\"><a2>Qty</a2></qty>"
             "<comps><save cat=\"btn\" caption=\"Save\"/><print cat=\"btn\" caption=\"\" hint=\"Print it\"/>"
             "<lbl cat=\"label\" caption=\"x\"/><bare cat=\"btn\"/></comps></root>");
        Exec("insert into lviews (name, caption, username, transid, props, blobno) values ('sorder', 'Orders', "
             "'admin', '', '<root><comps><new cat=\"btn\" caption=\"New\"/></comps></root>', 1)");
    }
    // Each call builds a fresh tree, so changes made by LoadAccControl do not carry over. The
    // empty elements are the places the loaders fill; tcexpr stays empty until stored access is
    // applied.
    std::unique_ptr<pugi::xml_document> Loaded() {
        auto doc = Parse("<e><dcs/><fields/><tcfld/><buttons/><listviewbuttons/><tcexpr/></e>");
        store->LoadTstructDetails(doc->document_element(), "sorder");
        return doc;
    }
};

TEST_F(FormDetails, FramesFieldsAndButtonsAreListedWithGridFieldsLeftOutOfTcfld) {
    auto doc = Loaded();
    const pugi::xml_node e = doc->document_element();
    EXPECT_EQ(NodeText(e.child("dcs")), "<dcs><dc1 cap=\"Header\" view=\"true\" enable=\"true\"/>"
                                        "<dc2 cap=\"Lines\" view=\"true\" enable=\"true\"/></dcs>");
    EXPECT_TRUE(e.child("fields").child("qty"));
    EXPECT_EQ(NodeText(e.child("tcfld")), "<tcfld><cust/><amount/></tcfld>");
    // An empty caption falls back to the hint, so print shows "Print it". The button bare has
    // neither and gets no cap attribute. The label lbl is left out, since its cat is not btn.
    EXPECT_EQ(NodeText(e.child("buttons")), "<buttons><save cap=\"Save\" view=\"true\" enable=\"true\"/>"
                                            "<print cap=\"Print it\" view=\"true\" enable=\"true\"/>"
                                            "<bare view=\"true\" enable=\"true\"/></buttons>");
    EXPECT_EQ(NodeText(e.child("listviewbuttons")),
              "<listviewbuttons><new cap=\"New\" view=\"true\" enable=\"true\"/></listviewbuttons>");
    for (const char* line : {"Loading Tstruct Details", "Loading buttons", "Loading ListView buttons"})
        EXPECT_TRUE(Traced(line)) << line;
}

TEST_F(FormDetails, StoredAccessHidesDisablesAndListsConditions) {
    // In vc, c picks the list (f fields, d frames, b buttons) and a the effect (h hides, d
    // disables). Two entries must do no harm: nosuch names no field of the form, and amount has
    // the unknown kind x. The names are stored in mixed case and looked up in lower case.
    Grant("Clerk", "SOrder", "t",
          "<root><vc><cust c=\"f\" a=\"h\"/><dc2 c=\"d\" a=\"d\"/><save c=\"b\" a=\"h\"/><nosuch c=\"f\" a=\"h\"/>"
          "<amount c=\"x\" a=\"h\"/></vc><tc><l1 a=\"v\" f=\"amount\" op=\"btw\" d=\"n\">10,20</l1>"
          "<l2 a=\"d\" f=\"cust\" op=\"eq\" d=\"c\">acme</l2><l3 a=\"q\" f=\"cust\" op=\"??\">z</l3></tc></root>");
    Grant("clerk", "sorder", "l", "<root><vc><new c=\"b\" a=\"d\"/></vc></root>");
    auto doc = Loaded();
    const pugi::xml_node e = doc->document_element();
    // One call for type t also applies the role's l row to the list view's buttons.
    store->LoadAccControl(e, "sorder", "clerk", "t", true);
    // Hiding changes view alone; enable keeps the value it was loaded with.
    EXPECT_EQ(NodeText(e.child("fields").child("cust")), "<cust cap=\"Customer\" view=\"false\" enable=\"true\"/>");
    EXPECT_EQ(std::string(e.child("fields").child("amount").attribute("view").value()), "true");
    EXPECT_EQ(std::string(e.child("dcs").child("dc2").attribute("enable").value()), "false");
    EXPECT_EQ(std::string(e.child("buttons").child("save").attribute("view").value()), "false");
    EXPECT_EQ(std::string(e.child("listviewbuttons").child("new").attribute("enable").value()), "false");
    // For l1 the text "10,20" is split at the comma into val 10 and bval 20, and a="v" allows
    // viewing only. For l2 a="d" allows viewing, editing and deleting. In l3 neither code is
    // known: the three permission elements are missing and the operator is empty, which leaves two
    // spaces in "if cust  z".
    EXPECT_EQ(NodeText(e.child("tcexpr")),
              "<tcexpr><row><expr>if amount Between 10 and 20</expr><view>true</view><edit>false</edit>"
              "<delete>false</delete><selfld>amount</selfld><opr>Between</opr><val>10</val><bval>20</bval></row>"
              "<row><expr>if cust Equal to acme</expr><view>true</view><edit>true</edit><delete>true</delete>"
              "<selfld>cust</selfld><opr>Equal to</opr><val>acme</val><bval></bval></row>"
              "<row><expr>if cust  z</expr><selfld>cust</selfld><opr></opr><val>z</val><bval></bval></row></tcexpr>");
    for (const char* line : {"Loading Access Control", "Loading ViewControl", "name cust c=f a=h", "Loading TransControl"})
        EXPECT_TRUE(Traced(line)) << line;

    // "default" reaches everything: nothing is applied.
    auto fresh = Loaded();
    store->LoadAccControl(fresh->document_element(), "sorder", "Default", "t", true);
    EXPECT_EQ(std::string(fresh->document_element().child("fields").child("cust").attribute("view").value()), "true");
}

TEST_F(FormDetails, StoredAccessThatIsNoXmlNamesRoleAndStructure) {
    // The XML breaks off before its closing tags. The message has to name the role and the
    // structure, because the stored text does not tell whose row is broken.
    Grant("clerk", "sorder", "t", "<root><vc>");
    auto doc = Loaded();
    const std::string error = test::ErrorOf([&] { store->LoadAccControl(doc->document_element(), "sorder", "clerk", "t", false); });
    EXPECT_NE(error.find("\"clerk\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"sorder\""), std::string::npos) << error;
}

// ---- Edited access back to its stored form

TEST_F(FormDetails, EditedAccessBecomesItsStoredForm) {
    auto edited = Parse(
        "<e><dcs><dc1 view=\"true\" enable=\"true\"/><dc2 view=\"true\" enable=\"false\"/></dcs>"
        "<fields><cust view=\"false\" enable=\"false\"/></fields><buttons><save view=\"false\" enable=\"true\"/></buttons>"
        "<other><x view=\"false\"/></other><tcexpr>"
        "<row><expr>if cust Equal to a</expr><view>true</view><edit>FALSE</edit><delete>true</delete>"
        "<selfld>cust</selfld><opr>Equal to</opr><val>a</val><bval/></row>"
        "<row><expr/><view>true</view><selfld>amount</selfld><opr>Less Than</opr><val>1</val></row>"
        "<row><expr>x</expr><view>true</view><edit>true</edit><delete>true</delete>"
        "<selfld>amount</selfld><opr>Between</opr><val>10</val><bval>20</bval></row>"
        "<row><expr>x</expr><view>false</view><selfld>amount</selfld><opr>equal to</opr><val>3</val></row></tcexpr></e>");
    const pugi::xml_node e = edited->document_element();
    pugi::xml_document stored;
    pugi::xml_node root = stored.append_child("root");
    // Only restrictions are stored. dc1 is fully open and gets no entry; dc2 is disabled and gets
    // d; cust is both hidden and disabled, and h wins. Entries under other are ignored, since that
    // is none of the three lists.
    EXPECT_EQ(store->AddViewControlDetails(e, root.append_child("vc")), "");
    EXPECT_EQ(store->AddTransControlDetails(e, root.append_child("tc"), "sorder"), "");
    // Rows are numbered as they are written: the second has an empty expression and is skipped, so
    // the next becomes l2. View without edit gives v, all three rights give d, and no view gives
    // n. FALSE counts in any case, but "equal to" in lower case matches no operator and leaves op
    // empty. Between joins its values to "10,20". The d attribute comes from the field's type in
    // the form, c for cust and n for amount.
    EXPECT_EQ(Text(stored), "<root><vc><dc2 c=\"d\" a=\"d\"/><cust c=\"f\" a=\"h\"/><save c=\"b\" a=\"h\"/></vc><tc>"
                            "<l1 a=\"v\" f=\"cust\" op=\"eq\" d=\"c\">a</l1><l2 a=\"d\" f=\"amount\" op=\"btw\" d=\"n\">10,20</l2>"
                            "<l3 a=\"n\" f=\"amount\" op=\"\" d=\"n\">3</l3></tc></root>");
    EXPECT_TRUE(Traced("transntrol nodename amount"));

    auto list = Parse("<listviewbuttons><new view=\"true\" enable=\"false\"/><del view=\"false\"/></listviewbuttons>");
    pugi::xml_document lv;
    // Takes the button list itself rather than its parent. A button without an enable attribute,
    // such as del, is still stored as hidden.
    EXPECT_EQ(store->AddListViewControlDetails(list->document_element(), lv.append_child("vc")), "");
    EXPECT_EQ(Text(lv), "<vc><new c=\"b\" a=\"d\"/><del c=\"b\" a=\"h\"/></vc>");
    for (const char* line : {"Adding ViewControlDetails", "Adding ListViewControlDetails", "Adding TransControlDetails"})
        EXPECT_TRUE(Traced(line)) << line;

    // A field the form lacks is named with the form in the answer.
    auto missing = Parse("<e><tcexpr><row><expr>x</expr><selfld>nosuch</selfld><opr>Equal to</opr></row></tcexpr></e>");
    // The row above has an expression because one with an empty expression writes nothing. Here
    // the failure comes back as the answer, where success gives an empty string.
    pugi::xml_document none;
    const std::string answer = store->AddTransControlDetails(missing->document_element(), none.append_child("tc"), "sorder");
    EXPECT_NE(answer.find("\"nosuch\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"sorder\""), std::string::npos) << answer;
}

TEST_F(FormDetails, SavedAccessDetailsWriteTheRowAndItsPropsTogether) {
    auto access = Parse("<root><vc><cust c=\"f\" a=\"h\"/></vc></root>");
    EXPECT_EQ(store->SaveAccessDetails(*access, "Clerk", "sorder", "t"), "done");
    // The exact match on "Clerk" shows that the role is stored in the case it was given.
    EXPECT_EQ(Scalar("select props from kvuseraccess where rname='Clerk' and sname='sorder' and stype='t'"),
              "<root><vc><cust c=\"f\" a=\"h\"/></vc></root>");
    EXPECT_NE(Scalar("select updatedon from kvuseraccess where rname='Clerk'"), "");
    for (const char* line : {"Saving AccessTstruct Details", "before creating tstringstream", "after writememo"})
        EXPECT_TRUE(Traced(line)) << line;

    // A props write that fails leaves no row behind that would read as unrestricted access.
    Exec("create function refuse_props() returns trigger as $$ begin if new.props like '%refused%' then raise "
         "exception 'props refused'; end if; return new; end $$ language plpgsql");
    // The trigger covers updates as well as inserts, so it refuses the props whether they arrive
    // with the new row or in a later statement. It looks for the word refused, which the element
    // name in the XML below supplies.
    Exec("create trigger refuse before insert or update on kvuseraccess for each row execute function refuse_props()");
    auto refused = Parse("<root><vc><refused c=\"f\" a=\"h\"/></vc></root>");
    const std::string answer = store->SaveAccessDetails(*refused, "sales", "sorder", "t");
    EXPECT_NE(answer.find("props refused"), std::string::npos) << answer;
    // A row without props would grant the form with no restriction, so it must disappear together
    // with the failed write.
    EXPECT_EQ(Scalar("select count(*) from kvuseraccess where rname='sales'"), "0");
}

}  // namespace
}  // namespace kv
