// TBrenmarkOspreyPrinterCapture: the Osprey scale only prints its counting. This capture listens
// on the serial port of the USB-serial adapter (found by its manufacturer, "Prolific"), parses the
// printed report line by line and delivers the counted banknotes as an in-memory dataset.
//
// Report grammar: a header line starting with "DENO" (any case), a line starting with "----" that
// opens the table, rows "name count value" (separated by commas or white space), a "----" line
// that closes the table and the sum line "count value".
#pragma once

#include "dataset/MemDataSet.h"
#include "devices/SerialPort.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBrenmarkOspreyPrinterCapture {
public:
    // The first port selection is queued on the dispatcher (it runs once the event loop runs).
    // sysfsRoot/devRoot locate the serial ports (a fake tree in tests).
    explicit TBrenmarkOspreyPrinterCapture(platform::IUiDispatcher &dispatcher, std::string sysfsRoot = "/sys",
                                           std::string devRoot = "/dev");
    virtual ~TBrenmarkOspreyPrinterCapture();
    TBrenmarkOspreyPrinterCapture(const TBrenmarkOspreyPrinterCapture &) = delete;
    TBrenmarkOspreyPrinterCapture &operator=(const TBrenmarkOspreyPrinterCapture &) = delete;

    // A device-change notification: code 7 (the devices changed) runs the port selection.
    void DeviceChange(int code);
    // Picks the adapter's port, opens it, or closes it when the adapter is gone. Never throws.
    void SelectPort();
    // Listens on the given port instead and stops choosing ports by the adapter's manufacturer
    // (tallywise-cli osprey listen PORT). Throws when the port cannot be opened.
    void UsePort(const std::string &port);

    // Raised once per complete, error-free report; Result() then holds it until the next report.
    std::function<void(TBrenmarkOspreyPrinterCapture &)> OnResult;
    // Raised for every error line inside a report.
    std::function<void(TBrenmarkOspreyPrinterCapture &)> OnError;

    // Fields "Denomination", "Value/piece", "Count", "Value"; the last row is "<SUM>".
    IMemDataSetPtr Result() const { return m_result; }
    // The text of the last error reported (">>ERROR!" or ">>SUM ERROR!").
    const std::string &LastError() const { return m_lastError; }
    int State() const { return m_state; }
    TSerial &Serial() { return *m_serial; }
    IMemDataSetPtr DenominationNames() const { return m_names; }

    // Takes in one printed line (what the reception handler does for every line received).
    void ProcessLine(const std::string &rawLine);

protected:
    virtual void Log(const std::string &text);
    virtual void DoResult();
    virtual void DoError();

private:
    void DataRecieved(TSerial &serial);
    void ReportError(const std::string &text);
    bool LookupName(const std::string &name, std::int32_t &value) const;

    std::string m_sysfsRoot;
    std::string m_devRoot;
    std::unique_ptr<TSerial> m_serial;
    IMemDataSetPtr m_names;
    int m_namesIndex = -1;
    IMemDataSetPtr m_result;
    int m_state = 0;
    std::int32_t m_totalCount = 0;
    std::int32_t m_totalValue = 0;
    bool m_valid = false;
    std::string m_lastError;
    bool m_fixedPort = false;
    std::shared_ptr<bool> m_alive;
};

// Splits a printed line into items at commas and white space; "quoted items" stay whole.
std::vector<std::string> SplitReportItems(const std::string &line);
