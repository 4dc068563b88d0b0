/*
 * Checks how fonts travel between ui::Font values and their texts: comma-separated attributes,
 * child elements of a definition and lines of a skin file. Saving leaves out what equals a parent
 * font, and loading fills gaps with defaults. A size that is no number raises an error instead of
 * being replaced by a default.
 */
#include <gtest/gtest.h>

#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

ui::Font Arial10(bool bold, bool italic, const std::string& color) {
    ui::Font f;
    f.name = "Arial";
    f.size = 10;
    f.style.bold = bold;
    f.style.italic = italic;
    f.color = color;
    return f;
}

std::string FontAttribute(const TGeneralFunctions& gf, const ui::Font& f, const ui::Font* parent = nullptr) {
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("fld");
    // The parent is optional and selects the overload: without one, the font is written in full.
    parent ? gf.SaveFont(f, *parent, n) : gf.SaveFont(f, n);
    return n.attribute("font").value();
}

TEST(TGeneralFunctionsFonts, FontTextsRoundTripAndOnlyDifferencesAreWritten) {
    TGeneralFunctions gf;
    const ui::Font font = Arial10(true, true, "clRed");
    EXPECT_EQ(FontAttribute(gf, font), "Arial,10,ttff,clRed");
    ui::Font back;
    gf.LoadFont(back, "Arial,10,ttff,clRed", "");
    EXPECT_EQ(back.name, "Arial");
    EXPECT_EQ(back.size, 10);
    EXPECT_EQ(back.style, font.style);
    EXPECT_EQ(back.color, "clRed");

    ui::Font bigger = font;
    bigger.size = 12;
    // Fields equal to the parent's stay blank but keep their commas, so the size is still found in
    // second place.
    EXPECT_EQ(FontAttribute(gf, bigger, &font), ",12,,");
}

// Style and colour may come in either order. A text of four characters such as tfff is read as the
// style flags, while clRed has five and is taken as the colour.
TEST(TGeneralFunctionsFonts, LoadFontTellsStyleAndColourApartByLength) {
    TGeneralFunctions gf;
    ui::Font f;
    gf.LoadFont(f, "Arial,10,clRed,tfff", "");
    EXPECT_EQ(f, Arial10(true, false, "clRed"));

    ui::Font g;
    gf.LoadFont(g, "Verdana,,fftf", "");
    EXPECT_EQ(g.name, "Verdana");
    EXPECT_EQ(g.size, 8);
    EXPECT_TRUE(g.style.underline);

    EXPECT_THROW(gf.LoadFont(g, "Arial,big,ffff,clRed", ""), EConvertError);
}

TEST(TGeneralFunctionsFonts, EmptyFontTextGivesTahomaAndTheApplicationFontOnTop) {
    TGeneralFunctions gf;
    ui::Font f;
    // Set beforehand to show that an empty font text resets the style and does not merely leave it
    // as it was.
    f.style.bold = true;
    gf.LoadFont(f, "  ", "");
    EXPECT_EQ(f.name, "Tahoma");
    EXPECT_EQ(f.size, 8);
    EXPECT_FALSE(f.style.bold);
    EXPECT_EQ(f.color, "clBlack");

    gf.AppFontCharSet = "arabic";
    gf.AppFontName = "Arabic Typesetting";
    // The "y" lets the application's font name and character set replace the defaults.
    gf.LoadFont(f, "", "y");
    EXPECT_EQ(f.charset, 178);
    EXPECT_EQ(f.name, "Arabic Typesetting");
}

TEST(TGeneralFunctionsFonts, FontFromDefinitionChildren) {
    TGeneralFunctions gf;
    pugi::xml_document doc;
    doc.load_string("<f><name>Courier</name><size>9</size><charset>greek</charset><style>bu</style></f>");
    auto font = gf.GetFontProp(doc.child("f"));
    EXPECT_EQ(font->name, "Courier");
    EXPECT_EQ(font->size, 9);
    EXPECT_EQ(font->charset, 161);
    // The letters b and u switch on the first and third flags, bold and underline.
    EXPECT_EQ(font->style, (ui::FontStyle{true, false, true, false}));
}

TEST(TGeneralFunctionsFonts, SkinFileSetsColoursAndFonts) {
    test::TempDir dir;
    dir.write("blue.skin",
              "Skin=Blue\r\nBackground=  $FFEEDD  \r\nTitleFont=Segoe UI,14,|Bold|Underline,clNavy\r\n"
              "Unknown=1\r\nSkin=Dark Blue\r\n");
    TGeneralFunctions gf;
    gf.Applyskin(dir.file("blue.skin"));
    // A later line with the same key wins, the unknown key is skipped, and blanks around a value
    // are trimmed.
    EXPECT_EQ(gf.Skinname, "Dark Blue");
    EXPECT_EQ(gf.Background, "$FFEEDD");
    ASSERT_TRUE(gf.Titlefont && gf.Gridfont);
    EXPECT_EQ(gf.Titlefont->name, "Segoe UI");
    EXPECT_EQ(gf.Titlefont->size, 14);
    EXPECT_EQ(gf.Titlefont->style, (ui::FontStyle{true, false, true, false}));
    EXPECT_EQ(gf.Titlefont->color, "clNavy");
    // A font that the file does not mention still exists, with default values.
    EXPECT_EQ(*gf.Gridfont, ui::Font{});

    TGeneralFunctions missing;
    EXPECT_THROW(missing.Applyskin(dir.file("none.skin")), EInOutError);
    // The fonts are created before the file is read, so they are there even when reading fails.
    EXPECT_TRUE(missing.AppTitleFont);
    ui::Font f;
    EXPECT_THROW(gf.StringToFont("Arial,x,,clRed", f), EConvertError);
}

}  // namespace
}  // namespace kv
