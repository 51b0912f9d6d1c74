// tsumugi-pack movie: the engine's movie containers. A folder of numbered JPEG/PNG frames
// becomes an "MJPG" container; an Ogg Theora file (as common encoders write it) becomes a
// "THOR" container. The header's duration, frame count and size are filled in, and a
// sound file may go between the header and the frames. The result is read back with the
// engine's own reader before it is kept.
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "image/codec.h"
#include "movie/movie_container.h"

namespace tsumugi::pack {

namespace {

// Builds a movie container in memory as a fixed-size header, then the optional sound, then the
// body. For a folder the body is a run of tagged pictures; for an Ogg file it is the file's bytes
// unchanged. Frame count and size come from the pictures or from theoraFacts, and the duration
// follows from the frame count and rate. The header can be filled only once these are known, so it
// is written last but placed first. packMovie opens the output only after the finished bytes have
// been parsed back, so a refused movie leaves an existing file alone.
int fail(const std::string& message) {
    std::fprintf(stderr, "tsumugi-pack movie: %s\n", message.c_str());
    return 1;
}

bool readAll(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Stores v with its low byte first, so 0x01020304 becomes 04 03 02 01. A string that is too short
// grows with zero bytes, which is why passing b.size() as the position appends.
void put32(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// Frame files in the order of the number in their names ("f2" before "f10"), then by name.
std::vector<std::filesystem::path> numberedFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") files.push_back(entry.path());
    }
    // Reads the first run of digits in the stem, so "shot2_010" counts as 2. A name without digits
    // gives -1 and sorts before the numbered ones.
    auto number = [](const std::filesystem::path& p) {
        const std::string s = p.stem().string();
        long long n = -1;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(s[i]))) {
                n = std::atoll(s.c_str() + i);
                break;
            }
        return n;
    };
    std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
        const long long na = number(a), nb = number(b);
        // Equal numbers, such as "f1" and "f01", fall back to the file name, so the order does not
        // depend on how the folder is listed.
        return na != nb ? na < nb : a.filename() < b.filename();
    });
    return files;
}

struct TheoraFacts {
    uint32_t frames = 0, width = 0, height = 0;
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
};

// Reads the headers and counts the frame packets of the first Theora stream of an Ogg file.
bool theoraFacts(const std::string& ogg, TheoraFacts& facts) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into one buffer, so the page loop below never has to feed in more data.
    char* buffer = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state stream;
    bool haveStream = false;
    int serial = 0;
    int headers = 0;
    uint32_t frames = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!haveStream) {
            // In Ogg the opening pages of all streams come before any other page, so a different
            // page here means that no Theora stream was found.
            if (!ogg_page_bos(&page)) break;
            // Each opening page is tried in a stream state of its own. One whose first packet is
            // not a Theora header, such as a sound stream, is cleared and the search goes on.
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&probe, &packet) == 1 &&
                th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                // The plain copy hands the probe's buffers over to stream. That is why probe is
                // not cleared on this branch; the single clear at the end releases them.
                stream = probe;
                serial = ogg_page_serialno(&page);
                haveStream = true;
                headers = 1;
            } else {
                ogg_stream_clear(&probe);
            }
            continue;
        }
        if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            // Theora begins with three header packets, and the first was taken from the opening
            // page. Each later packet counts as one frame without a look inside, including an
            // empty one, which repeats the previous picture.
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) break;
                ++headers;
            } else {
                ++frames;
            }
        }
    }
    const bool ok = haveStream && headers == 3 && info.pixel_fmt == TH_PF_420;
    // Takes the visible picture size, not the coded frame, whose sides are multiples of 16: a
    // 1080-line video is coded with 1088 lines.
    facts = {frames, info.pic_width, info.pic_height, info.fps_numerator, info.fps_denominator};
    if (setup) th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (haveStream) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return ok;
}

}  // namespace

int packMovie(int argc, char** argv) {
    if (argc < 2) return fail("usage: movie OUT DIR_OR_FILE [--fps N] [--sound FILE]");
    const std::string out = argv[0];
    const std::filesystem::path in = argv[1];
    // 0 means not given: a folder then plays at 30 frames a second, and a Theora file uses its own
    // rate.
    int fps = 0;
    std::string sound;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fps" && i + 1 < argc) {
            fps = std::atoi(argv[++i]);
            if (fps <= 0) return fail("--fps needs a positive number");
        } else if (a == "--sound" && i + 1 < argc) {
            if (!readAll(argv[++i], sound)) return fail(std::string("cannot read ") + argv[i]);
        } else {
            return fail("unknown option " + a);
        }
    }
    std::string body, magic;
    uint32_t frames = 0, width = 0, height = 0, durationMs = 0;
    if (std::filesystem::is_directory(in)) {
        magic = "MJPG";
        if (fps == 0) fps = 30;
        for (const auto& file : numberedFiles(in)) {
            std::string picture;
            if (!readAll(file, picture)) return fail("cannot read " + file.string());
            int32_t w = 0, h = 0, depth = 0;
            if (!isPictureStart(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()) ||
                !loadHeader(picture.data(), uint32_t(picture.size()), &w, &h, &depth))
                return fail(file.string() + " is not a JPEG or PNG picture");
            // The header has room for one size, so the first frame sets it and the others must
            // match.
            if (frames == 0) {
                width = uint32_t(w), height = uint32_t(h);
            } else if (uint32_t(w) != width || uint32_t(h) != height) {
                return fail(file.string() + " is not the size of the first frame");
            }
            // Each picture gets 12 bytes in front: the tag, a zero word and the length of the
            // picture.
            body += "00dc";
            put32(body, body.size(), 0);
            put32(body, body.size(), uint32_t(picture.size()));
            body += picture;
            ++frames;
        }
        if (frames == 0) return fail("no .png or .jpg frames in " + in.string());
        // Multiplies in 64 bits, as 32 would overflow past 4,294,967 frames. The result is cut to
        // whole milliseconds: 100 frames at 30 give 3333.
        durationMs = uint32_t(uint64_t(frames) * 1000 / uint32_t(fps));
    } else {
        magic = "THOR";
        if (!readAll(in, body)) return fail("cannot read " + in.string());
        TheoraFacts facts;
        if (!theoraFacts(body, facts) || facts.frames == 0)
            return fail(in.string() + " is not an Ogg Theora 4:2:0 stream with frames");
        frames = facts.frames, width = facts.width, height = facts.height;
        // --fps wins over the stream's own rate but changes only the header's duration. The
        // stream's rate is a fraction: 300 frames at 30000/1001 give 10010 ms.
        if (fps > 0)
            durationMs = uint32_t(uint64_t(frames) * 1000 / uint32_t(fps));
        else if (facts.fpsNumerator > 0 && facts.fpsDenominator > 0)
            durationMs = uint32_t(uint64_t(frames) * 1000 * facts.fpsDenominator /
                                  facts.fpsNumerator);
        else
            return fail(in.string() + " gives no frame rate: use --fps");
    }
    // Starts as zeros, so header bytes that are not set below stay 0.
    std::string file(kEngineHeaderBytes, '\0');
    file.replace(0, 4, magic);
    // The size field counts the sound for MJPG but leaves it out for THOR.
    put32(file, 4, uint32_t(magic == "THOR" ? body.size() : sound.size() + body.size()));
    put32(file, 20, durationMs);
    put32(file, 24, frames);
    put32(file, 28, width);
    put32(file, 32, height);
    put32(file, 40, uint32_t(sound.size()));
    file += sound;
    file += body;
    // Read back as the engine will.
    MovieHeader header;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    if (parseMovieHeader(bytes, file.size(), 0, header) != MovieHeaderResult::Ok)
        return fail("the container does not read back (a frame size above " +
                    std::to_string(kMaxMovieSide) + "?)");
    // Compares the table built from the finished bytes with the number of pictures added. A Theora
    // body has already been counted by theoraFacts.
    if (header.kind == MovieKind::MotionJpeg &&
        buildFrameTable(bytes, header).frames.size() != frames)
        return fail("the frames do not read back");
    std::ofstream o(out, std::ios::binary);
    // The flush brings out errors in bytes that were still buffered, before success is reported.
    if (!o.write(file.data(), std::streamsize(file.size())) || !o.flush())
        return fail("cannot write " + out);
    std::printf("%s: %s, %u frames of %ux%u, %u ms%s\n", out.c_str(), magic.c_str(), frames, width,
                height, durationMs, sound.empty() ? "" : ", with sound");
    return 0;
}

}  // namespace tsumugi::pack
