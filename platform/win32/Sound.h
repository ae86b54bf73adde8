// PlaySoundA: sound playback of the multimedia library.
//
// No sound device is driven here: the process's player decides what a sound does, so code that
// plays sounds never blocks on one. A user interface that can play sounds, and tests, install a
// player. The default one plays nothing: a file sound (SND_FILENAME) answers TRUE when the file can
// be opened for reading, else FALSE with ERROR_FILE_NOT_FOUND; a null sound (stop playing) and
// other sounds answer TRUE.
#pragma once

#include "platform/win32/WindowTypes.h"

#include <functional>
#include <string>

inline constexpr DWORD SND_SYNC = 0x0;
inline constexpr DWORD SND_ASYNC = 0x1;
inline constexpr DWORD SND_NODEFAULT = 0x2;
inline constexpr DWORD SND_FILENAME = 0x20000;

// TRUE when the sound was played; FALSE with the thread's last error set otherwise.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

namespace vlm {
// One sound as the player sees it: its name (empty for stop) and the flags.
struct SoundRequest {
    std::string sound;
    DWORD flags = 0;
};

// Answers a sound as PlaySoundA does, setting the last error when it fails.
using SoundPlayer = std::function<BOOL(const SoundRequest&)>;

// Installs the process's player (an empty one restores the default); returns the one it replaces.
SoundPlayer SetSoundPlayer(SoundPlayer player);
} // namespace vlm
