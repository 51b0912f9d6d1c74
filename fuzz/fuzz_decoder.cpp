// One decoder under libFuzzer: the input gets the format's signature, then goes through
// every entry point that reads image files. The sanitizers report any access outside the
// input or the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/codec.h"

namespace {

// Forces the signature so that the fuzzer spends its time inside one decoder.
void sign(std::vector<uint8_t>& d) {
#if defined(FUZZ_FORMAT_png)
    const uint8_t mark[] = {0x89, 'P'};
#elif defined(FUZZ_FORMAT_jpeg)
    const uint8_t mark[] = {0xFF, 0xD8};
#elif defined(FUZZ_FORMAT_bmp)
    const uint8_t mark[] = {'B', 'M'};
#elif defined(FUZZ_FORMAT_tlg)
    const uint8_t mark[] = {'T', 'L'};
#else
    const uint8_t mark[] = {0, 0};  // TGA: no signature, but none of the others either
    if (d.size() >= 2 && (d[0] == 'T' || d[0] == 'B' || d[0] == 0x89 || d[0] == 0xFF)) d[0] = 0;
    if (d.size() >= 2) d[1] &= 1;
    return;
#endif
    if (d.size() >= 2) std::memcpy(d.data(), mark, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> d(data, data + size);
    sign(d);
    const auto n = static_cast<uint32_t>(d.size());
    ImageBuffer* image = loadImage(d.data(), n);
    freeImage(&image);
    int32_t w = 0, h = 0, depth = 0, left = 0, top = 0, mode = 0;
    if (loadHeader(d.data(), n, &w, &h, &depth) && w > 0 && h > 0 && int64_t{w} * h <= 1 << 22) {
        ImageBuffer* target = createImage(w, h, 24);
        std::vector<uint8_t> scratch(size_t{4} * w * h);
        loadImageData(target, d.data(), n, scratch.data(), static_cast<uint32_t>(scratch.size()));
        freeImage(&target);
    }
    loadTags(d.data(), n, &left, &top, &mode);
    return 0;
}
