// A headless device on a hidden window, and helpers to upload and read back pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gpu.h"
#include "platform/window.h"

namespace tsumugi::test {

// Owns one device and its window per test. SetUp gives every test an 8x8 back buffer, and the
// helpers work on whatever device is current, so they also serve a test that calls open() again.
class GpuFixture : public ::testing::Test {
  protected:
    void SetUp() override { open(8, 8); }

    // Builds the whole chain anew: d3d, window, device, back buffer. The old device goes before
    // the old window, whose handle it was created with. A failing ASSERT leaves just this
    // function; when that happens inside SetUp, GoogleTest skips the test body.
    void open(int width, int height, platform::D3DFORMAT format = platform::D3DFMT_X8R8G8B8) {
        device.reset();
        window.reset();
        EString error;
        ASSERT_TRUE(platform::initVideo(true, error)) << error;
        d3d = platform::Direct3DCreate9(32);
        ASSERT_TRUE(d3d);
        platform::WindowConfig config;
        config.clientWidth = width;
        config.clientHeight = height;
        window = platform::Window::create(config, error);
        ASSERT_TRUE(window) << error;
        platform::D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = platform::UINT(width);
        params.BackBufferHeight = platform::UINT(height);
        params.BackBufferFormat = format;
        ASSERT_EQ(
            d3d->CreateDevice(0, platform::D3DDEVTYPE_HAL, window->nativeHandle(),
                              platform::D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
            platform::D3D_OK);
        ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &backBuffer), platform::D3D_OK);
    }

    // Releases in the reverse order of creation; d3d goes last, with the fixture object itself.
    void TearDown() override {
        backBuffer.reset();
        device.reset();
        window.reset();
    }

    // A managed A8R8G8B8 texture holding `pixels` (0xAARRGGBB, top row first).
    platform::TexturePtr texture(int w, int h, const std::vector<uint32_t>& pixels) {
        // The vector must hold at least w * h texels. The checks here are EXPECT, as ASSERT cannot
        // be used in a function that returns a value.
        platform::TexturePtr t;
        EXPECT_EQ(device->CreateTexture(platform::UINT(w), platform::UINT(h), 1, 0,
                                        platform::D3DFMT_A8R8G8B8, platform::D3DPOOL_MANAGED, &t),
                  platform::D3D_OK);
        platform::D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), platform::D3D_OK);
        // Copied row by row because Pitch, the distance between rows in bytes, may be larger than
        // w * 4.
        for (int y = 0; y < h; ++y)
            std::copy(pixels.begin() + y * w, pixels.begin() + (y + 1) * w,
                      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                  y * locked.Pitch));
        EXPECT_EQ(t->UnlockRect(0), platform::D3D_OK);
        return t;
    }

    // The surface's pixels as 0xAARRGGBB, top row first.
    std::vector<uint32_t> readBack(platform::Surface* surface) {
        // The copy must have the same size as the source, so that is asked for first. Its format
        // is fixed at A8R8G8B8, so a 16-bit target also comes back as 32-bit values.
        platform::D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        platform::SurfacePtr copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(desc.Width, desc.Height, platform::D3DFMT_A8R8G8B8,
                                                platform::D3DPOOL_SYSTEMMEM, &copy),
            platform::D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface, copy.get()), platform::D3D_OK);
        platform::D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, 0);
        const uint32_t* p = static_cast<const uint32_t*>(locked.pBits);
        std::vector<uint32_t> out(p, p + desc.Width * desc.Height);
        copy->UnlockRect();
        return out;
    }

    // Pre-transformed quad covering pixels [x0, x1) x [y0, y1), texture 0..1.
    void drawRect(float x0, float y0, float x1, float y1) {
        // Six floats per vertex (x, y, z, rhw, u, v), 24 bytes, in strip order. The half pixel is
        // taken off because pixel centres lie on whole coordinates: drawRect(2, 3, 6, 7) spans 1.5
        // to 5.5 across and fills columns 2 to 5.
        const float v[] = {x0 - 0.5f, y0 - 0.5f, 0, 1, 0, 0, x1 - 0.5f, y0 - 0.5f, 0, 1, 1, 0,
                           x0 - 0.5f, y1 - 0.5f, 0, 1, 0, 1, x1 - 0.5f, y1 - 0.5f, 0, 1, 1, 1};
        device->SetFVF(platform::D3DFVF_XYZRHW | platform::D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(platform::D3DPT_TRIANGLESTRIP, 2, v, 24),
                  platform::D3D_OK);
    }

    std::unique_ptr<platform::Direct3D9> d3d;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::Device> device;
    platform::SurfacePtr backBuffer;
};

// Takes one byte out of a packed colour: channel(0xFF3070B0, 16) is 0x30. The shift binds tighter
// than the mask.
inline int channel(uint32_t p, int shift) {
    return int(p >> shift & 0xFF);
}

// Every colour channel within `tolerance`.
inline ::testing::AssertionResult nearColour(uint32_t actual, uint32_t expected,
                                             int tolerance = 1) {
    // Blue, green and red; alpha is not compared, so an expected value may leave it out.
    for (int shift : {0, 8, 16})
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance)
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " != 0x" << expected;
    return ::testing::AssertionSuccess();
}

}  // namespace tsumugi::test
