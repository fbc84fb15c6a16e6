// A Kestrel scale on a simulated HID bus, as the screens meet it: the device list over the bus, the
// driver on that list (the scale of ScaleDevices(), which a test puts into a screen's context), and the device-change handler that has
// the list look again whenever a device is plugged in or taken away. Plug() puts a simulated scale on
// the bus and returns once the driver has seen it.
//
// Header only, like the other helpers here: a test program that has tests/support on its include
// path and links tw_app, tw_devices and tw_platform can use it (tests/support/CMakeLists.txt offers
// that as the target tw_test_simulated_kestrel).
#pragma once

#include "TestDevices.h"
#include "devices/HidDevices.h"
#include "devices/KestrelDriver.h"
#include "devices/KestrelSimulator.h"
#include "platform/HidTransport.h"
#include "platform/UiDispatcher.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace testsupport {

class SimulatedKestrel {
public:
    // The driver gives up on a silent scale after ioTimeoutMs (a first-generation scale never
    // answers the kind probe, so the real 1000 ms would only slow the tests down).
    explicit SimulatedKestrel(int ioTimeoutMs = 50)
    {
        m_bus.SetChangeHandler([this] {
            m_loop.Post([this] {
                if (m_devices)
                    m_devices->DeviceChange(DBT_DEVNODES_CHANGED);
            });
        });
        m_devices = std::make_unique<THIDDevices>(m_bus, m_loop);
        m_kestrel = std::make_unique<TBrenmarkKestrel>(*m_devices);
        m_kestrel->SetIoTimeoutForTesting(ioTimeoutMs);
        m_scaleDevices.kestrel = m_kestrel.get();
        m_loop.ProcessPending(); // the list's first enumeration
    }
    // The driver goes before the list it listens to, and the bus stops calling back first.
    ~SimulatedKestrel()
    {
        m_scaleDevices.kestrel = nullptr;
        m_kestrel.reset();
        m_devices.reset();
        m_bus.SetChangeHandler(nullptr);
    }
    SimulatedKestrel(const SimulatedKestrel &) = delete;
    SimulatedKestrel &operator=(const SimulatedKestrel &) = delete;

    // A scale with the demo content (EUR, USD and GBP tables, a EUR counting).
    KestrelSimulator &Plug(KestrelSimulator::Config config = {})
    {
        return Plug(KestrelSimulator::WithDemoContent(config));
    }
    // The given scale, for instance one taken off another bus: it keeps what it holds.
    KestrelSimulator &Plug(std::shared_ptr<KestrelSimulator> scale)
    {
        if (!scale)
            throw std::invalid_argument("SimulatedKestrel::Plug: no scale");
        m_scale = std::move(scale);
        m_path = m_bus.Plug(KestrelSimulator::Identity(m_scale->config().productId), m_scale);
        m_loop.ProcessPending();
        return *m_scale;
    }
    // Takes the scale last plugged in off the bus; the driver hears of it before this returns.
    void Unplug()
    {
        m_bus.Unplug(m_path);
        m_loop.ProcessPending();
    }

    platform::LoopDispatcher &Loop() { return m_loop; }
    platform::SimulatedHidBackend &Bus() { return m_bus; }
    THIDDevices &Devices() { return *m_devices; }
    TBrenmarkKestrel &Driver() { return *m_kestrel; }
    // The devices for a screen's context: this driver as the scale.
    TestDevices &ScaleDevices() { return m_scaleDevices; }
    // The scale last plugged in (nullptr before the first Plug) and its path on the bus.
    const std::shared_ptr<KestrelSimulator> &Scale() const { return m_scale; }
    const std::string &Path() const { return m_path; }

private:
    platform::LoopDispatcher m_loop;
    platform::SimulatedHidBackend m_bus;
    std::unique_ptr<THIDDevices> m_devices;
    std::unique_ptr<TBrenmarkKestrel> m_kestrel;
    std::shared_ptr<KestrelSimulator> m_scale;
    TestDevices m_scaleDevices;
    std::string m_path;
};

} // namespace testsupport
