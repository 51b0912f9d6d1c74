// Pictures compared with references kept in tests/fixtures/golden. The references were made
// by this engine and checked by eye; TSUMUGI_UPDATE_GOLDEN=1 writes them again after an
// intended change.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/codec.h"
#include "image/image_buffer.h"
#include "platform/fs.h"

namespace tsumugi::test {

// A picture file decoded, or null.
inline ImageBuffer* readPicture(const std::string& path) {
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) return nullptr;
    return loadImage(bytes.data(), uint32_t(bytes.size()));
}

// Every channel of `image` within `tolerance` of the reference golden/NAME.
inline ::testing::AssertionResult likeGolden(ImageBuffer& image, const std::string& name,
                                             int tolerance) {
    const std::string path = std::string(TSUMUGI_TEST_FIXTURES) + "/golden/" + name;
    if (std::getenv("TSUMUGI_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        saveImage(path.c_str(), &image, kSavePng, 24, 9, 0);
    }
    ImageBuffer* golden = readPicture(path);
    if (!golden) return ::testing::AssertionFailure() << "no reference " << path;
    if (golden->width != image.width || golden->height != image.height) {
        freeImage(&golden);
        return ::testing::AssertionFailure() << "size differs from " << path;
    }
    int worst = 0, where = 0;
    for (int i = 0; i < image.pixelCount; ++i)
        for (int s : {0, 8, 16}) {
            const int d =
                std::abs(int(image.pixels[i] >> s & 0xFF) - int(golden->pixels[i] >> s & 0xFF));
            if (d > worst) worst = d, where = i;
        }
    freeImage(&golden);
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " differs by " << worst << " at ("
                                         << where % image.width << "," << where / image.width
                                         << ")";
}

}  // namespace tsumugi::test
