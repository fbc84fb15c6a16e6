// A full counting read (63 items, extended firmware) over the simulated HID transport: exchanges
// per second and time per exchange. The simulator's own share and the CRC are measured apart, so
// the driver's time per exchange is the difference.
#include "devices/KestrelSimulator.h"
#include "devices/KestrelDriver.h"
#include "devices/HidDevices.h"

#include <benchmark/benchmark.h>

namespace {

// Flags cycle 0..3 with i. Only flags 2 and 3 get a group size of 25: i=6 has flags 2 and size 25,
// while i=5 has flags 1 and size 0.
TBrenmarkResult FullTable()
{
    TBrenmarkResult t;
    t.Currency = "EUR";
    for (int i = 1; i <= kestrel::MaxItems; ++i) {
        const auto at = static_cast<std::size_t>(i);
        t.Value[at] = i * 10;
        t.Flags[at] = static_cast<std::uint8_t>(i % 4);
        t.Weight[at] = 1000 + i;
        t.GroupSize[at] = static_cast<std::uint16_t>(t.Flags[at] >= 2 ? 25 : 0);
        t.Variant[at] = static_cast<std::uint8_t>(i % 3);
    }
    return t;
}

struct Rig {
    platform::LoopDispatcher loop;
    platform::SimulatedHidBackend bus;
    std::shared_ptr<KestrelSimulator> scale = std::make_shared<KestrelSimulator>(KestrelSimulator::Config{2, 2, 4});
    std::unique_ptr<THIDDevices> devices;
    std::unique_ptr<TBrenmarkKestrel> driver;

    Rig()
    {
        scale->SetTable(1, FullTable());
        // Index 0 stays zero because items count from 1; item i is given count i, up to 63.
        std::array<std::int32_t, 64> counts{};
        for (int i = 1; i <= kestrel::MaxItems; ++i)
            counts[static_cast<std::size_t>(i)] = i;
        scale->SetCounting("EUR", counts);
        bus.Plug(KestrelSimulator::Identity(2), scale);
        devices = std::make_unique<THIDDevices>(bus, loop);
        driver = std::make_unique<TBrenmarkKestrel>(*devices, nullptr);
        // Drains the loop's queued work from plugging the device and creating the driver before
        // the benchmark checks Connected.
        loop.ProcessPending();
    }
};

void BM_ReadFullCounting(benchmark::State &state)
{
    Rig rig;
    if (!rig.driver->Connected()) {
        state.SkipWithError("scale not connected");
        return;
    }
    std::size_t exchanges = 0;
    for (auto _ : state) {
        // The log is cleared first, so Requests().size() below counts only this read's exchanges.
        rig.scale->ClearRequests();
        TBrenmarkResult result;
        // A short read (fewer than MaxItems items) fails the run instead of timing a partial read.
        if (!rig.driver->ReadResult(result) || result.ItemCount() != kestrel::MaxItems) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(result);
        exchanges += rig.scale->Requests().size();
    }
    // Average exchanges per read. The next two turn the same total into a rate per second and,
    // through kInvert, into seconds per exchange.
    state.counters["exchanges/read"] = benchmark::Counter(static_cast<double>(exchanges) / state.iterations());
    state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kIsRate);
    state.counters["s/exchange"] =
        benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadFullCounting)->Unit(benchmark::kMicrosecond);

// The device side alone: what the simulator spends per request.
void BM_SimulatorAnswer(benchmark::State &state)
{
    KestrelSimulator scale({2, 2, 4});
    scale.SetTable(1, FullTable());
    // The same request is replayed each iteration, so only the simulator's handling is timed.
    const kestrel::Frame request =
        kestrel::MakeFrame(kestrel::cmdReadValue, kestrel::ItemAddress(1, 40), 0x55, 0xAA, 0x55, 0xAA);
    const std::vector<std::uint8_t> report(request.begin(), request.end());
    for (auto _ : state) {
        auto reply = scale.HandleOutputReport(report);
        benchmark::DoNotOptimize(reply);
        // Keeps the request log bounded so that its growth does not skew a long run.
        if (scale.Requests().size() > 4096)
            scale.ClearRequests();
    }
}
BENCHMARK(BM_SimulatorAnswer);

void BM_Crc16(benchmark::State &state)
{
    kestrel::Frame frame = kestrel::MakeFrame(kestrel::cmdReadCount, 0x41, 0x55, 0xAA, 0x55, 0xAA);
    for (auto _ : state) {
        // Changes one byte each pass, wrapping at 256, so the CRC input differs between
        // iterations. The CRC covers the six bytes from index 1.
        frame[2] = static_cast<std::uint8_t>(frame[2] + 1);
        benchmark::DoNotOptimize(kestrel::Crc16(frame.data() + 1, 6));
    }
}
BENCHMARK(BM_Crc16);

} // namespace
