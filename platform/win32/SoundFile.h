// A sound file played on the system's default sound device: libsndfile decodes it (WAV, AIFF, FLAC, Ogg
// and the other formats it reads) into 16-bit samples and ALSA's "default" PCM plays them. Both libraries
// bring more of their own (the codecs, the PCM plugins) that every command would load at start-up while
// few rule sets play a sound: they are loaded by the first sound played. Their headers are still their own,
// for the types and constants.
#pragma once

#include "platform/win32/WindowTypes.h"

#include <string>

namespace vlm {

// The sonames of the ABIs the player is built against.
inline constexpr const char* kSndfileLibraryName = "libsndfile.so.1";
inline constexpr const char* kAlsaLibraryName = "libasound.so.2";
// The rule's thread waits while a sound plays: a longer file plays only this far.
inline constexpr long kMaxSoundSeconds = 300;

// Plays the file at path to its end (or kMaxSoundSeconds) and returns TRUE, with the last error
// ERROR_SUCCESS, or ERROR_MORE_DATA when the sound went on past kMaxSoundSeconds; FALSE with the last error
// ERROR_FILE_NOT_FOUND (or the system's code of another open failure) when the file cannot be opened,
// ERROR_UNSUPPORTED_TYPE when it is not a regular file holding sound, ERROR_DEVICE_NOT_CONNECTED when
// there is no sound device, ERROR_NOT_SUPPORTED when the device cannot play the sound's rate or channels,
// ERROR_GEN_FAILURE when playing fails midway, ERROR_MOD_NOT_FOUND when a library cannot be loaded.
BOOL PlaySoundFile(const std::string& path);

} // namespace vlm
