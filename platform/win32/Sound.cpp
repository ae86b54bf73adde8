/*
 * Passes each sound to one replaceable player, or to file playback while none is installed.
 */
#include "platform/win32/Sound.h"

#include "platform/win32/SoundFile.h"

#include <mutex>

namespace vlm {
namespace {
std::mutex playerLock;

SoundPlayer& Player() {
    static SoundPlayer player;
    return player;
}

BOOL PlayOnDevice(const SoundRequest& request) {
    return (request.flags & SND_FILENAME) ? PlaySoundFile(request.sound) : TRUE;
}
} // namespace

SoundPlayer SetSoundPlayer(SoundPlayer player) {
    std::lock_guard guard(playerLock);
    std::swap(Player(), player);
    return player;
}
} // namespace vlm

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    // Stops what plays: nothing plays on after its call returns.
    if (!sound)
        return TRUE;
    vlm::SoundPlayer player;
    {
        // Copied so that the player runs without the lock: a sound may last minutes, and a player
        // may itself call SetSoundPlayer.
        std::lock_guard guard(vlm::playerLock);
        player = vlm::Player();
    }
    const vlm::SoundRequest request{sound, flags};
    return player ? player(request) : vlm::PlayOnDevice(request);
}
