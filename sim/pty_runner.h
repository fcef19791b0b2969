#pragma once
// Serves a Simulator on a pseudo-terminal in its own thread, in real time (scaled by the
// speed factor). The program opens path() like any serial port.
#include <memory>
#include <string>

#include "sim/simulator.h"

class PtySimulator {
public:
    virtual ~PtySimulator() = default;  // stops the thread and closes the pty
    // Slave side of the pty, e.g. /dev/pts/7.
    virtual const std::string& path() const = 0;
    // Counters of the instrument (read under the runner's lock).
    virtual int ScansSent() const = 0;
    virtual int AcksSent() const = 0;
    // New options take effect from the next step (concentrations, faults, speed).
    virtual void SetOptions(const SimOptions& options) = 0;
    virtual void Stop() = 0;
};

// Opens a pty in raw mode and starts serving; null (with *error set) when no pty could be
// made.
std::unique_ptr<PtySimulator> StartSimulatorOnPty(const SimOptions& options,
                                                  std::string* error = nullptr);

// Parses varo-sim style options ("--conc 1.5,0.8 --potential -700,-850 --speed 10 --noise 2
// --lost-ack 0.1 ..."); returns false with *error on a bad one.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string* error);
std::string SimOptionsHelp();
