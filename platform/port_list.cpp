/*
 * Keeps one process-wide port list in a function-local static. The list is made of given paths
 * (options, then VARO_SERIAL_PORTS) followed by the system devices found in a directory. The built
 * flag makes the first SerialPortList call seed the given paths from the environment. Every setter
 * rebuilds the whole list, so a system scan runs each time. Ports are numbered from 1 in list
 * order.
 */
#include "platform/port_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

struct PortListState {
    std::vector<std::string> given;
    std::vector<std::string> list;
    // Set by any rebuild and by the test setter; only while it is false do SerialPortList and
    // AddGivenSerialPort seed from the environment.
    bool built = false;
};

PortListState& State() {
    static PortListState s;
    return s;
}

void Rebuild() {
    PortListState& s = State();
    s.list = BuildSerialPortList(s.given, ListSystemSerialPorts());
    s.built = true;
}

// Compares names with digit runs taken as numbers (ttyUSB2 < ttyUSB10).
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9';
        const bool db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
            while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
            // Compare without leading zeros: by length, then digit by digit.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Leading zeros are skipped but one digit is kept, so "0" vs "00" compare as equal
            // runs. Example: "ttyUSB2" vs "ttyUSB10" gives run lengths 1 and 2, so 2 sorts first.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Whatever is left decides: a name that is a prefix of the other sorts first, and equal
    // remainders give false.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<std::string> SerialPortsFromArgs(int argc, char** argv) {
    std::vector<std::string> ports;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (std::strcmp(a, "--port") == 0) {
            // A trailing --port, or one followed by an empty argument, adds nothing; the empty
            // argument is not consumed.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0]) ports.emplace_back(argv[++i]);
        } else if (std::strncmp(a, "--port=", 7) == 0 && a[7]) {
            ports.emplace_back(a + 7);
        }
    }
    return ports;
}

std::vector<std::string> SerialPortsFromEnv() {
    std::vector<std::string> ports;
    const char* env = std::getenv("VARO_SERIAL_PORTS");
    if (!env) return ports;
    std::string s(env);
    size_t start = 0;
    // The <= handles the last part after the final colon, so "a::b:" gives "a" and "b".
    while (start <= s.size()) {
        size_t end = s.find(':', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) ports.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return ports;
}

std::vector<std::string> ListSystemSerialPorts(const std::string& devDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form turns a missing or unreadable folder into an empty list instead of an
    // exception.
    std::filesystem::directory_iterator it(devDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) names.push_back(name);
    }
    // Sorting the bare names puts ttyACM before ttyUSB because 'A' < 'U'.
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> paths;
    // Avoids a doubled slash for a folder given as "/dev/"; an empty folder gives bare names.
    const std::string prefix = devDir.empty() || devDir.back() == '/' ? devDir : devDir + "/";
    for (const std::string& n : names) paths.push_back(prefix + n);
    return paths;
}

std::vector<std::string> BuildSerialPortList(const std::vector<std::string>& given,
                                             const std::vector<std::string>& system) {
    std::vector<std::string> list;
    auto add = [&list](const std::string& p) {
        if (!p.empty() && std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
    };
    for (const auto& p : given) add(p);
    for (const auto& p : system) add(p);
    return list;
}

void SetGivenSerialPorts(const std::vector<std::string>& paths) {
    State().given = paths;
    // The environment's paths come after the ones passed in.
    for (const std::string& p : SerialPortsFromEnv()) State().given.push_back(p);
    Rebuild();
}

void AddGivenSerialPort(const std::string& path) {
    // Once the list is built, the given paths are kept as they are and only appended to.
    if (!State().built) {
        State().given = SerialPortsFromEnv();
    }
    State().given.push_back(path);
    Rebuild();
}

const std::vector<std::string>& SerialPortList() {
    if (!State().built) {
        State().given = SerialPortsFromEnv();
        Rebuild();
    }
    return State().list;
}

void RefreshSerialPortList() { Rebuild(); }

std::string SerialPortPath(int port) {
    const auto& list = SerialPortList();
    if (port < 1 || port > static_cast<int>(list.size())) return {};
    return list[static_cast<size_t>(port - 1)];
}

void SetSerialPortListForTest(std::vector<std::string> list) {
    State().list = std::move(list);
    // With built set, SerialPortList keeps this list; a later setter or RefreshSerialPortList
    // rebuilds it from the given paths and the system.
    State().built = true;
}
