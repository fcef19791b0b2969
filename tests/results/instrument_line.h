#pragma once
// A control panel on an in-memory serial line, to see what reaches the instrument.
#include <memory>
#include <vector>

#include "instrument/control.h"
#include "instrument/engine.h"
#include "model/program_state.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

struct InstrumentLine {
    InstrumentLine()
    {
        SetSerialPortFactory(hub.Factory());
        hub.Device("/mem/ttyUSB0");
        SetSerialPortListForTest({"/mem/ttyUSB0"});
        g_Port = 1;
        control = std::make_unique<CControl>();
        control->OpenPort();
    }
    ~InstrumentLine()
    {
        control.reset();
        g_pControl = nullptr;
        ResetEngine();
        SetSerialPortFactory({});
        SetSerialPortListForTest({});
        g_Port = 0;
    }
    std::vector<uint8_t> Sent()
    {
        auto* p = static_cast<MemorySerialPort*>(control->Port());
        return p ? p->TakeWritten() : std::vector<uint8_t>{};
    }
    // What a download of the live settings sends.
    std::vector<uint8_t> DownloadBytes()
    {
        Sent();
        control->DownloadSettings();
        return Sent();
    }
    MemorySerialHub hub;
    std::unique_ptr<CControl> control;
};
