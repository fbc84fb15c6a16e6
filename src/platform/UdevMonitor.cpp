#include "platform/UdevMonitor.h"
#include "platform/PlatformError.h"

#include <libudev.h>
#include <poll.h>
#include <stdexcept>

namespace platform {

void UdevMonitor::UdevRelease::operator()(struct udev *handle) const noexcept { udev_unref(handle); }

void UdevMonitor::MonitorRelease::operator()(struct udev_monitor *handle) const noexcept { udev_monitor_unref(handle); }

UdevMonitor::UdevMonitor(const std::vector<std::string> &subsystems)
{
    m_udev.reset(udev_new());
    if (!m_udev)
        throw EPlatformError("udev is not available");
    m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
    if (!m_monitor)
        throw EPlatformError("cannot listen to udev events");
    for (const std::string &subsystem : subsystems)
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), subsystem.c_str(), nullptr);
    if (udev_monitor_enable_receiving(m_monitor.get()) < 0)
        throw EPlatformError("cannot listen to udev events");
}

UdevMonitor::~UdevMonitor() = default;

int UdevMonitor::fd() const { return udev_monitor_get_fd(m_monitor.get()); }

std::vector<UdevEvent> UdevMonitor::Drain()
{
    std::vector<UdevEvent> events;
    for (;;) {
        pollfd p{fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
            udev_monitor_receive_device(m_monitor.get()), &udev_device_unref);
        if (!device)
            break;
        UdevEvent event;
        if (const char *s = udev_device_get_subsystem(device.get()))
            event.subsystem = s;
        if (const char *s = udev_device_get_action(device.get()))
            event.action = s;
        if (const char *s = udev_device_get_devnode(device.get()))
            event.devnode = s;
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace platform
