// The images a mail of the saved transaction carries, gathered from image paths in its
// fields, from the image folder or from the image tables, on small fixtures.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Text.h"
#include "structstore/StoreFixtures.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"

namespace fs = std::filesystem;

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Fixture with a saved porder transaction, record 77, whose only image field is item. Tests fill
// its rows, ask for images by pattern and check what lands in the temp folder.
class MailImages : public test::OnPostgreSQL<test::StoreSession> {
protected:
    MailImages() {
        structs.gf.MobileWSFlag = true;
        sd->ImgFldList.Clear();
        sd->ImgFldList.Add("item=i");
        data = std::make_unique<TStoreData>(*sd, "porder");
        data->SetPrimaryTableName("porder");
        data->LastSavedRecordId = 77;
        a->StoreData = data.get();
        dbm->gf->VelmarPath = dir.path();
        // The blanks around the path are deliberate: the images are found only if the value is
        // trimmed.
        a->CoreParser->RegisterVar("KvpImageServer", 'c', " " + dir.path() + "/images ");
        // Each file contains its own name. outside.jpg lies beside the images folder, as the
        // target that paths with ".." try to reach.
        for (const char* f : {"a/ab1.jpg", "a/ab2.png", "a/cd.jpg", "outside.jpg"}) Write(f, f);
    }
    void Write(const std::string& name, const std::string& text) {
        // Names are relative to the images folder, except outside.jpg, which goes one level above
        // it.
        const fs::path p = fs::path(dir.path()) / (std::string(name) == "outside.jpg" ? "" : "images") / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void Row(int row, const std::string& field, const std::string& value) {
        data->SetFieldValue(field, "c", "porderdtl", value, "", row, 0, 0, 2, 10 + row, false);
    }
    // Directory order is unspecified, so callers compare without order. A missing folder throws
    // and fails the test.
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
    std::string Temp() const { return dir.path() + "/temp/"; }

    test::StructSessionFixture structs;
    std::unique_ptr<TStructDef> sd = structs.Load("porder");
    std::unique_ptr<TStoreData> data;
    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
};

TEST_F(MailImages, NothingAskedOrNothingSavedGivesNothing) {
    EXPECT_EQ(a->GetImagesForAttachment("", ""), "");
    EXPECT_FALSE(fs::exists(Temp()));
    // A record id of 0 means nothing was saved: the request is refused before the temp folder is
    // made.
    data->LastSavedRecordId = 0;
    EXPECT_EQ(a->GetImagesForAttachment("i__*.*", "r__*.*"), "");
    EXPECT_THAT(Trace(), HasSubstr("Transaction is not saved to handle image attachment."));
    EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(MailImages, ImagePathsOfTheFieldsByPattern) {
    // With this flag the files are named by item and their folder by itemPath in the same row.
    sd->HasImgPath = true;
    Row(1, "item", "ab1.jpg,cd.jpg");
    Row(1, "itemPath", "a");
    // Rows 2 and 3 both lead to outside.jpg, once through the file name and once through the
    // folder. Neither may be copied.
    Row(2, "item", "ab2.png,..\\..\\outside.jpg");
    Row(2, "itemPath", "a");
    Row(3, "item", "outside.jpg");
    Row(3, "itemPath", "a\\..\\..");

    EXPECT_EQ(a->GetImagesForAttachment("i__*.*", ""), Temp() + "porder_77");
    EXPECT_THAT(Files(Temp() + "porder_77"), UnorderedElementsAre("ab1.jpg", "cd.jpg", "ab2.png"));
    // Patterns ignore case. AB* matches two files and gives the folder porder_77, while ab1*
    // matches one and gives that file's own path.
    EXPECT_EQ(a->GetImagesForAttachment("i__AB*.*", ""), Temp() + "porder_77");
    EXPECT_EQ(a->GetImagesForAttachment("i__ab1*.*", ""), Temp() + "ab1.jpg");

    // One image: its own path in the temp folder; a file already there is never replaced.
    Write("../temp/cd.jpg", "kept");
    // The source file holds its own name as text, so reading "kept" shows that the existing file
    // was not overwritten.
    EXPECT_EQ(a->GetImagesForAttachment("i__cd.jpg", ""), Temp() + "cd.jpg");
    std::ifstream in(Temp() + "cd.jpg");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");

    // The folder named by a variable must be a plain name.
    a->CoreParser->RegisterVar("Kvp_EmailFiles", 'c', "../mail");
    EXPECT_EQ(a->GetImagesForAttachment("i__*.*", ""), "");
    EXPECT_FALSE(fs::exists(dir.path() + "/mail"));
}

TEST_F(MailImages, ReferredImagesFromTheSecondItemOn) {
    sd->HasImgPath = true;
    Row(1, "item", "");
    Row(1, "itemPath", "");
    // The references are separated by "@". The first, ab1.jpg, is skipped and the last is refused
    // for leaving the images folder, so two files remain.
    Row(1, "dc2_referimages", "a\\ab1.jpg@a\\ab2.png@a\\cd.jpg@..\\outside.jpg");
    a->CoreParser->RegisterVar("Kvp_EmailFiles", 'c', "refs");
    EXPECT_EQ(a->GetImagesForAttachment("", "r__*.*"), Temp() + "refs");
    EXPECT_THAT(Files(Temp() + "refs"), UnorderedElementsAre("ab2.png", "cd.jpg"));
}

TEST_F(MailImages, AFieldTheStructureLacksGivesNothing) {
    sd->HasImgPath = true;
    // item alone would give cd.jpg; one unknown field empties the whole answer instead of giving a
    // partial one.
    sd->ImgFldList.Add("nosuch=i");
    Row(1, "item", "cd.jpg");
    Row(1, "itemPath", "a");
    EXPECT_EQ(a->GetImagesForAttachment("i__*.*", ""), "");
}

TEST_F(MailImages, TheImageFolderRenamesTheRecordsFiles) {
    // This variable moves the search to lib/porder/item below the images folder, where files carry
    // the record id in front: ab1.jpg in the field finds 77-ab1.jpg.
    a->CoreParser->RegisterVar("KvpImagePath", 'c', "lib");
    Write("lib/porder/item/77-ab1.jpg", "x");
    Write("lib/porder/item/77-cd.jpg", "y");
    Row(1, "item", "ab1.jpg,cd.jpg,../../../outside.jpg");
    EXPECT_EQ(a->GetImagesForAttachment("i__*.*", ""), Temp() + "porder_77");
    EXPECT_THAT(Files(Temp() + "porder_77"), UnorderedElementsAre("77-ab1.jpg", "77-cd.jpg"));
}

TEST_F(MailImages, TheImageTablesGiveTheirRowsAndReferredTablesMustBeNames) {
    Exec("create table porderitem (recordid numeric(16), filename varchar(60), blobno numeric(3), img bytea,"
         " ftype varchar(10))");
    Exec("insert into porderitem values (77, 'ab1.jpg', 1, 'one', 'jpg'), (77, 'cd.jpg', 1, 'two', 'jpg'),"
         " (5, 'o''n.jpg', 1, 'ref', 'jpg')");
    Row(1, "item", "ab1.jpg");
    // Each part after "@" names a table, a record and its files, as in porderitem,5(o'n.jpg). The
    // quote in that name must survive the query, and "bad;drop" is skipped because it is not a
    // plain table name.
    Row(2, "item", "x@porderitem,5(o'n.jpg)@bad;drop,5(cd.jpg)");
    EXPECT_EQ(a->GetImagesForAttachment("i__ab1.jpg", "r__*.*"), Temp() + "porder_77");
    EXPECT_THAT(Files(Temp() + "porder_77"), UnorderedElementsAre("ab1.jpg", "o'n.jpg"));
    EXPECT_EQ(a->GetImageFileType("77", "porderitem"), "jpg");
    // All three rows are still there, so nothing in the field's text ran as a statement.
    EXPECT_EQ(Scalar("select count(*) from porderitem"), "3");
}

TEST(RegisterStructFields, EveryFieldIsAVariableAndItsExpressionsArePrepared) {
    test::StructSessionFixture structs;
    std::unique_ptr<TStructDef> sd = structs.Load("porder");
    TOmbrinEVAL parser(TEvalServices{structs.gf, nullptr, nullptr});
    TDoCoreAction::RegisterStructFields(*sd, parser);
    for (const auto& f : sd->flds) {
        // Variables are registered in lower case, so the field's name is lowered before the
        // lookup.
        EXPECT_GE(parser.Varlist.IndexOf(LowerCase(f->FieldName)), 0) << f->FieldName;
        // A prepared expression has an index of 0 or more; fields without an expression are not
        // checked.
        if (!f->cexp.empty()) EXPECT_GE(f->Exprn, 0) << f->FieldName;
    }
}

}  // namespace
}  // namespace kv
