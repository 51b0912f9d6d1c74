/*
 * Feeds queued input to a private ImGui context and draws its windows with OpenGL. The input
 * methods only append to a queue; beginFrame makes the context current, creates the renderer and
 * font atlas if they are due, applies part of the queue and opens the frame, and endFrame draws
 * it. When nothing is shown, idle drains the queue without touching GL. releaseGl must run while
 * the GL context still exists and before the destructor; a later beginFrame then builds the
 * renderer and the atlas again.
 */
#include "platform/ui_overlay.h"

// Must come before the GL header, which declares its function prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>

#include "platform/fonts.h"

namespace tsumugi::platform {
namespace {

// The keys ImGui's navigation and text fields use, by Windows virtual-key code.
constexpr std::pair<ImGuiKey, int> kKeyMap[] = {
    {ImGuiKey_Tab, 0x09},        {ImGuiKey_LeftArrow, 0x25},
    {ImGuiKey_RightArrow, 0x27}, {ImGuiKey_UpArrow, 0x26},
    {ImGuiKey_DownArrow, 0x28},  {ImGuiKey_PageUp, 0x21},
    {ImGuiKey_PageDown, 0x22},   {ImGuiKey_Home, 0x24},
    {ImGuiKey_End, 0x23},        {ImGuiKey_Insert, 0x2D},
    {ImGuiKey_Delete, 0x2E},     {ImGuiKey_Backspace, 0x08},
    {ImGuiKey_Space, 0x20},      {ImGuiKey_Enter, 0x0D},
    {ImGuiKey_Escape, 0x1B},     {ImGuiKey_KeyPadEnter, 0x0D},
    {ImGuiKey_A, 'A'},           {ImGuiKey_C, 'C'},
    {ImGuiKey_V, 'V'},           {ImGuiKey_X, 'X'},
    {ImGuiKey_Y, 'Y'},           {ImGuiKey_Z, 'Z'},
};
// Modifiers have no place in the table above, since ImGui reads them from flags of their own;
// applyInput uses these codes as indices into KeysDown.
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

// The context is process-wide in ImGui; ours is made current around every use.
class Current {
  public:
    // The initialiser list saves the old context before the body replaces it.
    explicit Current(ImGuiContext* c) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(c);
    }
    // Puts back whatever was current, a null context included.
    ~Current() { ImGui::SetCurrentContext(previous_); }

  private:
    ImGuiContext* previous_;
};

// Plain looks: the light theme with square corners and a little more padding.
void applyStyle() {
    ImGui::StyleColorsLight();
    // The style belongs to the current context, so the constructor calls this only after it has
    // switched to the new one.
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowRounding = 0;
    s.PopupRounding = 0;
    s.FrameRounding = 0;
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.FramePadding = ImVec2(6, 3);
    s.ItemSpacing = ImVec2(8, 5);
}

}  // namespace

UiOverlay::UiOverlay() {
    // Read before CreateContext, which makes the new context current if there was none; read
    // later, the restore at the end would not bring back null.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the player's layout is written anywhere
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // KeyMap holds indices into KeysDown. With the virtual-key code itself as index, applyInput
    // can store key states without translating them. Enter and the keypad's Enter share 0x0D and
    // so act as one.
    for (const auto& [imguiKey, vk] : kKeyMap) io.KeyMap[imguiKey] = vk;
    applyStyle();
    ImGui::SetCurrentContext(previous);
}

UiOverlay::~UiOverlay() {
    // GL objects were dropped by releaseGl while the context existed (or were never made).
    ImGui::DestroyContext(context_);
}

void UiOverlay::setFont(const UiFont& font) {
    font_ = font;
    fontDirty_ = true;
}

void UiOverlay::mouseMove(int x, int y) {
    events_.push_back({Event::Move, x, y});
}
void UiOverlay::mouseButton(int button, bool down) {
    // The number later indexes ImGui's five-entry MouseDown, so others are dropped here, before
    // they reach the queue.
    if (button >= 0 && button < 5) events_.push_back({Event::Button, button, down ? 1 : 0});
}
void UiOverlay::mouseWheel(float steps) {
    events_.push_back({Event::Wheel, 0, 0, steps});
}
void UiOverlay::key(int vk, bool down) {
    // KeysDown has 512 entries and the code becomes the index; both applyInput and idle rely on
    // this check.
    if (vk > 0 && vk < 512) events_.push_back({Event::Key, vk, down ? 1 : 0});
}
void UiOverlay::text(const std::string& utf8) {
    events_.push_back({Event::Text, 0, 0, 0, utf8});
}

void UiOverlay::applyInput() {
    ImGuiIO& io = ImGui::GetIO();
    // The wheel is a movement per frame, not a state: it starts at zero, and the steps queued for
    // this frame add up.
    io.MouseWheel = 0;
    bool changed = false;  // one button or key change per frame, so none is lost
    while (!events_.empty()) {
        const Event& e = events_.front();
        // A move, press and release posted together take two frames: the first applies the move
        // and the press and stops at the release, which the second applies. Moves, wheel steps and
        // text do not count as changes.
        if ((e.kind == Event::Button || e.kind == Event::Key) && changed) break;
        switch (e.kind) {
            case Event::Move:
                io.MousePos = ImVec2(float(e.a), float(e.b));
                break;
            case Event::Button:
                io.MouseDown[e.a] = e.b != 0;
                changed = true;
                break;
            case Event::Wheel:
                io.MouseWheel += e.f;
                break;
            case Event::Key:
                io.KeysDown[e.a] = e.b != 0;
                changed = true;
                break;
            case Event::Text:
                io.AddInputCharactersUTF8(e.text.c_str());
                break;
        }
        // Comes last because e refers to the front element.
        events_.pop_front();
    }
    // Set after the loop so that they match the keys just applied. Ctrl and C pressed together
    // reach ImGui as Ctrl in one frame and C with KeyCtrl set in the next.
    io.KeyShift = io.KeysDown[kVkShift];
    io.KeyCtrl = io.KeysDown[kVkControl];
    io.KeyAlt = io.KeysDown[kVkMenu];
}

// The face is looked up when the atlas is first built, not when the font is set: a game
// that never shows the engine's screens never starts the font configuration.
std::string UiOverlay::fontFile() {
    // A file given outright wins over the face; with neither, the empty result selects ImGui's own
    // font.
    if (!font_.file.empty() || font_.face.empty()) return font_.file;
    // The result is kept per face, a failed match included as an empty file, so rebuilding for a
    // new size or new glyphs does not search again.
    if (matchedFace_ != font_.face) {
        FontMatch match;
        matchedFile_ = matchFontFace(font_.face, match) ? match.file : std::string();
        matchedFace_ = font_.face;
    }
    return matchedFile_;
}

// Rebuilds the atlas from font_ and needs the overlay's context to be current. It ends with a
// built atlas, either from the font file or from ImGui's built-in font.
void UiOverlay::buildFont() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFont* face = nullptr;
    const std::string file = fontFile();
    if (!file.empty()) {
        // Only the characters the screens use: the whole Japanese range would take seconds.
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
        builder.AddText(font_.glyphs.c_str());
        ImVector<ImWchar> ranges;
        builder.BuildRanges(&ranges);
        ImFontConfig config;
        config.OversampleH = 1;
        config.PixelSnapH = true;
        face = io.Fonts->AddFontFromFileTTF(file.c_str(), font_.pixelSize, &config, ranges.Data);
        // The atlas keeps a pointer to the ranges until it is built.
        if (face) io.Fonts->Build();
    }
    if (!face) {
        io.Fonts->Clear();
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    // The renderer draws from a texture copy of the atlas, so a rebuilt atlas has to be uploaded
    // again.
    if (glReady_) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    fontDirty_ = false;
}

void UiOverlay::beginFrame(int width, int height, float seconds) {
    ImGui::SetCurrentContext(context_);
    // Done here rather than in the constructor because it needs a current GL context.
    if (!glReady_) {
        ImGui_ImplOpenGL3_Init("#version 330 core");
        glReady_ = true;
    }
    if (fontDirty_) buildFont();
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps the size positive when the window has no area.
    io.DisplaySize = ImVec2(float(std::max(width, 1)), float(std::max(height, 1)));
    // ImGui requires time to advance between frames, so zero or a negative step counts as a
    // sixtieth of a second.
    io.DeltaTime = seconds > 0 ? seconds : 1.0f / 60.0f;
    // NewFrame samples the input state, so the queue has to be applied first.
    applyInput();
    ImGui::NewFrame();
}

void UiOverlay::idle() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Only the final states survive: a press and release queued together end as released and make
    // no click. Wheel steps and text are dropped, so they do not turn up in the next drawn frame.
    for (const Event& e : events_) {
        if (e.kind == Event::Move) io.MousePos = ImVec2(float(e.a), float(e.b));
        if (e.kind == Event::Button) io.MouseDown[e.a] = e.b != 0;
        if (e.kind == Event::Key) io.KeysDown[e.a] = e.b != 0;
    }
    events_.clear();
}

void UiOverlay::endFrame() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void UiOverlay::makeCurrent() {
    ImGui::SetCurrentContext(context_);
}

void UiOverlay::releaseGl() {
    if (!glReady_) return;
    // The renderer keeps its data in the ImGui context, so ours must be current for the shutdown.
    Current current(context_);
    if (!textures_.empty()) glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    textures_.clear();
    ImGui_ImplOpenGL3_Shutdown();
    glReady_ = false;
    // The font texture went with the renderer; this makes the next beginFrame upload it again.
    fontDirty_ = true;
}

bool UiOverlay::wantsMouse() const {
    // The answer was worked out by the last NewFrame. The guard lets this be asked without
    // disturbing whichever context is current.
    Current current(context_);
    return ImGui::GetIO().WantCaptureMouse;
}

bool UiOverlay::wantsKeyboard() const {
    Current current(context_);
    return ImGui::GetIO().WantCaptureKeyboard;
}

uintptr_t UiOverlay::createTexture(const uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture) return 0;
    GLint previous = 0;
    // The caller's binding is remembered and put back after the upload, so code that relies on it
    // is not affected.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // No mipmaps are made, and GL's default minifying filter would need them; nearest also keeps
    // pixels sharp.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Resets what other code may have left: rows are packed without gaps, and at 4 bytes a pixel
    // they always meet the alignment of 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // 0xAARRGGBB in memory (little-endian) is B, G, R, A.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    textures_.push_back(texture);
    return texture;
}

void UiOverlay::deleteTexture(uintptr_t texture) {
    // Only textures still in the list are deleted, so 0 or an id already dropped by releaseGl is
    // ignored.
    const auto it = std::find(textures_.begin(), textures_.end(), uint32_t(texture));
    if (it == textures_.end()) return;
    const GLuint name = *it;
    glDeleteTextures(1, &name);
    textures_.erase(it);
}

std::vector<uint32_t> UiOverlay::readWindow(int width, int height) {
    // A negative side counts as 0, and an empty picture returns before GL is touched.
    std::vector<uint32_t> rows(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    if (rows.empty()) return rows;
    // The framebuffer being painted (the window's, or its stand-in in headless runs).
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawn));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    // GL's rows are bottom-up.
    std::vector<uint32_t> out(rows.size());
    // Flips the rows and clears the alpha byte: with height 3, output row 0 comes from row 2, and
    // 0xFF102030 becomes 0x102030.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y) * width + x] = rows[size_t(height - 1 - y) * width + x] & 0xFFFFFF;
    return out;
}

}  // namespace tsumugi::platform
