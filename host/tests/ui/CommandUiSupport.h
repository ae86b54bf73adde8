// Runs a velmora command that shows a sheet, either in this process answered by a stand-in user or as
// its own process without a display.
#pragma once

#include "host/commands/Command.h"
#include "host/tests/VelmoraRun.h"
#include "platform/ui/testing/UiDriving.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vlm::testing {

// Runs command in this process, its dialogs answered by user.
inline Outcome RunInProcess(const host::Command& command, const std::vector<std::string>& args,
                            ui::ModalDriver user) {
    ui::testing::ScopedModalDriver driver(std::move(user));
    std::ostringstream out, err;
    Outcome run;
    run.status = command.run(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// This process's environment without a display, with the private runtime folder Qt asks for.
inline std::vector<std::string> NoDisplay(const TempHome& home) {
    std::vector<std::string> environment =
        EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
    const std::string runtime = home.Path() + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    return environment;
}

// Where a test's sheet pictures go: VELMORA_SNAPSHOT_DIR when it is set (to look at them), else a
// folder in the test's home.
inline std::string SnapshotFolder(const TempHome& home) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    return kept ? kept : home.Path() + "/snapshots";
}

} // namespace vlm::testing
