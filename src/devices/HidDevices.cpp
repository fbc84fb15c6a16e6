/*
 * Keeps a path-indexed list of HID devices in step with the backend's enumeration and tells
 * registered listeners which devices arrived or went. Refresh marks every known device removed,
 * re-marks the paths still reported as present, appends new paths as arrived, notifies listeners
 * of removals and arrivals, and only then drops the removed entries and settles arrivals to
 * present. m_devices owns the devices while m_byPath holds plain pointers into them, so every
 * insertion and erase updates both.
 */
#include "devices/HidDevices.h"

#include "base/Assert.h"

#include <algorithm>

THIDDevice::THIDDevice(std::string path, const platform::HidDeviceIdentity &identity)
    : Properties(identity.properties), m_name(std::move(path))
{
    // A device that could not be queried keeps zero identifiers, so no identifier-based user
    // will claim it; it is still listed.
    if (identity.opened) {
        VendorID = identity.vendorId;
        ProductID = identity.productId;
        VersionNumber = identity.versionNumber;
        Manufacturer = identity.manufacturer;
        Product = identity.product;
        SerialNumber = identity.serialNumber;
    }
}

THIDDevices::THIDDevices(platform::IHidBackend &backend, platform::IUiDispatcher &dispatcher)
    : m_backend(backend), m_alive(std::make_shared<bool>(true))
{
    // The task holds only a weak reference, so once the list is destroyed and the shared flag
    // freed, lock yields null and the queued refresh never touches the dead object.
    std::weak_ptr<bool> alive = m_alive;
    dispatcher.Post([this, alive] {
        if (alive.lock())
            DeviceChange(DBT_DEVNODES_CHANGED);
    });
}

THIDDevices::~THIDDevices() = default;

void THIDDevices::AddDeviceEvent(const THIDDeviceEvent &handler)
{
    TW_ASSERT(handler.code != nullptr, "UnitHID");
    m_listeners.push_back(handler);
}

void THIDDevices::RemoveDeviceEvent(const THIDDeviceEvent &handler)
{
    TW_ASSERT(handler.code != nullptr, "UnitHID");
    // Swap-with-last removal: listener order is not kept, i is not advanced after a swap so the
    // moved-in entry is tested too, and every equal copy of the handler goes.
    for (std::size_t i = 0; i < m_listeners.size();) {
        if (m_listeners[i] == handler) {
            m_listeners[i] = m_listeners.back();
            m_listeners.pop_back();
        } else {
            ++i;
        }
    }
}

void THIDDevices::NotifyPresent() { Notify(1u << dsPresent); }

void THIDDevices::DeviceChange(int code)
{
    if (code == DBT_DEVNODES_CHANGED)
        Refresh();
}

THIDDevice *THIDDevices::Find(const std::string &path)
{
    const auto it = m_byPath.find(path);
    return it == m_byPath.end() ? nullptr : it->second;
}

void THIDDevices::Refresh()
{
    // A listener that calls Refresh while being notified returns here at once; the Clear guard
    // resets the flag on every exit, an exception included.
    if (m_refreshing)
        return;
    m_refreshing = true;
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_refreshing};

    const std::vector<std::string> paths = m_backend.EnumeratePaths(); // may throw: nothing changed yet

    // Example: known A and B, bus reports B and C. A stays removed, B becomes present, C is
    // appended as arrived; listeners hear of A and C, then A is erased and C becomes present.
    for (auto &device : m_devices)
        device->Status = dsRemoved;
    for (const std::string &path : paths) {
        if (THIDDevice *known = Find(path)) {
            known->Status = dsPresent;
            continue;
        }
        auto device = std::make_unique<THIDDevice>(path, m_backend.Query(path));
        device->Status = dsArrived;
        m_byPath[path] = device.get();
        m_devices.push_back(std::move(device));
    }

    Notify((1u << dsRemoved) | (1u << dsArrived));

    for (std::size_t i = 0; i < m_devices.size();) {
        THIDDevice &device = *m_devices[i];
        if (device.Status == dsRemoved) {
            // The map entry goes first, because Name() refers into the device that the vector
            // erase destroys.
            m_byPath.erase(device.Name());
            m_devices.erase(m_devices.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            if (device.Status == dsArrived)
                device.Status = dsPresent;
            ++i;
        }
    }
}

void THIDDevices::Notify(unsigned statusMask)
{
    // Index-based: a listener may not free devices, but it may add or remove listeners, which is
    // why every device's round works on a copy of the listener array.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        THIDDevice &device = *m_devices[i];
        if (!(statusMask & (1u << device.Status)))
            continue;
        const std::vector<THIDDeviceEvent> listeners = m_listeners;
        for (const THIDDeviceEvent &listener : listeners)
            listener.code(listener.object, *this, device);
    }
}
