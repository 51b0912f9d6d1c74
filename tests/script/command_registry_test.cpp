// The one command registry reaches every language: each command of the engine's command
// list that is registered today exists in exactly the languages the list gives it, and
// each registered command exists in the languages its registration names. Commands that
// later work registers are checked by the same table, so they arrive in Lua and Squirrel
// without a test of their own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/bridge_state.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// One row of the expected table. The mask claims absence as well as presence, so a registered name
// placed in the wrong group fails expectLanguages in at least one language.
struct CommandGroup {
    uint8_t languages;
    std::vector<const char*> names;
};

// The engine's command list: every name and the languages it exists in.
const CommandGroup kCommandList[] = {
    {kInOwn,
     {
      "int", "string", "cal", "for", "next", "break", "continue", "if", "elseif", "else",
      "defsub", "undefsub", "getParam", "goto", "gosub", "return", "labelExist", "rand", "len",
      "mid", "upper", "lower", "kana", "funcLua", "funcSqu", "setFileList", "loadText",
      "saveText", "getText", "setText", "insertText", "addText", "sortText", "clearText",
      "getTag", "p", "systemMessage",
     }},
    {kInAll,
     {
      "variableExist", "variableErase", "console", "print", "printW", "error", "confirm",
      "inform", "findText", "getTimer", "timeGetTime", "sleep", "end", "codeConv", "itos16",
      "stoi16", "count", "countU", "regexp_create", "regexp_count", "regexp_replace",
      "regexp_trans", "getLocalTime", "getLocalTime2", "getWeek", "lenU", "match", "split",
      "splitU", "regexp_match", "regexp_split", "existFile2", "getParentFolderName",
      "getBaseName", "getExtensionName", "getFileName", "loadFile", "saveFile", "existFolder",
      "existFile", "copyFile", "moveFile", "deleteFile", "loadLibrary", "freeLibrary",
      "getFileList", "fresh", "draw", "draw2", "draw3", "sp", "sp_cut", "sp_st", "sp_mask", "spg",
      "sp_g", "sp_d", "sp_dx", "sp_b", "sp_o", "sp_ox", "sp_cxy", "sp_x", "sp_y", "sp_xy", "sp_a",
      "sp_w", "sp_h", "sp_wh", "sp_rx", "sp_ry", "sp_rz", "sp_rxyz", "sp_l", "sp_c", "sp_ref",
      "sp_exist", "sp_gixy", "sp_giwh", "sp_gsz", "sp_gowh", "sp_gxy", "sp_ga", "sp_gb", "sp_gwh",
      "sp_grz", "sp_go", "sp_gg", "sp_gcl", "sp_gl", "sp_gn", "sp_gm", "sp_neg", "sp_gray",
      "sp_rot", "sp_bc", "sp_color", "sp_hsl", "sp_blur", "sp_mosaic", "sp_reload", "sp_sv",
      "cacheClear", "lookahead_set", "lookahead", "img_gixy", "sp_ani", "sp_ax", "sp_ay",
      "sp_axy", "sp_aa", "sp_axya", "sp_aw", "sp_ah", "sp_awh", "sp_arx", "sp_ary", "sp_arz",
      "sp_arxyz", "sp_al", "sp_ac", "sp_am", "sp_ae", "sp_alv", "sp_qx", "sp_qy", "existStretch",
      "setPosition", "ssp_set", "ssp", "ssp_reset", "ssp_draw", "logsp", "logsp_reset", "sc_qx",
      "sc_qy", "sc_x", "sc_y", "sc_xy", "sc_w", "sc_h", "sc_wh", "sc_mb", "setMultiSample",
      "getMultiSample", "screen", "effect", "setMessLang", "getMessStr", "getMessStr2", "n", "i",
      "setMessCreate", "setMessLine", "setMessIndent", "setMessXY", "setMessSXY", "setMessWH",
      "setMessSpeed", "getMessSpeed", "getMessLast", "setAutoWait", "getAutoWait", "formatMess",
      "clearMess", "clearMess2", "resetMess", "setReCode", "preMessGosub", "sufMessGosub",
      "setMessStr", "formatMessDraw", "setMessDraw", "endMessDraw", "getPage", "setWindowVisible",
      "getWindowVisible", "setPointWait", "getPointWait", "setMessageClick", "getMessageClick",
      "setMessageFade", "getMessageFade", "addFontFile", "setFontFileDefault",
      "getFontFileDefault", "setFontStyleDefault", "getFontStyleDefault", "setFontFile",
      "getFontFile", "setFontStyle", "getFontStyle", "setFontColor", "setFontColor2",
      "setFontColor3", "getFontListNum", "getFontListStr", "setLocal", "getTagLog", "setMessLog",
      "setLog", "setLog2", "getLog", "getLog2", "getLogLine", "getSaveLog", "setTagLog",
      "getImgLog", "getLogCount", "setSaveFlag", "makeSave", "clearSave", "pushSave", "saveSave",
      "loadSave", "popSave", "setSaveText", "getSaveText", "loadSaveText", "existSave",
      "deleteSave", "getSaveTime", "getSaveNew", "setSaveProtect", "getSaveProtect",
      "setScreenShot", "saveScreenShot", "getAlreadyReadFlag", "getAlreadyRead", "getGameName",
      "setConfirmDialog", "getConfirmDialog", "setEffectSkip", "getEffectSkip", "setEffectCancel",
      "getEffectCancel", "setWindowAlpha", "getWindowAlpha", "setAlreadyReadSkip",
      "getAlreadyReadSkip", "setAlreadyReadAutoSkip", "getAlreadyReadAutoSkip",
      "setAlreadyReadMoment", "getAlreadyReadMoment", "setSelectAutoMode", "getSelectAutoMode",
      "setSelectSkipMode", "getSelectSkipMode", "saveSetting", "saveAlready", "loadSetting",
      "loadInitialization", "getStartTime", "getTotalTime", "setCursorPos", "getCursorPos",
      "getPushKey", "setBtn", "setBtnRect", "getBtn", "setBtnTool", "eraseBtn", "clearBtn",
      "getBtnNow", "setBtnNow", "eventWait", "eventWaitPT", "eventWaitDD", "eventWaitPD",
      "setAuto", "setSkip", "fileJump", "setJump", "stopMode", "getMode", "getSkip",
      "setMasterVolume", "getMasterVolume", "setMasterMute", "getMasterMute", "setBgmVolume",
      "getBgmVolume", "setBgmMute", "getBgmMute", "setSeVolume", "getSeVolume", "setSeMute",
      "getSeMute", "setSysSeVolume", "getSysSeVolume", "setSysSeMute", "getSysSeMute",
      "setVoVolume", "getVoVolume", "setVoMute", "getVoMute", "setSysVoVolume", "getSysVoVolume",
      "setSysVoMute", "getSysVoMute", "setVoiceCancel", "getVoiceCancel", "setVoiceWait",
      "getVoiceWait", "setBgmVolDown", "getBgmVolDown", "setSeVolDown", "getSeVolDown",
      "setBgmMinMax", "sd_create", "sd", "sd_load", "sd_play", "sd_pause", "sd_stop", "sd_volume",
      "sd_volume2", "sd_panpot", "sd_status", "sd_getFile", "sd_seekTime", "sd_nowTime",
      "sd_totalTime", "sd_loopTime", "sd_seekSample", "sd_nowSample", "sd_totalSample",
      "sd_loopSample", "theora_create", "setMenuText", "setWindowText", "getScreenRate",
      "getScreenWidth", "getScreenHeight", "setFullScreen", "getFullScreen", "setScreenAspect",
      "getScreenAspect", "getScreenAspect2", "setWallPaper", "setCursor", "executeUnity",
      "liveUnity", "releaseUnity", "getWallPaper", "getCursor", "getCurrentDirectory",
      "getExecutableDirectory", "getEditorName", "getEditorPath", "shellExecute", "setClipboard",
      "getWin64", "getArg", "isNetworkAlive", "fileDownload",
     }},
    {kInOwn | kInLua,
     {
      "loadLua",
     }},
    {kInOwn | kInSquirrel,
     {
      "loadSqu",
     }},
    {kInBridges,
     {
      "newScriptInteger", "newScriptString", "setScriptInteger", "setScriptString",
      "getScriptInteger", "getScriptString", "execLua", "execSqu", "getFolderList",
      "SetRenderTarget2",
     }},
};

// Holds one engine with its commands registered, plus its Lua and Squirrel VMs. googletest builds
// a new fixture for each test, so changes to these VMs do not reach the next test.
class CommandRegistry : public testing::Test {
protected:
    CommandRegistry() {
        // Set before registration and VM creation, so that an error box raised by either is
        // already headless.
        engine.dialogs.headless = true;
        // Registration comes before either VM is requested, and the tests never register again, so
        // keep this order. A constructor cannot use fatal assertions, so null VMs are caught
        // later, in ListedCommandsExistInTheirLanguages.
        registerCommands(engine);
        L = luaState(engine, true);
        v = squirrelVM(engine, true);
    }

    // A Lua global that is an engine command (its second upvalue is the engine).
    bool inLua(const char* name) {
        // lua_getglobal pushes one value in any case, nil for an unknown name, so the single pop
        // at the end balances the stack on each path.
        lua_getglobal(L, name);
        bool found = false;
        // Being a C function is not enough: Lua's base library has its own next, print and error.
        // The list gives next to the own language only, so counting the library's function would
        // fail that check, while for print and error it would hide a missing command.
        // lua_getupvalue returns null and pushes nothing when there is no second upvalue, so the
        // inner pop runs only after a push.
        if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 2)) {
            found = lua_touserdata(L, -1) == &engine;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return found;
    }

    // A root-table slot that is an engine command (a native closure with one free
    // variable; the standard library's have none).
    bool inSquirrel(const char* name) {
        // The depth is saved because a failed sq_rawget leaves one value fewer on the stack than a
        // successful one. sq_settop restores it on both paths without counting pops.
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        bool found = false;
        // With the key on top, the root table is at index -2. The raw lookup reads only the
        // table's own slots, so members inherited from a delegate do not count as commands.
        if (SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_NATIVECLOSURE) {
            SQUnsignedInteger params = 0, freeVariables = 0;
            // Both counts are filled in, though only freeVariables matters. Squirrel's base
            // library also defines print and error as native closures, but with 0 free variables,
            // so they are not mistaken for commands.
            sq_getclosureinfo(v, -1, &params, &freeVariables);
            found = freeVariables == 1;
        }
        sq_settop(v, top);
        return found;
    }

    // The own language's table is keyed by the CRC-32 of the name, so the lookup hashes the name
    // the same way.
    bool inOwn(const char* name) { return engine.commandTable.count(crc32(name)) != 0; }

    bool registered(const char* name) {
        // The specs are searched as well because a command meant only for the bridges has no entry
        // in the own language's table. Names are compared as text through string_view, since equal
        // names may be different pointers.
        if (inOwn(name)) return true;
        for (const CommandSpec& spec : engine.commandSpecs)
            if (std::string_view(spec.name) == name) return true;
        return false;
    }

    // Compares both sides as bool, so a missing command and an unexpected one both fail. For len
    // with kInOwn the expected results are true, false, false; for loadLua they are true, true,
    // false. EXPECT lets one name report all three languages in a single run.
    void expectLanguages(const char* name, uint8_t languages) {
        EXPECT_EQ(inOwn(name), (languages & kInOwn) != 0) << name << " in the own language";
        EXPECT_EQ(inLua(name), (languages & kInLua) != 0) << name << " in Lua";
        EXPECT_EQ(inSquirrel(name), (languages & kInSquirrel) != 0) << name << " in Squirrel";
    }

    Engine engine;
    lua_State* L = nullptr;
    HSQUIRRELVM v = nullptr;
};

TEST_F(CommandRegistry, ListedCommandsExistInTheirLanguages) {
    // Both VMs are asserted first because inLua and inSquirrel hand them straight to the script
    // libraries, which do not accept null.
    ASSERT_NE(L, nullptr);
    ASSERT_NE(v, nullptr);
    // Names that are not registered are skipped without a message. BridgeCommandsAreRegistered
    // pins the ones that must be present.
    for (const CommandGroup& group : kCommandList)
        for (const char* name : group.names)
            if (registered(name)) expectLanguages(name, group.languages);
}

TEST_F(CommandRegistry, EveryRegisteredCommandExistsInTheLanguagesItNames) {
    std::set<std::string> listed;
    for (const CommandGroup& group : kCommandList)
        for (const char* name : group.names) listed.insert(name);
    for (const CommandSpec& spec : engine.commandSpecs) {
        if (listed.count(spec.name)) continue;  // checked against the list above
        // Each check is an implication: with the bit clear it passes without a lookup, with it set
        // the command must be found. A spec naming only Squirrel passes the first line at once and
        // depends on the second.
        EXPECT_TRUE(!(spec.languages & kInLua) || inLua(spec.name)) << spec.name;
        EXPECT_TRUE(!(spec.languages & kInSquirrel) || inSquirrel(spec.name)) << spec.name;
    }
}

// The bridges' own commands are registered, so a game can always reach Lua and Squirrel.
TEST_F(CommandRegistry, BridgeCommandsAreRegistered) {
    // All of these names are also in kCommandList, so only their registration is checked here;
    // their languages are checked by the list test.
    for (const char* name : {"loadLua", "loadSqu", "funcLua", "funcSqu", "execLua", "execSqu",
                             "newScriptInteger", "newScriptString", "setScriptInteger",
                             "setScriptString", "getScriptInteger", "getScriptString"})
        EXPECT_TRUE(registered(name)) << name;
}

}  // namespace
}  // namespace tsumugi
