/*
 * Checks the layout helpers of TGeneralFunctions: colours taken from captions or turned into HTML,
 * control positions converted between pixels and percentages, font attributes and grid text.
 * Position tests build a parent of known size with Placed, have StoreInPercentage write an XML
 * attribute, and feed such text to GetTlhw to get the pixels back. Error cases also look at the
 * attribute afterwards, because a refused text must leave it as it was.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

// A caption without markers gets clMaroon, but an opening marker without a closing one gives an
// empty colour. In [tc] the two markers would have to share their letters, which does not count as
// closed.
TEST(TGeneralFunctionsLayout, SubtotalColoursComeFromTheMarkersInTheCaptionsOwnCase) {
    TGeneralFunctions gf;
    const struct Case {
        const char* caption;
        const char* colour;
    } cases[] = {
        {"Sub total", "clMaroon"},
        {"Sub total [tc clNavy tc]", "clNavy"},
        {"Sub total [TC ClNaVy Tc]", "ClNaVy"},
        {"[Tc$FF0000tC] Total", "$FF0000"},
        {"Total [tc clNavy", ""},  // never closed
        {"[tc]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.SubTotalColour(c.caption), c.colour) << c.caption;
}

TEST(TGeneralFunctionsLayout, ColoursInHtmlAreRedGreenBlueInUpperCaseHex) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.ColorToHtml(ui::clRed), "#FF0000");
    EXPECT_EQ(gf.ColorToHtml(ui::clNavy), "#000080");
    // The lowest byte is red: 0xABCDEF has EF for red, CD for green and AB for blue.
    EXPECT_EQ(gf.ColorToHtml(0xABCDEF), "#EFCDAB");
    EXPECT_EQ(gf.ColorToHtml(ui::clBtnFace), "#F0F0F0");
}

// A parent of the given outer size with a child placed in it.
struct Placed {
    explicit Placed(int width, int height, int border = 0) : parent("TPanel") {
        parent.width = width, parent.height = height, parent.borderWidth = border;
        child = &parent.Add("TEdit");
    }
    ui::Control parent;
    // Points into parent, so it is valid only while this object lives; a temporary Placed lasts
    // until the end of the full expression.
    ui::Control* child;
};

// The "ptlhw" text that StoreInPercentage writes for a pixel text.
std::string Percentages(const TGeneralFunctions& gf, const std::string& pixels, const ui::Control& wc) {
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("edit");
    gf.StoreInPercentage(n, pixels, wc);
    return n.attribute("ptlhw").value();
}

TEST(TGeneralFunctionsLayout, PositionsGoToPercentagesOfTheParentAndBack) {
    TGeneralFunctions gf;
    Placed placed(333, 217);
    // The first and third numbers are shares of the height, the others of the width: 10 of 217 is
    // 4.6083 and 20 of 333 is 6.006.
    EXPECT_EQ(Percentages(gf, "10,20,30,40", *placed.child), "4.6083,6.006,13.8249,12.012");
    EXPECT_EQ(gf.GetTlhw("4.6083,6.006,13.8249,12.012", *placed.child), "10,20,30,40");

    // Four decimals of a percentage are off by less than 0.001 pixel at these sizes, so rounding
    // finds the original number again.
    for (int top = 0; top <= 217; top += 31)
        for (int width = 1; width <= 333; width += 47) {
            const std::string pixels =
                std::to_string(top) + ",7," + std::to_string(217 - top) + "," + std::to_string(width);
            EXPECT_EQ(gf.GetTlhw(Percentages(gf, pixels, *placed.child), *placed.child), pixels);
        }
}

TEST(TGeneralFunctionsLayout, PixelsComeFromTheClientAreaWithTiesToEven) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.GetTlhw("", *Placed(100, 50).child), "");
    // The border comes off both sides, leaving 100 by 50: 10 percent of 50 is 5 and 20 percent of
    // 100 is 20.
    EXPECT_EQ(gf.GetTlhw("10,20,30,40", *Placed(104, 54, 2).child), "5,20,15,40");
    EXPECT_EQ(gf.GetTlhw("50,50,50,50", *Placed(7, 5).child), "2,4,2,4");  // 2.5 and 3.5
}

TEST(TGeneralFunctionsLayout, ADecimalCommaStillGivesFourReadableNumbers) {
    TGeneralFunctions gf;
    gf.FormatSettings.DecimalSeparator = ',';
    gf.FormatSettings.ThousandSeparator = '.';
    Placed placed(333, 217);
    // A decimal comma would clash with the comma between the numbers, so a dot is written.
    EXPECT_EQ(Percentages(gf, "10,20,30,40", *placed.child), "4.6083,6.006,13.8249,12.012");
    EXPECT_EQ(gf.GetTlhw("4.6083,6.006,13.8249,12.012", *placed.child), "10,20,30,40");

    gf.FormatSettings.DecimalSeparator = ';';
    EXPECT_EQ(Percentages(gf, "10,20,30,40", *placed.child), "4;6083,6;006,13;8249,12;012")
        << "the session's own separator";
    EXPECT_EQ(gf.GetTlhw("4;6083,6;006,13;8249,12;012", *placed.child), "10,20,30,40");
}

TEST(TGeneralFunctionsLayout, BadPositionTextsAreRefusedAndChangeNothing) {
    TGeneralFunctions gf;
    Placed placed(100, 100);
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("edit");
    n.append_attribute("ptlhw") = "1,2,3,4";
    for (const char* bad : {"10,20,30", "10,x,30,40", "10,20,30,4.5", ""}) {
        EXPECT_THROW(gf.StoreInPercentage(n, bad, *placed.child), EConvertError) << bad;
        EXPECT_STREQ(n.attribute("ptlhw").value(), "1,2,3,4");
    }
    // Empty text is absent here because GetTlhw answers it with an empty result.
    for (const char* bad : {"10,20,30", "10,abc,30,40"})
        EXPECT_THROW(gf.GetTlhw(bad, *placed.child), EConvertError) << bad;

    ui::Control alone("TEdit");
    EXPECT_THROW(gf.StoreInPercentage(n, "1,2,3,4", alone), Exception);
    EXPECT_THROW(gf.GetTlhw("1,2,3,4", alone), Exception);
    EXPECT_STREQ(n.attribute("ptlhw").value(), "1,2,3,4");
}

TEST(TGeneralFunctionsLayout, AnEmptyParentIsRefusedInsteadOfWritingEndlessPercentages) {
    TGeneralFunctions gf;
    EXPECT_THROW(Percentages(gf, "1,2,3,4", *Placed(0, 0).child), EInvalidOp);
}

TEST(TGeneralFunctionsLayout, FontTextsGoIntoTheNamedAttribute) {
    TGeneralFunctions gf;
    ui::Font f;
    f.name = "Arial", f.size = 10, f.color = "clBlack";
    f.style.bold = f.style.underline = true;
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("col");
    gf.SaveFont(f, n, "hfont");
    EXPECT_STREQ(n.attribute("hfont").value(), "Arial,10,tftf,clBlack");
    EXPECT_FALSE(n.attribute("font"));
}

TEST(TGeneralFunctionsLayout, GridTextsArePlacedByTheirAlignment) {
    TGeneralFunctions gf;
    const ui::Rect cell{10, 20, 110, 40};
    const struct Case {
        // The x values are 2 inside the left edge, the middle of 10 and 110, and 2 inside the
        // right edge.
        int alignment, x;
    } cases[] = {{0, 12}, {6, 60}, {2, 108}};
    for (const Case& c : cases) {
        ui::Canvas canvas;
        gf.AlignTextinGrid(canvas, c.alignment, cell, "Total");
        EXPECT_EQ(canvas.textAlign, c.alignment);
        ASSERT_EQ(canvas.drawn.size(), 1u);
        EXPECT_EQ(canvas.drawn[0], (ui::Canvas::Text{cell, c.x, 22, "Total", c.alignment}));
    }
    ui::Canvas canvas;
    gf.AlignTextinGrid(canvas, 24, cell, "Total");
    EXPECT_EQ(canvas.textAlign, 24);
    EXPECT_TRUE(canvas.drawn.empty());
}

}  // namespace
}  // namespace kv
