#include "platform/print/Metafile.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Graphic.h"
#include "support/SmallMetafiles.h"

namespace kv::print {
namespace {

std::string Pixel(const RgbImage& image, int x, int y) {
    return image.rgb.substr((static_cast<std::size_t>(y) * image.width + x) * 3, 3);
}

const std::string kRed("\xFF\x00\x00", 3), kWhite("\xFF\xFF\xFF", 3);

TEST(Metafile, PicturesAreDrawnAtTheSizeTheirHeaderStates) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<RgbImage(const std::string&, const std::string&)> render;
        int width, height;
    };
    const Case cases[] = {
        {"placeable WMF", test::PlaceableWmf(30, 16), RenderWmf, 30, 16},
        {"WMF with a window extent", test::PlainWmf(40, 20), RenderWmf, 40, 20},
        {"EMF", test::Emf(24, 12), RenderEmf, 24, 12},
    };
    for (const Case& c : cases) {
        const RgbImage image = c.render(c.bytes, "picture");
        EXPECT_EQ(image.width, c.width) << c.what;
        EXPECT_EQ(image.height, c.height) << c.what;
        ASSERT_EQ(image.rgb.size(), std::size_t(c.width) * c.height * 3) << c.what;
        // The red left half and the white right half, away from the rectangle's outline.
        EXPECT_EQ(Pixel(image, c.width / 4, c.height / 2), kRed) << c.what;
        EXPECT_EQ(Pixel(image, c.width * 3 / 4, c.height / 2), kWhite) << c.what;
    }
}

TEST(Metafile, DamagedPicturesRaiseAnErrorNamingThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<RgbImage(const std::string&, const std::string&)> render;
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
