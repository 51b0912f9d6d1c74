// The gpu device's GL side, shared by its source files only.
//
// Invariants: every GL call runs with the device's context current (ensureCurrent); the
// GL window coordinate y equals Direct3D's top-down row, so render targets hold the top
// row first, like uploaded textures; only Present flips, into the window's framebuffer.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <array>

#include "platform/gpu.h"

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

    bool lost = false;
    int lostPolls = 0;
    bool inScene = false;

    StateBlock state;
    std::array<TexturePtr, kStages> textures;
    SurfacePtr renderTarget;
    PixelShaderPtr pixelShader;

    GlProgram fixedFunction;
    GLuint vertexArray = 0, vertexBuffer = 0;
    GLuint samplerObjects[kStages] = {};
    GLuint readFramebuffer = 0;  // scratch binding for blits from texture levels
    // Headless, the offscreen driver's surface keeps the window's first size: the window's
    // picture is composed here instead, at the window's current size.
    GLuint windowFramebuffer = 0, windowRenderbuffer = 0;
    int windowWidth = 0, windowHeight = 0;
    GLuint headlessWindowTarget(int width, int height);

    // Texture internals (gpu_resources.cpp).
    static void upload(Texture& texture);  // the CPU copy into GL when it changed
    static void dropGl(Texture& texture);  // forget the GL side: uploaded again later
    // Compiles a pixel shader's program on its first draw; false when the GL refuses it.
    static bool buildPixelShader(PixelShader& shader);
    static GLuint glName(const Texture& texture) { return texture.glTexture_; }
    static GLuint framebufferOf(Surface& surface);  // resolves a multisampled back buffer
    // Render targets get their GL storage (cleared to transparent black) on first use: a
    // target that is never drawn, read or sampled costs no memory. False when GL refuses.
    static bool ensureStorage(Texture& texture);
    static GLuint drawFramebufferOf(Texture& target);  // 0 when it has no storage
    static bool isRenderTargetSurface(const Surface& surface);
    static const Texture* parentOf(const Surface& surface) { return surface.parent_.get(); }
};

// Shader sources and program building (gpu_shaders.cpp).
const char* vertexShaderSource();
const char* fixedFunctionSource();
const char* pixelShaderSource(int id);  // null for an unknown id
GLuint buildProgram(const char* fragmentSource, std::string* log);
void locateUniforms(GlProgram& program, bool fixedFunction);

bool isOpaqueFormat(D3DFORMAT format);
int bytesPerPixel(D3DFORMAT format);  // 0 for a format textures cannot have

}  // namespace tsumugi::platform
