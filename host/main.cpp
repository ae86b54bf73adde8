// velmora COMMAND [ARGS...]: the host's command line, one subcommand per file.
#include "host/Command.h"
#include "host/ConfigureCommand.h"
#include "host/RegisterCommand.h"
#include "host/RunCommand.h"
#include "host/ScriptCommand.h"

#include <iostream>
#include <vector>

namespace {

// Names are compared in this order, and the usage line lists them in it.
const vlm::host::Command* const kCommands[] = {
    &vlm::host::ConfigureCommand,
    &vlm::host::RegisterCommand,
    &vlm::host::RunCommand,
    &vlm::host::ScriptCommand,
};

int Usage() {
    std::cerr << "usage: velmora COMMAND [ARGS...] (commands:";
    for (const vlm::host::Command* command : kCommands)
        std::cerr << " " << command->name;
    std::cerr << ")\n";
    return vlm::host::ExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // Guards the reads below: from here argv[1] exists and argv + 2 is at most argv + argc, so a
    // command given alone gets an empty argument list.
    if (argc < 2)
        return Usage();
    std::string_view name = argv[1];
    for (const vlm::host::Command* command : kCommands)
        if (command->name == name) {
            std::vector<std::string> args(argv + 2, argv + argc);
            return command->run(args, std::cout, std::cerr);
        }
    // A name that matches no command exactly, case included, gets the same usage line and exit
    // status as no name.
    return Usage();
}
