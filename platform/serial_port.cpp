/*
 * Creates ports through the installed factory, else a TtySerialPort.
 */
#include "platform/serial_port.h"

#include "platform/tty_serial_port.h"

namespace {
SerialPortFactory& Factory() {
    // Built on first use, so installing a factory never depends on static initialisation order.
    static SerialPortFactory factory;
    return factory;
}
}  // namespace

std::unique_ptr<SerialPort> CreateSerialPort() {
    if (Factory()) return Factory()();
    return std::make_unique<TtySerialPort>();
}

void SetSerialPortFactory(SerialPortFactory factory) { Factory() = std::move(factory); }
