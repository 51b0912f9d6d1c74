// The find box of findText: while open it takes the keyboard, and its requests reach the
// script as event 263 with the search text.
#include "input_fixture.h"
#include "shell/find_box.h"
#include "util/encoding.h"

extern "C" int nowMessage();
extern "C" void getDisplayPos(int* x, int* y);

namespace tsumugi::test {
namespace {

class FindBoxTest : public InputTest {
protected:
    void typeText(const std::string& utf8) {
        platform::Message m;
        m.message = platform::WM_CHAR;
        m.text = utf8ToSjis(utf8);
        engine.shell->messages.postMessage(m);
    }
    // The next event and its text (UTF-8).
    std::pair<Triple, std::string> next() {
        const InputEvent e = waitForEvent(engine, false);
        return {{e.target, e.code, e.state}, sjisToUtf8(e.text)};
    }
    // Polls until something other than "nothing happened" comes, at most `most` times.
    std::pair<Triple, std::string> nextEvent(int most = 10) {
        std::pair<Triple, std::string> e{kIdle, ""};
        for (int i = 0; i < most && e.first == kIdle; ++i) e = next();
        return e;
    }
};

TEST_F(FindBoxTest, EnterSendsTheTextAndEscapeClosesTheBox) {
    run("findText");
    typeText("表示");  // both characters hold a trail byte 0x5C or above
    typeText("x");
    key(platform::WM_KEYDOWN, 8);  // Backspace takes the x
    key(platform::WM_KEYDOWN, 13);
    EXPECT_EQ(nextEvent(), std::make_pair(Triple{263, kFindDown | kFindNext, 0},
                                          std::string("表示")));
    key(platform::WM_KEYDOWN, 8);  // a double-byte character goes whole
    key(platform::WM_KEYDOWN, 38);  // Up: search towards the start
    key(platform::WM_KEYDOWN, 13);
    EXPECT_EQ(nextEvent(), std::make_pair(Triple{263, kFindNext, 0}, std::string("表")));
    key(platform::WM_KEYDOWN, 27);
    EXPECT_EQ(nextEvent(), std::make_pair(Triple{263, kFindClosed, 0}, std::string("表")));
    EXPECT_FALSE(findBoxOpen(engine));
    // Closed, the keyboard is the game's again.
    key(platform::WM_KEYDOWN, 'A');
    EXPECT_EQ(nextEvent().first, (Triple{-1, 'A', 2}));
}

TEST_F(FindBoxTest, KeysGoToTheBoxNotTheGameAndNothingIsSentWithoutText) {
    run("findText");
    key(platform::WM_KEYDOWN, 13);
    key(platform::WM_KEYUP, 13);
    key(platform::WM_KEYDOWN, 'A');
    EXPECT_EQ(drain(), std::vector<Triple>{});
    EXPECT_TRUE(findBoxOpen(engine));
}

TEST_F(FindBoxTest, TheTextStopsAtItsLimitWithoutCuttingACharacter) {
    run("findText");
    typeText(std::string(78, 'a'));
    typeText("表b");  // two bytes would pass the limit: dropped, and what follows too
    typeText("c");
    key(platform::WM_KEYDOWN, 13);
    const auto e = nextEvent();
    EXPECT_EQ(e.first.target, 263);
    EXPECT_EQ(e.second, std::string(78, 'a') + "c");
}

// nowMessage, the plug-ins' message pump: one message at a time, the find box's to the box,
// the quit message to the quit flag.
TEST_F(FindBoxTest, NowMessageHandsOneMessageAtATimeToItsOwner) {
    setActiveEngine(&engine);
    EXPECT_EQ(nowMessage(), 0);  // nothing waits
    run("findText");
    typeText("ab");
    key(platform::WM_KEYDOWN, 'Q');
    EXPECT_EQ(nowMessage(), 1);
    EXPECT_EQ(nowMessage(), 1);
    EXPECT_EQ(nowMessage(), 0);
    key(platform::WM_KEYDOWN, 13);
    EXPECT_EQ(nextEvent(), std::make_pair(Triple{263, kFindDown | kFindNext, 0}, std::string("ab")));
    post(platform::WM_QUIT);
    EXPECT_EQ(nowMessage(), 0);
    EXPECT_TRUE(engine.quitRequested);
    // Without a window the game's screen is the display: points stay where they are.
    int x = 17, y = 5;
    getDisplayPos(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(17, 5));
    setActiveEngine(nullptr);
}

}  // namespace
}  // namespace tsumugi::test
