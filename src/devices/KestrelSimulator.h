// The device side of the Kestrel protocol: a virtual scale for tests, the CLI and the demo mode.
// It keeps three currency tables (working and default sets) and a current counting, answers every
// command as the scale does, remembers what is written so a write followed by a read is a real
// round trip, and injects faults on request.
#pragma once

#include "platform/HidTransport.h"
#include "devices/KestrelProtocol.h"
#include "devices/KestrelDriver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KestrelSimulator : public platform::ISimulatedHidDevice {
public:
    struct Config {
        std::uint16_t productId = 2; // what the USB descriptor says
        int generation = 2;          // 1: ignores the kind probe (0xF8) and the version query
        int firmwareVersion = 4;     // reported by 0xE9 as four hexadecimal digits
    };

    enum class Fault {
        None,
        BadCrc,          // the answer's CRC is wrong
        WrongEcho,       // the answer does not repeat the request's leading bytes
        NoAnswer,        // the request is swallowed
        RemoveDuringRead // the device is unplugged while the host waits for the answer
    };

    explicit KestrelSimulator(Config config);
    // A scale holding EUR, USD and GBP tables in slots 1..3 and a EUR counting.
    static std::shared_ptr<KestrelSimulator> WithDemoContent(Config config);
    // Vendor 0x0FFF, the product identifier of the config, the identity strings of the scale.
    static platform::HidDeviceIdentity Identity(std::uint16_t productId);
    // The demo tables and counting, so callers can compare with what they read.
    static TBrenmarkResult DemoTable(const std::string &currency);
    static std::array<std::int32_t, 64> DemoCounts();

    const Config &config() const { return m_config; }

    // Stores a table in slot 1..3 of the working (set 0) or default (set 1) set, as the scale would
    // hold it after being programmed (older firmware keeps 31 items).
    void SetTable(int slot, const TBrenmarkResult &table, int set = 0);
    // What the scale holds in a slot, read straight from its memory.
    TBrenmarkResult Table(int slot, int set = 0) const;
    // Raw code pairs of a slot's three letters (slot 0 is the counting's currency).
    void SetLetterCodes(int slot, int position, std::uint8_t first, std::uint8_t second);
    // The current counting: its currency (slot 0's name), the counts per item and the words of
    // 0xF7. The total is worked out from the table that carries the currency.
    void SetCounting(const std::string &currency, const std::array<std::int32_t, 64> &counts,
                     std::int32_t infoWord1 = 1, std::int32_t infoWord2 = 0);
    void SetTotal(std::int64_t total) { m_total = total; }
    std::int64_t Total() const { return m_total; }
    // The four characters 0xE9 answers with (normally the firmware version in hexadecimal).
    void SetVersionText(const std::string &text);

    // The fault hits the `skip`+1-th matching request (command code, or any when -1); one-shot.
    void InjectFault(Fault fault, int skip = 0, int command = -1);

    // Every request received, in order.
    const std::vector<kestrel::Frame> &Requests() const { return m_requests; }
    void ClearRequests() { m_requests.clear(); }
    int Releases() const { return m_releases; }
    // Whether a request addressed the given item number (0xF9, 0xFA, 0xFB, 0xE6 and the writes).
    bool ItemRequested(int item) const;

    Reply HandleOutputReport(const std::vector<std::uint8_t> &report) override;

private:
    struct Item {
        std::uint32_t value = 0; // raw 32 bits as written
        bool group = false;
        std::uint8_t variant = 0;
        std::uint32_t weight = 0; // bit 23: banknote
        std::uint16_t groupSize = 0;
    };
    struct Slot {
        std::array<std::array<std::uint8_t, 2>, 3> letters{};
        std::array<Item, 64> items{};
        std::array<std::uint32_t, 20> standardWeights{}; // first-generation scales
    };
    bool Extended() const { return m_config.firmwareVersion >= kestrel::ExtendedFirmware; }
    // The item as the host sees it: first-generation scales list the used standard positions.
    Item ItemOf(int slot, int item) const;
    std::optional<kestrel::Frame> Answer(const kestrel::Frame &request);
    std::int64_t ComputeTotal() const;

    Config m_config;
    std::array<std::array<Slot, 4>, 2> m_sets{}; // [set][slot]
    std::array<std::int32_t, 64> m_counts{};
    std::int64_t m_total = 0;
    std::int32_t m_info1 = 0;
    std::int32_t m_info2 = 0;
    std::string m_versionText;
    Fault m_fault = Fault::None;
    int m_faultSkip = 0;
    int m_faultCommand = -1;
    std::vector<kestrel::Frame> m_requests;
    int m_releases = 0;
};
