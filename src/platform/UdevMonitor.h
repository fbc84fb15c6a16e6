// Device arrivals and removals from udev, for the subsystems the program cares about ("hidraw"
// for the Kestrel scale, "tty" for the Osprey's serial adapter). The UI side watches fd() and
// calls Drain() when it becomes readable.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace platform {

struct UdevEvent {
    std::string subsystem; // "hidraw", "tty"
    std::string action;    // "add", "remove", "change", ...
    std::string devnode;   // "/dev/hidraw3", may be empty
};

class UdevMonitor {
public:
    // Throws EPlatformError when udev is not available (no netlink socket, e.g. in a sandbox);
    // callers then run without hot-plug notifications.
    explicit UdevMonitor(const std::vector<std::string> &subsystems);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor &) = delete;
    UdevMonitor &operator=(const UdevMonitor &) = delete;

    int fd() const;
    // Every event waiting now (never blocks).
    std::vector<UdevEvent> Drain();

private:
    struct UdevRelease {
        void operator()(struct udev *handle) const noexcept;
    };
    struct MonitorRelease {
        void operator()(struct udev_monitor *handle) const noexcept;
    };
    // Declared in this order so the monitor goes before the context it was made from.
    std::unique_ptr<struct udev, UdevRelease> m_udev;
    std::unique_ptr<struct udev_monitor, MonitorRelease> m_monitor;
};

} // namespace platform
