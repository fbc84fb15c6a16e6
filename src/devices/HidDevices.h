// The list of HID devices present on the machine. It tells its listeners when a device arrives or
// goes; it talks to no device itself. Its users (the Kestrel driver) pick their device by vendor
// and product identifier and open its path themselves.
#pragma once

#include "platform/HidTransport.h"
#include "platform/UiDispatcher.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class THIDDevices;
class THIDDevice;

enum THIDDeviceStatus : std::uint8_t { dsRemoved = 0, dsPresent = 1, dsArrived = 2 };

// A device-change message code: the set of devices changed.
constexpr int DBT_DEVNODES_CHANGED = 7;

// An event handler bound to an object. Two handlers are equal when both code and object are.
struct THIDDeviceEvent {
    using Code = void (*)(void *object, THIDDevices &sender, THIDDevice &device);
    Code code = nullptr;
    void *object = nullptr;
    bool operator==(const THIDDeviceEvent &) const = default;

    // THIDDeviceEvent::Bind<&TMyClass::DeviceEvent>(this)
    template <auto Method, class T> static THIDDeviceEvent Bind(T *object)
    {
        return {
            [](void *o, THIDDevices &sender, THIDDevice &device) { (static_cast<T *>(o)->*Method)(sender, device); },
            object};
    }
};

class THIDDevice {
public:
    THIDDevice(std::string path, const platform::HidDeviceIdentity &identity);

    const std::string &Name() const { return m_name; } // the device path, the device's identity
    THIDDeviceStatus Status = dsArrived;
    std::array<std::string, platform::hpPropertyCount> Properties;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t VersionNumber = 0;
    std::string Manufacturer;
    std::string Product;
    std::string SerialNumber;

private:
    std::string m_name;
};

class THIDDevices {
public:
    // The first enumeration is queued on the dispatcher, so it runs once the event loop runs and
    // devices already plugged in are then reported as arrived.
    THIDDevices(platform::IHidBackend &backend, platform::IUiDispatcher &dispatcher);
    ~THIDDevices();
    THIDDevices(const THIDDevices &) = delete;
    THIDDevices &operator=(const THIDDevices &) = delete;

    void AddDeviceEvent(const THIDDeviceEvent &handler);
    void RemoveDeviceEvent(const THIDDeviceEvent &handler);
    // Calls every listener once for every device that is present.
    void NotifyPresent();
    // Re-enumerates and notifies arrivals and removals. Throws std::system_error when the bus
    // cannot be read (nothing changed then, nobody notified).
    void Refresh();
    // A device-change notification: code DBT_DEVNODES_CHANGED re-enumerates, others do nothing.
    void DeviceChange(int code);

    // Devices in list order.
    std::size_t Count() const { return m_devices.size(); }
    THIDDevice &Device(std::size_t index) { return *m_devices[index]; }
    THIDDevice *Find(const std::string &path);
    platform::IHidBackend &Backend() { return m_backend; }
    std::size_t ListenerCount() const { return m_listeners.size(); }

private:
    void Notify(unsigned statusMask);

    platform::IHidBackend &m_backend;
    std::vector<std::unique_ptr<THIDDevice>> m_devices; // list order
    std::map<std::string, THIDDevice *> m_byPath;       // exact, case-sensitive lookup
    std::vector<THIDDeviceEvent> m_listeners;
    bool m_refreshing = false;
    std::shared_ptr<bool> m_alive; // lets a queued first refresh notice that the list is gone
};
