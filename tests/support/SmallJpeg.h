// tests/support/SmallJpeg.h
//
// Writes a small JPEG picture for a test with libjpeg: every row the same given row of
// samples (three for RGB, four for print inks), stored in the given colour space
// (YCbCr for RGB, or CMYK or YCCK with the Adobe marker libjpeg writes for inks: inks it
// stores as given, inverted by the caller as the marker says; without the marker, as CMYK
// files of a few other programs are, the inks are stored as plain amounts).
#pragma once
#include <jpeglib.h>

#include <cstdlib>
#include <string>

namespace kv::test {

inline std::string SmallJpeg(int height, const std::string& row, J_COLOR_SPACE given, J_COLOR_SPACE stored,
                             bool adobeMarker = true) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.input_components = given == JCS_CMYK ? 4 : 3;
    info.image_width = static_cast<JDIMENSION>(row.size() / info.input_components);
    info.image_height = static_cast<JDIMENSION>(height);
    info.in_color_space = given;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 100, TRUE);
    if (!adobeMarker) info.write_Adobe_marker = FALSE;
    jpeg_start_compress(&info, TRUE);
    std::string samples = row;
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = reinterpret_cast<JSAMPROW>(samples.data());
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace kv::test
