#pragma once
// What the host wrote, judged as frames: every frame begins with its 55 AA head and leaves
// whole, one after the other.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "instrument/frames.h"

// False (with where, in *why) when a frame on the wire is cut or torn.
inline bool WholeFrames(const std::vector<uint8_t>& wire, std::string* why)
{
    for (size_t i = 0; i < wire.size(); i += 5) {
        if (i + 5 > wire.size() || wire[i] != 0x55 || wire[i + 1] != 0xAA) {
            *why = "at byte " + std::to_string(i) + ": " +
                   BytesToHexText(std::span<const uint8_t>(wire).subspan(i, std::min<size_t>(10, wire.size() - i)));
            return false;
        }
    }
    return true;
}
