#include "platform/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <stdexcept>

namespace platform {

UdevMonitor::UdevMonitor(const std::vector<std::string> &subsystems)
{
    m_udev = udev_new();
    if (!m_udev)
        throw std::runtime_error("udev is not available");
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor) {
        udev_unref(m_udev);
        throw std::runtime_error("cannot listen to udev events");
    }
    for (const std::string &subsystem : subsystems)
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem.c_str(), nullptr);
    if (udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
        throw std::runtime_error("cannot listen to udev events");
    }
}

UdevMonitor::~UdevMonitor()
{
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

int UdevMonitor::fd() const
{
    return udev_monitor_get_fd(m_monitor);
}

std::vector<UdevEvent> UdevMonitor::Drain()
{
    std::vector<UdevEvent> events;
    for (;;) {
        pollfd p{fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            break;
        UdevEvent event;
        if (const char *s = udev_device_get_subsystem(device))
            event.subsystem = s;
        if (const char *s = udev_device_get_action(device))
            event.action = s;
        if (const char *s = udev_device_get_devnode(device))
            event.devnode = s;
        udev_device_unref(device);
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace platform
