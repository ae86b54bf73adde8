// A scripted server in its own process that prints "port N" once it listens on loopback, and what it
// received once its connection ends.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

class PortPrintingServer {
public:
    // Runs `exec command` through the shell; name says which server did not start.
    PortPrintingServer(const std::string& command, const std::string& name)
        : output_(popen(("exec " + command).c_str(), "r")) {
        char line[64] = {};
        if (!output_ || !std::fgets(line, sizeof line, output_) || std::sscanf(line, "port %d", &port_) != 1)
            throw std::runtime_error(name + " did not start");
    }
    ~PortPrintingServer() {
        if (output_)
            pclose(output_);
    }
    PortPrintingServer(const PortPrintingServer&) = delete;
    PortPrintingServer& operator=(const PortPrintingServer&) = delete;

    int Port() const { return port_; }
    // Everything it printed after the port, once it ended.
    std::string Output() {
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, output_))
            text += buffer;
        pclose(output_);
        output_ = nullptr;
        return text;
    }

private:
    FILE* output_ = nullptr;
    int port_ = 0;
};
