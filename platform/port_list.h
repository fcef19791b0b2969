#pragma once
// The list of serial ports the program knows. g_Port is a 1-based index into it (0 none).
// Order: the paths given on the command line (--port PATH) or in VARO_SERIAL_PORTS
// (colon-separated) first, then the system's ttyUSB* and ttyACM* devices, sorted.
// ttyS* are left out (every probe of an absent one costs two seconds); pseudo-terminals are
// not listed by the system and so only come in as given paths.
#include <string>
#include <vector>

// Paths from --port options (in order given), then VARO_SERIAL_PORTS; the list is rebuilt.
void SetGivenSerialPorts(const std::vector<std::string>& paths);
// Appends one path to the given ones (the simulator's pty); rebuilds the list.
void AddGivenSerialPort(const std::string& path);
// The --port PATH / --port=PATH options of a command line, in order.
std::vector<std::string> SerialPortsFromArgs(int argc, char** argv);
// VARO_SERIAL_PORTS split at ':' (empty parts dropped).
std::vector<std::string> SerialPortsFromEnv();

// The system's ttyUSB*/ttyACM* entries in devDir ("/dev" by default), as full paths, in
// natural order (ttyUSB2 before ttyUSB10), ttyACM before ttyUSB.
std::vector<std::string> ListSystemSerialPorts(const std::string& devDir = "/dev");
// Given paths then system ports, without duplicates (first place kept).
std::vector<std::string> BuildSerialPortList(const std::vector<std::string>& given,
                                             const std::vector<std::string>& system);

// The program's list (built on first use and by the setters above; RefreshSerialPortList
// lists the system again).
const std::vector<std::string>& SerialPortList();
void RefreshSerialPortList();
// Path of a 1-based port number; empty for 0 or a number outside the list.
std::string SerialPortPath(int port);
// For tests: replace the whole list.
void SetSerialPortListForTest(std::vector<std::string> list);
