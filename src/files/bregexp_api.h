// The bregexp plug-in's interface: its result record and entry points, shared by the
// plug-in (plugins/bregexp) and the engine that loads it. The narrow entries take Shift-JIS
// or plain bytes, the wide ones UTF-16 units.
//
// An operator text is "m/PATTERN/FLAGS" (or "/PATTERN/FLAGS"), "s/PATTERN/REPLACEMENT/FLAGS"
// or "tr/SEARCH/REPLACE/FLAGS" ("y" for "tr"); any ASCII punctuation may stand for "/".
// A call given a record from an earlier call with the same operator text reuses its
// compiled pattern; any other record it frees first. Every failure returns -1 with a
// zero-terminated message of at most 79 bytes (plus the zero) in msg.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BREGEXP {
    const char* outp;  // s/// and tr///: the whole resulting text
    const char* outendp;
    int splitctr;         // BSplit: number of pieces
    const char** splitp;  // BSplit: start and end of each piece, in pairs
    int nparens;          // BMatch: number of groups; startp/endp hold nparens + 1 entries
    const char** startp;  // index 0: the whole match
    const char** endp;
    void* priv;  // the plug-in's own state
} BREGEXP;

typedef struct BREGEXPW {
    const uint16_t* outp;
    const uint16_t* outendp;
    int splitctr;
    const uint16_t** splitp;
    int nparens;
    const uint16_t** startp;
    const uint16_t** endp;
    void* priv;
} BREGEXPW;

// 1 match, 0 none.
typedef int (*BMatchFn)(const char* str, const char* target, const char* targetendp, BREGEXP** rxp,
                        char* msg);
// The number of replacements (or of translated characters for BTrans).
typedef int (*BSubstFn)(const char* str, const char* target, const char* targetendp, BREGEXP** rxp,
                        char* msg);
// The number of pieces; limit <= 0 means no limit (trailing empty pieces are dropped).
typedef int (*BSplitFn)(const char* str, const char* target, const char* targetendp, int limit,
                        BREGEXP** rxp, char* msg);
typedef void (*BRegfreeFn)(BREGEXP* rx);

typedef int (*BMatchWFn)(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                         BREGEXPW** rxp, char* msg);
typedef int (*BSplitWFn)(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                         int limit, BREGEXPW** rxp, char* msg);
typedef void (*BRegfreeWFn)(BREGEXPW* rx);

// Bounds on the work one search may do, so that a pattern that backtracks without end
// fails with a message instead of hanging the caller.
#define BREGEXP_RETRY_LIMIT_IN_MATCH 1000000UL
#define BREGEXP_RETRY_LIMIT_IN_SEARCH 20000000UL
#define BREGEXP_MATCH_STACK_LIMIT 1000000U

#ifdef __cplusplus
}
#endif
