#include "platform/win32/SoundFile.h"

#include "platform/win32/LastError.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace vlm {
namespace {

// Samples handed to the device in one write: a tenth of a second of 16-bit stereo at 44.1 kHz.
constexpr std::size_t kSamplesPerWrite = 8820;
// How long the device may hold samples before it plays them: the latency asked of ALSA.
constexpr unsigned kDeviceLatencyMicroseconds = 500000;

// ALSA reports its own failures on standard error unless told otherwise; the caller reports them.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

template <typename Function> bool Resolve(void* library, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, symbol));
    return function != nullptr;
}

// The functions the player calls, resolved from the libraries on the first sound.
struct SoundLibraries {
    SoundLibraries() {
        void* sndfile = dlopen(kSndfileLibraryName, RTLD_NOW | RTLD_LOCAL);
        void* alsa = dlopen(kAlsaLibraryName, RTLD_NOW | RTLD_LOCAL);
        loaded =
            sndfile && alsa && Resolve(sndfile, "sf_open_fd", sf_open_fd) &&
            Resolve(sndfile, "sf_readf_short", sf_readf_short) && Resolve(sndfile, "sf_close", sf_close) &&
            Resolve(alsa, "snd_lib_error_set_handler", snd_lib_error_set_handler) &&
            Resolve(alsa, "snd_pcm_open", snd_pcm_open) &&
            Resolve(alsa, "snd_pcm_nonblock", snd_pcm_nonblock) &&
            Resolve(alsa, "snd_pcm_set_params", snd_pcm_set_params) &&
            Resolve(alsa, "snd_pcm_writei", snd_pcm_writei) &&
            Resolve(alsa, "snd_pcm_recover", snd_pcm_recover) &&
            Resolve(alsa, "snd_pcm_drain", snd_pcm_drain) && Resolve(alsa, "snd_pcm_close", snd_pcm_close) &&
            Resolve(alsa, "snd_config_update_free_global", snd_config_update_free_global);
        if (loaded)
            snd_lib_error_set_handler(QuietAlsa);
    }

    bool loaded = false;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_readf_short) sf_readf_short = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
    decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
    decltype(&::snd_pcm_nonblock) snd_pcm_nonblock = nullptr;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
    decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
    decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
    decltype(&::snd_pcm_drain) snd_pcm_drain = nullptr;
    decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
    decltype(&::snd_config_update_free_global) snd_config_update_free_global = nullptr;
};

const SoundLibraries& Libraries() {
    static const SoundLibraries libraries;
    return libraries;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Writes frames of interleaved samples whole, recovering from an underrun as a player does.
bool WriteFrames(const SoundLibraries& sound, snd_pcm_t* pcm, const std::int16_t* samples, std::size_t frames,
                 int channels) {
    while (frames > 0) {
        snd_pcm_sframes_t written = sound.snd_pcm_writei(pcm, samples, frames);
        if (written < 0 && sound.snd_pcm_recover(pcm, static_cast<int>(written), 1) == 0)
            continue;
        if (written < 0)
            return false;
        samples += static_cast<std::size_t>(written) * static_cast<std::size_t>(channels);
        frames -= static_cast<std::size_t>(written);
    }
    return true;
}

BOOL Play(const SoundLibraries& sound, SNDFILE* file, const SF_INFO& info) {
    snd_pcm_t* opened = nullptr;
    // Opened without waiting, so that a device another program holds fails at once; played blocking.
    if (sound.snd_pcm_open(&opened, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const std::unique_ptr<snd_pcm_t, decltype(sound.snd_pcm_close)> pcm(opened, sound.snd_pcm_close);
    if (sound.snd_pcm_nonblock(pcm.get(), 0) < 0)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (sound.snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                                 1, kDeviceLatencyMicroseconds) < 0)
        return Fail(ERROR_NOT_SUPPORTED);
    const auto perWrite = std::max<sf_count_t>(1, static_cast<sf_count_t>(kSamplesPerWrite) /
                                                      static_cast<sf_count_t>(info.channels));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(perWrite * info.channels));
    sf_count_t left = static_cast<sf_count_t>(info.samplerate) * kMaxSoundSeconds;
    while (left > 0) {
        const sf_count_t read = sound.sf_readf_short(file, samples.data(), std::min(perWrite, left));
        if (read <= 0)
            break;
        if (!WriteFrames(sound, pcm.get(), samples.data(), static_cast<std::size_t>(read), info.channels))
            return Fail(ERROR_GEN_FAILURE);
        left -= read;
    }
    // A frame past the limit: the sound was cut there.
    const bool cut = left == 0 && sound.sf_readf_short(file, samples.data(), 1) > 0;
    if (sound.snd_pcm_drain(pcm.get()) < 0)
        return Fail(ERROR_GEN_FAILURE);
    SetLastError(cut ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return TRUE;
}

} // namespace

BOOL PlaySoundFile(const std::string& path) {
    // Never blocks on a pipe or a device under the name: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Fail(Win32ErrorFromErrno(errno));
    const std::unique_ptr<const int, void (*)(const int*)> owned(&fd,
                                                                 [](const int* open) { ::close(*open); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Fail(ERROR_UNSUPPORTED_TYPE);
    const SoundLibraries& sound = Libraries();
    if (!sound.loaded)
        return Fail(ERROR_MOD_NOT_FOUND);
    SF_INFO info{};
    // The descriptor stays this function's: libsndfile closes it on some failures when it owns it.
    SNDFILE* opened = sound.sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!opened)
        return Fail(ERROR_UNSUPPORTED_TYPE);
    const std::unique_ptr<SNDFILE, decltype(sound.sf_close)> file(opened, sound.sf_close);
    if (info.channels <= 0 || info.samplerate <= 0)
        return Fail(ERROR_UNSUPPORTED_TYPE);
    const BOOL played = Play(sound, file.get(), info);
    // ALSA keeps the configuration it read for the process's life; read anew for each sound, a change to
    // it counts from the next sound on, and nothing is held between sounds.
    sound.snd_config_update_free_global();
    return played;
}

} // namespace vlm
