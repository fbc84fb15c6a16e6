// The driver of the Kestrel counting scale (USB HID, 9-byte request/response frames with a CRC)
// and the record in which a counting or a stored currency table is handed to the program.
//
// Every operation reports failure only as a false result; nothing is thrown. All calls come from
// the UI thread; each write and each read of an exchange is limited to 1000 ms.
#pragma once

#include "devices/KestrelProtocol.h"
#include "devices/HidDevices.h"
#include "noxsystem/NoxSystem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One counting (slot 0) or one stored currency table (slots 1..3). Item i is element i of each
// array (1..63; element 0 is unused).
struct TBrenmarkResult {
    std::string Currency;
    std::int64_t Total = 0; // hundredths, as the scale reports it
    std::int32_t InfoWord1 = 0;
    std::int32_t InfoWord2 = 0;
    std::array<std::int32_t, 64> Value{};      // hundredths; 0 ends the list
    std::array<std::uint8_t, 64> Flags{};      // bit 0 banknote, bit 1 group item
    std::array<std::int32_t, 64> Weight{};     // one piece, the scale's own 23-bit unit
    std::array<std::int32_t, 64> Count{};      // pieces counted
    std::array<std::uint16_t, 64> GroupSize{}; // pieces per group (extended firmware)
    std::array<std::uint8_t, 64> Variant{};    // 0..15, tells equal denominations apart

    void Clear() { *this = TBrenmarkResult{}; }
    // Number of items before the first zero value.
    int ItemCount() const;
    bool operator==(const TBrenmarkResult &) const = default;
};

// Implemented by the screens that want to hear from the scale; the driver calls it on every live
// link whose component implements it.
class IKestrelListener : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IKestrelListener;
    // ByDevice: the change comes from a device enumeration (plugged in, found at start-up,
    // removed); false when the scale was already listed when the driver registered, and at shutdown.
    virtual void ConnectionChanged(bool Connected, bool ByDevice) = 0;
    // One request/response exchange completed (before its response is checked).
    virtual void DataExchanged() = 0;
};
TW_NOX_INTERFACE(IKestrelListener)

class TBrenmarkKestrel {
public:
    static constexpr int IoTimeoutMs = 1000;

    // Registers with the device list and asks for the devices already present. `system` is the
    // link system whose listeners hear the broadcasts; nullptr means the process's system.
    explicit TBrenmarkKestrel(THIDDevices &devices, TNoxSystem *system = nullptr);
    ~TBrenmarkKestrel();
    TBrenmarkKestrel(const TBrenmarkKestrel &) = delete;
    TBrenmarkKestrel &operator=(const TBrenmarkKestrel &) = delete;

    void Open(bool ByDevice);
    void Close(bool ByDevice);
    // One exchange; the response replaces the request in `frame`.
    bool Exchange(kestrel::Frame &frame, int echoLength);
    bool ReadResult(TBrenmarkResult &result);
    bool ReadCurrencyTable(int slot, TBrenmarkResult &result);
    // selector 0: the working set; 1: the default set.
    bool WriteCurrencyTable(int slot, const TBrenmarkResult &table, int selector);
    bool ReadCurrencyName(int slot, std::string &name);
    void Release();
    static int IndexOfStandardDenomination(std::int32_t value, std::uint8_t flags);

    bool Connected() const { return m_connected; }
    kestrel::ScaleKind Kind() const { return m_kind; }
    int Version() const { return m_version; }
    const std::string &DevicePath() const { return m_devicePath; }

    // Sees every exchange: the request and the response (nullptr when none was read). For traces.
    std::function<void(const kestrel::Frame &request, const kestrel::Frame *response)> OnTrace;
    // Shortens the I/O limit (tests of kind-1 scales, which never answer the kind probe).
    void SetIoTimeoutForTesting(int ms) { m_ioTimeoutMs = ms; }

private:
    void DeviceEvent(THIDDevices &sender, THIDDevice &device);
    void BroadcastConnection(bool connected, bool byDevice);
    void BroadcastExchanged();
    bool Extended() const { return m_version >= kestrel::ExtendedFirmware; }
    bool ItemAllowed(int item) const;
    bool ValidSlot(int slot) const { return slot >= 0 && slot <= 3; }
    bool Send(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5, std::uint8_t p6,
              int echo, kestrel::Frame &response);

    bool ReadValue(int slot, int item, std::int32_t &value, std::uint8_t &variant, bool &group);
    bool ReadWeight(int slot, int item, std::int32_t &weight, bool &banknote);
    bool ReadCount(int item, std::int32_t &count);
    bool ReadGroupSize(int slot, int item, std::uint16_t &size);
    bool ReadTotal(std::int64_t &total);
    bool ReadInfo(std::int32_t &word1, std::int32_t &word2);
    bool WriteStandardWeight(int slot, int position, std::int32_t weight);
    bool WriteValue(int slot, int item, std::int32_t value, bool group, std::uint8_t variant, int selector);
    bool WriteWeight(int slot, int item, std::int32_t weight, bool banknote, int selector);
    bool WriteGroupSize(int slot, int item, std::uint16_t size, int selector);
    bool WriteCurrencyName(int slot, const std::string &code, int selector);

    THIDDevices &m_devices;
    TNoxSystem *m_system;
    std::string m_devicePath;
    std::unique_ptr<platform::IHidConnection> m_connection;
    bool m_connected = false;
    kestrel::ScaleKind m_kind = kestrel::ScaleKind::None;
    int m_version = 0;
    int m_ioTimeoutMs = IoTimeoutMs;
};
