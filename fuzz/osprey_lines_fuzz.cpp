// The Osprey report parser: the input is a printout, line by line as the serial reception hands it
// over (each line with whatever CR it carries), through the capture's state machine.
#include "FuzzInput.h"

#include "devices/OspreyCapture.h"
#include "platform/UiDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    platform::LoopDispatcher loop;
    // No serial port is ever opened: the port selection stays queued and the folders do not exist.
    const std::string nowhere = (fuzz::ScratchFolder() / "none").string();
    TBrenmarkOspreyPrinterCapture capture(loop, nowhere, nowhere);
    int results = 0;
    capture.OnResult = [&](TBrenmarkOspreyPrinterCapture &c) {
        ++results;
        fuzz::Check(c.Result() != nullptr);
    };
    capture.OnError = [](TBrenmarkOspreyPrinterCapture &c) { fuzz::Check(!c.LastError().empty()); };
    const std::string_view text = fuzz::Text(data, size);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line(text.substr(pos, end - pos));
        fuzz::Expecting([&] {
            SplitReportItems(line);
            capture.ProcessLine(line);
        });
        pos = end + 1;
    }
    return 0;
}
