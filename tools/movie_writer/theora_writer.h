// Ogg Theora streams written with libtheora's encoder, for the programs that make movies:
// the demo's opening, and the streams of the movie tests and benchmark. Frames go in as
// 4:2:0 planes at the encoder's frame size (the picture's rounded up to 16).
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdint>
#include <string>

namespace tsumugi::movie_writer {

class TheoraWriter {
public:
    // `serial` names the Ogg stream; `quality` is libtheora's 0..63.
    TheoraWriter(int width, int height, int fps, int quality, int serial) {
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
        info.quality = quality;
        info.keyframe_granule_shift = 6;
        frameWidth_ = int(info.frame_width), frameHeight_ = int(info.frame_height);
        encoder_ = th_encode_alloc(&info);
        th_info_clear(&info);
        ogg_stream_init(&stream_, serial);
        if (!encoder_) return;
        th_comment comment;
        th_comment_init(&comment);
        ogg_packet packet;
        while (th_encode_flushheader(encoder_, &comment, &packet) > 0) {
            ogg_stream_packetin(&stream_, &packet);
            if (packet.b_o_s) appendPages(true);
        }
        appendPages(true);
        th_comment_clear(&comment);
    }
    ~TheoraWriter() {
        ogg_stream_clear(&stream_);
        if (encoder_) th_encode_free(encoder_);
    }
    TheoraWriter(const TheoraWriter&) = delete;
    TheoraWriter& operator=(const TheoraWriter&) = delete;

    bool ok() const { return encoder_ != nullptr; }
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }

    // One frame: y is frameWidth x frameHeight, cb and cr half that each way.
    bool addFrame(const unsigned char* y, const unsigned char* cb, const unsigned char* cr,
                  bool last) {
        if (!encoder_) return false;
        th_ycbcr_buffer buffer;
        const int w = frameWidth_, h = frameHeight_;
        buffer[0] = {w, h, w, const_cast<unsigned char*>(y)};
        buffer[1] = {w / 2, h / 2, w / 2, const_cast<unsigned char*>(cb)};
        buffer[2] = {w / 2, h / 2, w / 2, const_cast<unsigned char*>(cr)};
        if (th_encode_ycbcr_in(encoder_, buffer) != 0) return false;
        ogg_packet packet;
        while (th_encode_packetout(encoder_, last ? 1 : 0, &packet) > 0) {
            ogg_stream_packetin(&stream_, &packet);
            appendPages(false);
        }
        return true;
    }

    // The whole stream, its last page flushed.
    std::string finish() {
        appendPages(true);
        return out_;
    }

private:
    void appendPages(bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) {
            out_.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out_.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    }

    th_enc_ctx* encoder_ = nullptr;
    ogg_stream_state stream_{};
    std::string out_;
    int frameWidth_ = 0, frameHeight_ = 0;
};

}  // namespace tsumugi::movie_writer
