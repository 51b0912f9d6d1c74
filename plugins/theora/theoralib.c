/* TheoraLib: the engine's Theora movie plug-in over Debian's libtheora and libogg.
 *
 * The engine hands over a read callback for the Ogg stream and asks for frames by number;
 * the plug-in decodes every packet up to that frame (Theora frames depend on the ones
 * before them) and delivers the frame's 4:2:0 planes, cropped to the picture, through the
 * frame callback. Asking for an earlier frame starts the stream again from its beginning.
 * Only 4:2:0 streams are accepted, as the engine's conversion expects. */
#include <ogg/ogg.h>
#include <stdlib.h>
#include <string.h>
#include <theora/theoradec.h>

#include "movie/theoralib_api.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct Decoder {
    void* movie;
    TheoraLibRead read;
    TheoraLibSize size;
    void* user;
    TheoraLibRowAddress row;
    TheoraLibRelease release;
    TheoraLibFrameCallback frame;
    int reverse;

    ogg_sync_state sync;
    ogg_stream_state stream;
    int streamReady;
    th_info info;
    th_comment comment;
    th_setup_info* setup;
    th_dec_ctx* context;
    uint32_t position; /* next byte of the stream to read */
    long serial;
    int32_t next;      /* the number of the next frame the packets give */
    int haveFrame;     /* a frame has been decoded since the (re)start */
} Decoder;

/* Feeds the next piece of the stream to the sync layer; 0 at its end. */
static int feed(Decoder* d) {
    char* buffer = ogg_sync_buffer(&d->sync, 4096);
    uint32_t n;
    if (!buffer) return 0;
    n = d->read(d->movie, buffer, d->position, 4096);
    if (n == 0 || n > 4096) return 0;
    d->position += n;
    ogg_sync_wrote(&d->sync, (long)n);
    return 1;
}

/* The next page of the stream; 0 at its end. */
static int nextPage(Decoder* d, ogg_page* page) {
    for (;;) {
        int r = ogg_sync_pageout(&d->sync, page);
        if (r == 1) return 1;
        if (r == 0 && !feed(d)) return 0;
    }
}

/* The next packet of the Theora stream; 0 at its end. */
static int nextPacket(Decoder* d, ogg_packet* packet) {
    ogg_page page;
    for (;;) {
        int r = ogg_stream_packetout(&d->stream, packet);
        if (r == 1) return 1;
        if (r < 0) continue; /* a gap in the data: the next packet follows */
        if (!nextPage(d, &page)) return 0;
        if (ogg_page_serialno(&page) == d->serial) ogg_stream_pagein(&d->stream, &page);
    }
}

static void closeStream(Decoder* d) {
    if (d->context) th_decode_free(d->context);
    if (d->setup) th_setup_free(d->setup);
    d->context = NULL;
    d->setup = NULL;
    th_comment_clear(&d->comment);
    th_info_clear(&d->info);
    if (d->streamReady) ogg_stream_clear(&d->stream);
    d->streamReady = 0;
    ogg_sync_clear(&d->sync);
}

/* Reads the three headers from the start of the stream and makes a decoder. */
static int openStream(Decoder* d) {
    ogg_page page;
    ogg_packet packet;
    int headers = 0;
    ogg_sync_init(&d->sync);
    th_info_init(&d->info);
    th_comment_init(&d->comment);
    d->setup = NULL;
    d->context = NULL;
    d->streamReady = 0;
    d->position = 0;
    d->next = 0;
    d->haveFrame = 0;
    /* The first page of each logical stream: the Theora one is kept, others ignored. */
    while (!d->streamReady) {
        ogg_stream_state probe;
        if (!nextPage(d, &page) || !ogg_page_bos(&page)) return 0;
        ogg_stream_init(&probe, ogg_page_serialno(&page));
        ogg_stream_pagein(&probe, &page);
        if (ogg_stream_packetout(&probe, &packet) == 1 &&
            th_decode_headerin(&d->info, &d->comment, &d->setup, &packet) > 0) {
            d->stream = probe;
            d->serial = ogg_page_serialno(&page);
            d->streamReady = 1;
            headers = 1;
        } else {
            ogg_stream_clear(&probe);
        }
    }
    while (headers < 3) {
        int r;
        if (!nextPacket(d, &packet)) return 0;
        r = th_decode_headerin(&d->info, &d->comment, &d->setup, &packet);
        if (r < 0) return 0;
        if (r == 0) return 0; /* a frame before the headers were complete */
        ++headers;
    }
    if (d->info.pixel_fmt != TH_PF_420 || d->info.pic_width == 0 || d->info.pic_height == 0)
        return 0;
    d->context = th_decode_alloc(&d->info, d->setup);
    return d->context != NULL;
}

static void deliver(Decoder* d) {
    th_ycbcr_buffer buffer;
    TheoraLibFrame f;
    int i;
    if (th_decode_ycbcr_out(d->context, buffer) != 0) return;
    for (i = 0; i < 3; ++i) {
        /* Cropped to the picture; chroma offsets are halved (4:2:0). */
        const int shift = i == 0 ? 0 : 1;
        const int x = (int)(d->info.pic_x >> shift), y = (int)(d->info.pic_y >> shift);
        const int w = (int)((d->info.pic_width + shift) >> shift);
        const int h = (int)((d->info.pic_height + shift) >> shift);
        const unsigned char* top = buffer[i].data + (ptrdiff_t)y * buffer[i].stride + x;
        f.planes[i].width = w;
        f.planes[i].height = h;
        if (d->reverse) {
            f.planes[i].data = top + (ptrdiff_t)(h - 1) * buffer[i].stride;
            f.planes[i].stride = -buffer[i].stride;
        } else {
            f.planes[i].data = top;
            f.planes[i].stride = buffer[i].stride;
        }
    }
    f.width = (int32_t)d->info.pic_width;
    f.height = (int32_t)d->info.pic_height;
    f.bottomFirst = d->reverse != 0;
    d->frame(d->user, d->movie, &f);
}

EXPORT void* theoralib_m_create(void) {
    return calloc(1, sizeof(Decoder));
}

EXPORT int32_t theoralib_m_load(void* handle, void* movie, TheoraLibRead read, TheoraLibSize size,
                                void* user, TheoraLibRowAddress row, TheoraLibRelease release,
                                TheoraLibFrameCallback frame) {
    Decoder* d = (Decoder*)handle;
    if (!d || !read || !size || !frame || d->context) return 0;
    d->movie = movie;
    d->read = read;
    d->size = size;
    d->user = user;
    d->row = row;
    d->release = release;
    d->frame = frame;
    if (!openStream(d)) {
        closeStream(d);
        return 0;
    }
    return 1;
}

EXPORT void theoralib_m_setvrevers(void* handle, int32_t bottomFirst) {
    if (handle) ((Decoder*)handle)->reverse = bottomFirst != 0;
}

EXPORT int32_t theoralib_m_decodeframe(void* handle, int32_t number) {
    Decoder* d = (Decoder*)handle;
    if (!d || !d->context || number < 0) return 0;
    if (number == d->next - 1 && d->haveFrame) {
        deliver(d);
        return 1;
    }
    if (number < d->next) { /* back to the start of the stream */
        closeStream(d);
        if (!openStream(d)) {
            closeStream(d);
            return 0;
        }
    }
    while (d->next <= number) {
        ogg_packet packet;
        int r;
        if (!nextPacket(d, &packet)) return 0;
        r = th_decode_packetin(d->context, &packet, NULL);
        if (r != 0 && r != TH_DUPFRAME) return 0;
        ++d->next;
        d->haveFrame = 1;
    }
    deliver(d);
    return 1;
}

EXPORT void theoralib_m_free(void* handle) {
    Decoder* d = (Decoder*)handle;
    if (!d) return;
    if (d->context || d->streamReady) closeStream(d);
    if (d->release) d->release(d->user);
    free(d);
}
