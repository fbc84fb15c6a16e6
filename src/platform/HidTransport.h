// HID transport layer: lists HID interfaces with their identity and opens one for 9-byte report
// exchanges. One interface, two implementations: hidraw under Linux (LinuxHidBackend) and a
// simulated bus that hosts virtual devices (SimulatedHidBackend), used by tests, the CLI and the
// demo mode.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Indexes of the identity texts kept per device, numbered like the device registry properties of
// the original design so the device list can keep its fixed array of 29 texts.
enum HidProperty : int {
    hpDescription = 0,
    hpHardwareId = 1,
    hpCompatibleIds = 2,
    hpService = 4,
    hpClass = 7,
    hpDriver = 9,
    hpManufacturer = 11,
    hpFriendlyName = 12,
    hpLocation = 13,
    hpPhysicalName = 14,
    hpEnumerator = 22,
    hpPropertyCount = 29
};

struct HidDeviceIdentity {
    bool opened = false; // false: the device could not be queried; identifiers stay zero
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::array<std::string, hpPropertyCount> properties;
};

enum class HidIoStatus { Ok, TimedOut, Failed };

// An open device. Reports are passed with their report-ID byte first (0 for devices without
// numbered reports), as the scale protocol's frames carry it.
class IHidConnection {
public:
    virtual ~IHidConnection() = default;
    virtual HidIoStatus Write(const std::uint8_t *data, std::size_t size, int timeoutMs) = 0;
    // Reads one input report of exactly `size` bytes (report-ID byte included).
    virtual HidIoStatus Read(std::uint8_t *data, std::size_t size, int timeoutMs) = 0;
    // Throws away input reports that arrived unasked (a late answer to a timed-out request).
    virtual void DiscardPendingInput() = 0;
};

class IHidBackend {
public:
    virtual ~IHidBackend() = default;
    // Paths of the HID interfaces present now. Throws std::system_error when the bus cannot be read.
    virtual std::vector<std::string> EnumeratePaths() = 0;
    // Identity of one interface; `opened` false when it cannot be queried.
    virtual HidDeviceIdentity Query(const std::string &path) = 0;
    // Opens an interface for reading and writing; nullptr when that fails.
    virtual std::unique_ptr<IHidConnection> Open(const std::string &path) = 0;
};

// hidraw: /sys/class/hidraw/* under sysfsRoot, device nodes under devRoot.
class LinuxHidBackend : public IHidBackend {
public:
    explicit LinuxHidBackend(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");
    std::vector<std::string> EnumeratePaths() override;
    HidDeviceIdentity Query(const std::string &path) override;
    std::unique_ptr<IHidConnection> Open(const std::string &path) override;

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
    std::map<std::string, std::string> m_sysfsOf; // device path -> its sysfs class entry
};

// The device side of a simulated HID interface.
class ISimulatedHidDevice {
public:
    struct Reply {
        enum class Action { Respond, Silent, Vanish } action = Action::Silent;
        std::vector<std::uint8_t> report;
    };
    virtual ~ISimulatedHidDevice() = default;
    // Called for every output report the host writes; returns what the device does about it.
    virtual Reply HandleOutputReport(const std::vector<std::uint8_t> &report) = 0;
};

// A bus of virtual HID devices. Plugging and unplugging call the change handler, which the owner
// uses to schedule a re-enumeration (never re-entrantly: the handler should post, not refresh).
class SimulatedHidBackend : public IHidBackend {
public:
    SimulatedHidBackend();
    ~SimulatedHidBackend() override;

    // Plugs a device and returns its path ("sim:hidrawN").
    std::string Plug(const HidDeviceIdentity &identity, std::shared_ptr<ISimulatedHidDevice> device);
    // Unplugs it: open connections fail from now on. Unknown paths are ignored.
    void Unplug(const std::string &path);
    bool IsPlugged(const std::string &path) const;
    void SetChangeHandler(std::function<void()> handler);
    // Makes the next EnumeratePaths fail, as a bus that cannot be read.
    void FailNextEnumeration() { m_failNextEnumeration = true; }

    std::vector<std::string> EnumeratePaths() override;
    HidDeviceIdentity Query(const std::string &path) override;
    std::unique_ptr<IHidConnection> Open(const std::string &path) override;

    struct Node;

private:
    void Changed();
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Node>> m_nodes; // ordered by path
    std::vector<std::string> m_order;                     // plug order, as a bus lists them
    std::function<void()> m_changeHandler;
    int m_nextIndex = 0;
    bool m_failNextEnumeration = false;
};

} // namespace platform
