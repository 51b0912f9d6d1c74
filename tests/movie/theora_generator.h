// Ogg Theora streams made by libtheora's encoder for the tests: frame n has luma
// lumaOfFrame(n) in its top half and white in its bottom half (so the row order shows),
// neutral chroma.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <string>
#include <vector>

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

inline void appendPages(std::string& out, ogg_stream_state& os, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

// frames frames of width x height pictures at fps; "" when the encoder refuses.
inline std::string theoraStream(int frames, int width, int height, int fps = 30) {
    th_info info;
    th_info_init(&info);
    info.frame_width = uint32_t((width + 15) & ~15);
    info.frame_height = uint32_t((height + 15) & ~15);
    info.pic_width = uint32_t(width);
    info.pic_height = uint32_t(height);
    info.pic_x = info.pic_y = 0;
    info.pixel_fmt = TH_PF_420;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.fps_numerator = uint32_t(fps);
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.quality = 63;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!enc) return "";
    ogg_stream_state os;
    ogg_stream_init(&os, 0x7E0A);
    std::string out;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    while (th_encode_flushheader(enc, &comment, &packet) > 0) {
        ogg_stream_packetin(&os, &packet);
        if (packet.b_o_s) appendPages(out, os, true);
    }
    appendPages(out, os, true);
    th_comment_clear(&comment);
    const int fw = (width + 15) & ~15, fh = (height + 15) & ~15;
    std::vector<unsigned char> y(size_t(fw * fh)), cb(size_t(fw * fh / 4), 128),
        cr(size_t(fw * fh / 4), 128);
    for (int n = 0; n < frames; ++n) {
        for (int row = 0; row < fh; ++row)
            for (int x = 0; x < fw; ++x)
                y[size_t(row * fw + x)] = (unsigned char)(row < height / 2 ? lumaOfFrame(n) : 235);
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, y.data()};
        buffer[1] = {fw / 2, fh / 2, fw / 2, cb.data()};
        buffer[2] = {fw / 2, fh / 2, fw / 2, cr.data()};
        th_encode_ycbcr_in(enc, buffer);
        while (th_encode_packetout(enc, n == frames - 1, &packet) > 0) {
            ogg_stream_packetin(&os, &packet);
            appendPages(out, os, false);
        }
    }
    appendPages(out, os, true);
    ogg_stream_clear(&os);
    th_encode_free(enc);
    return out;
}

}  // namespace tsumugi::test
