#include "app/services/AppDevices.h"

#include "counting/CountSheet.h"
#include "devices/KestrelSimulator.h"
#include "devices/OspreySimulator.h"
#include "platform/PlatformTrace.h"
#include "app/services/QtUiDispatcher.h"
#include "platform/UdevMonitor.h"
#include "shell/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <map>
#include <memory>

namespace AppDevices {

namespace {

// The demo's scale: the simulator, which stays on the bus. Its counting is delivered once: the
// release that ends a read of the counting (the total is part of every counting read, never of
// programming) marks it as taken.
class DemoScale : public platform::ISimulatedHidDevice {
public:
    Reply HandleOutputReport(const std::vector<std::uint8_t> &report) override;

private:
    std::shared_ptr<KestrelSimulator> m_scale = KestrelSimulator::WithDemoContent({2, 2, 4});
    bool m_countingRead = false;
};

struct State {
    std::unique_ptr<QObject> anchor; // lives in the UI thread; queued calls are delivered to it
    std::unique_ptr<QtUiDispatcher> dispatcher;
    std::unique_ptr<platform::IHidBackend> backend;
    platform::SimulatedHidBackend *simulated = nullptr;
    std::string demoPath;             // the demo scale's path while it is plugged
    bool demoCountingWaiting = false; // the plugged demo scale holds a counting not yet read
    std::unique_ptr<THIDDevices> devices;
    std::unique_ptr<TBrenmarkKestrel> kestrel;
    std::unique_ptr<platform::UdevMonitor> monitor;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, std::function<void()>> ttyListeners;
    int nextTtyId = 1;
    std::unique_ptr<osprey::OspreySimulator> osprey; // the Osprey demo
};

State &S()
{
    static State state;
    return state;
}

void HidChanged()
{
    if (S().devices) {
        try {
            S().devices->DeviceChange(DBT_DEVNODES_CHANGED);
        } catch (const std::exception &e) {
            platform::trace(std::string("HID enumeration failed: ") + e.what());
        }
    }
}

void UnplugDemo()
{
    State &s = S();
    if (s.simulated && !s.demoPath.empty())
        s.simulated->Unplug(s.demoPath);
    s.demoPath.clear();
    s.demoCountingWaiting = false;
}

// Plugs the scale in; withCounting: it holds a counting to deliver.
void PlugDemo(bool withCounting)
{
    State &s = S();
    if (!s.simulated || !s.demoPath.empty())
        return;
    s.demoCountingWaiting = withCounting;
    s.demoPath = s.simulated->Plug(KestrelSimulator::Identity(2), std::make_shared<DemoScale>());
}

DemoScale::Reply DemoScale::HandleOutputReport(const std::vector<std::uint8_t> &report)
{
    Reply reply = m_scale->HandleOutputReport(report);
    if (report.size() > 1 && report[1] == kestrel::cmdReadTotal)
        m_countingRead = true;
    if (report.size() > 1 && report[1] == kestrel::cmdRelease) {
        if (m_countingRead)
            S().demoCountingWaiting = false;
        m_countingRead = false;
    }
    return reply;
}

void PrintDemoReport()
{
    State &s = S();
    if (!s.osprey)
        return;
    try {
        if (!s.osprey->Print())
            platform::trace("demo Osprey: nobody reads its line, report dropped");
    } catch (const std::exception &e) {
        platform::trace(std::string("demo Osprey: ") + e.what());
    }
}

void TtyChanged()
{
    const auto listeners = S().ttyListeners; // a listener may remove itself
    for (const auto &entry : listeners)
        entry.second();
}

void WatchUdev()
{
    State &s = S();
    try {
        s.monitor = std::make_unique<platform::UdevMonitor>(std::vector<std::string>{"hidraw", "tty"});
    } catch (const std::exception &e) {
        // Without udev (a sandbox) devices present at start-up are still found; hot-plug is not.
        platform::trace(std::string("no device notifications: ") + e.what());
        return;
    }
    s.notifier = std::make_unique<QSocketNotifier>(s.monitor->fd(), QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [] {
        bool hid = false, tty = false;
        for (const platform::UdevEvent &event : S().monitor->Drain()) {
            hid = hid || event.subsystem == "hidraw";
            tty = tty || event.subsystem == "tty";
        }
        if (hid && !S().simulated)
            HidChanged();
        if (tty)
            TtyChanged();
    });
}

} // namespace

void Start(bool demo)
{
    State &s = S();
    s.anchor = std::make_unique<QObject>();
    s.dispatcher = std::make_unique<QtUiDispatcher>(s.anchor.get());
    if (demo) {
        auto bus = std::make_unique<platform::SimulatedHidBackend>();
        s.simulated = bus.get();
        bus->SetChangeHandler([] {
            if (S().dispatcher)
                S().dispatcher->Post(HidChanged);
        });
        s.backend = std::move(bus);
        const TSettings *settings = Settings();
        if (settings && settings->Device == counting::DeviceOsprey) {
            try {
                s.osprey = std::make_unique<osprey::OspreySimulator>();
            } catch (const std::exception &e) {
                platform::trace(std::string("no demo Osprey: ") + e.what());
            }
            // Printed once the counting screen listens, as a cashier would start the scale.
            QTimer::singleShot(1500, s.anchor.get(), [] { PrintDemoReport(); });
        } else {
            // The scale is "plugged in" a moment after start-up, so its arrival is seen as it would be.
            QTimer::singleShot(1500, s.anchor.get(), [] { PlugDemo(true); });
        }
    } else {
        s.backend = std::make_unique<platform::LinuxHidBackend>();
    }
    // The list queues its first enumeration: it runs once the event loop runs.
    s.devices = std::make_unique<THIDDevices>(*s.backend, *s.dispatcher);
    s.kestrel = std::make_unique<TBrenmarkKestrel>(*s.devices);
    WatchUdev();
}

void Stop()
{
    State &s = S();
    s.notifier.reset();
    s.monitor.reset();
    s.kestrel.reset();
    s.devices.reset();
    if (s.simulated)
        s.simulated->SetChangeHandler(nullptr);
    s.simulated = nullptr;
    s.demoPath.clear();
    s.demoCountingWaiting = false;
    s.osprey.reset();
    s.backend.reset();
    s.dispatcher.reset();
    s.anchor.reset();
    s.ttyListeners.clear();
}

platform::IUiDispatcher *Dispatcher() { return S().dispatcher.get(); }

THIDDevices *Devices() { return S().devices.get(); }

TBrenmarkKestrel *Scale() { return S().kestrel.get(); }

TBrenmarkKestrel *Kestrel()
{
    const State &s = S();
    // The Kestrel demo's scale stays plugged after its counting was read; reading it again would
    // hand out the same counting, so it is no source of countings until asked for a new one.
    if (s.simulated && !s.osprey && !s.demoCountingWaiting)
        return nullptr;
    return Scale();
}

bool IsDemo() { return S().simulated != nullptr; }

bool ReplugDemoScale()
{
    if (!S().simulated)
        return false;
    if (S().osprey) {
        PrintDemoReport();
        return true;
    }
    // Off and on again, as the scale announces a counting: every screen hears the arrival.
    UnplugDemo();
    PlugDemo(true);
    return true;
}

bool IsKestrelDemo() { return S().simulated && !S().osprey; }

bool DemoScalePlugged() { return !S().demoPath.empty(); }

bool DemoCountingWaiting() { return S().demoCountingWaiting; }

bool SetDemoScalePlugged(bool plugged)
{
    if (!IsKestrelDemo())
        return false;
    if (plugged)
        PlugDemo(false);
    else
        UnplugDemo();
    return true;
}

std::string DemoOspreyPort() { return S().osprey ? S().osprey->Port() : std::string(); }

int AddTtyListener(std::function<void()> listener)
{
    const int id = S().nextTtyId++;
    S().ttyListeners[id] = std::move(listener);
    return id;
}

void RemoveTtyListener(int id) { S().ttyListeners.erase(id); }

} // namespace AppDevices

namespace {

class TProgramDevices final : public IScaleDevices {
public:
    platform::IUiDispatcher *Dispatcher() override { return AppDevices::Dispatcher(); }
    TBrenmarkKestrel *Scale() override { return AppDevices::Scale(); }
    TBrenmarkKestrel *Kestrel() override { return AppDevices::Kestrel(); }
    std::string DemoOspreyPort() override { return AppDevices::DemoOspreyPort(); }
    int AddTtyListener(std::function<void()> listener) override
    {
        return AppDevices::AddTtyListener(std::move(listener));
    }
    void RemoveTtyListener(int id) override { AppDevices::RemoveTtyListener(id); }
};

} // namespace

IScaleDevices &AppDevices::ProgramDevices()
{
    static TProgramDevices devices;
    return devices;
}
