/* Preloaded into the programs the start-up benchmark runs: notes the moment the first
 * frame was presented (the first SDL_GL_SwapWindow has returned) as CLOCK_MONOTONIC
 * nanoseconds in the file named by TSUMUGI_FIRST_FRAME_FILE. The benchmark compares it with
 * the moment it started the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*SwapWindowFn)(void*);

void SDL_GL_SwapWindow(void* window) {
    static SwapWindowFn real;
    static int noted;
    if (!real) {
        void* symbol = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        memcpy(&real, &symbol, sizeof real); /* object to function pointer, as POSIX allows */
    }
    if (real) real(window);
    if (noted) return;
    noted = 1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* path = getenv("TSUMUGI_FIRST_FRAME_FILE");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) return;
    fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fclose(out);
}
