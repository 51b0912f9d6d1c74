/* wuvorbis: the Ogg Vorbis decoder plug-in. Each "wu_" entry is the vorbisfile function of
 * the same name without the prefix; three more report and select processor paths. The
 * decoder is Debian's libvorbisfile, so the processor flags are recorded and change
 * nothing. */
#include <stddef.h>
#include <vorbis/vorbisfile.h>

/* Keeps an entry in the library's dynamic symbol table even when the build hides symbols by
   default. */
#define WU_EXPORT __attribute__((visibility("default")))

/* Feature bits offered to the engine, which may clear them by its settings. */
#define WU_CPU_MMX 0x20000
/* The three masks share no bit, so each can be cleared alone; SSE and SSE2 set several bits and
   must be tested and cleared as whole masks. */
#define WU_CPU_SSE 0x4C0000
#define WU_CPU_SSE2 0xA00000

static unsigned wu_cpu_type;

/* Lets a caller that treats the structure as opaque allocate enough storage for it before opening;
   the size is that of the vorbisfile header used in this build. */
WU_EXPORT int Query_sizeof_OggVorbis_File(void) { return (int)sizeof(OggVorbis_File); }

WU_EXPORT int wu_ov_clear(OggVorbis_File *vf) { return ov_clear(vf); }
/* The ibytes bytes at initial are data already taken from source, and decoding starts with them.
   If the open fails, source is not closed and still belongs to the caller; after a success
   wu_ov_clear closes it through the close callback, if there is one. */
WU_EXPORT int wu_ov_open_callbacks(void *source, OggVorbis_File *vf, const char *initial,
                                   long ibytes, ov_callbacks callbacks) {
    return ov_open_callbacks(source, vf, initial, ibytes, callbacks);
}
/* First half of a two-step open: it checks the headers only, and wu_ov_test_open must finish the
   job on the same vf before decoding. */
WU_EXPORT int wu_ov_test_callbacks(void *source, OggVorbis_File *vf, const char *initial,
                                   long ibytes, ov_callbacks callbacks) {
    return ov_test_callbacks(source, vf, initial, ibytes, callbacks);
}
WU_EXPORT int wu_ov_test_open(OggVorbis_File *vf) { return ov_test_open(vf); }
WU_EXPORT long wu_ov_bitrate(OggVorbis_File *vf, int i) { return ov_bitrate(vf, i); }
WU_EXPORT long wu_ov_bitrate_instant(OggVorbis_File *vf) { return ov_bitrate_instant(vf); }
WU_EXPORT long wu_ov_streams(OggVorbis_File *vf) { return ov_streams(vf); }
WU_EXPORT long wu_ov_seekable(OggVorbis_File *vf) { return ov_seekable(vf); }
WU_EXPORT long wu_ov_serialnumber(OggVorbis_File *vf, int i) { return ov_serialnumber(vf, i); }
/* A negative i asks for the sum over all logical streams; a source that cannot seek gives an error
   code instead of a total. */
WU_EXPORT ogg_int64_t wu_ov_raw_total(OggVorbis_File *vf, int i) { return ov_raw_total(vf, i); }
WU_EXPORT ogg_int64_t wu_ov_pcm_total(OggVorbis_File *vf, int i) { return ov_pcm_total(vf, i); }
WU_EXPORT double wu_ov_time_total(OggVorbis_File *vf, int i) { return ov_time_total(vf, i); }
WU_EXPORT int wu_ov_raw_seek(OggVorbis_File *vf, ogg_int64_t pos) { return ov_raw_seek(vf, pos); }
WU_EXPORT int wu_ov_pcm_seek(OggVorbis_File *vf, ogg_int64_t pos) { return ov_pcm_seek(vf, pos); }
WU_EXPORT int wu_ov_pcm_seek_page(OggVorbis_File *vf, ogg_int64_t pos) {
    return ov_pcm_seek_page(vf, pos);
}
WU_EXPORT int wu_ov_time_seek(OggVorbis_File *vf, double s) { return ov_time_seek(vf, s); }
WU_EXPORT int wu_ov_time_seek_page(OggVorbis_File *vf, double s) {
    return ov_time_seek_page(vf, s);
}
WU_EXPORT int wu_ov_raw_seek_lap(OggVorbis_File *vf, ogg_int64_t pos) {
    return ov_raw_seek_lap(vf, pos);
}
WU_EXPORT int wu_ov_pcm_seek_lap(OggVorbis_File *vf, ogg_int64_t pos) {
    return ov_pcm_seek_lap(vf, pos);
}
WU_EXPORT int wu_ov_pcm_seek_page_lap(OggVorbis_File *vf, ogg_int64_t pos) {
    return ov_pcm_seek_page_lap(vf, pos);
}
WU_EXPORT int wu_ov_time_seek_lap(OggVorbis_File *vf, double s) { return ov_time_seek_lap(vf, s); }
WU_EXPORT int wu_ov_time_seek_page_lap(OggVorbis_File *vf, double s) {
    return ov_time_seek_page_lap(vf, s);
}
WU_EXPORT ogg_int64_t wu_ov_raw_tell(OggVorbis_File *vf) { return ov_raw_tell(vf); }
WU_EXPORT ogg_int64_t wu_ov_pcm_tell(OggVorbis_File *vf) { return ov_pcm_tell(vf); }
WU_EXPORT double wu_ov_time_tell(OggVorbis_File *vf) { return ov_time_tell(vf); }
WU_EXPORT vorbis_info *wu_ov_info(OggVorbis_File *vf, int link) { return ov_info(vf, link); }
WU_EXPORT vorbis_comment *wu_ov_comment(OggVorbis_File *vf, int link) {
    return ov_comment(vf, link);
}
/* On success pcm points at the decoder's own buffers, indexed by channel and then sample: the
   caller must not free them, and must use them before the next call on vf. */
WU_EXPORT long wu_ov_read_float(OggVorbis_File *vf, float ***pcm, int samples, int *bitstream) {
    return ov_read_float(vf, pcm, samples, bitstream);
}
/* length and the result count bytes, not samples: with word 2 and two channels a frame takes 4
   bytes, so 4096 bytes hold at most 1024 frames. A short result is normal; only 0 means the end,
   and negative values are errors. */
WU_EXPORT long wu_ov_read(OggVorbis_File *vf, char *buffer, int length, int bigendian, int word,
                          int sgned, int *bitstream) {
    return ov_read(vf, buffer, length, bigendian, word, sgned, bitstream);
}
WU_EXPORT int wu_ov_crosslap(OggVorbis_File *vf1, OggVorbis_File *vf2) {
    return ov_crosslap(vf1, vf2);
}
WU_EXPORT int wu_ov_halfrate(OggVorbis_File *vf, int flag) { return ov_halfrate(vf, flag); }
WU_EXPORT int wu_ov_halfrate_p(OggVorbis_File *vf) { return ov_halfrate_p(vf); }

/* A processor with MMX and SSE but no SSE2 gives 0x20000 | 0x4C0000 = 0x4E0000; builds for other
   architectures give 0. */
WU_EXPORT unsigned wu_DetectCPU(void) {
    unsigned flags = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("mmx")) flags |= WU_CPU_MMX;
    if (__builtin_cpu_supports("sse")) flags |= WU_CPU_SSE;
    if (__builtin_cpu_supports("sse2")) flags |= WU_CPU_SSE2;
#endif
    return flags;
}
/* Replaces the whole mask, one value shared by all open files. */
WU_EXPORT void wu_SetCPUType(unsigned flags) { wu_cpu_type = flags; }
/* Output scaling has no vorbisfile counterpart: the decoder's output is never scaled. */
WU_EXPORT int wu_ScaleOutput(int scale) {
    (void)scale;
    return 0;
}
