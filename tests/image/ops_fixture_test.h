// Small pictures for the image operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "image/image_ops.h"

namespace tsumugi::test {

// Owns one ImageBuffer (possibly null) for the length of a test.
class Picture {
  public:
    // Holds no image, ready to be passed through out() for an operation to fill.
    Picture() = default;
    // Pixels are given row by row from the top, exactly width * height of them.
    Picture(int32_t width, int32_t height, int32_t depth, std::initializer_list<uint32_t> pixels)
        : image_(createImage(width, height, depth)) {
        EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * height);
        size_t i = 0;
        for (uint32_t p : pixels) image_->pixels[i++] = p;
    }
    static Picture filled(int32_t width, int32_t height, uint32_t value, int32_t depth = 32) {
        Picture p;
        p.image_ = createImage(width, height, depth);
        for (int32_t i = 0; i < p.image_->pixelCount; ++i) p.image_->pixels[i] = value;
        return p;
    }
    // Leaves the source null, so the buffer has one owner and is freed once.
    Picture(Picture&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    // The old buffer moves into other and is freed when that is destroyed, so a test can reassign
    // a picture freely.
    Picture& operator=(Picture&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~Picture() { freeImage(&image_); }

    // An operation may replace the buffer behind this handle, so a pointer taken from get()
    // earlier can be stale afterwards.
    ImageBuffer** out() { return &image_; }
    ImageBuffer* get() const { return image_; }
    ImageBuffer* operator->() const { return image_; }

    uint32_t& at(int32_t x, int32_t y) { return image_->pixels[y * image_->width + x]; }
    // Returns a copy, which stays valid as a "before" snapshot while the picture is changed; the
    // image must not be null.
    std::vector<uint32_t> pixels() const {
        return {image_->pixels, image_->pixels + image_->pixelCount};
    }

  private:
    ImageBuffer* image_ = nullptr;
};

// What a call prints on the diagnostic console, standard error (as UTF-8).
template <typename F>
std::string consoleOf(F&& call) {
    ::testing::internal::CaptureStderr();
    // gtest allows one capture of standard error at a time, so the callable must not use consoleOf
    // itself.
    call();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace tsumugi::test
