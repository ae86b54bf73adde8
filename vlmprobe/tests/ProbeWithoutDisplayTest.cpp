// The vlmprobe program started where no window can be shown: it says so and exits 1, never aborts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Ended {
    int status = -1;
    std::string err;
};

// vlmprobe run by env with the settings given (unsets and assignments), its standard error captured.
Ended RunProbe(const std::string& settings) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + settings + " '" +
                                VLMPROBE_PATH + "' 2>&1 >/dev/null </dev/null";
    Ended ended;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return ended;
    std::array<char, 512> buffer{};
    for (std::size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        ended.err.append(buffer.data(), read);
    const int status = pclose(pipe);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

TEST(ProbeWithoutDisplay, SaysWhyAndExitsOne) {
    const struct {
        const char* settings;
        const char* error;
    } cases[] = {
        {"", "vlmprobe: no display to show its window on (set DISPLAY)\n"},
        // A display named that no server answers: Qt's fatal start, told and exit 1 instead of an abort.
        {"DISPLAY=:987 QT_QPA_PLATFORM=xcb", "vlmprobe: cannot show its window: "},
    };
    for (const auto& c : cases) {
        const Ended ended = RunProbe(c.settings);
        EXPECT_EQ(ended.status, 1) << c.settings << "\n" << ended.err;
        EXPECT_NE(ended.err.find(c.error), std::string::npos) << c.settings << "\n" << ended.err;
    }
}

} // namespace
