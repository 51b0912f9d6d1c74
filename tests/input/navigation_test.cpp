// Arrow-key navigation: the nearest button in the direction, wrap-around, buttons that
// cannot take the focus, arrow capture, and the cursor following the focus.
#include "input_fixture.h"

namespace tsumugi::test {
namespace {

using namespace platform;

class Navigation : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        engine.shell->gameWidth = 640;
        engine.shell->gameHeight = 480;
        // A column A, B, C with D right of B; E (no key focus) and F (off screen) below.
        button(10, 1, 100, 100);
        button(11, 2, 100, 200, 2 << 12);  // B captures the down arrow
        button(12, 3, 100, 300);
        button(13, 4, 300, 200);
        button(14, 5, 100, 380, 1 << 8);
        button(15, 6, 100, 500);
        move(120, 10);
        drain();
    }
    void button(int id, int sprite, int x, int y, int flags = 0) {
        spriteAt(sprite, x, y);
        run("setBtn",
            std::to_string(id) + ", " + std::to_string(sprite) + ", " + std::to_string(flags));
    }
    std::vector<Triple> press(int vk) {
        key(WM_KEYDOWN, vk);
        return drain();
    }
};

TEST_F(Navigation, ArrowsMoveTheFocusAndWrapAround) {
    struct Step {
        int vk;
        std::vector<Triple> want;
    } steps[] = {
        {VK_DOWN, {{10, VK_DOWN, 0}}},
        {VK_DOWN, {{11, VK_DOWN, 0}}},
        {VK_RIGHT, {{13, VK_RIGHT, 0}}},
        {VK_LEFT, {{11, VK_LEFT, 0}}},
        {VK_DOWN, {{11, VK_DOWN, 2}}},  // captured: the focus stays
        {VK_UP, {{10, VK_UP, 0}}},
        {VK_UP, {{12, VK_UP, 0}}},      // wrapped past E and F to the bottom
        {VK_DOWN, {{10, VK_DOWN, 0}}},  // and back to the top
        {VK_RIGHT, {}},                 // nothing beside A
    };
    for (const Step& s : steps) {
        EXPECT_EQ(press(s.vk), s.want) << "key " << s.vk;
        EXPECT_EQ(engine.input.hoveredButton, s.want.empty() ? 10 : s.want.back().target);
    }
}

TEST_F(Navigation, TheCursorFollowsTheFocus) {
    press(VK_DOWN);
    press(VK_DOWN);
    run("getCursorPos", "%0, %1");
    EXPECT_EQ(intVar(0), 120);
    EXPECT_EQ(intVar(1), 220);
}

TEST_F(Navigation, OffAfterClearUntilTheKeyboardIsUsed) {
    engine.input.arrowNavigation = false;
    run("setBtnRect", "20, 100, 140, 100, 140");
    EXPECT_FALSE(engine.input.arrowNavigation);
    EXPECT_EQ(press(VK_DOWN), (std::vector<Triple>{{20, VK_DOWN, 0}}));
    run("clearBtn");
    EXPECT_FALSE(engine.input.arrowNavigation);
}

TEST_F(Navigation, ArrowsAreKeysWhileTheWindowVisibleFlagIsTwo) {
    run("setWindowVisible", "2");
    EXPECT_EQ(press(VK_DOWN), (std::vector<Triple>{{-1, VK_DOWN, 2}}));
}

}  // namespace
}  // namespace tsumugi::test
