// Number texts: the engine's own locale-independent converters between numbers and text
// in bases 10, 16 and 32. Scripts observe their exact rounding and their tolerance of
// bad input, so they never go through the C library's formatting.
//
// The "toa" forms write into the caller's buffer (at least 72 bytes is always enough) and
// return it, zero-terminated. The "tos" forms return a new engine string. The "ato" forms
// read a zero-terminated text; the "sto" forms read an engine string with the same result.
// All of them are exported to plug-ins.
#pragma once

#include <cstdint>

#include "core/estring.h"

extern "C" {

char* itoa10(int32_t value, char* buffer);
char* ultoa10(uint32_t value, char* buffer);
char* ttoa10(uint32_t value, char* buffer);
char* itoa16(uint32_t value, char* buffer);
char* itoa32(uint32_t value, char* buffer);
char* lltoa10(int64_t value, char* buffer);
char* ulltoa10(uint64_t value, char* buffer);
char* ulltoa16(uint64_t value, char* buffer);
char* ulltoa32(uint64_t value, char* buffer);
char* dtoa10(double value, char* buffer);
char* ftoa10(float value, char* buffer);

int32_t atoi10(const char* text);
uint32_t atoul10(const char* text);
uint32_t atoi16(const char* text);
uint32_t atoi32(const char* text);
int64_t atoll10(const char* text);
uint64_t atoull10(const char* text);
uint64_t atoull16(const char* text);
uint64_t atoull32(const char* text);
double atod10(const char* text);
float atof10(const char* text);

}  // extern "C"

namespace tsumugi {

EString itos10(int32_t value);
EString ultos10(uint32_t value);
EString ttos10(uint32_t value);
EString itos16(uint32_t value);
EString itos32(uint32_t value);
EString lltos10(int64_t value);  // converted as unsigned: -1 gives "18446744073709551615"
EString ulltos10(uint64_t value);
EString ulltos16(uint64_t value);
EString ulltos32(uint64_t value);
EString dtos10(double value);
EString ftos10(float value);

// An engine string may hold zero bytes; the "sto" forms read up to the first one, as the
// "ato" forms do.
int32_t stoi10(const EString& text);
uint32_t stoul10(const EString& text);
uint32_t stoi16(const EString& text);
uint32_t stoi32(const EString& text);
int64_t stoll10(const EString& text);
uint64_t stoull10(const EString& text);
uint64_t stoull16(const EString& text);
uint64_t stoull32(const EString& text);
double stod10(const EString& text);
float stof10(const EString& text);

}  // namespace tsumugi
