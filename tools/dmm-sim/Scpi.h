#pragma once

// dmm-sim as a SCPI bench meter: one client at a time on a loopback TCP port, or a pseudo-terminal
// behind a link, answering the commands of a 34401A-like meter, one answer line per query line.
#include <csignal>
#include <functional>
#include <string>

struct ScpiOptions
{
    std::string endpoint;   // "tcp:HOST:PORT" (PORT 0: any free one) or "pty:PATH"
    long latencyMs = 0;     // each answer waits this long
    long overloadEvery = 0; // every Nth reading is the overload; 0: none
    long dropAfter = -1;    // the connection is closed after N answers; -1: never
    unsigned seed = 1;
    bool quiet = false;
};

// Whether an endpoint is one RunScpi takes; why not in *why.
bool ScpiEndpointValid(const std::string &endpoint, std::string *why);

// Serves until stop is set. Each event goes to log: "listen PORT" or "listen TERMINAL",
// "connect", "query CMD", "answer N", "error CODE", "drop", "disconnect". Returns the exit status.
int RunScpi(const ScpiOptions &o, const std::function<void(const std::string &)> &log,
            const volatile std::sig_atomic_t &stop);
