#include "platform/print/Metafile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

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
    // libwmf draws the WMF's text, which is aligned on its baseline, a line lower, over the
    // picture's bottom edge: only the EMF's text is looked for.
    const struct {
        const char* file;
        Renderer render;
        bool textInPlace;
    } files[] = {{"drawing.wmf", RenderWmf, false}, {"drawing.emf", RenderEmf, true}};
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
        if (!f.textInPlace) continue;
        EXPECT_GT(darkIn(0.5, 4.5), 100) << f.file;
        EXPECT_EQ(darkIn(5, 8), 0) << f.file;
    }
}

// A bitmap record compressed with run lengths, which the EMF converter does not draw.
std::string RunLengthBitmapRecord() {
    std::string info;
    for (std::uint32_t v : {40u, 2u, 2u}) test::PutLe(info, v, 4);
    test::PutLe(info, 1, 2);  // planes
    test::PutLe(info, 8, 2);  // bits a pixel
    for (std::uint32_t v : {1u, 8u, 0u, 0u, 2u, 2u}) test::PutLe(info, v, 4);  // run lengths, 8 bytes, 2 colours
    test::PutLe(info, 0x00FFFFFF, 4);
    test::PutLe(info, 0x00FF0000, 4);
    const std::string bits("\x02\x01\x00\x00\x02\x01\x00\x01", 8);
    const std::uint32_t atInfo = 80, atBits = atInfo + static_cast<std::uint32_t>(info.size());
    return test::EmfRecord(81,
                           {0, 0, 11, 5, 0, 0, 0, 0, 2, 2, atInfo, std::uint32_t(info.size()), atBits,
                            std::uint32_t(bits.size()), 0, 0x00CC0020, 12, 6},
                           info + bits);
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
    const Case cases[] = {
        {"empty WMF", "", RenderWmf, "ends too early"},
        {"text as WMF", "no picture at all", RenderWmf, "no metafile header"},
        {"WMF cut after its header", test::PlainWmf(40, 20).substr(0, 18), RenderWmf, "sets no window extent"},
        {"placeable WMF cut in its records", test::PlaceableWmf(30, 16).substr(0, 50), RenderWmf, "cannot be read"},
        {"text as EMF", std::string(100, 'x'), RenderEmf, "no EMF header"},
        {"EMF cut in its header", test::Emf(24, 12).substr(0, 60), RenderEmf, "ends too early"},
        {"EMF cut in its records", test::Emf(24, 12).substr(0, 100), RenderEmf, "ends too early"},
        {"EMF of a giant frame", hugeEmf, RenderEmf, "too large"},
        {"EMF with a run-length bitmap", test::Emf(24, 12, {}, RunLengthBitmapRecord()), RenderEmf, "it is damaged"},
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

}  // namespace
}  // namespace kv::print
