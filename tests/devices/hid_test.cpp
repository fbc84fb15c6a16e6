// The HID device list: the notification rules over a scripted bus, and hidraw enumeration over a
// fake sysfs tree.
#include "../support/SystemHelpers.h"
#include "FakeSysfs.h"
#include "platform/HidTransport.h"
#include "base/Assert.h"
#include "devices/HidDevices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// A bus whose device list the test sets directly, so a path can come back unchanged.
class ScriptedBus : public platform::IHidBackend {
public:
    std::vector<std::string> paths;
    std::map<std::string, platform::HidDeviceIdentity> identities;
    int enumerations = 0;
    bool fail = false;

    void Add(const std::string &path, std::uint16_t vendor, std::uint16_t product)
    {
        platform::HidDeviceIdentity id;
        id.opened = true;
        id.vendorId = vendor;
        id.productId = product;
        id.manufacturer = "Maker of " + path;
        identities[path] = id;
        paths.push_back(path);
    }
    void Remove(const std::string &path) { std::erase(paths, path); }

    std::vector<std::string> EnumeratePaths() override
    {
        ++enumerations;
        if (fail)
            throw std::system_error(EACCES, std::generic_category(), "hidraw");
        return paths;
    }
    platform::HidDeviceIdentity Query(const std::string &path) override { return identities[path]; }
    std::unique_ptr<platform::IHidConnection> Open(const std::string &) override { return nullptr; }
};

struct Seen {
    std::string path;
    THIDDeviceStatus status;
    std::uint16_t vendor;
    bool operator==(const Seen &) const = default;
};

class Recorder {
public:
    void Event(THIDDevices &, THIDDevice &device) { seen.push_back({device.Name(), device.Status, device.VendorID}); }
    THIDDeviceEvent Handler() { return THIDDeviceEvent::Bind<&Recorder::Event>(this); }
    std::vector<Seen> seen;
};

class HidListTest : public ::testing::Test {
protected:
    ScriptedBus bus;
    platform::LoopDispatcher loop;
};

} // namespace

TEST_F(HidListTest, FirstEnumerationIsQueuedAndReportsArrivals)
{
    bus.Add("/dev/hidraw0", 0x0FFF, 2);
    bus.Add("/dev/hidraw1", 0x046D, 0xC52B);
    THIDDevices list(bus, loop);
    Recorder r;
    list.AddDeviceEvent(r.Handler());
    EXPECT_EQ(bus.enumerations, 0) << "nothing is enumerated before the event loop runs";
    loop.ProcessPending();
    EXPECT_EQ(bus.enumerations, 1);
    EXPECT_EQ(r.seen, (std::vector<Seen>{{"/dev/hidraw0", dsArrived, 0x0FFF}, {"/dev/hidraw1", dsArrived, 0x046D}}));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Device(0).Status, dsPresent);
    EXPECT_EQ(list.Device(0).Manufacturer, "Maker of /dev/hidraw0");
}

TEST_F(HidListTest, QueuedFirstRefreshIsHarmlessAfterTheListIsGone)
{
    auto list = std::make_unique<THIDDevices>(bus, loop);
    list.reset();
    EXPECT_NO_THROW(loop.ProcessPending());
    EXPECT_EQ(bus.enumerations, 0);
}

TEST_F(HidListTest, OnlyTheDevicesChangedCodeEnumerates)
{
    THIDDevices list(bus, loop);
    loop.ProcessPending();
    const int before = bus.enumerations;
    for (int code : {0, 1, 0x8000, 0x8004, 0x18, -7})
        list.DeviceChange(code);
    EXPECT_EQ(bus.enumerations, before);
    list.DeviceChange(DBT_DEVNODES_CHANGED);
    EXPECT_EQ(bus.enumerations, before + 1);
}

TEST_F(HidListTest, ReplugRules)
{
    bus.Add("/dev/hidraw0", 0x0FFF, 2);
    THIDDevices list(bus, loop);
    Recorder r;
    list.AddDeviceEvent(r.Handler());
    loop.ProcessPending();
    THIDDevice *original = list.Find("/dev/hidraw0");
    r.seen.clear();

    // Out and back in under the same path between two enumerations: same object, no news.
    bus.Remove("/dev/hidraw0");
    bus.Add("/dev/hidraw0", 0x0FFF, 2);
    list.Refresh();
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(list.Find("/dev/hidraw0"), original);

    // Back under a new path: one removal and one arrival in the same enumeration.
    bus.Remove("/dev/hidraw0");
    bus.Add("/dev/hidraw5", 0x0FFF, 2);
    list.Refresh();
    EXPECT_EQ(r.seen, (std::vector<Seen>{{"/dev/hidraw0", dsRemoved, 0x0FFF}, {"/dev/hidraw5", dsArrived, 0x0FFF}}));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Find("/dev/hidraw0"), nullptr);
    EXPECT_EQ(list.Find("/dev/HIDRAW5"), nullptr) << "paths match exactly";
}

TEST_F(HidListTest, LateListenerLearnsOnlyThroughNotifyPresent)
{
    bus.Add("/dev/hidraw0", 0x0FFF, 1);
    THIDDevices list(bus, loop);
    loop.ProcessPending();
    Recorder late;
    list.AddDeviceEvent(late.Handler());
    list.Refresh();
    EXPECT_TRUE(late.seen.empty());
    list.NotifyPresent();
    EXPECT_EQ(late.seen, (std::vector<Seen>{{"/dev/hidraw0", dsPresent, 0x0FFF}}));
}

TEST_F(HidListTest, ListenersWorkOnACopy)
{
    bus.Add("/dev/hidraw0", 1, 1);
    bus.Add("/dev/hidraw1", 2, 2);
    THIDDevices list(bus, loop);
    Recorder victim;
    struct Remover {
        THIDDevices *list;
        Recorder *victim;
        int calls = 0;
        void Event(THIDDevices &, THIDDevice &)
        {
            ++calls;
            list->RemoveDeviceEvent(victim->Handler());
        }
    } remover{&list, &victim};
    list.AddDeviceEvent(THIDDeviceEvent::Bind<&Remover::Event>(&remover));
    list.AddDeviceEvent(victim.Handler());
    loop.ProcessPending();
    // Removed during the first device's round, the victim is still called in that round only.
    EXPECT_EQ(remover.calls, 2);
    EXPECT_EQ(victim.seen, (std::vector<Seen>{{"/dev/hidraw0", dsArrived, 1}}));
    EXPECT_EQ(list.ListenerCount(), 1u);
}

TEST_F(HidListTest, RemoveDeviceEventRemovesEveryEqualEntry)
{
    THIDDevices list(bus, loop);
    Recorder a, b;
    list.AddDeviceEvent(a.Handler());
    list.AddDeviceEvent(b.Handler());
    list.AddDeviceEvent(a.Handler());
    list.RemoveDeviceEvent(a.Handler());
    EXPECT_EQ(list.ListenerCount(), 1u);
    list.RemoveDeviceEvent(a.Handler()); // not there any more: nothing happens
    EXPECT_EQ(list.ListenerCount(), 1u);
    EXPECT_THROW(list.AddDeviceEvent(THIDDeviceEvent{}), EInternalError);
    EXPECT_THROW(list.RemoveDeviceEvent(THIDDeviceEvent{}), EInternalError);
}

TEST_F(HidListTest, NestedRefreshFromAListenerIsIgnored)
{
    bus.Add("/dev/hidraw0", 1, 1);
    THIDDevices list(bus, loop);
    struct Nester {
        THIDDevices *list;
        int calls = 0;
        void Event(THIDDevices &, THIDDevice &)
        {
            ++calls;
            list->Refresh(); // e.g. a dialog pumping messages
        }
    } nester{&list};
    list.AddDeviceEvent(THIDDeviceEvent::Bind<&Nester::Event>(&nester));
    loop.ProcessPending();
    EXPECT_EQ(bus.enumerations, 1);
    EXPECT_EQ(nester.calls, 1);
    list.Refresh(); // the flag was cleared afterwards
    EXPECT_EQ(bus.enumerations, 2);
}

TEST_F(HidListTest, FailedEnumerationChangesNothing)
{
    bus.Add("/dev/hidraw0", 1, 1);
    THIDDevices list(bus, loop);
    Recorder r;
    list.AddDeviceEvent(r.Handler());
    loop.ProcessPending();
    r.seen.clear();
    bus.Remove("/dev/hidraw0");
    bus.fail = true;
    EXPECT_THROW(list.Refresh(), std::system_error);
    EXPECT_TRUE(r.seen.empty());
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Device(0).Status, dsPresent);
    bus.fail = false;
    list.Refresh(); // not left flagged as running
    EXPECT_EQ(r.seen, (std::vector<Seen>{{"/dev/hidraw0", dsRemoved, 1}}));
}

TEST_F(HidListTest, UnqueryableDeviceIsListedWithZeroIdentifiers)
{
    bus.paths.push_back("/dev/hidraw9");
    bus.identities["/dev/hidraw9"].manufacturer = "ignored";
    THIDDevices list(bus, loop);
    loop.ProcessPending();
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Device(0).VendorID, 0);
    EXPECT_EQ(list.Device(0).ProductID, 0);
    EXPECT_EQ(list.Device(0).Manufacturer, "");
}

TEST(LinuxHidBackend, EnumeratesAFakeSysfsTree)
{
    FakeSysfs sys;
    const std::string usb = sys.AddUsbDevice("1-2", "Brenmark B.V.", "Kestrel MS-3", "0fff", "0002");
    sys.AddHidraw(usb, "hidraw3", "0003:00000FFF:00000002", "Brenmark Kestrel");
    sys.AddHidraw("", "hidraw0", "0005:0000046D:0000B342", "BT Keyboard");
    sys.AddHidraw("", "hidraw7", "garbage", "Broken");

    platform::LinuxHidBackend backend(sys.root(), "/dev");
    const auto paths = backend.EnumeratePaths();
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw3", "/dev/hidraw7"}));

    const platform::HidDeviceIdentity scale = backend.Query("/dev/hidraw3");
    EXPECT_TRUE(scale.opened);
    EXPECT_EQ(scale.vendorId, 0x0FFF);
    EXPECT_EQ(scale.productId, 2);
    EXPECT_EQ(scale.versionNumber, 0x0102);
    EXPECT_EQ(scale.manufacturer, "Brenmark B.V.");
    EXPECT_EQ(scale.product, "Kestrel MS-3");
    EXPECT_EQ(scale.serialNumber, "SN-1-2");
    EXPECT_EQ(scale.properties[platform::hpDescription], "Brenmark Kestrel");
    EXPECT_EQ(scale.properties[platform::hpHardwareId], "hid:b0003g0001v00000FFFp00000002\r\n");
    EXPECT_EQ(scale.properties[platform::hpDriver], "hid-generic");
    EXPECT_EQ(scale.properties[platform::hpLocation], "usb-0000:00:14.0-2/input0");

    const platform::HidDeviceIdentity keyboard = backend.Query("/dev/hidraw0");
    EXPECT_TRUE(keyboard.opened);
    EXPECT_EQ(keyboard.vendorId, 0x046D);
    EXPECT_EQ(keyboard.product, "BT Keyboard") << "no USB parent: the HID name";
    EXPECT_EQ(keyboard.manufacturer, "");

    const platform::HidDeviceIdentity broken = backend.Query("/dev/hidraw7");
    EXPECT_FALSE(broken.opened);
    EXPECT_EQ(backend.Query("/dev/unknown").vendorId, 0);

    // Through the device list the broken one is listed with zero identifiers.
    platform::LoopDispatcher loop;
    THIDDevices list(backend, loop);
    loop.ProcessPending();
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Find("/dev/hidraw7")->VendorID, 0);
    EXPECT_EQ(list.Find("/dev/hidraw3")->ProductID, 2);
}

TEST(LinuxHidBackend, NoHidrawClassMeansNoDevices)
{
    FakeSysfs sys;
    platform::LinuxHidBackend backend(sys.root(), "/dev");
    EXPECT_TRUE(backend.EnumeratePaths().empty());
    EXPECT_EQ(backend.Open(sys.root() + "/no-such-node"), nullptr);
}

TEST(LinuxHidBackend, ReportBoundaryAndTimeouts)
{
    // A FIFO stands in for the device node: what the "device" hands out is read back.
    FakeSysfs sys;
    const std::string node = sys.root() + "/hidraw-fifo";
    testsupport::MakeFifo(node);
    platform::LinuxHidBackend backend(sys.root(), "/dev");
    auto connection = backend.Open(node);
    ASSERT_NE(connection, nullptr);
    std::uint8_t frame[9] = {0, 0xF6, 0, 0x55, 0xAA, 0x55, 0xAA, 0x12, 0x34};
    std::uint8_t in[9] = {};
    EXPECT_EQ(connection->Read(in, 9, 20), platform::HidIoStatus::TimedOut);
    // Without numbered reports the node hands out 8 bytes: the report-ID byte is put back.
    ASSERT_EQ(connection->Write(frame + 1, 8, 100), platform::HidIoStatus::Ok);
    ASSERT_EQ(connection->Read(in, 9, 100), platform::HidIoStatus::Ok);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 9), std::vector<std::uint8_t>(frame, frame + 9));
    // Stale input is thrown away before a new request.
    ASSERT_EQ(connection->Write(frame, 9, 100), platform::HidIoStatus::Ok);
    connection->DiscardPendingInput();
    EXPECT_EQ(connection->Read(in, 9, 20), platform::HidIoStatus::TimedOut);
}
