// Saves in a running engine (no script running): a scene with moving sprites, a camera
// mid-pan, shakes, a long backlog and variables saved and applied in a fresh engine gives
// the same state; a refused save changes nothing; the slot commands; and a writer killed
// at any moment leaves each save file whole, old or new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "persist/save.h"
#include "persist/settings_text.h"
#include "render/renderer_state.h"
#include "script/commands.h"
#include "sound/sound.h"
#include "text/backlog.h"

namespace tsumugi {
namespace {
namespace fs = std::filesystem;

class SaveEngine : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsumugi-saves-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        writeImage("a.png", 0xFFFF0000);
        writeImage("b.png", 0xFF00FF00);
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<Engine> start() {
        auto e = std::make_unique<Engine>();
        e->dialogs.headless = true;
        e->clock.reset(true);
        e->clock.sleep(1000);  // a start time of 0 means "not started"
        e->dataDirectory = root + "/";
        e->userFolder = root + "/";
        e->persist.saveDirectory = root + "/save/";
        e->persist.saveDirectoryKnown = true;
        registerCommands(*e);
        return e;
    }
    void writeImage(const std::string& name, uint32_t colour) {
        ImageBuffer* image = createImage(32, 24, 32);
        for (int i = 0; i < 32 * 24; ++i) image->pixels[i] = colour;
        ASSERT_EQ(saveImage((root + "/" + name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
    static void run(Engine& e, const char* name, std::string_view arguments = {}) {
        runOwnCommand(e, e.commandTable.at(crc32(name)), arguments);
    }
    static void page(Engine& e, const std::string& name, const std::string& text) {
        setBacklogName(e, name);
        appendBacklogText(e, text);
        storeBacklogLineCount(e);
        commitBacklogPage(e, false);
    }

    // Sprites in motion and shaking, the camera panning, 30 pages, variables.
    void buildScene(Engine& e) {
        run(e, "sp", "1, \"a.png\", 0, 0");
        run(e, "sp_xy", "1, 40, 30");
        run(e, "sp", "2, \"b.png\", 0, 0");
        run(e, "sp_o", "2, 5");
        run(e, "sp_ax", "2, 300, 1000, 0, 0, 0");
        run(e, "sp_aa", "2, 100, 400, 0, 0, 0");
        run(e, "sp_qy", "1, 6, 100, 0, 0, 1, 0");
        run(e, "sc_x", "80, 2000, 0, 0");
        run(e, "sc_qx", "1, 10, 100, 0, 0, 0, 0");
        run(e, "draw3");
        for (int i = 0; i < 30; ++i)
            page(e, i % 3 ? "" : "Ann, B", "page " + std::to_string(i) + ", with \"quotes\"");
        e.variables.namedInts["g_count"] = -12;
        e.variables.namedStrings["g_note"] = "a, 'b', \"c\"";
        e.variables.namedInts["s_setting"] = 7;
        e.clock.sleep(250);
        updateMotions(e);
        commitSprites(e);
    }

    std::string root;
};

TEST_F(SaveEngine, AFreshEngineGetsTheSameSceneBack) {
    auto a = start();
    buildScene(*a);
    const EString text = buildSnapshot(*a, 0) + commentLine(*a);
    const float movingX = displayedState(a->sprites, 2)->x;

    auto b = start();
    b->clock.sleep(250);
    b->variables.namedInts["g_stale"] = 1;
    EString problem;
    ASSERT_TRUE(applySaveText(*b, text, ApplyMode::Load, problem)) << problem;
    // The same time, the same state: the snapshots match line for line.
    EXPECT_EQ(buildSnapshot(*b, 0) + commentLine(*b), text);

    // And the motions go on from where they were.
    EXPECT_NE(b->renderer->motions.tables[kPropX].count(2), 0u);
    a->clock.sleep(300);
    b->clock.sleep(300);
    updateMotions(*a);
    updateMotions(*b);
    EXPECT_NE(displayedState(a->sprites, 2)->x, movingX);
    EXPECT_FLOAT_EQ(displayedState(b->sprites, 2)->x, displayedState(a->sprites, 2)->x);
    EXPECT_FLOAT_EQ(displayedState(b->sprites, 1)->y, displayedState(a->sprites, 1)->y);
    const CameraState& ca = a->renderer->camera;
    const CameraState& cb = b->renderer->camera;
    EXPECT_FLOAT_EQ(cb.channels[kCamX].value[size_t(cb.index)],
                    ca.channels[kCamX].value[size_t(ca.index)]);
    EXPECT_FLOAT_EQ(cb.shake[0].offset, ca.shake[0].offset);

    EXPECT_EQ(b->variables.namedStrings.at("g_note"), "a, 'b', \"c\"");
    EXPECT_EQ(b->variables.namedInts.count("g_stale"), 0u);
    EXPECT_EQ(b->variables.namedInts.count("s_setting"), 0u);  // not the save's to bring
    EXPECT_EQ(b->backlog.back(1).text, "page 29, with \"quotes\"");
    EXPECT_EQ(b->backlog.back(3).name, "Ann, B");
    EXPECT_EQ(b->backlog.logCount, 31);
    EXPECT_EQ(b->backlog.back(1).images.size(), 2u);
}

// A 16-bit mono WAV of `samples` frames of a quiet square wave.
void writeWav(const std::string& path, int samples) {
    std::string d;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) d += char(v >> (8 * i) & 0xFF); };
    auto u16 = [&](uint16_t v) { d += char(v & 0xFF); d += char(v >> 8); };
    d += "RIFF";
    u32(uint32_t(36 + samples * 2));
    d += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    d += "data";
    u32(uint32_t(samples * 2));
    for (int i = 0; i < samples; ++i) u16(uint16_t((i / 50) % 2 ? 2000 : -2000));
    std::ofstream(path, std::ios::binary) << d;
}

TEST_F(SaveEngine, MusicAndAVoiceComeBackWithTheirLevels) {
    writeWav(root + "/music.wav", 22050 * 3);
    writeWav(root + "/voice.wav", 22050 * 2);
    auto a = start();
    a->options.nullAudio = true;
    run(*a, "sd_create");
    run(*a, "sd", "1, \"music.wav\", 0, 0, 80, -20, 0, 0");   // endless
    run(*a, "sd", "2, \"voice.wav\", 0, 0, 70, 10, 3, 0");    // three times
    run(*a, "sd", "3, \"voice.wav\", 0, 0, 100, 0, 1, 0");    // once: not saved
    a->clock.sleep(500);
    const EString text = buildSnapshot(*a, 0);
    EXPECT_NE(text.find("Sound1=music.wav,0,80,-20,"), EString::npos) << text;
    // The count of plays left follows the decoder, which runs ahead of what is heard.
    EXPECT_NE(text.find("Sound2=voice.wav,"), EString::npos) << text;
    EXPECT_NE(text.find(",70,10,", text.find("Sound2=")), EString::npos) << text;
    EXPECT_EQ(text.find("Sound3="), EString::npos);

    auto b = start();
    b->options.nullAudio = true;
    run(*b, "sd_create");
    run(*b, "sd", "4, \"voice.wav\", 0, 0, 100, 0, 0, 0");  // stopped by the load
    EString problem;
    ASSERT_TRUE(applySaveText(*b, text, ApplyMode::Load, problem)) << problem;
    EXPECT_EQ(soundName(*b, 1), "music.wav");
    EXPECT_EQ(soundName(*b, 2), "voice.wav");
    EXPECT_EQ(soundStatus(*b, 1), soundStatus(*a, 1));
    EXPECT_EQ(soundName(*b, 4), "");
    // Saved again, the music gives the same line (its play position aside).
    const EString again = buildSnapshot(*b, 0);
    EXPECT_NE(again.find("Sound1=music.wav,0,80,-20,"), EString::npos) << again;
}

TEST_F(SaveEngine, ARefusedSaveLeavesTheGameAsItWas) {
    auto e = start();
    buildScene(*e);
    const EString good = buildSnapshot(*e, 0);
    const struct {
        const char* what;
        EString text;
    } cases[] = {
        {"sprite 1000", good + "Image1000=x.png" + EString(58, ',') + "\n"},
        {"truncated in a line", good.substr(0, good.find("msgScreenY") + 20)},
        {"a script no longer there", good + "File=" + fileIdText(fileIdOf("gone.txt")) + ",3\n"},
        {"damaged earlier snapshot", "Massage=1\n`\n" + good},
    };
    for (const auto& c : cases) {
        EString problem;
        EXPECT_FALSE(applySaveText(*e, c.text, ApplyMode::Load, problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
        EXPECT_EQ(buildSnapshot(*e, 0), good) << c.what;
    }
}

TEST_F(SaveEngine, SlotFilesAndTheirFacts) {
    auto e = start();
    Engine& g = *e;
    auto intResult = [&](const char* command, const std::string& arguments) {
        run(g, command, arguments + ", %0");
        return g.variables.ints[0];
    };
    auto stringResult = [&](const char* command, const std::string& arguments) {
        run(g, command, arguments + ", $0");
        return std::string(g.variables.strings[0]);
    };
    EXPECT_EQ(intResult("getSaveNew", "0, 9, 1"), -1);
    run(g, "setSaveText", "\"Chapter 2, the lake\"");
    run(g, "makeSave", "0");
    run(g, "saveSave", "3, 1");
    EXPECT_TRUE(fs::exists(root + "/save/save003.dat"));
    g.clock.sleep(10);
    usleep(20000);  // the file times must differ
    run(g, "saveSave", "5, 0");
    EXPECT_TRUE(fs::exists(root + "/save/save005.txt"));
    EXPECT_EQ(intResult("existSave", "3, 1"), 1);
    EXPECT_EQ(intResult("existSave", "3, 0"), 0);
    EXPECT_EQ(intResult("getSaveNew", "0, 9, 1"), 3);
    EXPECT_EQ(intResult("getSaveNew", "0, 9, 0"), 5);
    EXPECT_EQ(stringResult("loadSaveText", "3, 1"), "Chapter 2, the lake");
    EXPECT_EQ(stringResult("getSaveTime", "3, 1").size(), 19u);
    EXPECT_EQ(intResult("deleteSave", "3, 1"), 0);
    EXPECT_EQ(intResult("existSave", "3, 1"), 0);
    EXPECT_NE(intResult("deleteSave", "3, 1"), 0);

    // A comment comes back from a load only up to its first comma.
    run(g, "loadSave", "5, 0");
    run(g, "getSaveText", "$1");
    EXPECT_EQ(std::string(g.variables.strings[1]), "Chapter 2");

    // Protection: 1 on, 0 off, anything else toggles.
    for (const auto& [mode, want] : {std::pair{1, 1}, {7, 0}, {7, 1}, {0, 0}}) {
        run(g, "setSaveProtect", "4, " + std::to_string(mode));
        EXPECT_EQ(intResult("getSaveProtect", "4"), want) << mode;
    }
}

TEST_F(SaveEngine, SaveWithoutMakeSaveHoldsOnlyTheComment) {
    auto e = start();
    run(*e, "setSaveText", "\"empty\"");
    run(*e, "saveSave", "0, 0");
    std::ifstream in(root + "/save/save000.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Comment=empty\n");
}

// A child writes two different saves into the same slots over and over; it is killed at
// many moments. Every file left must be one of the two, whole.
TEST_F(SaveEngine, AKilledWriterLeavesEachSaveWhole) {
    auto e = start();
    buildScene(*e);
    const std::string first = buildSnapshot(*e, 0) + "Comment=first\n";
    e->variables.namedStrings["g_note"] = std::string(50000, 'z');
    const std::string second = buildSnapshot(*e, 0) + "Comment=second\n";
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                writeSaveFile(*e, i % 3, true, (i & 1) ? second : first);
                writeSaveFile(*e, 10 + i % 3, false, (i & 1) ? first : second);
            }
        }
        usleep(useconds_t(std::uniform_int_distribution<int>(200, 20000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        for (int slot : {0, 1, 2, 10, 11, 12}) {
            const bool compressed = slot < 10;
            std::string text;
            bool damaged = false;
            if (!readSaveFile(*e, slot, compressed, text, damaged)) {
                EXPECT_FALSE(damaged) << "slot " << slot << " round " << round;
                continue;
            }
            EXPECT_TRUE(text == first || text == second) << "slot " << slot << " round " << round;
        }
        // The next successful write of a slot removes what the killed writer left of it.
        for (int slot : {0, 1, 2, 10, 11, 12})
            ASSERT_TRUE(writeSaveFile(*e, slot, slot < 10, first)) << slot;
        for (const auto& entry : fs::directory_iterator(root + "/save")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("save", 0) == 0 && name.size() == 11)
                << name << " round " << round;
        }
    }
}

}  // namespace
}  // namespace tsumugi
