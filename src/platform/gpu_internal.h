// The gpu device's GL side, shared by its source files only.
//
// Invariants: every GL call runs with the device's context current (ensureCurrent); the
// GL window coordinate y equals Direct3D's top-down row, so render targets hold the top
// row first, like uploaded textures; only Present flips, into the window's framebuffer.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <array>
#include <cstring>

#include "platform/gpu.h"
#include "platform/gpu_subbuffer.h"

namespace tsumugi::platform {

constexpr int kStages = 3;   // texture stages and samplers
constexpr int kTexSets = 8;  // texture coordinate sets a vertex may carry
constexpr int kShaderConstants = 16;

struct StageState {
    DWORD colorOp = D3DTOP_DISABLE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_DISABLE, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
    DWORD texCoordIndex = 0;
};
struct SamplerState {
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
};

// Everything Reset puts back to Direct3D's defaults.
struct StateBlock {
    bool blendEnable = false;
    DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    D3DCOLOR textureFactor = 0xFFFFFFFF, blendFactor = 0xFFFFFFFF;
    DWORD cullMode = D3DCULL_CCW;
    std::array<StageState, kStages> stages;
    std::array<SamplerState, kStages> samplers;
    std::array<float, 16> world{}, view{}, projection{};
    DWORD fvf = 0;
    std::array<float, 4 * kShaderConstants> constants{};
};

// The programs: fixed-function emulation and the twelve pixel shaders share one vertex
// stage. Uniform locations are looked up once per program.
struct GlProgram {
    GLuint program = 0;
    GLint pretransformed = -1, wvp = -1, targetSize = -1;
    GLint samplers[kStages] = {-1, -1, -1};
    // fixed function
    GLint stageOps = -1, stageArgs = -1, hasTexture = -1, opaque = -1, textureFactor = -1;
    // pixel shaders
    GLint constants = -1;
};

struct DeviceCore {
    void* window = nullptr;   // SDL_Window*
    void* context = nullptr;  // SDL_GLContext
    bool alive = true;

    void ensureCurrent();
    // GL names whose owners died on another thread (or while the context was elsewhere).
    std::mutex deleteMutex;
    std::vector<GLuint> deadTextures, deadFramebuffers, deadRenderbuffers, deadPrograms;
    void collectGarbage();

    // Resources that a Reset affects.
    std::mutex registryMutex;
    std::vector<std::weak_ptr<Texture>> managed;
    std::vector<std::weak_ptr<Texture>> defaultPool;

    int maxTextureSize = 0;
    bool pow2Only = false;

    // Content versions of textures: one clock for the device, so versions never repeat.
    std::atomic<uint64_t> contentClock{0};
    // Recording instead of drawing, and the clip rectangles of one target.
    std::vector<DrawRecord>* recorder = nullptr;
    const Texture* recorded = nullptr;  // the target whose operations are recorded
    std::vector<DrawRecord>* recorderFor(const Texture& target) const {
        return recorder && recorded == &target ? recorder : nullptr;
    }
    const Texture* clipTexture = nullptr;
    std::vector<RECT> clipRects;
    // The clip rectangles a draw with this box overlaps (all of them: no restriction);
    // false when it overlaps none.
    bool clipFor(const Texture& target, const RECT& box, std::vector<RECT>& out) const;

    bool lost = false;
    int lostPolls = 0;
    bool inScene = false;

    StateBlock state;
    std::array<TexturePtr, kStages> textures;
    SurfacePtr renderTarget;
    PixelShaderPtr pixelShader;

    // Built at the first draw that needs them: every stage, or stage 0 alone.
    GlProgram fixedFunction, singleStage;
    bool buildFixedFunction(GlProgram& program, const char* source);
    GLuint vertexArray = 0, vertexBuffer = 0;
    GLuint samplerObjects[kStages] = {};
    GLuint readFramebuffer = 0;  // scratch binding for blits from texture levels
    // Headless, the offscreen driver's surface keeps the window's first size: at any other
    // size the window's picture is composed here instead, at the window's current size.
    GLuint windowFramebuffer = 0, windowRenderbuffer = 0;
    int windowWidth = 0, windowHeight = 0;
    GLuint headlessWindowTarget(int width, int height);

    // Texture internals (gpu_resources.cpp).
    static void upload(Texture& texture);  // the CPU copy into GL when it changed
    static void dropGl(Texture& texture);  // forget the GL side: uploaded again later
    // Compiles a pixel shader's program on its first draw; false when the GL refuses it.
    static bool buildPixelShader(PixelShader& shader);
    static GLuint glName(const Texture& texture) { return texture.glTexture_; }
    static void touch(Texture& texture) { texture.touch(); }
    static GLuint framebufferOf(Surface& surface);  // resolves a multisampled back buffer
    // Render targets get their GL storage (cleared to transparent black) on first use: a
    // target that is never drawn, read or sampled costs no memory. False when GL refuses.
    static bool ensureStorage(Texture& texture);
    static GLuint drawFramebufferOf(Texture& target);  // 0 when it has no storage
    static bool isRenderTargetSurface(const Surface& surface);
    static const Texture* parentOf(const Surface& surface) { return surface.parent_.get(); }
};

// Accumulates the inputs of one recorded operation into a 64-bit hash.
struct RecordHash {
    uint64_t value = 0x9E3779B97F4A7C15ull;
    void add(uint64_t v) {
        value ^= v + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
        value *= 0xFF51AFD7ED558CCDull;
    }
    void addFloat(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        add(bits);
    }
    void addBytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            add(v);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p + i, size - i);
        add(tail ^ size);
    }
    void addTexture(const Texture* t) {
        add(reinterpret_cast<uintptr_t>(t));
        if (t) add(t->contentVersion());
    }
};

// Shader sources and program building (gpu_shaders.cpp).
const char* vertexShaderSource();
const char* fixedFunctionSource();
const char* singleStageSource();  // the fixed function with only stage 0 at work
const char* pixelShaderSource(int id);  // null for an unknown id
GLuint buildProgram(const char* fragmentSource, std::string* log);
void locateUniforms(GlProgram& program, bool fixedFunction);

bool isOpaqueFormat(D3DFORMAT format);
int bytesPerPixel(D3DFORMAT format);  // 0 for a format textures cannot have

}  // namespace tsumugi::platform
