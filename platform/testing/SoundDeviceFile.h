// A sound device for tests, on any machine with or without a sound card: for the life of the object
// ALSA_CONFIG_PATH names a configuration of the folder's own whose default PCM writes the samples of each
// sound played into a file (ALSA's "file" plugin over its "null" device), or, made without one, has no
// default PCM at all, so that opening the device fails. The previous value is restored afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vlm::testing {

class SoundDeviceFile {
public:
    // folder receives the configuration and, with playable, the samples ("played.raw").
    SoundDeviceFile(const std::string& folder, bool playable) : samples_(folder + "/played.raw") {
        // A name of its own each time: ALSA reads a configuration again only when its path or its time of
        // change differs, and the time has whole seconds.
        static int made = 0;
        const std::string config = folder + "/asound-" + std::to_string(++made) + ".conf";
        std::ofstream out(config);
        if (playable)
            out << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << samples_
                << "\"\n  format \"raw\"\n}\n";
        if (const char* old = std::getenv("ALSA_CONFIG_PATH"))
            saved_ = old;
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    ~SoundDeviceFile() {
        if (saved_)
            setenv("ALSA_CONFIG_PATH", saved_->c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
    SoundDeviceFile(const SoundDeviceFile&) = delete;
    SoundDeviceFile& operator=(const SoundDeviceFile&) = delete;

    // The 16-bit samples the last sound played, in the device's byte order.
    std::vector<std::int16_t> Played() const {
        std::ifstream in(samples_, std::ios::binary);
        std::vector<std::int16_t> played;
        for (std::int16_t sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);)
            played.push_back(sample);
        return played;
    }

private:
    std::string samples_;
    std::optional<std::string> saved_;
};

// A WAV file of 16-bit samples (channels interleaved) at rate, as the format's header describes them.
inline void WriteWaveFile(const std::string& path, const std::vector<std::int16_t>& samples, int channels,
                          int rate) {
    const auto word = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    word(out, 36 + data, 4);
    out << "WAVEfmt ";
    word(out, 16, 4);
    word(out, 1, 2); // PCM
    word(out, static_cast<std::uint32_t>(channels), 2);
    word(out, static_cast<std::uint32_t>(rate), 4);
    word(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    word(out, static_cast<std::uint32_t>(channels * 2), 2);
    word(out, 16, 2);
    out << "data";
    word(out, data, 4);
    for (const std::int16_t sample : samples)
        word(out, static_cast<std::uint16_t>(sample), 2);
}

} // namespace vlm::testing
