// tallywise-cli scale read|tables: a counting or the stored currency tables of a Kestrel scale,
// the real one on hidraw or the simulated one.
#include "cli/CliCommand.h"

#include "devices/KestrelSimulator.h"
#include "devices/KestrelDriver.h"
#include "devices/HidDevices.h"

#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

// Shared by both scale commands' usage texts; the fault names listed here are the only ones the
// constructor below accepts.
const char *const kOptionsUsage =
    "  --simulate      talk to the built-in scale simulator instead of a scale on USB\n"
    "  --kind 1|2      simulated scale generation (default 2)\n"
    "  --version N     simulated firmware level, decimal (default 4; below 4 = older firmware)\n"
    "  --fault F       simulated fault on the 12th exchange: bad-crc, wrong-echo, no-answer, removal\n"
    "  --trace         print every exchange first: \"> \" request bytes, \"< \" response bytes\n";

// A scale connection: the simulated or the real bus, the device list and the driver.
class ScaleSession {
public:
    // Builds the chain before any exchange: a bus (the simulated one with the simulator plugged
    // in, or the Linux hidraw one), the device list over that bus and the loop, and the driver
    // over the device list. It then runs the loop once so the scale gets opened. Option errors
    // throw UsageError, and a scale that did not open throws CommandError.
    explicit ScaleSession(const cli::Args &args)
    {
        if (args.has("--simulate")) {
            KestrelSimulator::Config config;
            // Defaults to 2 and allows only 1 or 2, so any other value is a usage error before a
            // simulator is made.
            const long long kind = args.integer("--kind", 2, 1, 2);
            if (kind == 1) {
                // A kind 1 scale takes no firmware level, so an explicit --version is refused
                // rather than ignored.
                if (args.has("--version"))
                    throw cli::UsageError("--version applies to a kind 2 scale only");
                config = {1, 1, 1};
            } else {
                // The firmware level defaults to 4 and must lie from 0 to 0xFFFF.
                config = {2, 2, static_cast<int>(args.integer("--version", 4, 0, 0xFFFF))};
            }
            m_simulator = KestrelSimulator::WithDemoContent(config);
            if (const auto fault = args.value("--fault")) {
                using F = KestrelSimulator::Fault;
                // The last branch is a throw expression, so an unrecognised fault name ends the
                // command with a usage error instead of picking a fault.
                const F kind = *fault == "bad-crc"      ? F::BadCrc
                               : *fault == "wrong-echo" ? F::WrongEcho
                               : *fault == "no-answer"  ? F::NoAnswer
                               : *fault == "removal"    ? F::RemoveDuringRead
                                                        : throw cli::UsageError("unknown fault " + *fault);
                // The 11 passed here is what the usage text calls the fault on the 12th exchange.
                m_simulator->InjectFault(kind, 11);
            }
            auto bus = std::make_unique<platform::SimulatedHidBackend>();
            // The simulator is plugged in under the identity of its own product, so enumeration
            // finds it as it would a real scale; the session also keeps its own shared pointer to
            // it.
            bus->Plug(KestrelSimulator::Identity(config.productId), m_simulator);
            m_backend = std::move(bus);
        } else {
            // These options only shape the simulator, so on the real bus they are refused.
            if (args.has("--kind") || args.has("--version") || args.has("--fault"))
                throw cli::UsageError("--kind, --version and --fault need --simulate");
            m_backend = std::make_unique<platform::LinuxHidBackend>();
        }
        m_devices = std::make_unique<THIDDevices>(*m_backend, m_loop);
        m_driver = std::make_unique<TBrenmarkKestrel>(*m_devices);
        if (args.has("--trace")) {
            // Each exchange prints its request and then its response; a null response pointer
            // stands for an exchange that got no answer and prints "(no answer)".
            m_driver->OnTrace = [](const kestrel::Frame &request, const kestrel::Frame *response) {
                std::cout << "> " << kestrel::FrameHex(request) << '\n'
                          << "< " << (response ? kestrel::FrameHex(*response) : std::string("(no answer)")) << '\n';
            };
        }
        m_loop.ProcessPending(); // the first enumeration finds and opens the scale
        // The message depends on the bus: for the real one it names a missing scale and missing
        // permission on the hidraw node as the likely causes.
        if (!m_driver->Connected())
            throw cli::CommandError(args.has("--simulate")
                                        ? "the simulated scale could not be opened"
                                        : "no Kestrel scale found (USB vendor 0x0FFF, product 1 or 2); is it "
                                          "plugged in and may this user open its /dev/hidraw node?");
    }

    TBrenmarkKestrel &Driver() { return *m_driver; }
    // Whether the scale is still there after a failed exchange: the command watches no device events,
    // so the bus is enumerated again, which closes the driver's connection to a scale that left.
    bool StillConnected()
    {
        try {
            m_devices->Refresh();
        } catch (const std::exception &) {
            // The bus cannot be read: the driver's own view is all there is.
        }
        m_loop.ProcessPending();
        return m_driver->Connected();
    }

private:
    // Members are destroyed in reverse order: the driver first, then the device list, the bus and
    // finally the loop, so nothing outlives what it was built on. The loop is declared first
    // because the device list is given it in the constructor.
    platform::LoopDispatcher m_loop;
    std::shared_ptr<KestrelSimulator> m_simulator;
    std::unique_ptr<platform::IHidBackend> m_backend;
    std::unique_ptr<THIDDevices> m_devices;
    std::unique_ptr<TBrenmarkKestrel> m_driver;
};

// Items are numbered from 1, and the list ends at the first zero value or at MaxItems, whichever
// comes first: with values 500, 200, 0 only items 1 and 2 print. The byte-wide flags and variant
// are printed as numbers, not characters, in the field order the usage text names.
void PrintItems(const TBrenmarkResult &r)
{
    for (int i = 1; i <= kestrel::MaxItems && r.Value[static_cast<std::size_t>(i)] != 0; ++i) {
        const auto at = static_cast<std::size_t>(i);
        std::cout << i << ' ' << r.Value[at] << ' ' << int(r.Flags[at]) << ' ' << r.Weight[at] << ' ' << r.Count[at]
                  << ' ' << int(r.Variant[at]) << ' ' << r.GroupSize[at] << '\n';
    }
}

// Both scale commands accept the same options, so they share these lists.
const std::vector<std::string> kValueOptions = {"--kind", "--version", "--fault"};
const std::vector<std::string> kFlags = {"--simulate", "--trace"};

int RunScaleRead(const std::vector<std::string> &arguments)
{
    const cli::Args args(arguments, kValueOptions, kFlags);
    args.expectPositional(0, "no arguments");
    ScaleSession session(args);
    TBrenmarkResult result;
    // On failure the cause is chosen in order. A first-generation scale can never answer this
    // read, so that case is reported first; otherwise a fresh enumeration tells an unplugged scale
    // from a failed exchange.
    if (!session.Driver().ReadResult(result)) {
        if (session.Driver().Kind() == kestrel::ScaleKind::FirstGeneration)
            throw cli::CommandError("reading the counting failed: a first-generation Kestrel (kind 1) does not "
                                    "report a counting total (command 0xF8); its tables can be read");
        if (!session.StillConnected())
            throw cli::CommandError("reading the counting failed: the scale was unplugged during the read");
        throw cli::CommandError("reading the counting failed (communication with the scale failed, or its "
                                "counting's currency has no single stored table); the scale stays connected");
    }
    std::cout << "currency " << result.Currency << '\n'
              << "total " << result.Total << '\n'
              << "info " << result.InfoWord1 << ' ' << result.InfoWord2 << '\n';
    PrintItems(result);
    return 0;
}

int RunScaleTables(const std::vector<std::string> &arguments)
{
    const cli::Args args(arguments, kValueOptions, kFlags);
    args.expectPositional(0, "no arguments");
    ScaleSession session(args);
    // Slots 1 to 3 are read in order, and the first failing slot ends the command, so the tables
    // before it have already been printed.
    for (int slot = 1; slot <= 3; ++slot) {
        TBrenmarkResult table;
        if (!session.Driver().ReadCurrencyTable(slot, table))
            throw cli::CommandError("reading currency table " + std::to_string(slot) +
                                    (session.StillConnected() ? " failed (communication with the scale failed)"
                                                              : " failed: the scale was unplugged during the read"));
        std::cout << "table " << slot << '\n' << "currency " << table.Currency << '\n';
        PrintItems(table);
    }
    return 0;
}

} // namespace

// Registers both scale commands, each usage text followed by the shared option list.
std::vector<cli::Command> cli::ScaleCommands()
{
    return {
        cli::Command{"scale read", "read the current counting from a Kestrel scale",
                     std::string("usage: tallywise-cli scale read [--simulate [--kind 1|2] [--version N] [--fault F]] "
                                 "[--trace]\n"
                                 "Prints \"currency CODE\", \"total N\", \"info W1 W2\", then one line per item:\n"
                                 "ITEM VALUE FLAGS WEIGHT COUNT VARIANT GROUPSIZE (values in hundredths; flags: 1 "
                                 "banknote, 2 group).\n") +
                         kOptionsUsage,
                     &RunScaleRead},
        cli::Command{
            "scale tables", "read the three stored currency tables from a Kestrel scale",
            std::string("usage: tallywise-cli scale tables [--simulate [--kind 1|2] [--version N] [--fault F]] "
                        "[--trace]\n"
                        "Prints for slots 1 to 3 \"table N\", \"currency CODE\" and one line per item:\n"
                        "ITEM VALUE FLAGS WEIGHT COUNT VARIANT GROUPSIZE.\n") +
                kOptionsUsage,
            &RunScaleTables},
    };
}
