// TLG files: a bare TLG5/TLG6 image, or one wrapped in the TLG0 container whose "tags"
// chunk carries the layer name, position and mode.
#include <new>
#include <string>

#include "image/codec_util.h"
#include "image/formats.h"
#include "image/tlg_internal.h"
#include "util/numtext.h"

namespace tsumugi::image {

namespace {

using namespace tlg;

// Reads and writes whole TLG files, with or without the outer wrapper. The readers find the inner
// image through rawImage, which leaves raw equal to the input for a bare one; tlgDecode uses that
// to decide whether chunks follow. tlgEncode writes the same layout: mark, body length, body, then
// one chunk made by tagText. tlgTags reads fixed offsets in that text, so the order and size of
// its entries must stay as they are.
constexpr size_t kContainerHeader = 15;
constexpr uint8_t kKeyName = 0x01, kKeyLeft = 0x02, kKeyTop = 0x03, kKeyMode = 0x04;

bool hasMark(const uint8_t* d, size_t size, const char* mark) {
    return size >= kMarkBytes && std::memcmp(d, mark, kMarkBytes) == 0;
}

// The raw image inside: the whole data, or the TLG0 body. False when TLG0 is truncated.
bool rawImage(const uint8_t* d, size_t size, const uint8_t*& raw, size_t& rawSize) {
    if (!hasMark(d, size, kTlg0Mark)) {
        raw = d;
        rawSize = size;
        return true;
    }
    if (size < kContainerHeader) return false;
    rawSize = le32(d + 11);
    if (rawSize > size - kContainerHeader) return false;
    raw = d + kContainerHeader;
    return true;
}

// Reads a decimal length followed by `stop`; false on anything else.
bool readLength(const uint8_t* p, size_t size, size_t& at, char stop, size_t& value) {
    value = 0;
    const size_t begin = at;
    // Stopping at 2^32 keeps value from overflowing; a further digit then fails the check for
    // stop. at may have moved even when the result is false.
    while (at < size && p[at] >= '0' && p[at] <= '9' && value < (size_t{1} << 32)) {
        value = value * 10 + (p[at++] - '0');
    }
    if (at == begin || at >= size || p[at] != stop) return false;
    ++at;
    return true;
}

void parseTagText(const uint8_t* p, size_t size, Tags& tags, ImageBuffer* image) {
    // An entry reads key length, colon, key, equals sign, value length, colon, value and an
    // optional comma. Just the first byte of the key counts. The first malformed entry ends the
    // parse and keeps what came before.
    size_t at = 0;
    while (at < size) {
        size_t keyLength = 0, valueLength = 0;
        if (!readLength(p, size, at, ':', keyLength) || keyLength == 0 || keyLength > size - at) {
            return;
        }
        const uint8_t key = p[at];
        at += keyLength;
        if (at >= size || p[at++] != '=') return;
        if (!readLength(p, size, at, ':', valueLength) || valueLength > size - at) return;
        const uint8_t* value = p + at;
        at += valueLength;
        if (at < size && p[at] == ',') ++at;
        if (key == kKeyName) {
            if (image) copyName(image->name, sizeof(image->name), value, valueLength);
            continue;
        }
        // Numbers are 4 raw little-endian bytes; another length skips the entry without ending the
        // parse. A repeated key overrides the earlier one.
        if (valueLength != 4) continue;
        const int32_t number = static_cast<int32_t>(le32(value));
        if (key == kKeyLeft) tags.left = number, tags.hasLeft = true;
        if (key == kKeyTop) tags.top = number, tags.hasTop = true;
        if (key == kKeyMode) tags.mode = number, tags.hasMode = true;
    }
}

// Walks the chunks after the TLG0 body; reads every "tags" chunk.
void readChunks(const uint8_t* d, size_t size, size_t at, ImageBuffer* image) {
    Tags tags;
    while (size - at >= 8) {
        const size_t length = le32(d + at + 4);
        if (length > size - at - 8) break;
        if (std::memcmp(d + at, "tags", 4) == 0) parseTagText(d + at + 8, length, tags, image);
        at += 8 + length;
    }
    // Fields without a tag keep the value they had after decoding, while the name was already
    // written during parsing.
    if (tags.hasLeft) image->left = tags.left;
    if (tags.hasTop) image->top = tags.top;
    if (tags.hasMode) image->mode = tags.mode;
}

void appendEntry(std::string& text, uint8_t key, const void* value, size_t length) {
    char number[72];
    text += "1:";
    text += static_cast<char>(key);
    text += '=';
    text += ultoa10(static_cast<uint32_t>(length), number);
    text += ':';
    text.append(static_cast<const char*>(value), length);
}

std::string tagText(const ImageBuffer* image) {
    std::string text;
    // Each of these entries takes 11 bytes: 6 before the value, 4 for it and a comma. The name,
    // whose length varies, comes last so that it does not shift them.
    const int32_t numbers[3] = {image->left, image->top, image->mode};
    const uint8_t keys[3] = {kKeyLeft, kKeyTop, kKeyMode};
    for (int i = 0; i < 3; ++i) {
        uint8_t bytes[4];
        putLe32(bytes, static_cast<uint32_t>(numbers[i]));
        appendEntry(text, keys[i], bytes, 4);
        text += ',';
    }
    appendEntry(text, kKeyName, image->name, strnlen(image->name, sizeof(image->name)));
    return text;
}

}  // namespace

bool tlgHeader(const uint8_t* d, size_t size, HeaderInfo& out) {
    const uint8_t* raw = nullptr;
    size_t rawSize = 0;
    if (!rawImage(d, size, raw, rawSize)) return false;
    // The size needed reaches just past the height field, so a bare image can be cut short of what
    // decode5 asks for and still report its size.
    if (hasMark(raw, rawSize, kTlg5Mark) && rawSize >= 20) {
        out = {static_cast<int32_t>(le32(raw + 12)), static_cast<int32_t>(le32(raw + 16)),
               8 * raw[11]};
        return true;
    }
    if (hasMark(raw, rawSize, kTlg6Mark) && rawSize >= 23) {
        out = {static_cast<int32_t>(le32(raw + 15)), static_cast<int32_t>(le32(raw + 19)),
               8 * raw[11]};
        return true;
    }
    return false;
}

ImageBuffer* tlgDecode(const uint8_t* d, size_t size) {
    const uint8_t* raw = nullptr;
    size_t rawSize = 0;
    if (!rawImage(d, size, raw, rawSize)) return nullptr;
    ImageBuffer* image = nullptr;
    if (hasMark(raw, rawSize, kTlg5Mark)) image = decode5(raw, rawSize);
    if (hasMark(raw, rawSize, kTlg6Mark)) image = decode6(raw, rawSize);
    if (image && raw != d) readChunks(d, size, kContainerHeader + rawSize, image);
    return image;
}

Tags tlgTags(const uint8_t* d, size_t size) {
    Tags tags;
    const uint8_t* raw = nullptr;
    size_t rawSize = 0;
    if (!hasMark(d, size, kTlg0Mark) || !rawImage(d, size, raw, rawSize)) return tags;
    const size_t at = kContainerHeader + rawSize;
    // Looks at the first chunk alone, without decoding the image.
    if (size - at < 8 || std::memcmp(d + at, "tags", 4) != 0) return tags;
    const size_t length = le32(d + at + 4);
    // The offsets below follow from tagText's 11-byte entries: 6, 6 + 11 = 17 and 17 + 11 = 28.
    // The last value ends at 32, hence the minimum length.
    if (length < 32 || length > size - at - 8) return tags;
    const uint8_t* text = d + at + 8;
    tags.left = static_cast<int32_t>(le32(text + 6));
    tags.top = static_cast<int32_t>(le32(text + 17));
    tags.mode = static_cast<int32_t>(le32(text + 28));
    tags.hasLeft = tags.hasTop = tags.hasMode = tags.carried = true;
    return tags;
}

bool tlgEncode(ImageBuffer* image, int depth, int level, Bytes& out) {
    const int colours = depth / 8;
    // Left and top alone do not bring in the container, so a nameless image with mode 0 is written
    // bare and its position is not kept.
    const bool tagged = image->name[0] != 0 || image->mode != 0;
    try {
        out.clear();
        if (tagged) {
            // Changes the name in the caller's image as well as in the file.
            replaceNameExtension(image, "tlg");
            out.insert(out.end(), kTlg0Mark, kTlg0Mark + kMarkBytes);
            out.resize(kContainerHeader);
        }
        const bool encoded =
            level == 0 ? encode5(image, colours, out) : encode6(image, colours, out);
        if (!encoded) return false;
        if (!tagged) return true;
        // Patched before the tags are appended, so the length covers the inner image alone.
        putLe32(out.data() + kMarkBytes, static_cast<uint32_t>(out.size() - kContainerHeader));
        const std::string text = tagText(image);
        out.insert(out.end(), {'t', 'a', 'g', 's'});
        uint8_t length[4];
        putLe32(length, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), length, length + 4);
        out.insert(out.end(), text.begin(), text.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tsumugi::image
