// src/platform/ui/Graphic.h
//
// A picture as data: its encoded bytes with the format and size read from its
// header. This program draws nothing; pictures are carried (into documents, print
// forms, records) and only their kind and size are needed here.
//
//   bytes ──header──▶ Graphic{format, width, height, bytes}    (unknown data: EInvalidGraphic)
#pragma once
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"

namespace kv::ui {

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

enum class ImageFormat { Png, Jpeg, Bmp, Gif };

struct Graphic {
    ImageFormat format = ImageFormat::Png;
    int width = 0, height = 0;
    std::string bytes;
};

// A PNG, JPEG, BMP or GIF picture.
std::unique_ptr<Graphic> LoadGraphic(const std::string& bytes);
// Raises EInvalidGraphic unless the bytes are a PNG picture.
std::unique_ptr<Graphic> LoadPng(const std::string& bytes);

}  // namespace kv::ui
