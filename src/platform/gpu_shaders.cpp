// GLSL of the device: one vertex stage, the fixed-function texture stages as one program
// driven by uniforms, and the engine's twelve pixel shaders by resource id.
//
// Pixel shaders see Direct3D's registers: c[i] constants, tex0/tex1 the samplers of stages
// 0 and 1, vColor the diffuse colour and vTex[i] texture coordinate set i.
#include <string>

#include "platform/gpu_internal.h"

namespace tsumugi::platform {
namespace {

// Pre-transformed vertices: pixel centres are integers in Direct3D and +0.5 in GL.
// Transformed ones get the same half-pixel shift after projection, and y is negated so
// that GL row 0 holds the top row.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTex[8];
uniform int pretransformed;
uniform mat4 wvp;
uniform vec2 targetSize;
out vec4 vColor;
out vec2 vTex[8];
void main() {
    if (pretransformed != 0) {
        float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;
        vec2 ndc = (inPosition.xy + 0.5) / targetSize * 2.0 - 1.0;
        gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);
    } else {
        vec4 c = wvp * vec4(inPosition.xyz, 1.0);
        gl_Position = vec4(c.x + c.w / targetSize.x, -c.y + c.w / targetSize.y,
                           c.z * 2.0 - c.w, c.w);
    }
    vColor = inColor;
    for (int i = 0; i < 8; ++i) vTex[i] = inTex[i];
}
)";

// Walks up to three stages, each combining two arguments into current, which starts as the diffuse
// colour. A colour op of 1 ends the walk; an alpha op of 1 keeps the alpha so far. An argument's
// low four bits pick the source, then 16 inverts it and 32 spreads its alpha: 18 = 16 + 2 is one
// minus the texel. Ops without a line in combine() return the first argument. Clamping after every
// stage keeps a sum above 1 from reaching the next one.
constexpr const char* kFixedFunction = R"(#version 330 core
in vec4 vColor;
in vec2 vTex[8];
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform ivec2 stageOps[3];   // colour op, alpha op
uniform ivec4 stageArgs[3];  // colour arg 1, 2, alpha arg 1, 2
uniform int hasTexture[3];
uniform int opaque[3];
uniform vec4 textureFactor;
out vec4 fragColor;

vec4 fetch(sampler2D s, int stage, vec2 uv) {
    if (hasTexture[stage] == 0) return vec4(0.0, 0.0, 0.0, 1.0);
    vec4 c = texture(s, uv);
    if (opaque[stage] != 0) c.a = 1.0;
    return c;
}
vec4 argument(int a, vec4 texel, vec4 current) {
    int sel = a & 15;
    vec4 v = sel == 0 ? vColor : sel == 1 ? current : sel == 2 ? texel
           : sel == 3 ? textureFactor : vec4(1.0);
    if ((a & 16) != 0) v = 1.0 - v;
    if ((a & 32) != 0) v = vec4(v.a);
    return v;
}
vec4 combine(int op, vec4 a1, vec4 a2, float currentAlpha) {
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    if (op == 7) return a1 + a2;
    if (op == 10) return a1 - a2;
    if (op == 16) return mix(a2, a1, currentAlpha);
    return a1;
}
void main() {
    vec4 texel[3];
    texel[0] = fetch(tex0, 0, vTex[0]);
    texel[1] = fetch(tex1, 1, vTex[1]);
    texel[2] = fetch(tex2, 2, vTex[2]);
    vec4 current = vColor;
    for (int s = 0; s < 3; ++s) {
        if (stageOps[s].x == 1) break;
        vec4 a1 = argument(stageArgs[s].x, texel[s], current);
        vec4 a2 = argument(stageArgs[s].y, texel[s], current);
        vec3 rgb = combine(stageOps[s].x, a1, a2, current.a).rgb;
        float alpha = current.a;
        if (stageOps[s].y != 1) {
            vec4 b1 = argument(stageArgs[s].z, texel[s], current);
            vec4 b2 = argument(stageArgs[s].w, texel[s], current);
            alpha = combine(stageOps[s].y, b1, b2, current.a).a;
        }
        current = clamp(vec4(rgb, alpha), 0.0, 1.0);
    }
    fragColor = current;
}
)";

// The common case of the stages above, alone: stage 0 selects or modulates the texture by
// the diffuse colour, its alpha modulated, and stage 1 is off. The same arithmetic in the
// same order, without the per-pixel walk over three stages (which a software rasteriser
// pays for in every pixel).
constexpr const char* kSingleStage = R"(#version 330 core
in vec4 vColor;
in vec2 vTex[8];
uniform sampler2D tex0;
uniform ivec2 stageOps[3];
uniform int opaque[3];
out vec4 fragColor;
void main() {
    vec4 texel = texture(tex0, vTex[0]);
    if (opaque[0] != 0) texel.a = 1.0;
    vec4 product = texel * vColor;
    vec3 rgb = stageOps[0].x == 4 ? product.rgb : texel.rgb;
    fragColor = clamp(vec4(rgb, product.a), 0.0, 1.0);
}
)";

// Put in front of every pixel shader body, so the bodies carry no #version line of their own; GLSL
// wants it ahead of all other code. sinc() takes distances of 0 or more: a negative one would be
// raised to the lower bound and weigh almost 1.
constexpr const char* kPixelHeader = R"(#version 330 core
in vec4 vColor;
in vec2 vTex[8];
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform vec4 c[16];
out vec4 fragColor;
// sin(x)/x with x = pi*d raised to at least 0.00392, so d = 0 divides by no zero.
float sinc(float d) {
    float x = max(3.14159265 * d, 0.00392);
    return sin(x) / x;
}
)";

// Four texels around the sample, f from the first tap.
constexpr const char* kSharp = R"(
void main() {
    vec2 f = fract(vTex[0] * c[0].xy);
    f = clamp((f - 0.5) * c[1].x + 0.5, 0.0, 1.0);
    vec4 top = mix(texture(tex0, vTex[0]), texture(tex0, vTex[1]), f.x);
    vec4 bottom = mix(texture(tex0, vTex[2]), texture(tex0, vTex[3]), f.x);
    fragColor = mix(top, bottom, f.y);
}
)";

// Weighs the two nearest texels per axis by squared sinc of their distance. These weights do not
// add up to 1, hence the division: halfway between texels each is 0.637 * 0.637 = 0.405, a sum of
// 0.811 per axis, and without the division plain white would come out as 0.811 * 0.811 = 0.657.
constexpr const char* kLanczos1 = R"(
float w1(float d) { float s = sinc(d); return s * s; }
void main() {
    vec2 f = fract(vTex[0] * c[0].xy);
    vec2 wx = vec2(w1(f.x), w1(1.0 - f.x));
    vec2 wy = vec2(w1(f.y), w1(1.0 - f.y));
    vec4 sum = (texture(tex0, vTex[0]) * wx.x + texture(tex0, vTex[1]) * wx.y) * wy.x
             + (texture(tex0, vTex[2]) * wx.x + texture(tex0, vTex[3]) * wx.y) * wy.y;
    fragColor = sum / ((wx.x + wx.y) * (wy.x + wy.y));
}
)";

// Nine taps: set 3r + c is texel (L - 1 + c, L - 1 + r); the ninth is set 2 + c1.
constexpr const char* kQuad = R"(
vec3 weights(float f) { return (c[2] * f * f + c[3] * f + c[4]).xyz; }
vec4 row(vec2 a, vec2 b, vec2 d, vec3 wx) {
    return texture(tex0, a) * wx.x + texture(tex0, b) * wx.y + texture(tex0, d) * wx.z;
}
void main() {
    vec2 f = fract(vTex[4] * c[0].xy);
    vec3 wx = weights(f.x);
    vec3 wy = weights(f.y);
    fragColor = row(vTex[0], vTex[1], vTex[2], wx) * wy.x
              + row(vTex[3], vTex[4], vTex[5], wx) * wy.y
              + row(vTex[6], vTex[7], vTex[2] + c[1].xy, wx) * wy.z;
}
)";

// Twelve taps: sets 0..3 are row L - 1, sets 4..7 row L; rows L + 1 and L + 2 are those
// plus c1. The outer rows fetch only their two middle texels and fold the outer weights in.
constexpr const char* kTwelveTaps = R"(
vec4 filter12(vec4 wx, vec4 wy) {
    vec2 down = c[1].xy;
    vec4 r0 = texture(tex0, vTex[1]) * (wx.x + wx.y) + texture(tex0, vTex[2]) * (wx.z + wx.w);
    vec4 r1 = texture(tex0, vTex[4]) * wx.x + texture(tex0, vTex[5]) * wx.y
            + texture(tex0, vTex[6]) * wx.z + texture(tex0, vTex[7]) * wx.w;
    vec4 r2 = texture(tex0, vTex[0] + down) * wx.x + texture(tex0, vTex[1] + down) * wx.y
            + texture(tex0, vTex[2] + down) * wx.z + texture(tex0, vTex[3] + down) * wx.w;
    vec4 r3 = texture(tex0, vTex[5] + down) * (wx.x + wx.y)
            + texture(tex0, vTex[6] + down) * (wx.z + wx.w);
    return r0 * wy.x + r1 * wy.y + r2 * wy.z + r3 * wy.w;
}
)";

// Needs kTwelveTaps in front of it for filter12(). Each component of c[2] to c[5] holds the
// cubic's coefficients for one of the four taps, so at f = 0 the weights are just c[5]. The result
// is not normalised, so the constants must yield weights that add up to 1 or flat areas change
// brightness. f is taken from set 5, the tap that gets the second weight on both axes.
constexpr const char* kCubic = R"(
vec4 weights(float f) { return c[2] * f * f * f + c[3] * f * f + c[4] * f + c[5]; }
void main() {
    vec2 f = fract(vTex[5] * c[0].xy);
    fragColor = filter12(weights(f.x), weights(f.y));
}
)";

// The four taps lie at distances f + 1, f, 1 - f and 2 - f, none of them negative, as sinc()
// needs. At f = 0.5 the weights are about -0.064, 0.573, 0.573 and -0.064, a sum of 1.019, which
// the division by norm evens out. Folding the outer weights in filter12() does not alter that sum,
// so one norm fits all rows.
constexpr const char* kLanczos2 = R"(
float w2(float d) { return sinc(d) * sinc(d * 0.5); }
vec4 weights(float f) { return vec4(w2(f + 1.0), w2(f), w2(1.0 - f), w2(2.0 - f)); }
void main() {
    vec2 f = fract(vTex[5] * c[0].xy);
    vec4 wx = weights(f.x);
    vec4 wy = weights(f.y);
    float norm = dot(wx, vec4(1.0)) * dot(wy, vec4(1.0));
    fragColor = filter12(wx, wy) / norm;
}
)";

// The picture shows where the mask is darker than the threshold c[1].x, with c[0].x as the
// steepness of the edge. With a threshold of 0.5 and a steepness of 4, mask 0.25 gives alpha 1,
// mask 0.375 gives 0.5 and mask 0.5 gives 0. The picture's own alpha and the vertex colour are not
// used.
constexpr const char* kMaskFade = R"(
void main() {
    vec4 after = texture(tex0, vTex[0]);
    float m = texture(tex1, vTex[1]).r;
    fragColor = vec4(after.rgb, clamp((c[1].x - m) * c[0].x, 0.0, 1.0));
}
)";

// MASK_COLOUR is replaced per variant: plain, times c2, plus c2.
constexpr const char* kAlphaMask = R"(
void main() {
    float m = texture(tex1, vTex[1]).r;
    float a = min(c[1].x - m * c[0].x, 1.0);
    vec4 colour = texture(tex0, vTex[0]) * vColor;
    colour.rgb = MASK_COLOUR;
    fragColor = clamp(vec4(colour.rgb, a * colour.a), 0.0, 1.0);
}
)";

constexpr const char* kStand = R"(
void main() {
    float p = c[0].x;
    vec4 t0 = texture(tex0, vTex[0]);
    vec4 t1 = texture(tex1, vTex[1]);
    vec4 result;
    if (t0 == t1) {
        result = t0;
    } else {
        float alpha = (1.0 - p) * t0.a + p * t1.a;
        vec3 colour;
        if (t0.a >= 0.996 && t1.a >= 0.996) colour = mix(t0.rgb, t1.rgb, p);
        else if (t0.a == 0.0) colour = t1.rgb;
        else if (t1.a == 0.0) colour = t0.rgb;
        else colour = ((1.0 - p) * t0.a * t0.rgb + p * t1.a * t1.rgb) / alpha;
        result = vec4(colour, alpha);
    }
    result *= vColor;
    result.rgb = STAND_COLOUR;
    fragColor = clamp(result, 0.0, 1.0);
}
)";

// Replaces the first occurrence only. The key must be present: find() would otherwise return npos
// and replace() would throw.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    text.replace(text.find(key), key.size(), value);
    return text;
}

// Holds the finished sources, indexed by resource id minus kShaderSharp, so the order here must
// match the order of the ids.
struct ShaderSources {
    std::string byId[12];
    ShaderSources() {
        const std::string h = kPixelHeader;
        byId[0] = h + kSharp;
        byId[1] = h + kLanczos1;
        byId[2] = h + kQuad;
        // filter12() has to precede the body that calls it, because GLSL knows a function only
        // after its declaration.
        byId[3] = h + kTwelveTaps + kCubic;
        byId[4] = h + kTwelveTaps + kLanczos2;
        byId[5] = h + kMaskFade;
        byId[6] = h + replaced(kAlphaMask, "MASK_COLOUR", "colour.rgb");
        // The tint sits in c[2] here because the mask shader already uses c[0] and c[1]; the
        // kStand variants need only c[0] for the fade and take theirs from c[1].
        byId[7] = h + replaced(kAlphaMask, "MASK_COLOUR", "colour.rgb * c[2].rgb");
        byId[8] = h + replaced(kAlphaMask, "MASK_COLOUR", "colour.rgb + c[2].rgb");
        byId[9] = h + replaced(kStand, "STAND_COLOUR", "result.rgb");
        byId[10] = h + replaced(kStand, "STAND_COLOUR", "result.rgb * c[1].rgb");
        byId[11] = h + replaced(kStand, "STAND_COLOUR", "result.rgb + c[1].rgb");
    }
};

const ShaderSources& sources() {
    // C++ runs this initialiser once even if several threads arrive together. The table lives
    // until the program ends, so the pointers that pixelShaderSource() returns into it stay valid.
    static const ShaderSources table;  // built once, never changed
    return table;
}

// Returns 0 on failure with no shader object left behind. The log may be null; it is written only
// on failure and holds at most 2047 characters.
GLuint compile(GLenum kind, const char* source, std::string* log) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        if (log) *log = text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

const char* vertexShaderSource() {
    return kVertex;
}
const char* fixedFunctionSource() {
    return kFixedFunction;
}
const char* singleStageSource() {
    return kSingleStage;
}

// Ids outside the range give null, which buildProgram() does not check for, so callers have to
// test the result first.
const char* pixelShaderSource(int id) {
    if (id < kShaderSharp || id > kShaderStand7) return nullptr;
    return sources().byId[id - kShaderSharp].c_str();
}

// Pairs the fragment source with the common vertex stage, so the source must take its inputs as
// vColor and vTex. The caller owns the returned program; 0 means that compiling or linking failed,
// with the reason in the log if one was passed.
GLuint buildProgram(const char* fragmentSource, std::string* log) {
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex, log);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fs) {
        // The vertex shader has compiled by now and is not yet attached to any program, so it has
        // to be freed here.
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go away with the program, so neither the
    // success nor the failure path below has to free them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        if (log) *log = text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Expects a linked program. A uniform that the shader lacks, or that the compiler dropped as
// unused, gets location -1: the pixel shaders declare no tex2, and the single-stage program has no
// stageArgs.
void locateUniforms(GlProgram& p, bool fixedFunction) {
    p.pretransformed = glGetUniformLocation(p.program, "pretransformed");
    p.wvp = glGetUniformLocation(p.program, "wvp");
    p.targetSize = glGetUniformLocation(p.program, "targetSize");
    const char* names[kStages] = {"tex0", "tex1", "tex2"};
    for (int s = 0; s < kStages; ++s) p.samplers[s] = glGetUniformLocation(p.program, names[s]);
    if (fixedFunction) {
        p.stageOps = glGetUniformLocation(p.program, "stageOps");
        p.stageArgs = glGetUniformLocation(p.program, "stageArgs");
        p.hasTexture = glGetUniformLocation(p.program, "hasTexture");
        p.opaque = glGetUniformLocation(p.program, "opaque");
        p.textureFactor = glGetUniformLocation(p.program, "textureFactor");
    } else {
        p.constants = glGetUniformLocation(p.program, "c");
    }
    // glUniform1i writes to the program in use, so this one is made current first, and it stays
    // current on return.
    glUseProgram(p.program);
    // Ties sampler s to texture unit s. The value is stored in the program, so setting it once
    // after linking is enough.
    for (int s = 0; s < kStages; ++s)
        if (p.samplers[s] >= 0) glUniform1i(p.samplers[s], s);
}

}  // namespace tsumugi::platform
