// The Kestrel driver's handling of what a scale answers, through the simulated HID transport: a
// simulated scale with demo content answers every request, and the input decides, reply by reply,
// what reaches the driver instead (the true answer, silence, a vanished device, a changed byte, a
// frame of the input's own with a valid CRC so it gets past the check, or a short or long report).
// The driver then opens the scale, reads the counting, the currency tables and their names.
#include "FuzzInput.h"

#include "devices/HidDevices.h"
#include "devices/KestrelDriver.h"
#include "devices/KestrelSimulator.h"
#include "noxsystem/NoxSystem.h"
#include "platform/UiDispatcher.h"

#include <algorithm>
#include <memory>

namespace {

class FuzzedScale : public platform::ISimulatedHidDevice {
public:
    FuzzedScale(std::shared_ptr<KestrelSimulator> scale, const std::uint8_t *data, std::size_t size)
        : m_scale(std::move(scale)), m_data(data), m_end(data + size)
    {}
    Reply HandleOutputReport(const std::vector<std::uint8_t> &report) override
    {
        Reply reply = m_scale->HandleOutputReport(report);
        if (m_data == m_end)
            return reply;
        const std::uint8_t control = *m_data++;
        switch (control % 7) {
        case 0:
            break; // the true answer
        case 1:
            reply = {};
            break;
        case 2:
            reply.action = Reply::Action::Vanish;
            break;
        case 3: // one byte changed, the CRC left as it was
            if (!reply.report.empty() && m_data != m_end)
                reply.report[(control >> 3) % reply.report.size()] ^= *m_data++;
            break;
        case 4:   // a frame of the input's own, sealed
        case 5: { // the same, with the true answer's command byte
            kestrel::Frame frame{};
            for (std::size_t i = 0; i < frame.size() && m_data != m_end; ++i)
                frame[i] = *m_data++;
            if (control % 7 == 5 && reply.report.size() > 1)
                frame[1] = reply.report[1];
            kestrel::SealFrame(frame);
            reply.action = Reply::Action::Respond;
            reply.report.assign(frame.begin(), frame.end());
            break;
        }
        default: // a report of another length
            reply.action = Reply::Action::Respond;
            reply.report.resize((control >> 3) % 20, 0x55);
            break;
        }
        return reply;
    }

private:
    std::shared_ptr<KestrelSimulator> m_scale;
    const std::uint8_t *m_data;
    const std::uint8_t *m_end;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (!NoxSystem())
        CreateNoxSystem();
    KestrelSimulator::Config config;
    config.productId = static_cast<std::uint16_t>(1 + data[0] % 2);
    config.generation = 1 + (data[0] >> 1) % 2;
    config.firmwareVersion = (data[0] >> 2) % 8;
    auto scale = KestrelSimulator::WithDemoContent(config);
    platform::LoopDispatcher loop;
    platform::SimulatedHidBackend bus;
    bus.Plug(KestrelSimulator::Identity(config.productId), std::make_shared<FuzzedScale>(scale, data + 1, size - 1));
    THIDDevices hid(bus, loop);
    TBrenmarkKestrel driver(hid);
    driver.SetIoTimeoutForTesting(0); // silence is reported at once
    loop.ProcessPending();
    fuzz::Expecting([&] {
        TBrenmarkResult result;
        driver.ReadResult(result);
        for (int slot = 0; slot <= 3; ++slot) {
            driver.ReadCurrencyTable(slot, result);
            std::string name;
            driver.ReadCurrencyName(slot, name);
        }
        driver.Release();
    });
    return 0;
}
