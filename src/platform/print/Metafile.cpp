#include "platform/print/Metafile.h"

#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <cairo.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/print/EmfPlayable.h"
#include "platform/print/Fonts.h"
#include "platform/print/MetafileBytes.h"
#include "platform/print/WmfPlayable.h"
#include "platform/print/WmfSvgDevice.h"
#include "platform/ui/Graphic.h"

namespace kv::print {

namespace {

struct PictureSize {
    int width = 0, height = 0;
};

// The screen resolution a placeable metafile's inches are drawn at.
constexpr int kScreenDpi = 96;

PictureSize Checked(const MetafileReader& r, long long width, long long height) {
    width = std::llabs(width), height = std::llabs(height);
    if (width == 0 || height == 0) r.Fail("it states no size");
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        r.Fail("its size of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
    return {static_cast<int>(width), static_cast<int>(height)};
}

constexpr unsigned kSetWindowExt = 0x020C;

// The frame a player plays a WMF into. A placeable metafile states its box in logical
// units, of which `inch` make an inch; another one is as large in pixels as its first
// window extent states, its window at 0, 0 until it sets one.
WmfFrame WmfFrameOf(const MetafileReader& r) {
    if (r.Word32(0) == kWmfPlaceableKey) {
        const int left = r.Int16(6), top = r.Int16(8), right = r.Int16(10), bottom = r.Int16(12);
        const long long inch = r.Word16(14);
        if (inch == 0) r.Fail("its header states no units per inch");
        const auto pixels = [&](int from, int to) { return std::llround(double(to - from) * kScreenDpi / inch); };
        const PictureSize size = Checked(r, pixels(left, right), pixels(top, bottom));
        return {left, top, right - left, bottom - top, size.width, size.height};
    }
    const unsigned type = r.Word16(0);
    if ((type != 1 && type != 2) || r.Word16(2) != 9) r.Fail("it has no metafile header");
    for (std::size_t at = 18; at + 6 <= r.Size();) {
        const std::uint64_t words = r.Word32(at);
        const unsigned function = r.Word16(at + 4);
        if (function == kSetWindowExt) {
            const PictureSize size = Checked(r, r.Int16(at + 8), r.Int16(at + 6));
            return {0, 0, size.width, size.height, size.width, size.height};
        }
        if (function == 0 || words < 3) break;
        at += words * 2;
    }
    r.Fail("it sets no window extent");
}

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmfHeaderWithMicrometres = 108;

// The frame is in hundredths of a millimetre; the reference device's pixels and size
// turn it into pixels.
PictureSize EmfSize(const MetafileReader& r) {
    if (r.Word32(0) != 1 || r.Word32(40) != kEmfSignature || r.Word32(4) < 88) r.Fail("it has no EMF header");
    // The converter trusts the length the header states.
    if (r.Word32(48) > r.Size()) r.Fail("it ends too early");
    const long long deviceWidth = r.Int32(72), deviceHeight = r.Int32(76);
    // The device's size in micrometres where the header holds it, else in whole
    // millimetres, whose rounding stretches a picture by a pixel or more.
    long long widthUm = r.Int32(80) * 1000LL, heightUm = r.Int32(84) * 1000LL;
    if (r.Word32(4) >= kEmfHeaderWithMicrometres && r.Int32(100) > 0 && r.Int32(104) > 0)
        widthUm = r.Int32(100), heightUm = r.Int32(104);
    if (deviceWidth <= 0 || deviceHeight <= 0 || widthUm <= 0 || heightUm <= 0)
        r.Fail("its header names no reference device");
    const auto pixels = [](long long hundredths, long long device, long long um) {
        return std::llround(double(hundredths) * device * 10 / double(um));
    };
    return Checked(r, pixels(r.Int32(32) - r.Int32(24), deviceWidth, widthUm),
                   pixels(r.Int32(36) - r.Int32(28), deviceHeight, heightUm));
}

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
void FreeSurface(cairo_surface_t* s) { cairo_surface_destroy(s); }
void FreeCairo(cairo_t* c) { cairo_destroy(c); }
void FreeHandle(RsvgHandle* h) { g_object_unref(h); }
void FreeError(GError* e) { g_error_free(e); }
void FreeText(char* t) { std::free(t); }

// The SVG document drawn onto white at exactly that size.
RgbImage Draw(const MetafileReader& r, const std::string& svg, PictureSize size) {
    GError* rawError = nullptr;
    std::unique_ptr<RsvgHandle, Deleter<RsvgHandle, FreeHandle>> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &rawError));
    std::unique_ptr<GError, Deleter<GError, FreeError>> error(rawError);
    if (!handle) r.Fail(std::string("its drawing is no picture (") + (error ? error->message : "?") + ")");
    std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, FreeSurface>> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    std::unique_ptr<cairo_t, Deleter<cairo_t, FreeCairo>> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    const RsvgRectangle viewport{0, 0, double(size.width), double(size.height)};
    rawError = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &rawError)) {
        error.reset(rawError);
        r.Fail(std::string("its drawing cannot be drawn (") + (error ? error->message : "?") + ")");
    }
    cairo_surface_flush(surface.get());
    RgbImage image{size.width, size.height, {}};
    image.rgb.reserve(std::size_t(size.width) * size.height * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < size.width; ++x) {
            image.rgb.push_back(static_cast<char>(row[x] >> 16 & 0xFF));
            image.rgb.push_back(static_cast<char>(row[x] >> 8 & 0xFF));
            image.rgb.push_back(static_cast<char>(row[x] & 0xFF));
        }
    }
    return image;
}

// libwmf measures text with the standard PostScript faces, which this system does not
// ship: each is mapped to the face of our font table that has its widths.
class WmfFaces {
public:
    WmfFaces() {
        const struct {
            const char* family;
            const char* font;
            const char* roman;
            const char* italic;
        } families[] = {{"Times", "Times New Roman", "Roman", "Italic"},
                        {"Helvetica", "Arial", "", "Oblique"},
                        {"Courier", "Courier New", "", "Oblique"}};
        for (const auto& f : families)
            for (bool bold : {false, true})
                for (bool italic : {false, true}) {
                    std::string suffix = std::string(bold ? "Bold" : "") + (italic ? f.italic : bold ? "" : f.roman);
                    Add(std::string(f.family) + (suffix.empty() ? "" : "-" + suffix),
                        FaceFile(f.font, ui::FontStyle{bold, italic}));
                }
        for (const char* symbols : {"Symbol", "ZapfDingbats"}) Add(symbols, FaceFile("Arial", {}));
        fMappings.push_back({nullptr, nullptr, FT_ENCODING_NONE});
    }
    wmfMapping* Mappings() { return fMappings.data(); }

private:
    // libwmf keeps a face for each path and fails the whole picture when a second name
    // comes to a path it holds, as the symbol faces share Arial's file: each name reaches the
    // file by a path of its own ("dir/./file").
    void Add(std::string name, std::string file) {
        const std::size_t slash = file.rfind('/');
        while (slash != std::string::npos && std::find(fTexts.begin(), fTexts.end(), file) != fTexts.end())
            file.insert(slash, "/.");
        fTexts.push_back(std::move(name));
        fTexts.push_back(std::move(file));
        fMappings.push_back({fTexts[fTexts.size() - 2].data(), fTexts.back().data(), FT_ENCODING_NONE});
    }
    std::deque<std::string> fTexts;  // a deque keeps the texts where the mappings point
    std::vector<wmfMapping> fMappings;
};

// Both converters write an image with the aspect ratio kept, letter-boxed in the place it
// states, where a metafile's bitmap records stretch the bitmap over its place: each image
// is stretched. libwmf's SVG has two more faults that librsvg does not forgive in a picture
// with a bitmap: the image's xlink:href without the xlink namespace declared, and an image
// that states its place and size and then a transform that scales and moves it once more,
// which is dropped. libemf2svg's transforms are the picture's own (a rotated bitmap) and stay.
// Text taller than any picture, as in a damaged file, refuses the picture.
enum class ImageTransforms { Dropped, Kept };
// The rule every shape is filled by: as the drawing states it, or the even-odd rule, as a
// drawing whose every shape the device fills by it (libemf2svg states no rule).
enum class FillRule { AsDrawn, EvenOdd };

// A rectangle whose corners the converter takes from the record as they come, as under a
// mapping whose y axis runs upwards, has a negative width or height, which SVG does not draw,
// and its rounded corners negative radii, which it takes for none: the device draws it between
// its corners whichever way they were given, its corners as round.
void Normalised(pugi::xml_node rect) {
    for (const auto& [start, extent, radius] : {std::tuple{"x", "width", "rx"}, std::tuple{"y", "height", "ry"}}) {
        if (rect.attribute(radius).as_double() < 0) rect.attribute(radius) = -rect.attribute(radius).as_double();
        const double size = rect.attribute(extent).as_double();
        if (!(size < 0)) continue;
        rect.attribute(start) = rect.attribute(start).as_double() + size;
        rect.attribute(extent) = -size;
    }
}

// The noncharacters U+FFFE and U+FFFF, which a text may hold and no XML may: the reader of
// the drawing would refuse all of it.
void WithoutNoncharacters(pugi::xml_node text) {
    for (pugi::xml_node part : text.children()) {
        std::string value = part.value();
        std::size_t kept = 0;
        for (std::size_t at = 0; at < value.size(); ++at) {
            const bool noncharacter = value.compare(at, 2, "\xEF\xBF") == 0 && at + 2 < value.size() &&
                                      (value[at + 2] == '\xBE' || value[at + 2] == '\xBF');
            if (noncharacter) at += 2;
            else value[kept++] = value[at];
        }
        if (kept < value.size()) part.set_value(value.substr(0, kept).c_str());
    }
}

// libemf2svg writes a text as a CDATA section ended by its element's end, "]]></text>", and
// a "]]>" that the text holds ended the section early: the rest of the text came after the
// section's end, as a "]]>" of its own. Each such "]]>" ends the section and opens another.
std::string WithTextSectionsWhole(std::string svg) {
    constexpr std::string_view kOpen = "<![CDATA[", kClose = "]]></text>", kEnd = "]]>", kSplit = "]]]]><![CDATA[>";
    for (std::size_t open = svg.find(kOpen); open != std::string::npos; open = svg.find(kOpen, open)) {
        const std::size_t close = svg.find(kClose, open);
        if (close == std::string::npos) break;
        std::size_t at = open + kOpen.size(), end = close;
        for (; (at = svg.find(kEnd, at)) < end; at += kSplit.size(), end += kSplit.size() - kEnd.size())
            svg.replace(at, kEnd.size(), kSplit);
        open = end + kClose.size();
    }
    return svg;
}

// An SVG transform as its matrix(a b c d e f): x' = a x + c y + e, y' = b x + d y + f.
using Matrix = std::array<double, 6>;
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// The transform libemf2svg states on a group: matrix(...) or translate(...); nothing for another.
std::optional<Matrix> TransformOf(pugi::xml_node node) {
    std::string text = node.attribute("transform").value();
    if (text.empty()) return kIdentity;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text.substr(text.find('(') + 1));
    Matrix m = kIdentity;
    if (text.rfind("matrix(", 0) == 0 && in >> m[0] >> m[1] >> m[2] >> m[3] >> m[4] >> m[5]) return m;
    if (text.rfind("translate(", 0) == 0 && in >> m[4] >> m[5]) return m;
    return std::nullopt;
}

// `outer` after `inner`.
Matrix Times(const Matrix& outer, const Matrix& inner) {
    return {outer[0] * inner[0] + outer[2] * inner[1], outer[1] * inner[0] + outer[3] * inner[1],
            outer[0] * inner[2] + outer[2] * inner[3], outer[1] * inner[2] + outer[3] * inner[3],
            outer[0] * inner[4] + outer[2] * inner[5] + outer[4], outer[1] * inner[4] + outer[3] * inner[5] + outer[5]};
}

std::optional<Matrix> Inverse(const Matrix& m) {
    const double determinant = m[0] * m[3] - m[1] * m[2];
    if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
    return Matrix{m[3] / determinant, -m[1] / determinant, -m[2] / determinant, m[0] / determinant,
                  (m[2] * m[5] - m[3] * m[4]) / determinant, (m[1] * m[4] - m[0] * m[5]) / determinant};
}

// The id of the pattern that fills `shape` (its fill a bare "#id") as the device tiles a
// brush: on the device's pixels, from its origin, whatever transform the groups around the
// shape state (the world transform, which libemf2svg applies to the tile too). Where they
// state one, a copy of the pattern transformed back, of an id of its own (`tiles` counts them).
std::string TiledOnTheDevice(pugi::xml_node shape, int& tiles) {
    const std::string id = shape.attribute("fill").value() + 1;
    Matrix placed = kIdentity;
    for (pugi::xml_node group = shape.parent(); group.type() == pugi::node_element; group = group.parent()) {
        const std::optional<Matrix> m = TransformOf(group);
        if (!m) return id;
        placed = Times(*m, placed);
    }
    const std::optional<Matrix> back = Inverse(placed);
    const pugi::xml_node pattern = shape.root().find_node([&](pugi::xml_node n) {
        return std::string_view(n.name()) == "pattern" && id == n.attribute("id").value();
    });
    if (placed == kIdentity || !back || !pattern) return id;
    pugi::xml_node copy = pattern.parent().insert_copy_after(pattern, pattern);
    const std::string copyId = id + "-" + std::to_string(++tiles);
    copy.attribute("id") = copyId.c_str();
    std::ostringstream transform;
    transform << "matrix(" << (*back)[0] << ' ' << (*back)[1] << ' ' << (*back)[2] << ' ' << (*back)[3] << ' '
              << (*back)[4] << ' ' << (*back)[5] << ')';
    copy.remove_attribute("patternTransform");
    copy.append_attribute("patternTransform") = transform.str().c_str();
    return copyId;
}

std::string Mended(const MetafileReader& r, const std::string& svg, ImageTransforms transforms, FillRule fills) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(svg.data(), svg.size());
    if (!parsed) r.Fail(std::string("its drawing is no picture (") + parsed.description() + ")");
    pugi::xml_node root = document.child("svg");
    if (!root.attribute("xmlns:xlink")) root.append_attribute("xmlns:xlink") = "http://www.w3.org/1999/xlink";
    // librsvg ends the process on text of some two million pixels; none larger than the
    // largest picture can show.
    for (const pugi::xpath_node& found : document.select_nodes("//text")) {
        const double size = found.node().attribute("font-size").as_double();
        if (!(std::fabs(size) <= kMaxSide)) r.Fail("its text is too large to draw");
        WithoutNoncharacters(found.node());
    }
    for (const pugi::xpath_node& found : document.select_nodes("//rect")) Normalised(found.node());
    // libemf2svg paints with a pattern brush's tile by its bare id, which is no paint: the
    // shape was black. The edge of a pixel it strokes around a shape drawn with no pen is
    // the brush's too, as with a brush of one colour, where it was black.
    int tiles = 0;
    for (const pugi::xpath_node& found : document.select_nodes("//*[starts-with(@fill, '#img-')]")) {
        pugi::xml_node shape = found.node();
        const std::string paint = std::string("url(#") + TiledOnTheDevice(shape, tiles) + ")";
        shape.attribute("fill") = paint.c_str();
        if (std::string_view(shape.attribute("stroke-width").value()) == "1px") shape.attribute("stroke") = paint.c_str();
    }
    if (fills == FillRule::EvenOdd)
        for (const pugi::xpath_node& found : document.select_nodes("//path")) {
            pugi::xml_node path = found.node();
            path.remove_attribute("fill-rule");
            path.append_attribute("fill-rule") = "evenodd";
        }
    for (const pugi::xpath_node& found : document.select_nodes("//image")) {
        pugi::xml_node image = found.node();
        if (transforms == ImageTransforms::Dropped) image.remove_attribute("transform");
        image.remove_attribute("preserveAspectRatio");
        image.append_attribute("preserveAspectRatio") = "none";
    }
    std::ostringstream out;
    document.save(out, "", pugi::format_raw);
    return out.str();
}

// libwmf's state for one picture, played onto our device (WmfSvgDevice) into memory.
class WmfPlayer {
public:
    explicit WmfPlayer(const MetafileReader& r) : fReader(r) {
        wmfAPI_Options options{};
        options.function = wmf_svg_function;
        options.font.ps = fFaces.Mappings();
        const unsigned long flags =
            WMF_OPT_FUNCTION | WMF_OPT_FONTMAP | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_api_create(&fApi, flags, &options) != wmf_E_None) {
            fApi = nullptr;
            r.Fail("the metafile reader cannot be started");
        }
        fDevice.emplace(fApi);
    }
    ~WmfPlayer() {
        if (fApi) wmf_api_destroy(fApi);
    }
    WmfPlayer(const WmfPlayer&) = delete;
    WmfPlayer& operator=(const WmfPlayer&) = delete;

    std::string Svg(PlayableWmf playable, PictureSize size) {
        fDevice->TwoColourPatternsAt(playable.twoColourPatterns);
        auto* data = reinterpret_cast<unsigned char*>(playable.bytes.data());
        Check(wmf_mem_open(fApi, data, static_cast<long>(playable.bytes.size())));
        wmfD_Rect drawn{};  // libwmf plays only what it has scanned
        Check(wmf_scan(fApi, 0, &drawn));
        // The frame, not what the drawing happens to cover, is what the picture shows: the
        // records map the logical units onto its pixels.
        wmfD_Rect box{{0, 0}, {float(size.width), float(size.height)}};
        wmf_svg_t* device = WMF_SVG_GetData(fApi);
        device->out = fDevice->Out();
        device->bbox = box;
        device->width = static_cast<unsigned>(size.width);
        device->height = static_cast<unsigned>(size.height);
        device->flags |= WMF_SVG_INLINE_IMAGES;
        Shifts shifts{fApi, playable.shifts};
        wmf_status_function(fApi, &shifts, Shifts::Played);
        const wmf_error_t played = wmf_play(fApi, 0, &box);
        wmf_status_function(fApi, nullptr, nullptr);
        device->out = nullptr;
        const std::string svg = fDevice->TakeSvg();
        Check(played);
        return Mended(fReader, svg, ImageTransforms::Dropped, FillRule::AsDrawn);
    }

private:
    // The plane's shifts set on libwmf as it plays, which reports each record it has played:
    // libwmf moves the plane by the negative of the origin it is given.
    struct Shifts {
        wmfAPI* api;
        const std::vector<WmfShift>& shifts;
        std::size_t played = 0, next = 0;

        static int Played(void* context, float) {
            Shifts& s = *static_cast<Shifts*>(context);
            ++s.played;
            for (; s.next < s.shifts.size() && s.shifts[s.next].from <= s.played; ++s.next) {
                const std::array<double, 2>& pixels = s.shifts[s.next].pixels;
                wmf_set_viewport_origin(s.api, {float(-pixels[0]), float(-pixels[1])});
            }
            return 0;
        }
    };
    void Check(wmf_error_t code) const {
        if (code == wmf_E_None) return;
        fReader.Fail(code == wmf_E_EOF ? "it ends too early" : "it is damaged (error " + std::to_string(code) + ")");
    }
    const MetafileReader& fReader;
    WmfFaces fFaces;
    wmfAPI* fApi = nullptr;
    std::optional<WmfSvgDevice> fDevice;
};

}  // namespace

RgbImage RenderWmf(const std::string& bytes, const std::string& name) {
    const MetafileReader r(bytes, name, "WMF");
    const WmfFrame frame = WmfFrameOf(r);
    const PictureSize size{frame.pixelWidth, frame.pixelHeight};
    WmfPlayer player(r);
    return Draw(r, player.Svg(PlayableWmfOf(r, frame), size), size);
}

RgbImage RenderEmf(const std::string& bytes, const std::string& name) {
    const MetafileReader r(bytes, name, "EMF");
    const PictureSize size = EmfSize(r);
    // No namespace prefix: the converter allocates the prefix it writes and never frees it.
    generatorOptions options{};
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = size.width;
    options.imgHeight = size.height;
    std::string playable = PlayableEmf(r);
    char* out = nullptr;
    std::size_t length = 0;
    const int ok = emf2svg(playable.data(), playable.size(), &out, &length, &options);
    const std::unique_ptr<char, Deleter<char, FreeText>> text(out);
    if (!ok || !out) r.Fail("it is damaged");
    const FillRule fills = FillsByAlternateRule(r) ? FillRule::EvenOdd : FillRule::AsDrawn;
    return Draw(r, Mended(r, WithTextSectionsWhole(std::string(out, length)), ImageTransforms::Kept, fills), size);
}

}  // namespace kv::print
