// Pictures and files the codec tests share: synthetic images, a temporary folder, file
// reading, and encoding through saveImage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/codec.h"

namespace tsumugi::codec_test {

using Bytes = std::vector<uint8_t>;

// Sole owner of an ImageBuffer: copying is deleted so that two objects can't free the same buffer.
// The destructor hands the pointer's address to freeImage even when the pointer is null, as it is
// after a move.
struct ImagePtr {
    ImageBuffer* image = nullptr;
    ImagePtr() = default;
    explicit ImagePtr(ImageBuffer* i) : image(i) {}
    ImagePtr(const ImagePtr&) = delete;
    ImagePtr& operator=(const ImagePtr&) = delete;
    ImagePtr(ImagePtr&& o) noexcept : image(o.image) { o.image = nullptr; }
    ~ImagePtr() { freeImage(&image); }
    ImageBuffer* operator->() const { return image; }
    ImageBuffer* get() const { return image; }
    explicit operator bool() const { return image != nullptr; }
    // Rows lie one after another with no padding. x and y are not checked, so they must be inside
    // the picture.
    uint32_t at(int x, int y) const { return image->pixels[y * image->width + x]; }
};

// Gradients, noise and a few shapes; alpha varies when `alpha` is set, else 255.
inline ImagePtr syntheticImage(int width, int height, bool alpha, uint32_t seed = 1) {
    ImagePtr p(createImage(width, height, alpha ? 32 : 24));
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Scales the last column to exactly 255: at width 23, x = 11 gives 11 * 255 / 22 =
            // 127. The guard avoids dividing by zero for a single column.
            uint32_t r = (x * 255) / (width > 1 ? width - 1 : 1);
            uint32_t g = (y * 255) / (height > 1 ? height - 1 : 1);
            uint32_t b = ((x + y) * 3) & 0xFF;
            const int dx = x - width / 2, dy = y - height / 2;
            if (dx * dx + dy * dy < (width * width) / 16) r = 255 - r, b = 40;
            if ((x / 16 + y / 16) % 5 == 0) g = 200;
            const uint32_t noise = rng() % 9;
            // Without the clamp red could reach 263, and its ninth bit would spill into alpha.
            r = std::min<uint32_t>(255, r + noise);
            const uint32_t a = alpha ? ((x * 7 + y * 3) % 256) : 255;
            p->pixels[y * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return p;
}

inline std::string tempDir() {
    // Made once per process, so every caller shares one folder. mkdtemp fills in the X's in place
    // and therefore needs a writable array; if it fails, /tmp itself serves.
    static const std::string dir = [] {
        char pattern[] = "/tmp/tsumugi-codec-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

inline std::string tempPath(const std::string& name) {
    return tempDir() + "/" + name;
}

// A file that can't be opened reads as an empty vector, the same as an empty file.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Saves through saveImage and returns the file's bytes (empty when the save failed).
inline Bytes encoded(ImageBuffer* image, int format, int depth, int level = 0, int option = 0,
                     const std::string& name = "encoded") {
    const std::string path = tempPath(name);
    // Clears what an earlier call with the same name left, so the bytes read back belong to this
    // save.
    std::remove(path.c_str());
    if (!saveImage(path.c_str(), image, format, depth, level, option)) return {};
    return readFile(path);
}

// The result owns the new image and tests false when loadImage returned null.
inline ImagePtr decoded(const Bytes& bytes) {
    return ImagePtr(loadImage(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

}  // namespace tsumugi::codec_test
