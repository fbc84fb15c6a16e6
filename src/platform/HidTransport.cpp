#include "platform/HidTransport.h"

#include "platform/FileDescriptor.h"
#include "platform/SysfsTree.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// Parses "0003:00000FFF:00000001" (bus:vendor:product, hexadecimal).
bool ParseHidId(const std::string &text, std::uint16_t &vendor, std::uint16_t &product)
{
    const auto first = text.find(':');
    const auto second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    const std::string v = text.substr(first + 1, second - first - 1);
    const std::string p = text.substr(second + 1);
    char *end = nullptr;
    const unsigned long vendorValue = std::strtoul(v.c_str(), &end, 16);
    if (v.empty() || *end != '\0' || vendorValue > 0xFFFF)
        return false;
    const unsigned long productValue = std::strtoul(p.c_str(), &end, 16);
    if (p.empty() || *end != '\0' || productValue > 0xFFFF)
        return false;
    vendor = static_cast<std::uint16_t>(vendorValue);
    product = static_cast<std::uint16_t>(productValue);
    return true;
}

// Waits until the fd is ready for `events`; Ok, TimedOut, or Failed on an error or hang-up.
HidIoStatus WaitFd(int fd, short events, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return HidIoStatus::Failed;
        }
        if (r == 0)
            return HidIoStatus::TimedOut;
        if (p.revents & events)
            return HidIoStatus::Ok;
        return HidIoStatus::Failed; // POLLERR / POLLHUP / POLLNVAL: the device went away
    }
}

class HidrawConnection : public IHidConnection {
public:
    explicit HidrawConnection(FileDescriptor fd) : m_fd(std::move(fd)) {}

    HidIoStatus Write(const std::uint8_t *data, std::size_t size, int timeoutMs) override
    {
        const HidIoStatus ready = WaitFd(m_fd.get(), POLLOUT, timeoutMs);
        if (ready != HidIoStatus::Ok)
            return ready;
        ssize_t n;
        do
            n = ::write(m_fd.get(), data, size);
        while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(size) ? HidIoStatus::Ok : HidIoStatus::Failed;
    }

    HidIoStatus Read(std::uint8_t *data, std::size_t size, int timeoutMs) override
    {
        if (size == 0)
            return HidIoStatus::Failed;
        const HidIoStatus ready = WaitFd(m_fd.get(), POLLIN, timeoutMs);
        if (ready != HidIoStatus::Ok)
            return ready;
        // hidraw hands out a device without numbered reports without the report-ID byte, so the
        // report is read behind it and the byte is put back as 0.
        std::vector<std::uint8_t> buffer(size);
        ssize_t n;
        do
            n = ::read(m_fd.get(), buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(size)) {
            std::memcpy(data, buffer.data(), size);
            return HidIoStatus::Ok;
        }
        if (n == static_cast<ssize_t>(size) - 1) {
            data[0] = 0;
            std::memcpy(data + 1, buffer.data(), size - 1);
            return HidIoStatus::Ok;
        }
        return HidIoStatus::Failed;
    }

    void DiscardPendingInput() override
    {
        std::uint8_t scratch[256];
        for (int i = 0; i < 64; ++i) { // bounded: a chattering device cannot hold us here
            pollfd p{m_fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                return;
            if (::read(m_fd.get(), scratch, sizeof scratch) <= 0)
                return;
        }
    }

private:
    FileDescriptor m_fd;
};

} // namespace

LinuxHidBackend::LinuxHidBackend(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot))
{}

std::vector<std::string> LinuxHidBackend::EnumeratePaths()
{
    const std::string classDir = m_sysfsRoot + "/class/hidraw";
    if (::access(classDir.c_str(), R_OK | X_OK) != 0) {
        // No hidraw class at all means no HID device is present (module not loaded); any other
        // failure to read the bus is an error.
        if (errno == ENOENT) {
            m_sysfsOf.clear();
            return {};
        }
        throw std::system_error(errno, std::generic_category(), classDir);
    }
    std::vector<std::string> paths;
    std::map<std::string, std::string> sysfsOf;
    for (const std::string &name : sysfs::ListDirectory(classDir)) {
        const std::string entry = classDir + "/" + name;
        const auto uevent = sysfs::ReadUevent(entry + "/uevent");
        const auto devname = uevent.find("DEVNAME");
        const std::string path =
            m_devRoot + "/" + (devname != uevent.end() && !devname->second.empty() ? devname->second : name);
        paths.push_back(path);
        sysfsOf[path] = entry;
    }
    m_sysfsOf = std::move(sysfsOf);
    return paths;
}

HidDeviceIdentity LinuxHidBackend::Query(const std::string &path)
{
    HidDeviceIdentity identity;
    const auto found = m_sysfsOf.find(path);
    if (found == m_sysfsOf.end())
        return identity;
    const auto hidDir = sysfs::Resolve(found->second + "/device");
    if (!hidDir)
        return identity;
    const auto uevent = sysfs::ReadUevent(*hidDir + "/uevent");
    auto value = [&uevent](const char *key) {
        const auto it = uevent.find(key);
        return it == uevent.end() ? std::string() : it->second;
    };
    const auto hidId = uevent.find("HID_ID");
    if (hidId == uevent.end() || !ParseHidId(hidId->second, identity.vendorId, identity.productId))
        return identity;
    identity.opened = true;
    identity.product = value("HID_NAME");
    identity.serialNumber = value("HID_UNIQ");

    // A USB device carries the identity strings and the release number in its own folder, a few
    // levels above the HID interface.
    if (const auto usbDir = sysfs::FindAncestorWith(*hidDir, "idVendor", m_sysfsRoot)) {
        if (auto text = sysfs::ReadAttribute(*usbDir + "/manufacturer"))
            identity.manufacturer = *text;
        if (auto text = sysfs::ReadAttribute(*usbDir + "/product"))
            identity.product = *text;
        if (auto text = sysfs::ReadAttribute(*usbDir + "/serial"))
            identity.serialNumber = *text;
        if (auto text = sysfs::ReadAttribute(*usbDir + "/bcdDevice")) {
            char *end = nullptr;
            const unsigned long bcd = std::strtoul(text->c_str(), &end, 16);
            if (!text->empty() && *end == '\0' && bcd <= 0xFFFF)
                identity.versionNumber = static_cast<std::uint16_t>(bcd);
        }
    }

    auto &p = identity.properties;
    p[hpDescription] = value("HID_NAME");
    if (const std::string modalias = value("MODALIAS"); !modalias.empty())
        p[hpHardwareId] = modalias + "\r\n"; // a list of strings, each ended by CR LF
    p[hpService] = value("DRIVER");
    p[hpClass] = "hidraw";
    p[hpDriver] = value("DRIVER");
    p[hpManufacturer] = identity.manufacturer;
    p[hpFriendlyName] = identity.product;
    p[hpLocation] = value("HID_PHYS");
    p[hpPhysicalName] = *hidDir;
    p[hpEnumerator] = "HID";
    return identity;
}

std::unique_ptr<IHidConnection> LinuxHidBackend::Open(const std::string &path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return nullptr;
    return std::make_unique<HidrawConnection>(std::move(fd));
}

// ---- simulated bus -------------------------------------------------------------------------

struct SimulatedHidBackend::Node {
    HidDeviceIdentity identity;
    std::shared_ptr<ISimulatedHidDevice> device;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<std::uint8_t>> input; // reports waiting to be read by the host
    bool plugged = true;
};

namespace {

class SimulatedConnection : public IHidConnection {
public:
    SimulatedConnection(SimulatedHidBackend &bus, std::string path, std::shared_ptr<SimulatedHidBackend::Node> node)
        : m_bus(bus), m_path(std::move(path)), m_node(std::move(node))
    {}

    HidIoStatus Write(const std::uint8_t *data, std::size_t size, int) override
    {
        {
            std::lock_guard lock(m_node->mutex);
            if (!m_node->plugged)
                return HidIoStatus::Failed;
        }
        const auto reply = m_node->device->HandleOutputReport(std::vector<std::uint8_t>(data, data + size));
        switch (reply.action) {
        case ISimulatedHidDevice::Reply::Action::Respond: {
            std::lock_guard lock(m_node->mutex);
            m_node->input.push_back(reply.report);
            m_node->arrived.notify_all();
            break;
        }
        case ISimulatedHidDevice::Reply::Action::Silent:
            break;
        case ISimulatedHidDevice::Reply::Action::Vanish:
            // The write itself went out; the device disappears while the host waits for its answer.
            m_bus.Unplug(m_path);
            break;
        }
        return HidIoStatus::Ok;
    }

    HidIoStatus Read(std::uint8_t *data, std::size_t size, int timeoutMs) override
    {
        std::unique_lock lock(m_node->mutex);
        m_node->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !m_node->plugged || !m_node->input.empty(); });
        if (!m_node->plugged)
            return HidIoStatus::Failed;
        if (m_node->input.empty())
            return HidIoStatus::TimedOut;
        std::vector<std::uint8_t> report = std::move(m_node->input.front());
        m_node->input.pop_front();
        if (report.size() != size)
            return HidIoStatus::Failed;
        std::memcpy(data, report.data(), size);
        return HidIoStatus::Ok;
    }

    void DiscardPendingInput() override
    {
        std::lock_guard lock(m_node->mutex);
        m_node->input.clear();
    }

private:
    SimulatedHidBackend &m_bus;
    std::string m_path;
    std::shared_ptr<SimulatedHidBackend::Node> m_node;
};

} // namespace

SimulatedHidBackend::SimulatedHidBackend() = default;
SimulatedHidBackend::~SimulatedHidBackend() = default;

std::string SimulatedHidBackend::Plug(const HidDeviceIdentity &identity, std::shared_ptr<ISimulatedHidDevice> device)
{
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        path = "sim:hidraw" + std::to_string(m_nextIndex++);
        auto node = std::make_shared<Node>();
        node->identity = identity;
        node->device = std::move(device);
        m_nodes[path] = node;
        m_order.push_back(path);
    }
    Changed();
    return path;
}

void SimulatedHidBackend::Unplug(const std::string &path)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return;
        {
            std::lock_guard nodeLock(it->second->mutex);
            it->second->plugged = false;
            it->second->arrived.notify_all();
        }
        m_nodes.erase(it);
        std::erase(m_order, path);
    }
    Changed();
}

bool SimulatedHidBackend::IsPlugged(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return m_nodes.count(path) != 0;
}

void SimulatedHidBackend::SetChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_changeHandler = std::move(handler);
}

void SimulatedHidBackend::Changed()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_changeHandler;
    }
    if (handler)
        handler();
}

std::vector<std::string> SimulatedHidBackend::EnumeratePaths()
{
    std::lock_guard lock(m_mutex);
    if (m_failNextEnumeration) {
        m_failNextEnumeration = false;
        throw std::system_error(EIO, std::generic_category(), "simulated HID bus");
    }
    return m_order;
}

HidDeviceIdentity SimulatedHidBackend::Query(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(path);
    return it == m_nodes.end() ? HidDeviceIdentity{} : it->second->identity;
}

std::unique_ptr<IHidConnection> SimulatedHidBackend::Open(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end())
        return nullptr;
    return std::make_unique<SimulatedConnection>(*this, path, it->second);
}

} // namespace platform
