/*
 * Turns the faces' measures from points into whole device pixels: at 300 pixels per inch, 12
 * points give 12 * 300 / 72 = 50.
 */
#include "platform/print/Canvas.h"

#include <cmath>

namespace kv::print {

int Canvas::TextWidth(const std::string& text) {
    return static_cast<int>(std::lround(fFaces.TextWidthPt(Font, text) * fPage.dpiX / 72.0));
}

int Canvas::TextHeight(const std::string&) {
    return static_cast<int>(std::lround((fFaces.AscentPt(Font) + fFaces.DescentPt(Font)) * fPage.dpiY / 72.0));
}

}  // namespace kv::print
