// Test movies made at test time: frames written by our own codecs, the engine's "MJPG" and
// "THOR" containers, AVI files laid out here, and Theora streams from libtheora's encoder.
// Frame n of every generated movie shows its number as a colour, so a test can tell which
// frame is on screen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi::test {

using Bytes = std::string;

inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
inline void append32(Bytes& b, uint32_t v) {
    put32(b, b.size(), v);
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The colour of frame n (red carries the number; exact through PNG).
inline uint32_t frameColour(int n) {
    return 0xFF000000u | uint32_t((n * 8) & 0xFF) << 16 | 0x4000u | 0x20u;
}
inline int frameOfColour(uint32_t pixel) {
    return int((pixel >> 16 & 0xFF) + 4) / 8;
}

// A picture of one colour as the codec writes it (format kSavePng or kSaveJpeg).
inline Bytes encodePicture(const std::string& scratchDir, int width, int height, uint32_t colour,
                           int format = kSavePng) {
    ImageBuffer* image = createImage(width, height, 32);
    for (int i = 0; i < width * height; ++i) image->pixels[i] = colour;
    const std::string path = scratchDir + "frame.tmp";
    EXPECT_EQ(saveImage(path.c_str(), image, format, 32, format == kSaveJpeg ? 95 : 1, 0), 1);
    freeImage(&image);
    Bytes b = readBytes(path);
    std::filesystem::remove(path);
    return b;
}

// The engine's 44-byte header.
inline Bytes engineHeader(const char* magic, uint32_t dataSize, uint32_t durationMs,
                          uint32_t frames, uint32_t width, uint32_t height, uint32_t soundLength) {
    Bytes b(44, '\0');
    std::memcpy(b.data(), magic, 4);
    put32(b, 4, dataSize);
    put32(b, 20, durationMs);
    put32(b, 24, frames);
    put32(b, 28, width);
    put32(b, 32, height);
    put32(b, 40, soundLength);
    return b;
}

// A frame chunk: "00dc" then (AVI layout) size, picture, pad byte; or (engine layout) an
// unused word, size, picture.
inline void appendChunk(Bytes& b, const Bytes& picture, bool engineLayout, const char* id = "00dc") {
    b.append(id, 4);
    if (engineLayout) append32(b, 0);
    append32(b, uint32_t(picture.size()));
    b += picture;
    if (!engineLayout && (picture.size() & 1)) b.push_back('\0');
}

inline Bytes mjpgContainer(const std::vector<Bytes>& pictures, uint32_t durationMs, int width,
                           int height, const Bytes& sound = {}, bool engineLayout = true) {
    Bytes body;
    for (const Bytes& p : pictures) appendChunk(body, p, engineLayout);
    Bytes b = engineHeader("MJPG", uint32_t(sound.size() + body.size()), durationMs,
                           uint32_t(pictures.size()), uint32_t(width), uint32_t(height),
                           uint32_t(sound.size()));
    return b + sound + body;
}

// An AVI with the fields the engine reads at their fixed places and the frames from 2048.
inline Bytes aviFile(const std::vector<Bytes>& pictures, uint32_t fps, int width, int height,
                     const char* fourcc = "MJPG") {
    Bytes b(2048, '\0');
    std::memcpy(b.data(), "RIFF", 4);
    std::memcpy(b.data() + 8, "AVI LIST", 8);
    put32(b, 48, uint32_t(pictures.size()));
    put32(b, 64, uint32_t(width));
    put32(b, 68, uint32_t(height));
    put32(b, 128, 1);
    put32(b, 132, fps);
    std::memcpy(b.data() + 196, fourcc, 4);
    for (const Bytes& p : pictures) appendChunk(b, p, false);
    b += "idx1";
    append32(b, 0);
    put32(b, 4, uint32_t(b.size() - 8));
    return b;
}

// Frames 0..count-1 as pictures of the given size.
inline std::vector<Bytes> numberedFrames(const std::string& scratchDir, int count, int width,
                                         int height, int format = kSavePng) {
    std::vector<Bytes> frames;
    for (int n = 0; n < count; ++n)
        frames.push_back(encodePicture(scratchDir, width, height, frameColour(n), format));
    return frames;
}

// A PCM WAV of `ms` milliseconds of silence (the sound part of a container).
inline Bytes silentWav(int ms) {
    const uint32_t rate = 22050, samples = rate * uint32_t(ms) / 1000;
    Bytes b;
    b += "RIFF";
    append32(b, 36 + samples * 2);
    b += "WAVEfmt ";
    append32(b, 16);
    b += std::string("\x01\x00\x01\x00", 4);
    append32(b, rate);
    append32(b, rate * 2);
    b += std::string("\x02\x00\x10\x00", 4);
    b += "data";
    append32(b, samples * 2);
    b.append(samples * 2, '\0');
    return b;
}

}  // namespace tsumugi::test
