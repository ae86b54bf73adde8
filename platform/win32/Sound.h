// PlaySoundA: sound playback of the multimedia library.
//
// The process's player decides what a sound does; tests may install one of their own. The default one
// plays a file sound (SND_FILENAME) on the system's default sound device through SoundFile.h, to its end
// whatever the flags (SND_ASYNC included), and answers FALSE with the last error when it cannot be
// played (an empty file name is a missing file); a file sound played answers TRUE with the last error
// ERROR_MORE_DATA when it was cut at SoundFile.h's kMaxSoundSeconds, else ERROR_SUCCESS; sounds that are
// not files answer TRUE. A null sound
// (stop playing) answers TRUE without asking the player: nothing plays on after a call returns.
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
// One sound as the player sees it: its name and the flags.
struct SoundRequest {
    std::string sound;
    DWORD flags = 0;
};

// Answers a sound as PlaySoundA does, setting the last error when it fails.
using SoundPlayer = std::function<BOOL(const SoundRequest&)>;

// Installs the process's player (an empty one restores the default); returns the one it replaces.
SoundPlayer SetSoundPlayer(SoundPlayer player);
} // namespace vlm
