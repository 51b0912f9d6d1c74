// The user settings kept in setting.dat, with their defaults before any file is read.
// Field names are the keys of the file.
#pragma once

#include <cstdint>

#include "core/estring.h"

namespace tsumugi {

// Plain data without checks of its own: the allowed ranges are in the key tables of
// settings_text.cpp, which reach these fields through member pointers. A new integer field is
// neither read nor written until it has a row there, and it must be an int to fit that table.
struct Settings {
    // Seconds from earlier runs only. totalPlaySeconds adds the current run on top, so adding
    // elapsed time here as well would count it twice.
    uint32_t TotalTime = 0;
    int StartingSetUp = 1;
    int ResolutionWindow = 0;
    int Resolution = 0;
    int FullScreen = 0;
    int ScreenAspect = 0;
    int FullMode = 3;
    int WindowWidth = 0;
    int WindowHeight = 0;
    int WindowChange = 0;
    int WindowMenu = 1;
    int MenuLock1 = 1;
    int WindowPos = 0;
    int WindowMost = 0;
    int ClientLeft = 0;
    int ClientTop = 0;
    int CacheAutoSize = 1;
    int CacheMaxSize = 0;
    int LookaHead = 1;
    int HardwareVertex = 1;
    int VertexShader = 1;
    int PixelShader = 1;
    int Interpolation = 2;  // BiLinear when no settings file exists yet
    // The -1 is also the lowest value a file may give, so the default survives being written and
    // read back.
    int TextureMax = -1;
    int TexturePow2 = 0;
    int TextureSquare = 0;
    int MipMap = 1;
    int ColorMode = 0;
    int ColorBlend = 1;
    int VSyncWait = 1;
    int LimitFPS = 0;
    int MMX = 1;
    int SSE = 1;
    int SSE2 = 1;
    int Thread = 1;
    int PowerSaver = 1;
    int TaskTray = 0;
    int SystemActive = 0;
    int CursorClear = 5000;
    int CursorMove = 1;
    int EffectSkip = 0;
    int EffectCancel = 1;
    int ConfirmSave = 1, ConfirmLoad = 1, ConfirmQSave = 1, ConfirmQLoad = 1, ConfirmMove = 0,
        ConfirmDelete = 1, ConfirmBack = 1, ConfirmNext = 1, ConfirmFormat = 1,
        ConfirmReplay = 1, ConfirmTitle = 1, ConfirmExit = 1;
    int TextSpeed = 20;
    int MessageClick = 1;
    int AutoWait = 500;
    int AutoChar = 50;
    int PointWait = 4;
    int MessageFade = 1;
    int AlreadyReadSkip = 0;
    int AlreadyReadAutoSkip = 0;
    int AlreadyReadMoment = 0;
    int SelectSkipMode = 0;
    int SelectAutoMode = 0;
    // Given as byte escapes, so the name doesn't depend on how this source file is encoded. An
    // empty FontFile in a file is refused, which keeps this name in place.
    EString FontFile = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
    int FontStyle = 30;
    uint32_t FontColor1 = 0xFFFFFF;
    uint32_t FontColor2 = 0xFFFFFF;
    uint32_t FontColor3 = 0xFFFFFF;
    int WindowAlpha = 80;
    int HardwareSound = 0;
    // Zero is refused on reading; the smallest value a file may give is 1.
    int StreamBufferSize = 64;
    int GlobalFocus = 1;
    int MasterVolume = 80, MovieVolume = 80, BgmVolume = 80, SeVolume = 80, SysSeVolume = 80,
        VoVolume = 80, SysVoVolume = 80;
    int MasterMute = 1, MovieMute = 1, BgmMute = 1, SeMute = 1, SysSeMute = 1, VoMute = 1,
        SysVoMute = 1;
    int VoiceCancel = 0;
    int VoiceWait = 1;
    int BgmVolDown = 1, BgmMax = 30, BgmMin = 15;
    int SeVolDown = 1, SeMax = 100, SeMin = 50;
    int FadeVolDown = 250;
    EString CursorFile;
    EString WallPaper;
};

}  // namespace tsumugi
