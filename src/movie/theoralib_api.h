// The C interface between the engine and the TheoraLib plug-in: its five entries and the
// callbacks the engine hands it. Shared by the engine's binding and plugins/theora.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One plane of a decoded frame: `stride` bytes between successive rows in memory.
typedef struct TheoraLibPlane {
    const unsigned char* data;
    int32_t width, height, stride;
} TheoraLibPlane;

// A decoded 4:2:0 frame: planes Y, Cb, Cr; width and height of the picture. bottomFirst
// is set when row 0 of every plane is the picture's bottom row (after setvrevers(1)).
typedef struct TheoraLibFrame {
    TheoraLibPlane planes[3];
    int32_t width, height;
    int32_t bottomFirst;
} TheoraLibFrame;

// Reads count bytes of the stream at position into destination; the bytes read.
typedef uint32_t (*TheoraLibRead)(void* movie, void* destination, uint32_t position,
                                  uint32_t count);
// The stream's length in bytes.
typedef uint32_t (*TheoraLibSize)(void* movie);
// The address of one row of the frame image the user value stands for.
typedef void* (*TheoraLibRowAddress)(void* user, int32_t row);
typedef void (*TheoraLibRelease)(void* user);
// Called once per decoded frame with the user value and the movie record.
typedef void (*TheoraLibFrameCallback)(void* user, void* movie, const TheoraLibFrame* frame);

typedef void* (*TheoraLibCreateFn)(void);
// Non-zero when the stream's headers were read and a decoder made.
typedef int32_t (*TheoraLibLoadFn)(void* handle, void* movie, TheoraLibRead read,
                                   TheoraLibSize size, void* user, TheoraLibRowAddress row,
                                   TheoraLibRelease release, TheoraLibFrameCallback frame);
typedef void (*TheoraLibSetVReversFn)(void* handle, int32_t bottomFirst);
// Decodes frame `frame` (counting from 0) and delivers it; 1 when delivered, 0 when the
// stream has no such frame or cannot be decoded.
typedef int32_t (*TheoraLibDecodeFrameFn)(void* handle, int32_t frame);
typedef void (*TheoraLibFreeFn)(void* handle);

#ifdef __cplusplus
}
#endif
