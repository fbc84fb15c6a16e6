// The scale devices a test hands a screen through its context: the driver and the dispatcher it
// chooses (none by default), and the serial-port listeners, which the test calls when it changes
// the ports the capture may see.
#pragma once

#include "app/services/AppDevices.h"

#include <functional>
#include <map>
#include <string>

namespace testsupport {

class TestDevices final : public IScaleDevices {
public:
    TBrenmarkKestrel *kestrel = nullptr;
    platform::IUiDispatcher *dispatcher = nullptr;
    std::string demoOspreyPort;

    platform::IUiDispatcher *Dispatcher() override { return dispatcher; }
    TBrenmarkKestrel *Scale() override { return kestrel; }
    TBrenmarkKestrel *Kestrel() override { return kestrel; }
    std::string DemoOspreyPort() override { return demoOspreyPort; }
    int AddTtyListener(std::function<void()> listener) override
    {
        m_listeners[m_next] = std::move(listener);
        return m_next++;
    }
    void RemoveTtyListener(int id) override { m_listeners.erase(id); }

    // Serial ports came or went.
    void PortsChanged()
    {
        for (auto &[id, listener] : m_listeners)
            listener();
    }
    std::size_t ListenerCount() const { return m_listeners.size(); }

private:
    std::map<int, std::function<void()>> m_listeners;
    int m_next = 1;
};

} // namespace testsupport
