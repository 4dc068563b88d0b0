/*
 * Builds JSON trees through the shared handles ObjectPtr and ArrayPtr and compares the text that
 * ToString writes. The tests settle which empty names and values are kept, how repeated names are
 * found and removed, and how text is escaped. Two of them rest on shared ownership: an array can
 * hang under several names and can outlive the object it was attached to.
 */
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace kv::json {
namespace {

TEST(JsonObject, TheThreeWaysOfAddingDifferOnEmptyValues) {
    const ObjectPtr o = Object::New();
    o->Put("a", "1");
    // Put drops a pair when its name or value is empty, while PutAlways keeps both kinds. Attach
    // drops an empty handle or an empty name, but keeps an object or array that merely has no
    // content.
    o->Put("", "x");
    o->Put("empty", "");
    o->PutAlways("empty", "");
    o->PutAlways("", "nameless");
    o->Attach("obj", Object::New());
    o->Attach("none", ObjectPtr{});
    o->Attach("none", ArrayPtr{});
    o->Attach("", Array::New());
    o->Attach("arr", Array::New());
    EXPECT_EQ(o->ToString(), R"({"a":"1","empty":"","":"nameless","obj":{},"arr":[]})");
}

TEST(JsonObject, RepeatedNamesAreFoundRemovedAndReachedByPosition) {
    const ObjectPtr o = Object::New();
    o->PutAlways("head", "1");
    o->PutAlways("Head", "case");
    o->PutAlways("head", "2");
    o->PutAlways("tail", "3");

    ASSERT_NE(o->Find("head"), nullptr);
    EXPECT_EQ(std::get<std::string>(o->Find("head")->value), "1");
    EXPECT_EQ(o->Find("HEAD"), nullptr);
    EXPECT_EQ(o->FindObject("head"), nullptr);  // a text, not an object

    // Remove takes out one member, the first of that name, so Find then reaches the second "head"
    // with the value 2.
    EXPECT_TRUE(o->Remove("head"));
    EXPECT_EQ(std::get<std::string>(o->Find("head")->value), "2");
    EXPECT_FALSE(o->Remove("missing"));
    // The members behind the removed one moved up; a removed name put again goes last.
    EXPECT_EQ(o->At(0)->name, "Head");
    // Head, head and tail are left at positions 0 to 2; a position past the end or below zero
    // gives null.
    EXPECT_EQ(o->At(2)->name, "tail");
    EXPECT_EQ(o->At(3), nullptr);
    EXPECT_EQ(o->At(-1), nullptr);
    o->Remove("Head");
    o->PutAlways("Head", "again");
    EXPECT_EQ(o->ToString(), R"({"head":"2","tail":"3","Head":"again"})");
}

TEST(JsonObject, OneArrayHeldByTwoParentsShowsItsLaterRowsInBoth) {
    const ObjectPtr data = Object::New();
    const ArrayPtr rows = Array::New();
    data->Attach("row", rows);
    const ObjectPtr row = Object::New();
    row->PutAlways("rowno", "1");
    rows->Add(row);
    // The handle is shared, not the content copied, so the total row added after this shows under
    // both names.
    data->Attach("GrandTotal", rows);
    const ObjectPtr total = Object::New();
    total->Put("kvrowtype", "gtot");
    rows->Add(total);

    EXPECT_EQ(data->FindArray("row"), data->FindArray("GrandTotal"));
    EXPECT_EQ(data->ToString(), R"({"row":[{"rowno":"1"},{"kvrowtype":"gtot"}],)"
                                R"("GrandTotal":[{"rowno":"1"},{"kvrowtype":"gtot"}]})");
    ASSERT_NE(rows->At(1), nullptr);
    EXPECT_EQ(std::get<ObjectPtr>(*rows->At(1)), total);
    EXPECT_EQ(rows->At(2), nullptr);
}

TEST(JsonObject, TheHostsHandleOutlivesTheObjectsThatHeldIt) {
    ArrayPtr kept;
    {
        const ObjectPtr answer = Object::New();
        kept = Array::New();
        kept->Add(std::string("x"));
        // The array now has two owners; the one inside answer goes at the closing brace, and kept
        // alone holds it.
        answer->Attach("data", kept);
    }
    EXPECT_EQ(kept->ToString(), R"(["x"])");
}

TEST(JsonObject, NamesAndTextsAreEscapedAsJsonStrings) {
    const ObjectPtr o = Object::New();
    o->PutAlways("say \"hi\"", "back\\slash\nline\ttab");
    o->PutAlways("ctl", std::string("\x01", 1));
    o->PutAlways("utf8", "caf\xc3\xa9");
    o->PutAlways("broken", "a\xff");
    EXPECT_EQ(o->ToString(), R"({"say \"hi\"":"back\\slash\nline\ttab","ctl":"\u0001",)"
                             "\"utf8\":\"caf\xc3\xa9\",\"broken\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace kv::json
