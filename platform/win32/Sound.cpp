#include "platform/win32/Sound.h"

#include "platform/win32/LastError.h"

#include <fstream>
#include <mutex>

namespace vlm {
namespace {
std::mutex playerLock;

SoundPlayer& Player() {
    static SoundPlayer player;
    return player;
}

BOOL PlayNothing(const SoundRequest& request) {
    if (!(request.flags & SND_FILENAME) || request.sound.empty())
        return TRUE;
    if (std::ifstream(request.sound, std::ios::binary))
        return TRUE;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
} // namespace

SoundPlayer SetSoundPlayer(SoundPlayer player) {
    std::lock_guard guard(playerLock);
    std::swap(Player(), player);
    return player;
}
} // namespace vlm

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    vlm::SoundPlayer player;
    {
        std::lock_guard guard(vlm::playerLock);
        player = vlm::Player();
    }
    const vlm::SoundRequest request{sound ? sound : "", flags};
    return player ? player(request) : vlm::PlayNothing(request);
}
