// PlaySoundA's default player over ALSA, with the default device pointed at a file (or at nothing), so
// that a test neither needs nor touches a sound card.
#include "platform/win32/Sound.h"

#include "platform/testing/SoundDeviceFile.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SoundFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// A played file reaches the device sample for sample, mono or stereo, at its own rate.
TEST(Sound, AFileIsPlayedOnTheDevice) {
    vlm::testing::TempHome home;
    const vlm::testing::SoundDeviceFile device(home.Path(), true);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 3000; ++i)
        samples.push_back(static_cast<std::int16_t>((i * 97) % 65536 - 32768));
    const struct {
        int channels;
        int rate;
    } cases[] = {{1, 8000}, {2, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string file = home.Path() + "/tone" + std::to_string(c.channels) + ".wav";
        vlm::testing::WriteWaveFile(file, samples, c.channels, c.rate);
        SetLastError(0);
        EXPECT_TRUE(PlaySoundA(file.c_str(), nullptr, SND_FILENAME | SND_SYNC));
        EXPECT_EQ(GetLastError(), 0u);
        // The device's file holds what the last sound played.
        EXPECT_EQ(device.Played(), samples);
    }
}

// The rule waits while a sound plays: a longer file plays only so far, and the last error says it was
// cut; one of exactly that length plays whole.
TEST(Sound, ALongFilePlaysOnlyUpToTheLimit) {
    vlm::testing::TempHome home;
    const vlm::testing::SoundDeviceFile device(home.Path(), true);
    constexpr int kRate = 1000;
    const struct {
        long frames;
        DWORD error;
    } cases[] = {
        {(vlm::kMaxSoundSeconds + 2) * kRate, ERROR_MORE_DATA},
        {vlm::kMaxSoundSeconds * kRate + 1, ERROR_MORE_DATA},
        {vlm::kMaxSoundSeconds * kRate, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::string file = home.Path() + "/long.wav";
        vlm::testing::WriteWaveFile(file, std::vector<std::int16_t>(c.frames, 7), 1, kRate);
        SetLastError(4321);
        EXPECT_TRUE(PlaySoundA(file.c_str(), nullptr, SND_FILENAME | SND_SYNC));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(device.Played().size(), static_cast<std::size_t>(vlm::kMaxSoundSeconds * kRate));
    }
}

// What cannot be played answers FALSE with its reason, and plays nothing.
TEST(Sound, WhatCannotBePlayedFailsWithItsReason) {
    vlm::testing::TempHome home;
    const std::string wave = home.Path() + "/ding.wav", text = home.Path() + "/note.wav";
    vlm::testing::WriteWaveFile(wave, {1, 2, 3, 4}, 1, 8000);
    std::ofstream(text) << "RIFF, and then no sound at all";
    ASSERT_EQ(::mkfifo((home.Path() + "/pipe.wav").c_str(), 0600), 0);
    const struct {
        std::string file;
        bool device;
        DWORD error;
    } cases[] = {
        {home.Path() + "/missing.wav", true, ERROR_FILE_NOT_FOUND},
        {"", true, ERROR_FILE_NOT_FOUND},
        {text, true, ERROR_UNSUPPORTED_TYPE},
        {home.Path(), true, ERROR_UNSUPPORTED_TYPE},
        {home.Path() + "/pipe.wav", true, ERROR_UNSUPPORTED_TYPE},
        {wave, false, ERROR_DEVICE_NOT_CONNECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = home.Path() + "/device";
        std::filesystem::create_directories(folder);
        const vlm::testing::SoundDeviceFile device(folder, c.device);
        SetLastError(0);
        EXPECT_FALSE(PlaySoundA(c.file.c_str(), nullptr, SND_FILENAME | SND_SYNC));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(device.Played(), std::vector<std::int16_t>{});
    }
}

} // namespace
