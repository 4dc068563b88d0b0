#include "platform/print/Metafile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/Graphic.h"
#include "support/SmallMetafiles.h"
#include "support/TestSettings.h"

namespace kv::print {
namespace {

using Renderer = std::function<RgbImage(const std::string&, const std::string&)>;

std::string Pixel(const RgbImage& image, int x, int y) {
    return image.rgb.substr((static_cast<std::size_t>(y) * image.width + x) * 3, 3);
}

// The picture drawn, or an empty one after a failure that names the error.
RgbImage Drawn(const Renderer& render, const std::string& bytes, const std::string& name) {
    try {
        return render(bytes, name);
    } catch (const ui::EInvalidGraphic& e) {
        ADD_FAILURE() << e.Message();
        return {};
    }
}

std::string Fixture(const std::string& name) {
    std::ifstream in(test::FixturePath("pictures/" + name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string kRed("\xFF\x00\x00", 3), kWhite("\xFF\xFF\xFF", 3);

TEST(Metafile, PicturesAreDrawnAtTheSizeTheirHeaderStates) {
    struct Case {
        const char* what;
        std::string bytes;
        Renderer render;
        int width, height;
    };
    // Whole millimetres of the reference device are 0.24% short of its micrometres.
    const test::EmfDevice exact{1000, 250, 250600, true};
    const Case cases[] = {
        {"placeable WMF", test::PlaceableWmf(30, 16), RenderWmf, 30, 16},
        {"WMF with a window extent", test::PlainWmf(40, 20), RenderWmf, 40, 20},
        {"WMF whose window is away from the origin", test::PlainWmf({500, 300, 400, 200}), RenderWmf, 400, 200},
        {"WMF whose window runs upwards", test::PlainWmf({100, 50, 40, -20}), RenderWmf, 40, 20},
        {"WMF whose window runs leftwards and upwards", test::PlainWmf({0, 0, -40, -20}), RenderWmf, 40, 20},
        {"WMF with a bitmap", test::PlainWmf({0, 0, 40, 20}, test::WmfFill::Bitmap), RenderWmf, 40, 20},
        {"WMF with a bitmap away from the origin", test::PlainWmf({-70, 30, 40, 20}, test::WmfFill::Bitmap),
         RenderWmf, 40, 20},
        {"EMF", test::Emf(24, 12), RenderEmf, 24, 12},
        {"EMF whose header holds micrometres", test::Emf(300, 150, exact), RenderEmf, 300, 150},
    };
    for (const Case& c : cases) {
        const RgbImage image = Drawn(c.render, c.bytes, c.what);
        EXPECT_EQ(image.width, c.width) << c.what;
        EXPECT_EQ(image.height, c.height) << c.what;
        if (image.rgb.empty()) continue;
        ASSERT_EQ(image.rgb.size(), std::size_t(image.width) * image.height * 3) << c.what;
        // The red top left quarter and the white rest, away from the quarter's outline.
        EXPECT_EQ(Pixel(image, c.width / 4, c.height / 4), kRed) << c.what;
        EXPECT_EQ(Pixel(image, c.width * 3 / 4, c.height / 4), kWhite) << c.what;
        EXPECT_EQ(Pixel(image, c.width / 4, c.height * 3 / 4), kWhite) << c.what;
    }
}

// A drawing of 8 x 4 cm exported by the office suite: a red square, a blue circle, a green
// bitmap and the word "Logo" below them.
TEST(Metafile, DrawingsExportedByAnOfficeSuiteShowTheirShapesTextAndBitmap) {
    const struct {
        const char* file;
        Renderer render;
    } files[] = {{"drawing.wmf", RenderWmf}, {"drawing.emf", RenderEmf}};
    const auto cm = [](double at) { return static_cast<int>(at * 302 / 8); };
    for (const auto& f : files) {
        const RgbImage image = Drawn(f.render, Fixture(f.file), f.file);
        EXPECT_EQ(image.width, 302) << f.file;
        EXPECT_EQ(image.height, 151) << f.file;
        if (image.rgb.empty()) continue;
        ASSERT_EQ(image.rgb.size(), std::size_t(image.width) * image.height * 3) << f.file;
        EXPECT_EQ(Pixel(image, cm(1.5), cm(1.5)), kRed) << f.file;
        EXPECT_EQ(Pixel(image, cm(4), cm(1.5)), std::string("\x00\x00\xFF", 3)) << f.file;
        EXPECT_EQ(Pixel(image, cm(6.5), cm(1.5)), std::string("\x00\xA0\x00", 3)) << f.file;
        for (double x : {0.2, 2.75, 5.25, 7.8}) EXPECT_EQ(Pixel(image, cm(x), cm(1.5)), kWhite) << f.file << " " << x;
        // The word: dark strokes under the square and the circle, none under the bitmap.
        const auto darkIn = [&](double fromX, double toX) {
            int dark = 0;
            for (int y = cm(2.8); y < cm(3.8); ++y)
                for (int x = cm(fromX); x < cm(toX); ++x)
                    dark += static_cast<unsigned char>(Pixel(image, x, y)[1]) < 100;
            return dark;
        };
        EXPECT_GT(darkIn(0.5, 4.5), 100) << f.file;
        EXPECT_EQ(darkIn(5, 8), 0) << f.file;
    }
}

// The office suite's bitmap turned by 30 degrees over a yellow square of 4 x 4 cm: an OR mask
// (in the EMF run-length compressed), then the bitmap by AND. Around the turned bitmap,
// inside the box that the two records fill, the yellow stays: no white of the bitmap's
// ground, no black of the mask.
TEST(Metafile, ARotatedBitmapLeavesWhatLiesAroundIt) {
    const struct {
        const char* file;
        Renderer render;
    } files[] = {{"rotated.emf", RenderEmf}, {"rotated.wmf", RenderWmf}};
    for (const auto& f : files) {
        const RgbImage image = Drawn(f.render, Fixture(f.file), f.file);
        ASSERT_EQ(image.width, 151) << f.file;
        ASSERT_EQ(image.height, 151) << f.file;
        EXPECT_EQ(Pixel(image, 75, 75), std::string("\x00\xA0\x00", 3)) << f.file;
        const std::string yellow("\xFF\xFF\x00", 3);
        for (int at : {27, 124}) {  // the corners of the box, from about 24 to 127
            EXPECT_EQ(Pixel(image, at, 27), yellow) << f.file << " " << at;
            EXPECT_EQ(Pixel(image, at, 124), yellow) << f.file << " " << at;
        }
        int foreign = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::string p = Pixel(image, x, y);
                const auto channel = [&](int i) { return static_cast<unsigned char>(p[i]); };
                // The mask's white beneath the bitmap's smoothed edge may tint it a little.
                foreign += channel(2) > 128 || (channel(0) < 100 && channel(1) < 100);
            }
        EXPECT_EQ(foreign, 0) << f.file;
    }
}

// Dark pixels of the picture in the rows from `top` up to `bottom`.
int DarkPixels(const RgbImage& image, int top, int bottom) {
    int dark = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
        for (int x = 0; x < image.width; ++x) dark += static_cast<unsigned char>(Pixel(image, x, y)[0]) < 100;
    return dark;
}

// Text aligned on its baseline stands on it, also after the state is saved and restored.
TEST(Metafile, WmfTextStandsWhereItsAlignmentPutsIt) {
    using test::RestoreDc, test::SaveDc, test::SetTextAlign;
    constexpr unsigned kTop = 0, kBaseline = 24;
    const struct {
        const char* what;
        std::vector<std::string> state;
        bool onBaseline;
    } cases[] = {
        {"baseline", {SetTextAlign(kBaseline)}, true},
        {"baseline, then a saved state", {SetTextAlign(kBaseline), SaveDc()}, true},
        {"baseline, then saved states, one restored",
         {SetTextAlign(kBaseline), SaveDc(), SaveDc(), SaveDc(), RestoreDc(-1)},
         true},
        {"baseline saved, top set, restored", {SetTextAlign(kBaseline), SaveDc(), SetTextAlign(kTop), RestoreDc(-1)}, true},
        {"baseline in a saved state only", {SaveDc(), SetTextAlign(kBaseline), RestoreDc(-1)}, false},
        {"top, then a saved state", {SetTextAlign(kBaseline), SetTextAlign(kTop), SaveDc()}, false},
        {"two states back", {SetTextAlign(kBaseline), SaveDc(), SetTextAlign(kTop), SaveDc(), RestoreDc(-2), SaveDc()}, true},
        {"back to the first state saved",
         {SetTextAlign(kBaseline), SaveDc(), SetTextAlign(kTop), SaveDc(), SaveDc(), RestoreDc(1)},
         true},
        {"back to the second state saved",
         {SetTextAlign(kBaseline), SaveDc(), SetTextAlign(kTop), SaveDc(), SetTextAlign(kBaseline), SaveDc(), RestoreDc(2)},
         false},
        {"a state never saved", {SetTextAlign(kBaseline), SaveDc(), RestoreDc(-3)}, true},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderWmf, test::WmfWithText(c.state), c.what);
        if (image.rgb.empty()) continue;
        // The text is written at y = 100 and is about 30 pixels high.
        const int above = DarkPixels(image, 60, 100), below = DarkPixels(image, 100, 150);
        EXPECT_GT(c.onBaseline ? above : below, 100) << c.what;
        EXPECT_EQ(c.onBaseline ? below : above, 0) << c.what;
    }
}

// The first and last columns with dark pixels.
std::pair<int, int> InkColumns(const RgbImage& image) {
    int first = image.width, last = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (static_cast<unsigned char>(Pixel(image, x, y)[0]) < 100) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

// Text aligned to the right ends where it is written, on its baseline, at its bottom or
// at its top, also when its record states each character's advance; centred text is
// centred there and left-aligned text begins there.
TEST(Metafile, WmfTextStandsLeftRightOrCentredWhereItIsWritten) {
    using test::SetTextAlign, test::WmfTextOut;
    constexpr unsigned kRight = 2, kCentre = 6, kBottom = 8, kBaseline = 24;
    enum class Side { Left, Centre, Right };
    const struct {
        const char* what;
        unsigned alignment;
        WmfTextOut how;
        Side side;
        bool onBaseline;
    } cases[] = {
        {"right", kRight, WmfTextOut::Plain, Side::Right, false},
        {"right, on the baseline", kRight | kBaseline, WmfTextOut::Plain, Side::Right, true},
        {"right, at the bottom", kRight | kBottom, WmfTextOut::Plain, Side::Right, true},
        {"right, spaced", kRight, WmfTextOut::Spaced, Side::Right, false},
        {"right, spaced, on the baseline", kRight | kBaseline, WmfTextOut::Spaced, Side::Right, true},
        {"centred", kCentre, WmfTextOut::Plain, Side::Centre, false},
        {"centred, spaced", kCentre, WmfTextOut::Spaced, Side::Centre, false},
        {"left, on the baseline", kBaseline, WmfTextOut::Plain, Side::Left, true},
    };
    constexpr int kX = 120;  // "HH" is about 58 pixels wide, its sides a few pixels inside
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderWmf, test::WmfWithText({SetTextAlign(c.alignment)}, kX, c.how), c.what);
        if (image.rgb.empty()) continue;
        const auto [first, last] = InkColumns(image);
        const bool placed = c.side == Side::Left    ? first >= kX && first <= kX + 8
                            : c.side == Side::Right ? last <= kX && last >= kX - 8
                                                    : std::abs(first + last - 2 * kX) <= 4;
        EXPECT_TRUE(placed) << c.what << ": " << first << ".." << last;
        EXPECT_GT(last - first, 40) << c.what;
        const int above = DarkPixels(image, 60, 100), below = DarkPixels(image, 100, 150);
        EXPECT_GT(c.onBaseline ? above : below, 100) << c.what;
        EXPECT_EQ(c.onBaseline ? below : above, 0) << c.what;
    }
}

const std::string kBlue("\x00\x00\xFF", 3);

// The colour, or one that a scaled bitmap's smoothing blends a little with its neighbours.
bool Near(const std::string& pixel, const std::string& colour, int tolerance = 24) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(static_cast<unsigned char>(pixel[i]) - static_cast<unsigned char>(colour[i])) > tolerance) return false;
    return true;
}

std::string Rgb(std::uint32_t rgb) {
    return {static_cast<char>(rgb >> 16 & 0xFF), static_cast<char>(rgb >> 8 & 0xFF), static_cast<char>(rgb & 0xFF)};
}

// Colours that no SVG colour name has, as drawing programs use them (a default fill, a brand
// blue, the stripes of a gradient), for each kind of shape, a line and text: each drawn in
// the very colour its record states, not in the nearest named one.
TEST(Metafile, WmfShapesLinesAndTextHaveTheColoursTheirRecordsState) {
    using test::WithBrush, test::WithPen;
    const struct {
        const char* what;
        std::string records;
        int x, y;  // a pixel inside
        std::uint32_t colour;
    } parts[] = {
        {"rectangle", WithBrush(0x729FCF, test::WmfRectangle({0, 0, 40, 40})), 20, 20, 0x729FCF},
        {"polygon", WithBrush(0x3465A4, test::WmfPolygon({40, 0, 40, 40})), 60, 20, 0x3465A4},
        {"ellipse", WithBrush(0x333333, test::WmfEllipse({80, 0, 40, 40})), 100, 20, 0x333333},
        {"a gradient's stripe", WithBrush(0x00A000, test::WmfPolyPolygon({120, 0, 40, 40})), 140, 20, 0x00A000},
        {"the next stripe", WithBrush(0xF39200, test::WmfPolyPolygon({160, 0, 40, 40})), 180, 20, 0xF39200},
        {"line", WithPen(0x1F6FB2, 8, test::WmfLine(10, 55, 190, 55)), 100, 55, 0x1F6FB2},
    };
    std::vector<std::string> records;
    for (const auto& p : parts) records.push_back(p.records);
    constexpr std::uint32_t kText = 0x1F6FB2;
    records.push_back(test::WmfText(kText, 20, 70));
    const RgbImage image = Drawn(RenderWmf, test::WmfDrawing(200, 120, records), "colours");
    ASSERT_FALSE(image.rgb.empty());
    for (const auto& p : parts) EXPECT_TRUE(Near(Pixel(image, p.x, p.y), Rgb(p.colour), 1)) << p.what;
    // The strokes of the text, 40 pixels high, away from their smoothed edges.
    int inTextColour = 0;
    for (int y = 70; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) inTextColour += Near(Pixel(image, x, y), Rgb(kText), 4);
    EXPECT_GT(inTextColour, 100);
}

// A bitmap of 2 x 2 pixels, 24 bits a pixel: the bottom row white and red, the top row
// red and white.
const std::string kMaskedBits = std::string("\xFF\xFF\xFF\x00\x00\xFF\x00\x00", 8) +
                                std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);

// Pictures over a blue ground whose quarters (top left, top right, bottom left, bottom
// right) are expected in these colours.
TEST(Metafile, BitmapsCoverTheirPlaceAndLeaveWhatTheyDoNotPaint) {
    const test::EmfPlace whole{0, 0, 40, 40};
    const std::vector<std::uint32_t> greenRed{0x0000FF00, 0x00FF0000};
    // A bitmap of 4 x 2 by run lengths: its bottom row two red pixels and the end of the
    // line, its top row a jump over two pixels and two red ones.
    const std::string rle8("\x02\x01\x00\x00\x00\x02\x02\x00\x02\x01\x00\x01", 12);
    const std::string rle4("\x02\x11\x00\x00\x00\x02\x02\x00\x02\x11\x00\x01", 12);
    // A rotated bitmap as drawing programs write it: a mask white where the bitmap is,
    // drawn by OR, then the bitmap, white around it, drawn by AND.
    const std::string mask("\x01\x00\x01\x01\x00\x00\x01\x01\x01\x00\x00\x01", 12);  // bottom: black, white
    const std::string redDib = test::RedDib();
    // Red and white half over blue; a bitmap (the bottom row first, blue, green, red, alpha)
    // of red half, nothing, red, nothing, its colours times its alpha.
    const std::string halfRed("\x80\x00\x7F", 3), halfWhite("\x80\x80\xFF", 3), kBlack(3, '\0');
    const std::string premultiplied("\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00\xFF\xFF\x00\x00\x00\x00", 16);
    using test::EmfBlt;
    const struct {
        const char* what;
        std::string records;
        std::string quarters[4];
    } cases[] = {
        {"RLE8 bitmap", test::EmfStretchedBitmap(test::DibInfo(4, 2, 8, 1, rle8.size(), greenRed), rle8, whole),
         {kBlue, kRed, kRed, kBlue}},
        {"RLE4 bitmap", test::EmfStretchedBitmap(test::DibInfo(4, 2, 4, 2, rle4.size(), greenRed), rle4, whole),
         {kBlue, kRed, kRed, kBlue}},
        {"bitmap stretched 1:2 over the left half",
         test::EmfStretchedBitmap(redDib.substr(0, 40), redDib.substr(40), {0, 0, 20, 40}),
         {kRed, kBlue, kRed, kBlue}},
        {"masked bitmap",
         test::EmfStretchedBitmap(test::DibInfo(2, 2, 8, 1, mask.size(), {0, 0x00FFFFFF}), mask, whole, 0x00EE0086) +
             test::EmfStretchedBitmap(test::DibInfo(2, 2, 24, 0, kMaskedBits.size(), {}), kMaskedBits, whole, 0x008800C6),
         {kRed, kBlue, kBlue, kRed}},
        {"bitmap whose white is transparent (TRANSPARENTBLT)",
         test::EmfBlended(EmfBlt::Transparent, test::DibInfo(2, 2, 24, 0, kMaskedBits.size(), {}), kMaskedBits, whole,
                          0x00FFFFFF),
         {kRed, kBlue, kBlue, kRed}},
        {"bitmap blended by half (ALPHABLEND)",
         test::EmfBlended(EmfBlt::AlphaBlend, test::DibInfo(2, 2, 24, 0, kMaskedBits.size(), {}), kMaskedBits, whole,
                          0x00800000),
         {halfRed, halfWhite, halfWhite, halfRed}},
        {"bitmap of its own alpha, its colours premultiplied (ALPHABLEND)",
         test::EmfBlended(EmfBlt::AlphaBlend, test::DibInfo(2, 2, 32, 0, premultiplied.size(), {}), premultiplied, whole,
                          0x01FF0000),
         {kRed, kBlue, halfRed, kBlue}},
        {"bitmap of 32 bits copied, its fourth byte no alpha",
         test::EmfStretchedBitmap(test::DibInfo(2, 2, 32, 0, premultiplied.size(), {}), premultiplied, whole),
         {kRed, kBlack, std::string("\x80\x00\x00", 3), kBlack}},
    };
    for (const auto& c : cases) {
        const std::string ground = test::EmfFill(0x00FF0000, {-1, -1, 42, 42});
        const RgbImage image = Drawn(RenderEmf, test::Emf(40, 40, {}, ground + c.records), c.what);
        if (image.rgb.empty()) continue;
        const int at[4][2] = {{10, 10}, {30, 10}, {10, 30}, {30, 30}};
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(Near(Pixel(image, at[q][0], at[q][1]), c.quarters[q])) << c.what << ", quarter " << q;
    }
}

// A rotated or transparent bitmap as the office suite writes it in a WMF: a mask white where
// the bitmap is (8 bits a pixel), drawn by OR, then the bitmap, white around it, drawn by
// AND. Around the bitmap the blue ground stays.
TEST(Metafile, AMaskedBitmapOfAWmfLeavesWhatLiesAroundIt) {
    const test::WmfPlace whole{0, 0, 40, 40};
    const std::string mask("\x00\x01\x00\x00\x01\x00\x00\x00", 8);  // bottom: black, white
    const std::string wmf = test::WmfDrawing(
        40, 40,
        {test::WithBrush(0x0000FF, test::WmfRectangle({-1, -1, 42, 42})),
         test::WmfStretchedBitmap(test::DibInfo(2, 2, 8, 0, mask.size(), {0, 0x00FFFFFF}), mask, whole, 0x00EE0086),
         test::WmfStretchedBitmap(test::DibInfo(2, 2, 24, 0, kMaskedBits.size(), {}), kMaskedBits, whole, 0x008800C6)});
    const RgbImage image = Drawn(RenderWmf, wmf, "masked");
    ASSERT_FALSE(image.rgb.empty());
    const struct {
        int x, y;
        std::string colour;
    } quarters[] = {{10, 10, kRed}, {30, 10, kBlue}, {10, 30, kBlue}, {30, 30, kRed}};
    for (const auto& q : quarters) EXPECT_TRUE(Near(Pixel(image, q.x, q.y), q.colour)) << q.x << ", " << q.y;
}

// libwmf draws a bitmap whose rows run top-down as nothing.
TEST(Metafile, TopDownBitmapsOfAWmfAreDrawnUpright) {
    const RgbImage image = Drawn(RenderWmf, test::PlainWmf({0, 0, 40, 20}, test::WmfFill::TopDownBitmap), "top-down");
    ASSERT_FALSE(image.rgb.empty());
    EXPECT_EQ(Pixel(image, 10, 2), kRed);    // the bitmap's top row
    EXPECT_EQ(Pixel(image, 10, 7), kWhite);  // its bottom row
    EXPECT_EQ(Pixel(image, 30, 5), kWhite);
}

// How many pixels of the rows from `top` up to `bottom` and the columns from `left` up to
// `right` pass `test`.
int PixelsIn(const RgbImage& image, int left, int top, int right, int bottom,
             const std::function<bool(const std::string&)>& test) {
    int found = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) found += test(Pixel(image, x, y));
    return found;
}
bool IsDark(const std::string& p) { return static_cast<unsigned char>(p[0]) < 100 && static_cast<unsigned char>(p[2]) < 100; }

// A pen of width 0 (GDI's cosmetic pen) and one of a single unit at 2,540 units an inch
// both draw a line a pixel wide, as GDI draws them.
TEST(Metafile, WmfHairlinesAreAPixelWide) {
    const struct {
        const char* what;
        int width;
    } pens[] = {{"cosmetic pen", 0}, {"pen of one unit", 1}};
    for (const auto& pen : pens) {
        // 2,540 x 1,270 units at 2,540 an inch: 96 x 48 pixels; the line at y = 24 from x = 10 to 86.
        const std::string wmf = test::Placeable(
            test::WmfDrawing(2540, 1270, {test::WithPen(0x000000, pen.width, test::WmfLine(254, 635, 2286, 635))}), 2540,
            1270, 2540);
        const RgbImage image = Drawn(RenderWmf, wmf, pen.what);
        if (image.rgb.empty()) continue;
        EXPECT_GE(PixelsIn(image, 0, 20, 96, 28, IsDark), 70) << pen.what;
    }
}

// Where a WMF sets its mapping mode: not at all, or before or after its window's records.
enum class ModeAt { Nowhere, BeforeTheWindow, AfterTheWindow };

// A WMF as Windows programs write one: placeable (1,440 units an inch, its box and window
// 2,880 x 1,440 units: 192 x 96 pixels) or not (its window 800 x 400 pixels), its window's
// origin at `x`, `y`, and `mode` set where `at` says, then `records`: a red rectangle over
// the middle half of the window and a hairline across it, 7/8 of the way down.
std::string WmfOfAMiddleHalf(bool placeable, int x, int y, unsigned mode, ModeAt at,
                             const std::vector<std::string>& records = {}) {
    const int width = placeable ? 2880 : 800, height = placeable ? 1440 : 400;
    std::vector<std::string> all = {test::SetWindowOrg(x, y), test::SetWindowExt(width, height)};
    if (at != ModeAt::Nowhere)
        all.insert(at == ModeAt::BeforeTheWindow ? all.begin() : all.end(), test::SetMapMode(mode));
    all.insert(all.end(), records.begin(), records.end());
    all.push_back(test::WithBrush(0xFF0000, test::WmfRectangle({x + width / 4, y + height / 4, width / 2, height / 2})));
    all.push_back(test::WithPen(0x000000, 0, test::WmfLine(x, y + height * 7 / 8, x + width, y + height * 7 / 8)));
    const std::string wmf = test::Wmf(all);
    return placeable ? test::Placeable(wmf, width, height, 1440) : wmf;
}

// A WMF that sets MM_ISOTROPIC or MM_ANISOTROPIC, as most Windows programs begin one, is
// drawn as the same WMF without it, pixel for pixel: placeable or not, the mode set before or
// after the window's records, the window's origin at 0, 0 or away from it. The plain one
// shows its red middle half and its hairline.
TEST(Metafile, AWmfOfAnIsotropicOrAnisotropicMappingIsDrawnAsWithoutIt) {
    for (bool placeable : {true, false})
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{500, -300}}) {
            const std::string what = std::string(placeable ? "placeable" : "not placeable") + ", window at " +
                                     std::to_string(x) + ", " + std::to_string(y);
            const RgbImage plain = Drawn(RenderWmf, WmfOfAMiddleHalf(placeable, x, y, 0, ModeAt::Nowhere), what);
            if (plain.rgb.empty()) continue;
            const int w = plain.width, h = plain.height, line = h * 7 / 8;
            EXPECT_EQ(Pixel(plain, w / 2, h / 2), kRed) << what;
            EXPECT_EQ(Pixel(plain, w / 8, h / 2), kWhite) << what;
            EXPECT_GE(PixelsIn(plain, 0, line - 2, w, line + 3, IsDark), w * 9 / 10) << what;
            for (unsigned mode : {7u, 8u})
                for (ModeAt at : {ModeAt::BeforeTheWindow, ModeAt::AfterTheWindow}) {
                    const std::string mapped = what + ", mode " + std::to_string(mode) +
                                               (at == ModeAt::BeforeTheWindow ? " before" : " after") + " the window";
                    const RgbImage image = Drawn(RenderWmf, WmfOfAMiddleHalf(placeable, x, y, mode, at), mapped);
                    EXPECT_EQ(image.width, w) << mapped;
                    EXPECT_EQ(image.height, h) << mapped;
                    EXPECT_TRUE(image.rgb == plain.rgb) << mapped;
                }
        }
}

// A box of the picture, in pixels: left, top, right, bottom.
struct PixelBox {
    int left, top, right, bottom;
};

// Under each mapping a placeable WMF of 192 x 96 pixels (2,880 x 1,440 units at 1,440 an
// inch) sets, its red rectangle lands where GDI maps it: the units of each mode at 96
// pixels an inch, the y axis of the fixed ones upwards, a window's extent set in them
// changing nothing; the viewport's origin and extent where the file sets them, also
// moved and scaled; MM_ISOTROPIC shrinking the viewport along one axis to keep the
// aspect; the viewport and window a saved state held coming back with it; without a window
// of its own, the header's box, wherever it lies.
TEST(Metafile, AWmfIsMappedAsGdiMapsItsModeWindowAndViewport) {
    using test::SetMapMode, test::SetWindowExt, test::SetViewportExt;
    const struct {
        const char* what;
        std::vector<std::string> mapping;
        test::WmfPlace red;
        PixelBox expected;
        int boxLeft = 0, boxTop = 0;
    } cases[] = {
        {"MM_TEXT", {SetMapMode(1), SetWindowExt(5, 5)}, {0, 0, 96, 48}, {0, 0, 96, 48}},
        {"MM_LOMETRIC", {SetMapMode(2), SetWindowExt(5, 5)}, {0, 0, 254, -127}, {0, 0, 96, 48}},
        {"MM_HIMETRIC", {SetMapMode(3), SetWindowExt(5, 5)}, {0, 0, 2540, -1270}, {0, 0, 96, 48}},
        {"MM_LOENGLISH", {SetMapMode(4), SetWindowExt(5, 5)}, {0, 0, 100, -50}, {0, 0, 96, 48}},
        {"MM_HIENGLISH", {SetMapMode(5), SetWindowExt(5, 5)}, {0, 0, 1000, -500}, {0, 0, 96, 48}},
        {"MM_TWIPS", {SetMapMode(6), SetWindowExt(5, 5)}, {0, 0, 1440, -720}, {0, 0, 96, 48}},
        {"a viewport's origin and extent",
         {SetMapMode(8), SetWindowExt(100, 100), test::SetViewportOrg(96, 0), SetViewportExt(96, 96)},
         {0, 0, 50, 50}, {96, 0, 144, 48}},
        {"origins moved and an extent scaled",
         {SetMapMode(8), SetWindowExt(100, 100), SetViewportExt(96, 96), test::ScaleViewportExt(1, 2, 1, 2),
          test::OffsetViewportOrg(96, 48), test::OffsetWindowOrg(-50, 0)},
         {0, 0, 100, 100}, {120, 48, 168, 96}},
        {"MM_ISOTROPIC of a square window", {SetMapMode(7), SetWindowExt(100, 100)}, {0, 0, 100, 50}, {0, 0, 96, 48}},
        {"MM_ISOTROPIC of a wide window", {SetMapMode(7), SetWindowExt(400, 100)}, {0, 0, 200, 100}, {0, 0, 96, 48}},
        {"a state saved and restored",
         {SetMapMode(8), SetWindowExt(100, 100), SetViewportExt(96, 96), test::SaveDc(), test::SetWindowOrg(50, 50),
          test::SetViewportOrg(96, 48), SetViewportExt(48, 48), test::RestoreDc(-1)},
         {0, 0, 50, 50}, {0, 0, 48, 48}},
        {"a box away from 0, 0", {}, {1440, 720, 1440, 720}, {0, 0, 96, 48}, 1440, 720},
    };
    const auto isRed = [](const std::string& p) { return p == kRed; };
    for (const auto& c : cases) {
        std::vector<std::string> records = c.mapping;
        records.push_back(test::WithBrush(0xFF0000, test::WmfRectangle(c.red)));
        const std::string wmf =
            test::Placeable(test::Wmf(records), c.boxLeft + 2880, c.boxTop + 1440, 1440, c.boxLeft, c.boxTop);
        const RgbImage image = Drawn(RenderWmf, wmf, c.what);
        if (image.rgb.empty()) continue;
        // Red inside the box, within the pen's edge, and nowhere outside it.
        const PixelBox& b = c.expected;
        EXPECT_EQ(PixelsIn(image, b.left + 1, b.top + 1, b.right - 1, b.bottom - 1, isRed),
                  (b.right - b.left - 2) * (b.bottom - b.top - 2))
            << c.what;
        EXPECT_EQ(PixelsIn(image, 0, 0, image.width, image.height, isRed),
                  PixelsIn(image, b.left - 1, b.top - 1, b.right + 1, b.bottom + 1, isRed))
            << c.what;
    }
}

// Expects the square from 14, 14 to 66, 66 of `image` to show a hatch of colour `hatch` over
// the colour `between`, each in its share, and the two together in at least `percent` of its
// pixels, within `tolerance` of their colours.
void ExpectHatchInSquare(const RgbImage& image, std::uint32_t hatch, std::uint32_t between, int tolerance, int percent,
                         const std::string& what) {
    if (image.rgb.empty()) return;
    const auto inside = [&](std::uint32_t colour) {
        return PixelsIn(image, 14, 14, 66, 66, [&](const std::string& p) { return Near(p, Rgb(colour), tolerance); });
    };
    const int inHatch = inside(hatch), inBetween = inside(between);
    EXPECT_GT(inHatch, 52 * 52 / 8) << what;
    EXPECT_GT(inBetween, 52 * 52 / 2) << what;
    EXPECT_GE(inHatch + inBetween, 52 * 52 * percent / 100) << what << ": " << inHatch << " + " << inBetween;
}

// A hatched brush draws its hatch in its colour over the background colour when the
// background mode is opaque, and over what lies beneath when it is transparent.
TEST(Metafile, WmfHatchedBrushesDrawTheirHatchOverTheBackground) {
    constexpr std::uint32_t kHatch = 0xE30613, kBackground = 0xFFEE00, kGround = 0x3465A4;
    constexpr unsigned kCross = 4, kDiagonalCross = 5, kTransparent = 1, kOpaque = 2;
    const struct {
        const char* what;
        unsigned hatch, mode;
        std::uint32_t between;  // the colour between the hatch's lines
    } cases[] = {{"cross, opaque", kCross, kOpaque, kBackground},
                 {"diagonal cross, transparent", kDiagonalCross, kTransparent, kGround}};
    for (const auto& c : cases) {
        const std::string wmf = test::WmfDrawing(
            80, 80,
            {test::WithBrush(kGround, test::WmfRectangle({-1, -1, 82, 82})), test::SetBkMode(c.mode),
             test::SetBkColour(kBackground), test::WithHatch(c.hatch, kHatch, test::WmfRectangle({10, 10, 60, 60}))});
        ExpectHatchInSquare(Drawn(RenderWmf, wmf, c.what), kHatch, c.between, 4, 100, c.what);
    }
}

// A hatched brush of an EMF draws its hatch in its colour over the background colour when
// the background mode is opaque, and over what lies beneath when it is transparent: the
// mode when the shape is drawn, whatever it was when the brush was made and selected.
TEST(Metafile, EmfHatchedBrushesDrawTheirHatchOverTheBackground) {
    constexpr std::uint32_t kHatch = 0xE30613, kBackground = 0xFFEE00, kGround = 0x3465A4;
    constexpr unsigned kCross = 4, kDiagonalCross = 5, kTransparent = 1, kOpaque = 2;
    const auto bgr = [](std::uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16; };
    using test::EmfBkMode, test::EmfHatchedBrush;
    const std::string square = test::EmfRectangle({10, 10, 60, 60});
    const struct {
        const char* what;
        std::string brushAndMode;
        std::uint32_t between;  // the colour between the hatch's lines
        std::string shape;
    } cases[] = {
        {"cross, opaque", EmfBkMode(kOpaque) + EmfHatchedBrush(kCross, bgr(kHatch)), kBackground, square},
        {"diagonal cross, transparent", EmfBkMode(kTransparent) + EmfHatchedBrush(kDiagonalCross, bgr(kHatch)), kGround, square},
        {"cross, made while opaque, drawn transparent",
         EmfBkMode(kOpaque) + EmfHatchedBrush(kCross, bgr(kHatch)) + EmfBkMode(kTransparent), kGround, square},
        {"cross, opaque, a rounded rectangle", EmfBkMode(kOpaque) + EmfHatchedBrush(kCross, bgr(kHatch)), kBackground,
         test::EmfRecord(44, {10, 10, 70, 70, 4, 4})},
    };
    for (const auto& c : cases) {
        const std::string records = test::EmfFill(bgr(kGround), {-1, -1, 82, 82}) + test::EmfBkColour(bgr(kBackground)) +
                                    c.brushAndMode + test::EmfRecord(37, {0x80000008}) + c.shape;
        // The hatch's pixels are smoothed a little where the picture's scale is not whole.
        ExpectHatchInSquare(Drawn(RenderEmf, test::Emf(80, 80, {}, records), c.what), kHatch, c.between, 48, 95, c.what);
    }
}

// Text is drawn as written, whatever characters it holds: markup characters as such,
// bytes of its font's character set as their characters.
TEST(Metafile, WmfTextIsDrawnAsItsCharactersWhateverTheyAre) {
    constexpr unsigned kAnsi = 0, kCyrillic = 204;
    const auto drawn = [](unsigned charset, const std::string& bytes) {
        return Drawn(RenderWmf, test::WmfDrawing(400, 80, {test::SetBkMode(1), test::WmfTextIn(charset, bytes, 10, 10)}),
                     bytes);
    };
    const auto inkWidth = [](const RgbImage& image) {
        const auto [first, last] = InkColumns(image);
        return last - first;
    };
    for (const char* text : {"a<b & c", "&amp;", "caf\xE9"}) EXPECT_GT(inkWidth(drawn(kAnsi, text)), 40) << text;
    EXPECT_GT(inkWidth(drawn(kAnsi, "&amp;")), 3 * inkWidth(drawn(kAnsi, "&")));
    // One byte, one letter of each set: Cyrillic Zhe, Latin AE.
    const RgbImage zhe = drawn(kCyrillic, "\xC6"), ae = drawn(kAnsi, "\xC6");
    EXPECT_GT(DarkPixels(zhe, 0, 80), 100);
    EXPECT_GT(DarkPixels(ae, 0, 80), 100);
    EXPECT_NE(zhe.rgb, ae.rgb);
}

// Text in the Symbol face of the symbol set is drawn as that face's signs, a list's bullet
// • and Greek letters typed in Latin ones: as the same face draws the same signs written
// as Unicode (a WMF's bytes in the Greek set, an EMF's characters), also with text in
// Arial after it, as in a list. Another symbol face's bytes stay what they were.
TEST(Metafile, TextInTheSymbolFaceIsDrawnAsItsSigns) {
    constexpr unsigned kAnsi = 0, kSymbol = 2, kGreek = 161;
    const auto wmf = [](const std::string& face, unsigned charset, const std::string& bytes, const std::string& after = "") {
        return Drawn(RenderWmf,
                     test::WmfDrawing(200, 80, {test::SetBkMode(1), test::WmfTextIn(charset, bytes, 10, 10, face), after}),
                     face + ' ' + bytes);
    };
    const auto emf = [](unsigned charset, const std::u16string& text, const std::vector<int>& advances = {}) {
        return Drawn(RenderEmf,
                     test::Emf(200, 80, {}, test::EmfFont("Symbol", 40, charset) + test::EmfTextOut(text, 10, 10, 0, {}, advances)),
                     "Symbol");
    };
    const struct {
        const char* what;
        RgbImage symbol, unicode;
    } cases[] = {
        {"WMF bullet and alpha", wmf("Symbol", kSymbol, "\xB7" "a"), wmf("Symbol", kGreek, "\x95\xE1")},
        {"WMF bullet, then Arial", wmf("Symbol", kSymbol, "\xB7", test::WmfTextIn(kAnsi, "HH", 60, 10)),
         wmf("Symbol", kGreek, "\x95", test::WmfTextIn(kAnsi, "HH", 60, 10))},
        {"WMF Greek capitals and a sign", wmf("Symbol", kSymbol, "SW\xB1"), wmf("Symbol", kGreek, "\xD3\xD9\xB1")},
        {"EMF bullet and alpha", emf(kSymbol, u"\uF0B7\uF061"), emf(kAnsi, u"\u2022\u03B1")},
        {"EMF spaced", emf(kSymbol, u"\uF0B7\uF061", {50, 30}), emf(kAnsi, u"\u2022\u03B1", {50, 30})},
        {"WMF Wingdings", wmf("Wingdings", kSymbol, "\xB7" "a"), wmf("Wingdings", kAnsi, "\xB7" "a")},
    };
    for (const auto& c : cases) {
        EXPECT_GT(DarkPixels(c.unicode, 0, 80), 100) << c.what;
        EXPECT_TRUE(c.symbol.rgb == c.unicode.rgb) << c.what;
    }
}

std::string Hex(const std::string& pixel) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned char>(pixel[0]),
                  static_cast<unsigned char>(pixel[1]), static_cast<unsigned char>(pixel[2]));
    return text;
}

// A brush and the colours of its tile's quarters: top left, top right, bottom left, bottom right.
struct PatternBrushCase {
    const char* what;
    std::string brush;
    std::uint32_t quarters[4];
};
// A shape's records and a pixel well inside it.
struct ShapeCase {
    const char* what;
    std::string records;
    int x, y;
};

// A pattern brush tiles its bitmap from the picture's origin, one bitmap pixel a pixel,
// over each kind of shape it fills: a bitmap of colours in its own colours, a monochrome
// one made as a bitmap pattern (BS_PATTERN) in the text colour for its 0 bits and the
// background colour for its 1 bits. Each shape stands at an odd place, so that a tiling
// from the shape's corner shows.
TEST(Metafile, WmfPatternBrushesTileTheirBitmap) {
    constexpr std::uint32_t kRedish = 0xE30613, kGreen = 0x00A000, kBlueish = 0x3465A4, kYellow = 0xFFEE00;
    constexpr unsigned kPattern = 3, kDibPattern = 5;
    // 2 x 2 pixels, the bottom row first: 24 bits a pixel, and 1 bit a pixel (top row 1 0, bottom row 0 1).
    const std::string colours = test::DibInfo(2, 2, 24, 0, 16, {}) +
                                std::string("\x13\x06\xE3\x00\xEE\xFF\x00\x00\xA4\x65\x34\x00\xA0\x00\x00\x00", 16);
    const std::string mono = test::DibInfo(2, 2, 1, 0, 8, {0x00FF00FF, 0x0000FFFF}) + std::string("\x40\0\0\0\x80\0\0\0", 8);
    const PatternBrushCase brushes[] = {
        {"colours", test::WmfPatternBrush(colours, kDibPattern), {kBlueish, kGreen, kRedish, kYellow}},
        {"monochrome bitmap pattern", test::SetTextColour(kRedish) + test::SetBkColour(kGreen) + test::WmfPatternBrush(mono, kPattern),
         {kGreen, kRedish, kRedish, kGreen}},
        {"monochrome DIB pattern", test::WmfPatternBrush(mono, kDibPattern), {0x00FFFF, 0xFF00FF, 0xFF00FF, 0x00FFFF}},
    };
    constexpr std::uint32_t kPatCopy = 0x00F00021;
    const ShapeCase shapes[] = {
        {"rectangle", test::WmfRectangle({1, 1, 23, 23}), 11, 11},
        {"polygon", test::WmfPolygon({31, 1, 23, 23}), 41, 11},
        {"polypolygon", test::WmfPolyPolygon({61, 1, 23, 23}), 71, 11},
        {"ellipse", test::WmfEllipse({91, 1, 23, 23}), 101, 11},
        {"pie", test::WmfArcOf(test::WmfArc::Pie, {1, 31, 23, 23}, 24, 42, 1, 42), 11, 37},
        {"chord", test::WmfArcOf(test::WmfArc::Chord, {31, 31, 23, 23}, 54, 42, 31, 42), 41, 37},
        {"PATBLT", test::WmfPatBlt(kPatCopy, {61, 31, 23, 23}), 71, 41},
        {"region", test::WmfRegion({91, 31, 23, 23}) + test::PaintRegion(1), 101, 41},
    };
    for (const auto& b : brushes) {
        std::vector<std::string> records = {test::WithBrush(0xFFFFFF, test::WmfRectangle({-1, -1, 122, 62})), b.brush,
                                            test::SelectObject(0), test::WmfRecord(0x02FA, {5, 0, 0, 0, 0}),
                                            test::SelectObject(1), test::DeleteObject(1)};  // no pen
        for (const auto& s : shapes) records.push_back(s.records);
        const RgbImage image = Drawn(RenderWmf, test::WmfDrawing(120, 60, records, 2), b.what);
        if (image.rgb.empty()) continue;
        for (const auto& s : shapes) {
            std::string found, tiled;  // the 2 x 2 pixels from the one inside, as hex
            for (int y = s.y; y < s.y + 2; ++y)
                for (int x = s.x; x < s.x + 2; ++x) {
                    found += Hex(Pixel(image, x, y)) + ' ';
                    tiled += Hex(Rgb(b.quarters[y % 2 * 2 + x % 2])) + ' ';
                }
            EXPECT_EQ(found, tiled) << b.what << ", " << s.what;
        }
    }
}

// A pattern brush of an EMF fills each kind of shape with its bitmap tiled from the
// picture's origin, a monochrome one in the colours of its table, and with no edge of
// another colour where no pen is selected.
TEST(Metafile, EmfPatternBrushesTileTheirBitmap) {
    constexpr std::uint32_t kRedish = 0xE30613, kGreen = 0x00A000, kBlueish = 0x3465A4, kYellow = 0xFFEE00;
    // 8 x 8 pixels of four quarters, the bottom rows first: 24 bits a pixel, and 1 bit a pixel.
    std::string colours, mono;
    for (int row = 0; row < 8; ++row) {
        const bool bottom = row < 4;
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t rgb = bottom ? (x < 4 ? kRedish : kYellow) : (x < 4 ? kBlueish : kGreen);
            test::PutLe(colours, rgb, 3);  // blue, green, red
        }
        mono += std::string(bottom ? "\x0F" : "\xF0", 1) + std::string(3, '\0');
    }
    const PatternBrushCase brushes[] = {
        {"colours", test::EmfPatternBrush(test::DibInfo(8, 8, 24, 0, colours.size(), {}), colours),
         {kBlueish, kGreen, kRedish, kYellow}},
        {"monochrome", test::EmfPatternBrush(test::DibInfo(8, 8, 1, 0, mono.size(), {kRedish, kGreen}), mono),
         {kGreen, kRedish, kRedish, kGreen}},
    };
    const ShapeCase shapes[] = {  // the corner of a tile well inside
        {"rectangle", test::EmfRectangle({3, 3, 40, 40}), 16, 16},
        {"polygon", test::EmfPolygon({51, 3, 40, 40}), 64, 16},
        {"ellipse", test::EmfEllipse({99, 3, 40, 40}), 112, 16},
    };
    const auto dark = [](const std::string& p) { return Near(p, Rgb(0), 60); };
    for (const auto& b : brushes) {
        std::string records = b.brush;
        for (const auto& s : shapes) records += s.records;
        const RgbImage image = Drawn(RenderEmf, test::Emf(144, 48, {}, records), b.what);
        if (image.rgb.empty()) continue;
        for (const auto& s : shapes)
            for (int q = 0; q < 4; ++q) {
                const int x = s.x + 2 + 4 * (q % 2), y = s.y + 2 + 4 * (q / 2);
                EXPECT_TRUE(Near(Pixel(image, x, y), Rgb(b.quarters[q]))) << b.what << ", " << s.what << ", quarter " << q
                                                                          << ": " << Hex(Pixel(image, x, y));
            }
        EXPECT_EQ(PixelsIn(image, 0, 0, 144, 48, dark), 0) << b.what;
    }
}

// The longest run of dark pixels along a row (or a column) of the picture, and where it lies.
struct DarkRun {
    int length = 0, at = 0;
};
DarkRun LongestDarkRun(const RgbImage& image, bool alongRows) {
    DarkRun longest;
    const int lines = alongRows ? image.height : image.width, length = alongRows ? image.width : image.height;
    for (int line = 0; line < lines; ++line)
        for (int i = 0, run = 0; i < length; ++i) {
            run = IsDark(alongRows ? Pixel(image, i, line) : Pixel(image, line, i)) ? run + 1 : 0;
            if (run > longest.length) longest = {run, line};
        }
    return longest;
}

// An underlined or struck-out font draws a line along the whole text, beneath its letters
// or through them, turned with the text; plain "HH" has no dark run longer than a crossbar.
TEST(Metafile, WmfTextIsUnderlinedAndStruckOutAsItsFontStates) {
    const auto drawn = [](bool underline, bool strikeOut, int escapement, int x, int y) {
        return Drawn(RenderWmf, test::WmfDrawing(120, 120, {test::DecoratedTextHH(underline, strikeOut, escapement, x, y)}),
                     "decorated");
    };
    const RgbImage plain = drawn(false, false, 0, 20, 40);
    ASSERT_FALSE(plain.rgb.empty());
    const auto [first, last] = InkColumns(plain);
    const int textLength = last - first + 1;
    int inkTop = plain.height, inkBottom = -1;
    for (int y = 0; y < plain.height; ++y)
        if (PixelsIn(plain, 0, y, plain.width, y + 1, IsDark) > 0) inkTop = std::min(inkTop, y), inkBottom = y;
    EXPECT_LT(LongestDarkRun(plain, true).length, textLength * 2 / 3);
    const struct {
        const char* what;
        bool underline, strikeOut;
        int escapement;
    } cases[] = {
        {"underlined", true, false, 0},
        {"struck out", false, true, 0},
        {"underlined, turned by 90 degrees", true, false, 900},
    };
    for (const auto& c : cases) {
        // The letters' tops 40 pixels in, as the plain text's: turned, the text runs up from
        // 40, 100, its tops at x = 40 and its feet to the right.
        const bool turned = c.escapement != 0;
        const RgbImage image = turned ? drawn(c.underline, c.strikeOut, c.escapement, 40, 100)
                                      : drawn(c.underline, c.strikeOut, c.escapement, 20, 40);
        if (image.rgb.empty()) continue;
        const DarkRun run = LongestDarkRun(image, !turned);
        EXPECT_GE(run.length, textLength * 9 / 10) << c.what;
        if (c.underline)
            EXPECT_GT(run.at, inkBottom - 4) << c.what;
        else
            EXPECT_TRUE(run.at > inkTop + 4 && run.at < inkBottom - 4) << c.what << ": " << run.at;
    }
}

// With the background mode opaque, text is drawn on its box painted in the background colour,
// in its text colour; in a state SaveDC opened after the mode and colours were set too, as
// the office suite writes its text.
TEST(Metafile, WmfTextOnAnOpaqueBackgroundHasItsBoxPainted) {
    constexpr std::uint32_t kBackground = 0x00C000, kText = 0x1F6FB2;
    const auto green = [](const std::string& p) { return Near(p, Rgb(kBackground), 4); };
    const auto inTextColour = [](const std::string& p) { return Near(p, Rgb(kText), 4); };
    for (bool saved : {false, true})
        for (unsigned mode : {1u, 2u}) {
            const std::string what = std::string(mode == 2 ? "opaque" : "transparent") + (saved ? ", saved" : "");
            const std::string wmf = test::WmfDrawing(200, 80,
                                                     {test::SetBkMode(mode), test::SetBkColour(kBackground), test::SetTextColour(kText),
                                                      saved ? test::SaveDc() : "", test::WmfTextIn(0, "HH", 20, 20)});
            const RgbImage image = Drawn(RenderWmf, wmf, what);
            if (image.rgb.empty()) continue;
            const int painted = PixelsIn(image, 0, 0, 200, 80, green);
            if (mode == 2)
                EXPECT_GT(painted, 40 * 30) << what;
            else
                EXPECT_EQ(painted, 0) << what;
            EXPECT_GT(PixelsIn(image, 0, 20, 200, 60, inTextColour), 100) << what;
        }
}

// After a saved state is restored, an EMF's mapping and world transform are the ones the
// state held: the transform as it was set, or modified on either side.
TEST(Metafile, EmfMappingAndWorldTransformComeBackWithTheirState) {
    using test::EmfWorldTransform;
    constexpr unsigned kIdentity = 1, kLeft = 2, kRight = 3;
    const test::EmfXform doubled{2, 0, 0, 2, 10, 0}, halved{0.5f, 0, 0, 0.5f, 0, 0};
    const std::string saveDc = test::EmfRecord(33, {}), restoreDc = test::EmfRecord(34, {test::U(-1)});
    const std::string reset = saveDc + EmfWorldTransform({}, kIdentity) + restoreDc;
    const struct {
        const char* what;
        std::string transform;
        test::EmfPlace square;
        int redX, redY, whiteX, whiteY;
    } cases[] = {
        {"doubled", EmfWorldTransform(doubled) + reset, {0, 0, 20, 20}, 30, 20, 5, 20},  // 10..50 x 0..40
        {"doubled, halved in a saved state", EmfWorldTransform(doubled) + saveDc + EmfWorldTransform(halved, kLeft) + restoreDc,
         {0, 25, 20, 20}, 30, 70, 25, 40},
        {"doubled, then moved", EmfWorldTransform({2, 0, 0, 2, 0, 0}) + EmfWorldTransform({1, 0, 0, 1, 10, 0}, kRight) + reset,
         {0, 0, 10, 10}, 20, 10, 35, 10},  // 10..30 x 0..20; moved before, 20..40
        {"mapped to twice the size in a saved state",
         saveDc + test::EmfRecord(17, {8}) + test::EmfRecord(9, {100, 100}) + test::EmfRecord(11, {200, 200}) +
             test::EmfRecord(12, {10, 0}) + restoreDc,
         {0, 0, 20, 20}, 10, 10, 30, 10},  // 10..50 x 0..40 as mapped
    };
    for (const auto& c : cases) {
        const RgbImage image =
            Drawn(RenderEmf, test::Emf(100, 100, {}, c.transform + test::EmfFill(0x0000FF, c.square)), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, c.redX, c.redY), kRed) << c.what;
        EXPECT_EQ(Pixel(image, c.whiteX, c.whiteY), kWhite) << c.what;
    }
}

// EXCLUDECLIPRECT keeps drawing out of its rectangle: in device units, under a mapping as
// the office suite writes it, and until a state saved before it is restored.
TEST(Metafile, EmfExcludedRectanglesAreLeftOut) {
    const auto exclude = [](const test::EmfPlace& p) {
        return test::EmfRecord(29, {test::U(p.x), test::U(p.y), test::U(p.x + p.width), test::U(p.y + p.height)});
    };
    // 2,540 units an inch at 96 pixels an inch: the squares of 80 and 40 pixels from 10 and 30.
    const std::string mapped = test::EmfRecord(17, {8}) + test::EmfRecord(9, {2540, 2540}) + test::EmfRecord(11, {96, 96});
    const struct {
        const char* what;
        std::string records;
        std::string middle;
    } cases[] = {
        {"pixels", exclude({30, 30, 40, 40}) + test::EmfFill(0x0000FF, {10, 10, 80, 80}), kWhite},
        {"mapped", mapped + exclude({794, 794, 1058, 1058}) + test::EmfFill(0x0000FF, {265, 265, 2117, 2117}), kWhite},
        // Hundredths of a millimetre upwards, 4 pixels a millimetre on the picture's device:
        // the rectangles from their top down.
        {"mapped upwards",
         test::EmfRecord(17, {3}) + exclude({750, -750, 1000, -1000}) + test::EmfFill(0x0000FF, {250, -250, 2000, -2000}),
         kWhite},
        {"restored", test::EmfRecord(33, {}) + exclude({30, 30, 40, 40}) + test::EmfRecord(34, {test::U(-1)}) +
                         test::EmfFill(0x0000FF, {10, 10, 80, 80}),
         kRed},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, 20, 20), kRed) << c.what;
        EXPECT_EQ(Pixel(image, 50, 50), c.middle) << c.what;
        EXPECT_EQ(Pixel(image, 95, 95), kWhite) << c.what;
    }
}

// A clipping region set by EXTSELECTCLIPRGN, in device units, crops what follows, as office
// programs crop a picture; one combined with another (RGN_AND), or a rectangle set within
// another, keeps the part they share; a region of none clips no more, and a region set in a
// saved state ends with it.
TEST(Metafile, EmfClippingRegionsCropWhatFollows) {
    using test::EmfClipRegion, test::EmfRecord;
    constexpr unsigned kAnd = 1, kCopy = 5;
    const std::string within = EmfRecord(30, {0, 0, 50, 100});  // INTERSECTCLIPRECT of the left half
    // 2,540 units an inch at 96 pixels an inch.
    const std::string mapped = EmfRecord(17, {8}) + EmfRecord(9, {2540, 2540}) + EmfRecord(11, {96, 96});
    const std::string all = test::EmfFill(0x0000FF, {0, 0, 100, 100});
    // 4,097 boxes of a pixel, on the even pixels from 10, 10 up to 30, 30.
    std::vector<test::EmfPlace> dots;
    for (int i = 0; i < 4097; ++i) dots.push_back({10 + i % 10 * 2, 10 + i / 10 % 10 * 2, 1, 1});
    const struct {
        const char* what;
        std::string records;
        std::string at15, at35, at60, at90;  // the colours at 15, 15 to 90, 90
    } cases[] = {
        {"a region", EmfClipRegion({{10, 10, 30, 30}}, kCopy) + all, kRed, kRed, kWhite, kWhite},
        {"a region within a rectangle", within + EmfClipRegion({{30, 30, 30, 30}}, kAnd) + all, kWhite, kRed, kWhite, kWhite},
        {"a rectangle within a rectangle", within + EmfRecord(30, {30, 30, 100, 100}) + all, kWhite, kRed, kWhite, kWhite},
        {"a region, then none", EmfClipRegion({{10, 10, 30, 30}}, kCopy) + EmfClipRegion({}, kCopy) + all, kRed, kRed, kRed,
         kRed},
        {"a region in a saved state", EmfRecord(33, {}) + EmfClipRegion({{10, 10, 30, 30}}, kCopy) + EmfRecord(34, {test::U(-1)}) + all,
         kRed, kRed, kRed, kRed},
        {"a region under a mapping", mapped + EmfClipRegion({{10, 10, 30, 30}}, kCopy) + test::EmfFill(0x0000FF, {0, 0, 2646, 2646}),
         kRed, kRed, kWhite, kWhite},
        {"a region of more boxes than are followed one by one: the box that holds them", EmfClipRegion(dots, kCopy) + all,
         kRed, kWhite, kWhite, kWhite},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, 15, 15), c.at15) << c.what;
        EXPECT_EQ(Pixel(image, 35, 35), c.at35) << c.what;
        EXPECT_EQ(Pixel(image, 60, 60), c.at60) << c.what;
        EXPECT_EQ(Pixel(image, 90, 90), c.at90) << c.what;
    }
}

// Lines drawn with no pen (PS_NULL, made or the stock NULL_PEN) leave no trace, in the
// brush's colour or any other, wherever they are drawn from; the current position moves
// along them all the same.
TEST(Metafile, EmfLinesOfNoPenAreNotDrawn) {
    using test::EmfRecord, test::U;
    constexpr unsigned kPsNull = 5;
    const std::string redBrush = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1});
    const std::string madeNull = EmfRecord(38, {2, kPsNull, 1, 0, 0x00FF00}) + EmfRecord(37, {2});
    const std::string extNull = EmfRecord(95, {2, 0, 0, 0, 0, kPsNull, 1, 0, 0x00FF00, 0, 0}) + EmfRecord(37, {2});
    const std::string stockNull = EmfRecord(37, {0x80000008});
    const std::string black = EmfRecord(37, {0x80000007});
    const std::string line = EmfRecord(27, {10, 50}) + EmfRecord(54, {90, 50});  // MOVETOEX, LINETO
    std::string points;
    for (int v : {10, 20, 90, 20, 90, 80}) test::PutLe(points, U(v), 2);
    const std::string polyline = EmfRecord(87, {10, 20, 90, 80, 3}, points), polylineOn = EmfRecord(89, {10, 20, 90, 80, 3}, points);
    const std::string arc = EmfRecord(45, {10, 10, 90, 90, 90, 10, 10, 90});
    const std::string strokedPath = EmfRecord(59, {}) + line + EmfRecord(60, {}) + EmfRecord(64, {0, 0, 100, 100});
    const struct {
        const char* what;
        std::string records;
        bool blackOnTheRight;  // a black line down the right, at 90
    } cases[] = {
        {"a line of a pen of PS_NULL", madeNull + line, false},
        {"a polyline of an extended pen of PS_NULL", extNull + polyline, false},
        {"a polyline and an arc of the stock NULL_PEN", stockNull + polyline + arc, false},
        {"a path stroked with no pen", madeNull + strokedPath, false},
        {"a black line on from where a line of no pen ended", madeNull + line + black + EmfRecord(54, {90, 90}), true},
        {"a black line on from where a polyline of no pen ended",
         stockNull + EmfRecord(27, {0, 0}) + polylineOn + black + EmfRecord(54, {90, 20}), true},
    };
    const auto red = [](const std::string& p) { return Near(p, kRed, 100); };
    const auto drawn = [](const std::string& p) { return p != kWhite; };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, redBrush + c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(PixelsIn(image, 0, 0, 100, 100, red), 0) << c.what;
        EXPECT_EQ(PixelsIn(image, 85, 25, 96, 75, drawn) > 0, c.blackOnTheRight) << c.what;
        EXPECT_EQ(PixelsIn(image, 0, 0, 80, 100, drawn), 0) << c.what;
    }
}

// A pen draws its lines as wide as it states, in logical units under the mapping in force,
// and one of CREATEPEN dashed so wide solid, as the device draws them.
TEST(Metafile, EmfPensDrawLinesAsWideAsTheyState) {
    using test::EmfRecord;
    constexpr unsigned kSolid = 0, kDash = 1;
    const auto pen = [](unsigned style, unsigned width) {
        return EmfRecord(38, {2, style, width, 0, 0x000000}) + EmfRecord(37, {2});
    };
    const std::string mapped = EmfRecord(17, {8}) + EmfRecord(9, {2540, 2540}) + EmfRecord(11, {96, 96});
    const struct {
        const char* what;
        std::string records;
    } cases[] = {
        {"10 pixels", pen(kSolid, 10) + EmfRecord(27, {0, 50}) + EmfRecord(54, {100, 50})},
        {"10 pixels dashed", pen(kDash, 10) + EmfRecord(27, {0, 50}) + EmfRecord(54, {100, 50})},
        {"265 units of 2,540 an inch", mapped + pen(kSolid, 265) + EmfRecord(27, {0, 1323}) + EmfRecord(54, {2646, 1323})},
        {"an extended pen of 265 units of 2,540 an inch",
         mapped + EmfRecord(95, {2, 0, 0, 0, 0, 0x10000, 265, 0, 0x000000, 0, 0}) + EmfRecord(37, {2}) +
             EmfRecord(27, {0, 1323}) + EmfRecord(54, {2646, 1323})},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(PixelsIn(image, 5, 47, 95, 54, IsDark), 90 * 7) << c.what;
        EXPECT_EQ(Pixel(image, 50, 40), kWhite) << c.what;
        EXPECT_EQ(Pixel(image, 50, 60), kWhite) << c.what;
    }
}

// A shape of several polygons running the same way is filled by the alternate rule, with
// its holes, as the device fills it until a record sets the winding rule.
TEST(Metafile, EmfShapesOfSeveralPolygonsAreFilledByTheDevicesRule) {
    const std::string ring = test::EmfPolyPolygon({{10, 10, 80, 80}, {30, 30, 40, 40}});
    const struct {
        const char* what;
        std::string records;
        std::string inHole;
    } cases[] = {
        {"alternate, as a device context starts", ring, kWhite},
        {"winding", test::EmfRecord(19, {2}) + ring, kRed},
    };
    for (const auto& c : cases) {
        const std::string redBrush = test::EmfRecord(39, {1, 0, 0x0000FF, 0}) + test::EmfRecord(37, {1});
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, redBrush + c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, 20, 50), kRed) << c.what;
        EXPECT_EQ(Pixel(image, 50, 50), c.inHole) << c.what;
    }
}

// Text drawn with ETO_OPAQUE has its box painted in the background colour in force, also
// text of no characters, as programs fill a rectangle fast; without it, only the text is drawn.
TEST(Metafile, EmfTextWithAnOpaqueBoxHasItsBoxPainted) {
    using test::EmfBkColour, test::EmfRecord, test::EmfTextOut;
    constexpr std::uint32_t kGreen = 0x00C000, kOpaque = 2;
    const std::string saveDc = EmfRecord(33, {}), restoreDc = EmfRecord(34, {test::U(-1)});
    const test::EmfPlace box{10, 10, 100, 50};
    const struct {
        const char* what;
        std::vector<std::string> records;
        bool painted, text;
    } cases[] = {
        {"a box of no text", {EmfBkColour(kGreen), EmfTextOut("", 0, 0, kOpaque, box)}, true, false},
        {"text on its box", {EmfBkColour(kGreen), test::EmfArial(40), EmfTextOut("HH", 20, 20, kOpaque, box)}, true, true},
        {"a box after a colour set in a saved state", {EmfBkColour(kGreen), saveDc, EmfBkColour(0x0000FF), restoreDc,
                                                        EmfTextOut("", 0, 0, kOpaque, box)}, true, false},
        {"text without the option", {EmfBkColour(kGreen), test::EmfArial(40), EmfTextOut("HH", 20, 20, 0, box)}, false, true},
    };
    const auto green = [&](const std::string& p) { return Near(p, Rgb(kGreen), 4); };
    const auto black = [](const std::string& p) { return Near(p, Rgb(0), 100); };
    for (const auto& c : cases) {
        std::string records;
        for (const std::string& r : c.records) records += r;
        const RgbImage image = Drawn(RenderEmf, test::Emf(200, 80, {}, records), c.what);
        if (image.rgb.empty()) continue;
        // Inside the box, away from its edges: its colour all over, or around the text.
        const int inBox = PixelsIn(image, 12, 12, 108, 58, green), text = PixelsIn(image, 0, 0, 200, 80, black);
        EXPECT_GE(inBox, c.painted ? (c.text ? 96 * 46 / 2 : 96 * 46) : 0) << c.what;
        EXPECT_EQ(PixelsIn(image, 0, 0, 200, 80, green) > 0, c.painted) << c.what;
        EXPECT_EQ(Pixel(image, 150, 70), kWhite) << c.what;
        EXPECT_EQ(text > 100, c.text) << c.what << ": " << text << " dark pixels";
    }
}

// A mapping of an EMF, and a box in its logical units (left, top, right, bottom).
struct MappedBox {
    const char* what;
    std::string mapping;
    int left, top, right, bottom;
};

// Under a mapping whose y axis runs upwards (MM_LOMETRIC, or a window and a viewport of
// opposite signs), each kind of box shape is drawn between its corners, whichever of them
// the record gives first: the device orders them. A mapping of fixed units places the
// window's and the viewport's origins as the others do.
TEST(Metafile, EmfShapesUnderAnUpwardMappingAreDrawnBetweenTheirCorners) {
    using test::EmfRecord, test::U;
    // Both take the square from 25, 25 to 75, 75 on the picture of 100 x 100 pixels: 4
    // pixels a millimetre, tenths of a millimetre upwards; tenths of a pixel upwards from the foot.
    const MappedBox mappings[] = {
        {"MM_LOMETRIC", EmfRecord(17, {2}), 63, -63, 187, -187},
        {"MM_LOMETRIC from the picture's foot", EmfRecord(17, {2}) + EmfRecord(12, {0, 100}), 63, 187, 187, 63},
        {"MM_HIMETRIC, its window moved", EmfRecord(17, {3}) + EmfRecord(10, {1000, U(-1000)}), 1625, -1625, 2875, -2875},
        {"MM_TEXT, its window moved", EmfRecord(10, {100, 100}), 125, 125, 175, 175},
        {"MM_ANISOTROPIC upwards",
         EmfRecord(17, {8}) + EmfRecord(9, {1000, 1000}) + EmfRecord(11, {100, U(-100)}) + EmfRecord(12, {0, 100}), 250, 750,
         750, 250},
    };
    const std::string redBrush = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1});
    for (const auto& m : mappings)
        for (bool topFirst : {true, false})
            for (const auto& [shape, type] : {std::pair{"RECTANGLE", 43}, std::pair{"ELLIPSE", 42}, std::pair{"ROUNDRECT", 44}}) {
                const int top = topFirst ? m.top : m.bottom, bottom = topFirst ? m.bottom : m.top;
                std::string record = EmfRecord(type, {U(m.left), U(top), U(m.right), U(bottom)});
                if (type == 44) record = EmfRecord(type, {U(m.left), U(top), U(m.right), U(bottom), 20, 20});
                const std::string what = std::string(shape) + " under " + m.what + (topFirst ? ", top first" : ", bottom first");
                const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, m.mapping + redBrush + record), what);
                if (image.rgb.empty()) continue;
                EXPECT_EQ(Pixel(image, 50, 50), kRed) << what;
                EXPECT_EQ(Pixel(image, 10, 10), kWhite) << what;
                EXPECT_EQ(Pixel(image, 90, 90), kWhite) << what;
            }
}

// ROUNDRECT's corners are rounded by an ellipse of the corner's width and height, under any
// mapping: the square from 10, 10 to 90, 90 by a circle 40 pixels wide.
TEST(Metafile, EmfRoundedRectanglesAreRoundedByTheirCornersEllipse) {
    using test::EmfRecord, test::U;
    const struct {
        const char* what;
        std::string mapping;
        std::initializer_list<std::uint32_t> fields;  // the box, the corner
    } cases[] = {
        {"pixels", "", {10, 10, 90, 90, 40, 40}},
        {"MM_LOMETRIC", EmfRecord(17, {2}), {25, U(-25), 225, U(-225), 100, 100}},
        {"MM_LOMETRIC from the picture's foot", EmfRecord(17, {2}) + EmfRecord(12, {0, 100}), {25, 225, 225, 25, 100, 100}},
        {"MM_ANISOTROPIC, both origins moved",
         EmfRecord(17, {8}) + EmfRecord(9, {1000, 1000}) + EmfRecord(11, {100, 100}) + EmfRecord(10, {U(-200), U(-200)}) +
             EmfRecord(12, {U(-5), U(-5)}),
         {U(-50), U(-50), 750, 750, 400, 400}},
    };
    const std::string redBrush = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1}) + EmfRecord(37, {0x80000008});
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, c.mapping + redBrush + EmfRecord(44, c.fields)), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, 15, 22), kRed) << c.what;  // inside the corner's circle
        EXPECT_EQ(Pixel(image, 12, 12), kWhite) << c.what;
        EXPECT_EQ(Pixel(image, 50, 50), kRed) << c.what;
    }
}

// A hatch is drawn in cells of 8 device pixels, whatever world transform places the shape
// it fills: its lines cross a column every 8 pixels.
TEST(Metafile, EmfHatchesKeepTheDevicesCellsUnderAWorldTransform) {
    constexpr unsigned kHorizontal = 0;
    const struct {
        const char* what;
        std::string transform;
        test::EmfPlace square;  // 10, 10 to 70, 70 on the picture
    } cases[] = {
        {"no transform", "", {10, 10, 60, 60}},
        {"doubled", test::EmfWorldTransform({2, 0, 0, 2, 0, 0}), {5, 5, 30, 30}},
        {"halved and moved", test::EmfWorldTransform({0.5f, 0, 0, 0.5f, 5, 5}), {10, 10, 120, 120}},
    };
    for (const auto& c : cases) {
        const std::string records = c.transform + test::EmfBkMode(1) + test::EmfHatchedBrush(kHorizontal, 0x000000) +
                                    test::EmfRecord(37, {0x80000008}) + test::EmfRectangle(c.square);
        const RgbImage image = Drawn(RenderEmf, test::Emf(80, 80, {}, records), c.what);
        if (image.rgb.empty()) continue;
        int lines = 0;
        for (int y = 14; y < 66; ++y) lines += IsDark(Pixel(image, 40, y)) && !IsDark(Pixel(image, 40, y - 1));
        EXPECT_GE(lines, 6) << c.what;
        EXPECT_LE(lines, 7) << c.what;
    }
}

// A pie (and a chord) takes its radii from its box under any mapping: the half of the circle
// from 25, 25 to 75, 75 above its diagonal, pixels or under a mapping whose origins are moved.
TEST(Metafile, EmfPiesTakeTheirRadiiFromTheirBox) {
    using test::EmfRecord, test::U;
    const MappedBox cases[] = {
        {"pixels", "", 25, 25, 75, 75},
        {"MM_ANISOTROPIC, both origins moved",
         EmfRecord(17, {8}) + EmfRecord(9, {1000, 1000}) + EmfRecord(11, {100, 100}) + EmfRecord(10, {U(-200), U(-200)}) +
             EmfRecord(12, {U(-5), U(-5)}),
         100, 100, 600, 600},
        {"MM_TEXT, its window moved", EmfRecord(10, {100, 100}), 125, 125, 175, 175},
    };
    const std::string redBrush = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1}) + EmfRecord(37, {0x80000008});
    for (const auto& c : cases)
        for (std::uint32_t type : {47u, 46u}) {  // PIE, CHORD
            const std::string what = std::string(type == 47 ? "PIE, " : "CHORD, ") + c.what;
            const std::string shape = EmfRecord(type, {U(c.left), U(c.top), U(c.right), U(c.bottom), U(c.right), U(c.top),
                                                       U(c.left), U(c.bottom)});
            const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, c.mapping + redBrush + shape), what);
            if (image.rgb.empty()) continue;
            EXPECT_EQ(Pixel(image, 35, 35), kRed) << what;
            EXPECT_EQ(Pixel(image, 28, 50), kRed) << what;
            EXPECT_EQ(Pixel(image, 30, 30), kWhite) << what;  // beyond the circle
            EXPECT_EQ(Pixel(image, 60, 60), kWhite) << what;  // beneath the diagonal
        }
}

// An ellipse, a rectangle or a rounded rectangle drawn while a path is made adds its outline
// to the path, which is filled (FILLPATH) or clipped to (SELECTCLIPPATH), where the
// converter wrote an element into the path and the picture was refused.
TEST(Metafile, EmfShapesInAPathAddTheirOutlines) {
    using test::EmfRecord;
    const std::string redBrush = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1});
    const std::string fillPath = EmfRecord(62, {0, 0, 100, 100});
    const std::string clipPath = EmfRecord(67, {5}) + test::EmfFill(0x0000FF, {0, 0, 100, 100});
    const struct {
        const char* what;
        std::string shape;
        std::string use;
        std::string nearTheCorner;  // at 13, 13
    } cases[] = {
        {"an ellipse filled", EmfRecord(42, {10, 10, 90, 90}), fillPath, kWhite},
        {"a rectangle filled", EmfRecord(43, {10, 10, 90, 90}), fillPath, kRed},
        {"a rounded rectangle filled", EmfRecord(44, {10, 10, 90, 90, 40, 40}), fillPath, kWhite},
        {"an ellipse clipped to", EmfRecord(42, {10, 10, 90, 90}), clipPath, kWhite},
    };
    for (const auto& c : cases) {
        const std::string path = EmfRecord(59, {}) + c.shape + EmfRecord(60, {});
        const RgbImage image = Drawn(RenderEmf, test::Emf(100, 100, {}, redBrush + path + c.use), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_EQ(Pixel(image, 50, 50), kRed) << c.what;
        EXPECT_EQ(Pixel(image, 13, 13), c.nearTheCorner) << c.what;
        EXPECT_EQ(Pixel(image, 50, 15), kRed) << c.what;
        EXPECT_EQ(Pixel(image, 95, 50), kWhite) << c.what;
    }
}

// Text is drawn as written whatever characters it holds: "]]>", which ends a CDATA section
// of the drawing, stays where it stands; the noncharacter U+FFFE, which no XML may hold,
// is left out and the rest drawn.
TEST(Metafile, EmfTextIsDrawnAsItsCharactersWhateverTheyAre) {
    const auto drawn = [](const std::u16string& text) {
        return Drawn(RenderEmf, test::Emf(200, 80, {}, test::EmfArial(40) + test::EmfTextOut(text, 10, 10, 0, {})), "text");
    };
    // The marks first, then letters: only the brackets reach below the baseline (at 46),
    // and they were drawn behind the letters.
    const RgbImage marks = drawn(u"]]>HHHHHH");
    if (!marks.rgb.empty()) {
        EXPECT_GT(PixelsIn(marks, 0, 48, 40, 60, IsDark), 0) << "]]>";
        EXPECT_EQ(PixelsIn(marks, 40, 48, 200, 60, IsDark), 0) << "]]>";
    }
    EXPECT_GT(DarkPixels(drawn(u"H\uFFFEH"), 0, 80), 100) << "U+FFFE";
}

// Text whose record states each character's advance has each character where the advances
// before it reach, as office programs space and justify text: from where it is written, or
// the advances' sum before it when aligned on its right, half of it when centred.
TEST(Metafile, EmfTextStandsAtTheAdvancesItsRecordStates) {
    const struct {
        const char* what;
        std::string align;
        int x;
        std::pair<int, int> ink;  // the first and last columns the ink may reach, at least
    } cases[] = {
        {"aligned on its left", "", 10, {10, 110}},
        {"aligned on its right", test::EmfRecord(22, {2}), 190, {70, 170}},
        {"centred", test::EmfRecord(22, {6}), 100, {40, 140}},
    };
    for (const auto& c : cases) {
        const std::string text = test::EmfTextOut(u"II", c.x, 10, 0, {}, {100, 20});
        const RgbImage image = Drawn(RenderEmf, test::Emf(200, 80, {}, test::EmfArial(40) + c.align + text), c.what);
        if (image.rgb.empty()) continue;
        const auto [first, last] = InkColumns(image);
        EXPECT_LE(first, c.ink.first + 6) << c.what;
        EXPECT_GE(last, c.ink.second - 6) << c.what;
        EXPECT_LE(last - first, c.ink.second - c.ink.first + 12) << c.what;
    }
}

// PATBLT paints its box: with the brush, black, white, or the inverse of what lies beneath.
TEST(Metafile, WmfPatBltPaintsItsBox) {
    constexpr std::uint32_t kPatCopy = 0x00F00021, kPatInvert = 0x005A0049, kDstInvert = 0x00550009,
                            kBlackness = 0x00000042, kWhiteness = 0x00FF0062;
    const test::WmfPlace box{10, 10, 20, 20};
    const std::string red = test::WithBrush(0xFF0000, test::WmfRectangle({-1, -1, 42, 42}));
    const struct {
        const char* what;
        std::vector<std::string> records;
        std::uint32_t colour;
    } cases[] = {
        {"a file of one PATBLT, black", {test::WmfPatBlt(kBlackness, box)}, 0x000000},
        {"white over red", {red, test::WmfPatBlt(kWhiteness, box)}, 0xFFFFFF},
        {"the brush", {red, test::WithBrush(0x0000FF, test::WmfPatBlt(kPatCopy, box))}, 0x0000FF},
        {"red inverted", {red, test::WmfPatBlt(kDstInvert, box)}, 0x00FFFF},
        {"blue brush over white, inverted", {test::WithBrush(0x0000FF, test::WmfPatBlt(kPatInvert, box))}, 0xFFFF00},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderWmf, test::WmfDrawing(40, 40, c.records), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_TRUE(Near(Pixel(image, 20, 20), Rgb(c.colour), 1)) << c.what;
        EXPECT_FALSE(Near(Pixel(image, 35, 35), Rgb(c.colour), 1)) << c.what;
    }
}

// A gradient as drawing programs write it: its stripes by XOR, the shape (an ellipse)
// painted black by copy and the same stripes by XOR again, each pass in a saved state;
// the stripes stay inside the ellipse, in their own colours, and around it the ground.
TEST(Metafile, AWmfGradientPaintedByXorAroundAnEllipseFillsTheEllipse) {
    constexpr unsigned kXor = 7, kCopy = 13;
    // A null pen in the second slot, selected throughout; the brushes take the first.
    const std::string nullPen = test::WmfRecord(0x02FC, {0, 0, 0, 0}) + test::WmfRecord(0x02FA, {5, 0, 0, 0, 0}) +
                                test::WmfRecord(0x012D, {1}) + test::WmfRecord(0x01F0, {0});
    std::string stripes;
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < 8; ++i) {
        colours.push_back(0x0000FF + 0x1F1F00 * std::uint32_t(i));
        stripes += test::WithBrush(colours.back(), test::WmfPolygon({0, 10 * i, 80, 10}));
    }
    const auto pass = [&](unsigned mode, const std::string& drawing) {
        return test::SetRop2(mode) + test::SaveDc() + drawing + test::RestoreDc(-1);
    };
    const std::string wmf =
        test::WmfDrawing(80, 80, {nullPen, pass(kXor, stripes),
                                  pass(kCopy, test::WithBrush(0x000000, test::WmfEllipse({0, 0, 80, 80}))),
                                  pass(kXor, stripes), test::SetRop2(kCopy)},
                         2);
    const RgbImage image = Drawn(RenderWmf, wmf, "gradient");
    ASSERT_FALSE(image.rgb.empty());
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(Near(Pixel(image, 40, 10 * i + 5), Rgb(colours[i]), 4)) << "stripe " << i;
    for (int corner : {2, 77}) {
        EXPECT_EQ(Pixel(image, corner, 2), kWhite) << corner;
        EXPECT_EQ(Pixel(image, corner, 77), kWhite) << corner;
    }
}

// The mean colour of the pixels from `left`, `top` up to `right`, `bottom`.
std::string MeanIn(const RgbImage& image, int left, int top, int right, int bottom) {
    long long sum[3] = {0, 0, 0}, count = 0;
    PixelsIn(image, left, top, right, bottom, [&](const std::string& p) {
        for (int i = 0; i < 3; ++i) sum[i] += static_cast<unsigned char>(p[i]);
        return ++count > 0;
    });
    if (count == 0) return {};
    return {static_cast<char>(sum[0] / count), static_cast<char>(sum[1] / count), static_cast<char>(sum[2] / count)};
}

// The office suite's hairlines (pens of width 0), a crosshatch over a light ground and a
// gradient in an ellipse, 8 x 4 cm: its WMF shows each zone as its EMF does.
TEST(Metafile, AnOfficeSuitesHairlinesHatchAndGradientLookInItsWmfAsInItsEmf) {
    const RgbImage wmf = Drawn(RenderWmf, Fixture("fills.wmf"), "fills.wmf");
    const RgbImage emf = Drawn(RenderEmf, Fixture("fills.emf"), "fills.emf");
    ASSERT_FALSE(wmf.rgb.empty());
    ASSERT_FALSE(emf.rgb.empty());
    ASSERT_EQ(wmf.width, emf.width);
    ASSERT_EQ(wmf.height, emf.height);
    const auto cm = [&](double at) { return static_cast<int>(at * wmf.width / 8); };
    // The hairlines: the EMF's are smoothed, so fewer of their pixels are dark.
    const int inWmf = PixelsIn(wmf, cm(0.4), cm(0.4), cm(2.6), cm(3.6), IsDark);
    const int inEmf = PixelsIn(emf, cm(0.4), cm(0.4), cm(2.6), cm(3.6), IsDark);
    EXPECT_GT(inEmf, 100);
    EXPECT_GE(inWmf, inEmf * 3 / 4) << inWmf << " dark pixels, the EMF's " << inEmf;
    EXPECT_LE(inWmf, inEmf * 2) << inWmf << " dark pixels, the EMF's " << inEmf;
    // The crosshatch over its ground, by its mean colour; the gradient from yellow at the
    // top to blue at the bottom, down the ellipse's middle.
    const auto sameMean = [&](double left, double top, double right, double bottom) {
        return Near(MeanIn(wmf, cm(left), cm(top), cm(right), cm(bottom)),
                    MeanIn(emf, cm(left), cm(top), cm(right), cm(bottom)), 12);
    };
    EXPECT_TRUE(sameMean(3.1, 0.6, 4.9, 3.4)) << "hatch";
    for (double y : {0.8, 1.25, 2.0, 2.75, 3.2}) EXPECT_TRUE(sameMean(6.4, y - 0.1, 6.6, y + 0.1)) << "gradient at " << y;
    // Around the ellipse, inside its box, the ground stays white.
    EXPECT_EQ(Pixel(wmf, cm(5.6), cm(0.6)), kWhite);
    EXPECT_EQ(Pixel(wmf, cm(7.4), cm(3.4)), kWhite);
}

// A gradient painted by XOR in an EMF, as drawing programs write it: its stripes by XOR, the
// shape (an ellipse, or a polygon as the office suite writes one) painted black by copy and
// the same stripes by XOR again, each pass in a saved state. The stripes stay inside the
// shape, in their own colours, and inside the clipping region in force; around the shape the
// ground stays, and what is drawn after is clipped as before. Stripes by XOR without their
// twin, and stripes by copy, are drawn as they always were.
TEST(Metafile, AnEmfGradientPaintedByXorAroundAShapeFillsTheShape) {
    using test::EmfRecord, test::U;
    constexpr unsigned kXor = 7, kCopy = 13;
    constexpr std::uint32_t kStep = 0x1F1F00, kOtherStep = 0x001F1F;
    // Eight stripes 10 pixels high, from blue on by `step` (0xRRGGBB), which their records
    // state as 0x00BBGGRR.
    const auto colour = [](std::uint32_t step, int stripe) { return 0x0000FF + step * std::uint32_t(stripe); };
    const auto stripes = [&](std::uint32_t step) {
        std::string records;
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t rgb = colour(step, i);
            records += test::EmfFill((rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16, {0, 10 * i, 80, 10});
        }
        return records;
    };
    const auto pass = [](unsigned mode, const std::string& drawing) {
        return EmfRecord(20, {mode}) + EmfRecord(33, {}) + drawing + EmfRecord(34, {U(-1)});
    };
    const std::string blackBrush = EmfRecord(39, {1, 0, 0, 0}) + EmfRecord(37, {1});
    const std::string ellipse = blackBrush + test::EmfEllipse({0, 0, 80, 80});
    const std::string square = blackBrush + test::EmfPolygon({10, 30, 30, 30});
    // The stripes, then `shape`, then the stripes of `secondStep`.
    const auto gradient = [&](const std::string& shape, std::uint32_t secondStep) {
        return pass(kXor, stripes(kStep)) + pass(kCopy, shape) + pass(kXor, stripes(secondStep)) + EmfRecord(20, {kCopy});
    };
    const std::string leftHalf = EmfRecord(30, {0, 0, 40, 80});  // INTERSECTCLIPRECT
    const std::string stripe4 = Rgb(colour(kStep, 4)), stripe7 = Rgb(colour(kStep, 7)), black = Rgb(0);
    const struct {
        const char* what;
        std::string records;
        std::string left, right, bottom, topRight;  // at 20, 45; 60, 45; the bottom corners; 77, 2
    } cases[] = {
        {"an ellipse", gradient(ellipse, kStep), stripe4, stripe4, kWhite, kRed},
        {"an ellipse within the left half", leftHalf + gradient(ellipse, kStep), stripe4, kWhite, kWhite, kWhite},
        {"a square on the left", gradient(square, kStep), stripe4, kWhite, kWhite, kRed},
        {"stripes by XOR without their twin", pass(kXor, stripes(kStep)) + pass(kCopy, ellipse) + EmfRecord(20, {kCopy}),
         black, black, stripe7, kRed},
        {"stripes by XOR and others", gradient(ellipse, kOtherStep), Rgb(colour(kOtherStep, 4)), Rgb(colour(kOtherStep, 4)),
         Rgb(colour(kOtherStep, 7)), kRed},
        {"stripes by copy", pass(kCopy, stripes(kStep)) + pass(kCopy, ellipse) + pass(kCopy, stripes(kStep)), stripe4,
         stripe4, stripe7, kRed},
    };
    // No pen; after the gradient, red squares in the top corners.
    const std::string noPen = EmfRecord(37, {0x80000008});
    const std::string after = test::EmfFill(0x0000FF, {0, 0, 6, 6}) + test::EmfFill(0x0000FF, {74, 0, 6, 6});
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderEmf, test::Emf(80, 80, {}, noPen + c.records + after), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_TRUE(Near(Pixel(image, 20, 45), c.left, 4)) << c.what;
        EXPECT_TRUE(Near(Pixel(image, 60, 45), c.right, 4)) << c.what;
        EXPECT_TRUE(Near(Pixel(image, 2, 77), c.bottom, 4)) << c.what;
        EXPECT_TRUE(Near(Pixel(image, 77, 77), c.bottom, 4)) << c.what;
        EXPECT_EQ(Pixel(image, 2, 2), kRed) << c.what;
        EXPECT_EQ(Pixel(image, 77, 2), c.topRight) << c.what;
    }
}

// The office suite's gradient in an ellipse, as in its WMF: inside the ellipse's box and
// around the ellipse the ground stays white; inside, the stripes run from yellow at the top
// to blue at the bottom.
TEST(Metafile, AnOfficeSuitesEmfGradientFillsItsEllipseAlone) {
    const RgbImage emf = Drawn(RenderEmf, Fixture("fills.emf"), "fills.emf");
    ASSERT_FALSE(emf.rgb.empty());
    const auto cm = [&](double at) { return static_cast<int>(at * emf.width / 8); };
    // The ellipse's box runs from 5.5 to 7.5 cm across and from 0.5 to 3.5 cm down.
    for (const auto& [x, y] : {std::pair{5.5, 0.5}, std::pair{7.25, 0.5}, std::pair{5.5, 3.25}, std::pair{7.25, 3.25}})
        EXPECT_EQ(PixelsIn(emf, cm(x), cm(y), cm(x + 0.25), cm(y + 0.25), [](const std::string& p) { return p != kWhite; }), 0)
            << "the corner at " << x << ", " << y;
    const auto channel = [&](double y, int i) { return static_cast<unsigned char>(Pixel(emf, cm(6.5), cm(y))[i]); };
    EXPECT_TRUE(channel(0.8, 0) > 200 && channel(0.8, 1) > 200 && channel(0.8, 2) < 100) << "yellow at the top";
    EXPECT_TRUE(channel(3.2, 0) < 100 && channel(3.2, 1) < 100 && channel(3.2, 2) > 200) << "blue at the bottom";
}

TEST(Metafile, DamagedPicturesRaiseAnErrorNamingThem) {
    struct Case {
        const char* what;
        std::string bytes;
        Renderer render;
        const char* reason;
    };
    std::string hugeEmf = test::Emf(24, 12);
    hugeEmf[32 + 2] = '\x7F';  // a frame millions of pixels wide
    // A field of the bitmap of a PlainWmf changed, as in a damaged file.
    const auto wmfBitmap = [](std::size_t field, char value) {
        std::string wmf = test::PlainWmf({0, 0, 40, 20}, test::WmfFill::Bitmap);
        wmf[test::kPlainWmfBitmapAt + field] = value;
        return wmf;
    };
    const auto emfBitmap = [](const std::string& info, const std::string& bits, int copies = 1) {
        std::string records;
        for (int i = 0; i < copies; ++i) records += test::EmfStretchedBitmap(info, bits, {0, 0, 40, 40});
        return test::Emf(40, 40, {}, records);
    };
    // Each within the limit of one bitmap, the three beyond that of a picture; their runs
    // end at once.
    const std::string giantRuns = emfBitmap(test::DibInfo(6000, 6000, 8, 1, 4, {0}), std::string("\x00\x01\x00\x00", 4), 3);
    const Case cases[] = {
        {"empty WMF", "", RenderWmf, "ends too early"},
        {"text as WMF", "no picture at all", RenderWmf, "no metafile header"},
        {"WMF cut after its header", test::PlainWmf(40, 20).substr(0, 18), RenderWmf, "sets no window extent"},
        {"placeable WMF cut in its records", test::PlaceableWmf(30, 16).substr(0, 50), RenderWmf, "cannot be read"},
        {"text as EMF", std::string(100, 'x'), RenderEmf, "no EMF header"},
        {"EMF cut in its header", test::Emf(24, 12).substr(0, 60), RenderEmf, "ends too early"},
        {"EMF cut in its records", test::Emf(24, 12).substr(0, 100), RenderEmf, "ends too early"},
        {"EMF of a giant frame", hugeEmf, RenderEmf, "too large"},
        {"WMF with a compressed bitmap that runs top-down", test::CompressedTopDownWmf(), RenderWmf, "runs top-down"},
        {"WMF whose top-down bitmap has 0 bits a pixel", test::ZeroBitTopDownWmf(), RenderWmf, "has 0 bits a pixel"},
        {"WMF whose bitmap has 0 bits a pixel", wmfBitmap(14, 0), RenderWmf, "has 0 bits a pixel"},
        {"WMF whose bitmap has 7 bits a pixel", wmfBitmap(14, 7), RenderWmf, "has 7 bits a pixel"},
        {"WMF whose bitmap is 0 pixels wide", wmfBitmap(4, 0), RenderWmf, "0 x 2 pixels cannot be drawn"},
        {"WMF whose bitmap has more rows than its record", wmfBitmap(8, 100), RenderWmf, "its bitmap ends too early"},
        {"WMF whose bitmap's colours pass its record", wmfBitmap(32, 100), RenderWmf, "colours lie beyond its record"},
        {"EMF whose bitmap has 0 bits a pixel", emfBitmap(test::DibInfo(2, 2, 0, 0, 16, {}), std::string(16, '\0')),
         RenderEmf, "has 0 bits a pixel"},
        {"EMF whose bitmap has more rows than its bits", emfBitmap(test::DibInfo(2, 200, 24, 0, 16, {}), std::string(16, '\0')),
         RenderEmf, "its bitmap ends too early"},
        {"EMF whose run lengths have no bytes", emfBitmap(test::DibInfo(2, 2, 8, 1, 0, {0}), ""), RenderEmf,
         "its bitmap ends too early"},
        {"EMF of bitmaps of more pixels in all than a picture may have", giantRuns, RenderEmf,
         "its bitmaps have more than 100000000 pixels in all"},
    };
    for (const Case& c : cases) {
        try {
            c.render(c.bytes, "/pictures/drawing");
            ADD_FAILURE() << c.what << " was drawn";
        } catch (const ui::EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find("/pictures/drawing"), std::string::npos) << c.what << ": " << e.Message();
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << c.what << ": " << e.Message();
        }
    }
}

// How a picture drawn in a child process ended: drawn, refused with an error, or still
// being drawn at the deadline, when the child was killed; and the most memory it held.
struct ChildDrawing {
    std::string end = "killed";  // "drawn", "refused", "killed" or "crashed"
    std::string error;
    long peakMb = 0;
};

// Each picture drawn by `render` in a child process of its own, all at once; whatever is
// still running `deadline` after the start is killed, so a picture the player never
// finishes fails its test instead of holding the run, and one that ends the process fails
// its test alone.
std::vector<ChildDrawing> DrawnInChildren(const Renderer& render, const std::vector<std::string>& pictures,
                                          std::chrono::seconds deadline) {
    struct Child {
        pid_t pid;
        int output;
        std::optional<int> status;  // once it has ended
        rusage usage{};
    };
    std::vector<Child> children;
    for (const std::string& picture : pictures) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) std::abort();
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[0]);
            std::string said = "drawn";
            try {
                render(picture, "/pictures/drawing");
            } catch (const ui::EInvalidGraphic& e) {
                said = "refused:" + e.Message();
            }
            const ssize_t written = write(pipeEnds[1], said.data(), said.size());
            _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
        }
        close(pipeEnds[1]);
        children.push_back({pid, pipeEnds[0], std::nullopt});
    }
    const auto stop = std::chrono::steady_clock::now() + deadline;
    for (bool running = true; running;) {
        running = false;
        for (Child& c : children) {
            int status = 0;
            if (!c.status && wait4(c.pid, &status, WNOHANG, &c.usage) == c.pid) c.status = status;
            running = running || !c.status;
        }
        if (running && std::chrono::steady_clock::now() > stop) break;
        if (running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<ChildDrawing> drawings;
    for (Child& c : children) {
        ChildDrawing d;
        if (!c.status) {
            kill(c.pid, SIGKILL);
            wait4(c.pid, nullptr, 0, &c.usage);
        } else if (WIFEXITED(*c.status) && WEXITSTATUS(*c.status) == 0) {
            char buffer[4096];
            std::string said;
            for (ssize_t n; (n = read(c.output, buffer, sizeof buffer)) > 0;) said.append(buffer, n);
            d.end = said == "drawn" ? "drawn" : "refused";
            if (d.end == "refused") d.error = said.substr(8);
        } else {
            d.end = "crashed";
        }
        close(c.output);
        d.peakMb = c.usage.ru_maxrss / 1024;  // kilobytes
        drawings.push_back(d);
    }
    return drawings;
}

// libwmf reads a record's bitmap as its header states: a pattern brush whose header has a
// size it does not know, or a record too short for its bitmap, kept it reading at full
// CPU for seconds or for ever. Each is refused before libwmf sees it. A blit of no bitmap
// that libwmf took for one with a bitmap (for seconds each) is drawn.
TEST(Metafile, AWmfBitmapThatWouldHoldThePlayerIsRefusedAtOnce) {
    const std::string dib = test::RedDib();
    struct Case {
        std::string what, wmf, reason;  // no reason: drawn
    };
    std::vector<Case> cases;
    for (std::uint32_t size : {0, 8, 16, 20, 24, 39}) {
        const std::string bytes = std::to_string(size) + " bytes";
        cases.push_back({"a pattern brush whose header states " + bytes,
                         test::PatternBrushWmf(test::WithDibField(dib, 0, size)), "its bitmap has a header of " + bytes});
    }
    for (unsigned style : {0, 3, 6})  // solid, pattern, DIB pattern by pointer
        cases.push_back({"a pattern brush of style " + std::to_string(style) + " whose header states 8 bytes",
                         test::PatternBrushWmf(test::WithDibField(dib, 0, 8), style), "its bitmap has a header of 8 bytes"});
    cases.push_back({"a pattern brush of 0 bits a pixel", test::PatternBrushWmf(test::WithDibField(dib, 14, 0, 2)),
                     "its bitmap has 0 bits a pixel"});
    cases.push_back({"a pattern brush whose bits pass its record", test::PatternBrushWmf(test::WithDibField(dib, 8, 100)),
                     "its bitmap ends too early"});
    for (std::size_t cut : {0, 2, 20})
        cases.push_back({"a pattern brush of " + std::to_string(cut) + " bytes of bitmap", test::PatternBrushWmf(dib.substr(0, cut)),
                         "its record is too short for its bitmap"});
    using test::WmfRecord;
    cases.push_back({"a bitmap blit of no bitmap that is no blit of the brush alone",
                     test::WmfDrawing(40, 20, {WmfRecord(0x0940, {0x20, 0xCC, 0, 0, 10, 10, 0, 0})}),
                     "its record is too short for its bitmap"});
    cases.push_back({"a stretched bitmap of no bitmap",
                     test::WmfDrawing(40, 20, {WmfRecord(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 10, 10, 0, 0})}),
                     "its record is too short for its bitmap"});
    const std::string stretchOfNoBitmap = WmfRecord(0x0B41, {0x0021, 0x00F0, 2, 2, 0, 0, 1, 10, 20, 0, 0});
    cases.push_back({"five bitmap stretches of no bitmap, a word reserved in them not 0",
                     test::WmfDrawing(40, 20, std::vector<std::string>(5, stretchOfNoBitmap)), ""});
    cases.push_back({"an intact pattern brush", test::PatternBrushWmf(dib), ""});
    std::vector<std::string> wmfs;
    for (const Case& c : cases) wmfs.push_back(c.wmf);
    // Each takes milliseconds; the deadline only ends a run that would hang.
    const std::vector<ChildDrawing> drawings = DrawnInChildren(RenderWmf, wmfs, std::chrono::seconds(10));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& reason = cases[i].reason;
        EXPECT_EQ(drawings[i].end, reason.empty() ? "drawn" : "refused") << cases[i].what;
        EXPECT_EQ(drawings[i].error, reason.empty() ? "" : "The WMF picture /pictures/drawing cannot be read: " + reason)
            << cases[i].what;
    }
}

// librsvg ended the whole process on text of some two million pixels, as a damaged font's
// height or a unit of an inch gives it: a picture whose text is taller than any picture is
// refused, one of ordinary text drawn.
TEST(Metafile, APictureWhoseTextIsTallerThanAnyPictureIsRefused) {
    const auto emf = [](int height) {
        return test::Emf(40, 20, {}, test::EmfArial(height) + test::EmfTextOut("HH", 0, 10, 0, {}));
    };
    // 10 x 10 units of an inch, 960 pixels a side; the font 30,000 inches high.
    const std::string wmf = test::Placeable(
        test::WmfDrawing(10, 10, {test::ArialOf(30000), test::SelectObject(0), test::TextOutHH(0, 5)}), 10, 10, 1);
    const struct {
        const char* what;
        Renderer render;
        std::string picture;
        const char* end;
    } cases[] = {
        {"EMF text of 2,500,000 pixels", RenderEmf, emf(2'500'000), "refused"},
        {"EMF text of 40 pixels", RenderEmf, emf(40), "drawn"},
        {"WMF text of 30,000 inches", RenderWmf, wmf, "refused"},
    };
    for (const auto& c : cases) {
        const ChildDrawing drawing = DrawnInChildren(c.render, {c.picture}, std::chrono::seconds(10))[0];
        EXPECT_EQ(drawing.end, c.end) << c.what;
        EXPECT_EQ(drawing.error.find("its text is too large to draw") != std::string::npos, drawing.end == "refused")
            << c.what << ": " << drawing.error;
    }
}

// A mapping record the device refuses (a mode it has not, an extent of 0, a scale by 0)
// changes nothing, as on the device: the picture is drawn as without it. One that maps a unit
// onto tens of thousands of pixels is drawn or refused with an error, at once; a WMF whose
// window, its frame, has no extent is refused.
TEST(Metafile, AWmfMappingTheDeviceRefusesChangesNothing) {
    using test::ScaleViewportExt, test::SetViewportExt, test::SetWindowExt;
    const RgbImage plain = Drawn(RenderWmf, WmfOfAMiddleHalf(true, 0, 0, 8, ModeAt::BeforeTheWindow), "plain");
    const struct {
        const char* what;
        std::vector<std::string> records;
    } refusedRecords[] = {
        {"mode 0", {test::SetMapMode(0)}},
        {"mode 9", {test::SetMapMode(9)}},
        {"mode 65535", {test::SetMapMode(0xFFFF)}},
        {"a window 0 units wide", {SetWindowExt(0, 1440)}},
        {"a window 0 units high", {SetWindowExt(2880, 0)}},
        {"a viewport of no extent", {SetViewportExt(0, 0)}},
        {"a window scaled by 1/0", {test::ScaleWindowExt(1, 0, 1, 1)}},
        {"a viewport scaled by 0", {ScaleViewportExt(0, 1, 1, 1)}},
    };
    for (const auto& c : refusedRecords) {
        const RgbImage image =
            Drawn(RenderWmf, WmfOfAMiddleHalf(true, 0, 0, 8, ModeAt::BeforeTheWindow, c.records), c.what);
        EXPECT_TRUE(!image.rgb.empty() && image.rgb == plain.rgb) << c.what;
    }

    const std::string text = test::ArialOf40() + test::SelectObject(0) + test::TextOutHH(0, 0) + test::DeleteObject(0);
    const std::string scaled = ScaleViewportExt(32767, 1, 32767, 1);
    const std::vector<std::vector<std::string>> absurdMappings = {
        {SetWindowExt(1, 1), SetViewportExt(32767, 32767), text},
        {SetWindowExt(1, 1), SetViewportExt(-32768, 32767)},
        {scaled, scaled, scaled, scaled},
        {scaled, scaled, scaled, scaled, text},
        {SetWindowExt(32767, 32767), SetViewportExt(1, 1), text},
    };
    std::vector<std::string> absurd;
    for (const auto& records : absurdMappings)
        absurd.push_back(WmfOfAMiddleHalf(true, 0, 0, 8, ModeAt::BeforeTheWindow, records));
    for (const ChildDrawing& d : DrawnInChildren(RenderWmf, absurd, std::chrono::seconds(20)))
        EXPECT_TRUE(d.end == "drawn" || (d.end == "refused" && d.error.find("/pictures/drawing") != std::string::npos))
            << d.end << ": " << d.error;

    try {
        RenderWmf(test::Wmf({test::SetMapMode(8), SetWindowExt(0, 0)}), "/pictures/drawing");
        ADD_FAILURE() << "a WMF whose window has no extent was drawn";
    } catch (const ui::EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find("it states no size"), std::string::npos) << e.Message();
    }
}

// The most memory a drawing of those below may take. A sanitizer's shadow memory and the freed
// blocks it holds back take several times a program's own: there the bound only catches gigabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kMostPeakMb = 2000;
#else
constexpr long kMostPeakMb = 300;
#endif

// Clipping records that each add boxes to the region, and states saved under a region of
// many boxes, at each of which the converter (and the rewriting) kept a copy of it: such small
// files ran for minutes, took gigabytes or ended the process. Each is drawn within seconds and
// well under 400 MB.
TEST(Metafile, EmfClippingOfManyBoxesIsDrawnInBoundedTimeAndMemory) {
    using test::EmfRecord, test::U;
    // `count` squares of 5 x 5 pixels cut out (EXCLUDECLIPRECT), then all filled.
    const auto excluded = [](int count) {
        std::string records;
        for (int i = 0; i < count; ++i) {
            const int x = i % 100 * 10, y = i / 100 * 10;
            records += EmfRecord(29, {U(x), U(y), U(x + 5), U(y + 5)});
        }
        return test::Emf(1000, 1000, {}, records + test::EmfFill(0x0000FF, {0, 0, 1000, 1000}));
    };
    // A region of 64 x 64 squares (EXTSELECTCLIPRGN), `count` states saved under it, then all filled.
    const auto saved = [](int count) {
        std::vector<test::EmfPlace> squares;
        for (int i = 0; i < 4096; ++i) squares.push_back({i % 64 * 15, i / 64 * 15, 10, 10});
        std::string records = test::EmfClipRegion(squares, 5);
        for (int i = 0; i < count; ++i) records += EmfRecord(33, {});
        return test::Emf(1000, 1000, {}, records + test::EmfFill(0x0000FF, {0, 0, 1000, 1000}));
    };
    const struct {
        const char* what;
        std::string emf;
    } cases[] = {
        {"2,000 rectangles excluded", excluded(2000)},
        {"4,000 rectangles excluded", excluded(4000)},
        {"1,000 states saved under a region of 4,096 boxes", saved(1000)},
        {"5,000 states saved under a region of 4,096 boxes", saved(5000)},
    };
    std::vector<std::string> pictures;
    for (const auto& c : cases) pictures.push_back(c.emf);
    // Each takes a second or less; the deadline only ends a run that would not.
    const std::vector<ChildDrawing> drawings = DrawnInChildren(RenderEmf, pictures, std::chrono::seconds(30));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(drawings[i].end, "drawn") << cases[i].what << ": " << drawings[i].error;
        EXPECT_LT(drawings[i].peakMb, kMostPeakMb) << cases[i].what;
    }
}

// GDI keeps an object deleted while a device context holds it until the last state that
// holds it lets go of it, while the next object made takes its slot at once; libwmf drew
// with whatever was made in the slot (and with each object it made, selected or not).
TEST(Metafile, AWmfObjectDeletedWhileSelectedDrawsUntilAnotherIsSelected) {
    using test::SelectObject, test::DeleteObject, test::SaveDc, test::RestoreDc;
    constexpr std::uint32_t kBlack = 0x000000, kBrushRed = 0xE30613, kBlue = 0x0000FF;
    const std::string black = test::SolidBrush(kBlack), red = test::SolidBrush(kBrushRed);
    const std::string blue = test::SolidBrush(kBlue);
    const std::string fill = test::WmfPolyPolygon({0, 0, 40, 20}), line = test::WmfLine(0, 10, 40, 10);
    const struct {
        const char* what;
        std::vector<std::string> records;
        std::uint32_t colour;
    } cases[] = {
        {"deleted in a saved state, which is restored",
         {black, SelectObject(0), SaveDc(), DeleteObject(0), red, RestoreDc(-1), fill}, kBlack},
        {"deleted while selected", {black, SelectObject(0), DeleteObject(0), red, fill}, kBlack},
        {"the one made in its slot, selected",
         {black, SelectObject(0), DeleteObject(0), red, SelectObject(0), fill}, kBrushRed},
        {"the one made in its slot, selected after the restore",
         {black, SelectObject(0), SaveDc(), DeleteObject(0), red, RestoreDc(-1), SelectObject(0), fill}, kBrushRed},
        {"held by a saved state alone",
         {black, SelectObject(0), SaveDc(), blue, SelectObject(1), DeleteObject(0), red, RestoreDc(-1), fill}, kBlack},
        {"made but not selected", {blue, SelectObject(0), red, fill}, kBlue},
        {"a pen deleted while selected",
         {test::SolidPen(kBlack, 8), SelectObject(0), DeleteObject(0), test::SolidPen(kBrushRed, 8), line}, kBlack},
    };
    for (const auto& c : cases) {
        const RgbImage image = Drawn(RenderWmf, test::WmfDrawing(40, 20, c.records, 2), c.what);
        if (image.rgb.empty()) continue;
        EXPECT_TRUE(Near(Pixel(image, 20, 10), Rgb(c.colour), 1)) << c.what;
    }
}

}  // namespace
}  // namespace kv::print
