// The bregexp plug-in's operator texts under libFuzzer: the input up to its first zero byte
// is an operator text (m//, s///, tr///, with flags), the rest the target text. Each entry
// must return a result or a message, never read outside the target, and never hang (the
// match limits bound every search).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bregexp_api.h"

extern "C" {
int BMatch(const char*, const char*, const char*, BREGEXP**, char*);
int BSubst(const char*, const char*, const char*, BREGEXP**, char*);
int BTrans(const char*, const char*, const char*, BREGEXP**, char*);
int BSplit(const char*, const char*, const char*, int, BREGEXP**, char*);
void BRegfree(BREGEXP*);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const size_t cut = std::find(bytes, bytes + size, '\0') - bytes;
    if (cut > 512) return 0;  // long patterns only slow the search down
    const std::string op(bytes, cut);
    // The target in a block of its own, so that a read past its end is caught.
    const size_t length = cut < size ? size - cut - 1 : 0;
    char* target = static_cast<char*>(std::malloc(length + 1));
    if (length) std::memcpy(target, bytes + cut + 1, length);
    char message[80];
    BREGEXP* record = nullptr;
    const int results[] = {
        BMatch(op.c_str(), target, target + length, &record, message),
        BSubst(op.c_str(), target, target + length, &record, message),
        BTrans(op.c_str(), target, target + length, &record, message),
        BSplit(op.c_str(), target, target + length, 0, &record, message),
    };
    for (int r : results)
        if (r < 0 && std::strlen(message) >= sizeof message) std::abort();
    if (record) BRegfree(record);
    std::free(target);
    return 0;
}
