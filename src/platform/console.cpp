/*
 * Converts each text to UTF-8, hands it to one fwrite and flushes, so output on a buffered stdout
 * appears without waiting for later text.
 */
#include "platform/console.h"

#include <cstdio>

#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

void writeUtf8(std::FILE* stream, std::string_view sjis) {
    const std::string utf8 = sjisToUtf8Readable(sjis);
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace

void consoleWrite(std::string_view sjis) { writeUtf8(stdout, sjis); }
void consoleWriteError(std::string_view sjis) { writeUtf8(stderr, sjis); }

}  // namespace tsumugi::platform
