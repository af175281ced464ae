// The serial link in a process of its own, for the tests of a port that two programs want:
// opens the port given on the command line through the program's own back end and says
// "open" or "refused PID|- ERROR", then takes lines on standard input: "read" (one
// register of slave 1, answered "read RC"), "reopen" (closes the link and opens it again,
// answered as at the start) and "quit" (or the end of the input). Run under the umask the
// program gives itself.
#include "device/devicelinks.h"
#include "tests/device/simlink.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/stat.h>

namespace {

std::unique_ptr<ModbusLink> openAndSay(ModbusBackend &backend, const SerialLineParams &p)
{
    std::unique_ptr<ModbusLink> link = backend.open(p);
    if (link) {
        std::printf("open\n");
    } else {
        const PortHolder holder = backend.lastOpenHolder();
        std::printf("refused %s %s\n", holder.pid > 0 ? std::to_string(holder.pid).c_str() : "-",
                    backend.lastOpenError().constData());
    }
    std::fflush(stdout);
    return link;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    // As the program runs: every file it makes is its owner's alone, unless it sets the mode.
    ::umask(077);
    SerialLineParams p;
    p.device = argv[1];
    p.baud = 9600;
    p.parity = 'N';
    p.dataBits = 8;
    p.stopBits = 1;
    std::unique_ptr<ModbusBackend> backend = makeRtuModbusBackend(kSimLinkTimings);
    std::unique_ptr<ModbusLink> link = openAndSay(*backend, p);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "read") {
            uint16_t value = 0;
            const int rc = link && link->setSlave(1) ? link->readRegisters(0, 1, &value) : -1;
            std::printf("read %d\n", rc);
            std::fflush(stdout);
        } else if (line == "reopen") {
            link.reset();
            link = openAndSay(*backend, p);
        }
    }
    return 0;
}
