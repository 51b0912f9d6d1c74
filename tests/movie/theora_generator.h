// Ogg Theora streams made by libtheora's encoder for the tests: frame n has luma
// lumaOfFrame(n) in its top half and white in its bottom half (so the row order shows),
// neutral chroma.
#pragma once

#include <string>
#include <vector>

#include "movie_writer/theora_writer.h"

namespace tsumugi::test {

inline int lumaOfFrame(int n) {
    return 24 + 12 * n;  // up to frame 15 stays below the white half
}
// The frame whose luma a converted grey value stands for.
inline int frameOfGrey(int grey) {
    // grey = (luma - 16) * 74.496 / 64, so luma = grey * 64 / 74.496 + 16.
    const double luma = grey * 64.0 / 74.496 + 16.0;
    return int((luma - 24.0) / 12.0 + 0.5);
}

// frames frames of width x height pictures at fps; "" when the encoder refuses.
inline std::string theoraStream(int frames, int width, int height, int fps = 30) {
    movie_writer::TheoraWriter writer(width, height, fps, 63, 0x7E0A);
    if (!writer.ok()) return "";
    const int fw = writer.frameWidth(), fh = writer.frameHeight();
    std::vector<unsigned char> y(size_t(fw * fh)), cb(size_t(fw * fh / 4), 128),
        cr(size_t(fw * fh / 4), 128);
    for (int n = 0; n < frames; ++n) {
        for (int row = 0; row < fh; ++row)
            for (int x = 0; x < fw; ++x)
                y[size_t(row * fw + x)] = (unsigned char)(row < height / 2 ? lumaOfFrame(n) : 235);
        writer.addFrame(y.data(), cb.data(), cr.data(), n == frames - 1);
    }
    return writer.finish();
}

}  // namespace tsumugi::test
