/*
 * Turns the report the scale prints on a serial line into a dataset of counted notes. The
 * constructor sets the port to 9600 baud, 8 data bits, no parity and one stop bit, fills a
 * name-to-value table with a unique index, and queues the first port selection on the dispatcher.
 * Reception cuts the incoming bytes into CR LF lines and feeds them to ProcessLine, a state
 * machine: 0 waits for the header, 1 for the opening rule, 2 reads rows and keeps running totals,
 * and 3 checks the sum line against them. Any error line records its text, marks the report
 * invalid and raises OnError; OnResult is raised only for a report with no error.
 */
#include "devices/OspreyCapture.h"

#include "platform/PlatformTrace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace {

const char *const kTerminator = "\r\n";

struct NameValue {
    const char *name;
    std::int32_t value;
};
// The note names as printed, with the value of one note, copied into m_names by the constructor.
const NameValue kDenominationNames[] = {
    {"Euro5", 5}, {"Euro10", 10}, {"Euro20", 20}, {"Euro50", 50}, {"Euro100", 100}, {"Euro200", 200}, {"Euro500", 500},
};

// Strips every byte up to and including the space (control characters included) from both ends;
// bytes above 0x7F are kept because of the unsigned cast. An all-blank line comes back empty.
std::string Trim(const std::string &text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// Only the first four characters are compared, upper-cased, so the marker must be four upper-case
// characters. "deno  pcs" matches "DENO", and lines shorter than four never match.
bool StartsWithMarker(const std::string &line, const char *marker)
{
    if (line.size() < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != marker[i])
            return false;
    return true;
}

// from_chars does not take a leading '+', so it is skipped by hand. The whole text must be
// consumed: "12a", "+", "" and values outside int32 all give false, while "-5" is accepted.
bool WholeNumber(const std::string &text, std::int32_t &value)
{
    if (text.empty())
        return false;
    const char *begin = text.data();
    if (*begin == '+')
        ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && begin != end;
}

std::string Join(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += ',';
        text += items[i];
    }
    return text;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

// Blanks and a single comma both separate items, so "Euro20  37  740" and "Euro20, 37,740" both
// give three items. Two commas in a row give an empty item between them, an empty line gives none,
// and an unclosed quote takes the rest of the line. Text stuck to a closing quote, as in "a"b,
// becomes a separate item.
std::vector<std::string> SplitReportItems(const std::string &line)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(line[i]))
            ++i;
    };
    skipBlanks();
    if (i >= n)
        return items;
    for (;;) {
        std::string item;
        if (i < n && line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') { // a doubled quote stands for itself
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += line[i++];
            }
        } else {
            while (i < n && line[i] != ',' && !IsBlank(line[i]))
                item += line[i++];
        }
        items.push_back(item);
        skipBlanks();
        if (i >= n)
            break;
        if (line[i] == ',') {
            ++i;
            skipBlanks();
            if (i >= n) { // a trailing comma leaves an empty last item
                items.emplace_back();
                break;
            }
        }
    }
    return items;
}

TBrenmarkOspreyPrinterCapture::TBrenmarkOspreyPrinterCapture(platform::IUiDispatcher &dispatcher, std::string sysfsRoot,
                                                             std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)), m_serial(std::make_unique<TSerial>(dispatcher)),
      m_alive(std::make_shared<bool>(true))
{
    m_serial->SetBaudRate(9600);
    m_serial->SetByteSize(8);
    m_serial->SetParity(spNone);
    m_serial->SetStopBits(ssOne);
    m_serial->OnDataRecieved = [this](TSerial &serial) { DataRecieved(serial); };

    m_names = NewMemDataSet();
    m_names->AddField(mftAnsiString, "");
    m_names->AddField(mftInteger, "");
    m_namesIndex = m_names->AddIndex(0, mikUniqueTree);
    for (const NameValue &entry : kDenominationNames) {
        TMemRecord *record = m_names->Append();
        record->SetAnsiString(0, entry.name);
        record->SetInteger(1, entry.value);
    }

    // The destructor resets m_alive, so a selection still queued when the capture is destroyed
    // finds the weak pointer expired and does nothing.
    std::weak_ptr<bool> alive = m_alive;
    dispatcher.Post([this, alive] {
        if (alive.lock())
            DeviceChange(7);
    });
}

TBrenmarkOspreyPrinterCapture::~TBrenmarkOspreyPrinterCapture()
{
    // Expiring m_alive before the port goes makes sure that no queued selection runs against the
    // object while it is being torn down.
    m_alive.reset();
    m_serial.reset(); // closes the port and ends its thread
}

void TBrenmarkOspreyPrinterCapture::DeviceChange(int code)
{
    if (code == 7)
        SelectPort();
}

// The flag makes every later SelectPort return at once, so device changes no longer move the
// capture off this port.
void TBrenmarkOspreyPrinterCapture::UsePort(const std::string &port)
{
    m_fixedPort = true;
    m_serial->SetActive(false);
    m_serial->SetCOMPort(port);
    m_serial->SetActive(true);
}

void TBrenmarkOspreyPrinterCapture::SelectPort()
{
    if (m_fixedPort)
        return;
    try {
        std::vector<TComPortEntry> ports;
        EnumerateComPorts(ports, "Prolific", m_sysfsRoot, m_devRoot);
        // The open port is kept only while it is still among the listed ports; otherwise it is
        // closed and the first listed one, if any, is opened.
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [this](const TComPortEntry &e) { return e.Port == m_serial->COMPort(); });
        if (!listed) {
            m_serial->SetActive(false);
            if (!ports.empty()) {
                m_serial->SetCOMPort(ports.front().Port);
                m_serial->SetActive(true);
            }
            return;
        }
        // The same port again: an adapter unplugged and plugged back between two notifications
        // left a receiver that ended on the dead line; reopen it so the new line is heard.
        if (m_serial->Active() && !m_serial->Receiving())
            m_serial->SetActive(false);
        m_serial->SetActive(true);
    } catch (const std::exception &e) {
        // The next device change tries again.
        platform::trace(std::string("Osprey port selection: ") + e.what());
    }
}

// Recieve returns an empty string both for a bare CR LF and when no complete line is buffered yet.
// Comparing the buffered count before and after tells these apart: an empty line consumes its two
// bytes, so the loop goes on.
void TBrenmarkOspreyPrinterCapture::DataRecieved(TSerial &serial)
{
    for (;;) {
        const std::uint32_t before = serial.Buffered();
        const std::string line = serial.Recieve(kTerminator, 0);
        if (line.empty() && serial.Buffered() == before)
            break; // no complete line yet
        // An empty printed line is skipped; the lines after it are taken now, not at the next
        // reception, which may never come.
        if (!line.empty())
            ProcessLine(line);
        // A handler called from ProcessLine may close the port, so the loop stops instead of
        // reading from a closed line.
        if (!m_serial || !serial.Active())
            break;
    }
}

bool TBrenmarkOspreyPrinterCapture::LookupName(const std::string &name, std::int32_t &value) const
{
    TMemRecord *record = m_names->FindAnsiString(m_namesIndex, name);
    if (!record || record->GetAnsiString(0) != name) // the names are matched exactly, case included
        return false;
    value = record->GetInteger(1);
    return true;
}

// The raw line is traced before trimming, so the log shows exactly what was printed.
void TBrenmarkOspreyPrinterCapture::ProcessLine(const std::string &rawLine)
{
    platform::trace(rawLine);
    const std::string line = Trim(rawLine);
    switch (m_state) {
    case 0:
        if (StartsWithMarker(line, "DENO"))
            m_state = 1;
        break;
    case 1:
        if (StartsWithMarker(line, "----")) {
            m_state = 2;
            Log(">>START");
            m_result = NewMemDataSet();
            m_result->AddField(mftAnsiString, "Denomination");
            m_result->AddField(mftInteger, "Value/piece");
            m_result->AddField(mftInteger, "Count");
            m_result->AddField(mftInteger, "Value");
            m_totalCount = 0;
            m_totalValue = 0;
            m_valid = true;
        }
        break;
    case 2: {
        if (StartsWithMarker(line, "----")) {
            m_state = 3;
            break;
        }
        // Row example: "Euro20 37 740" gives 20 per piece times a count of 37 = 740. This equals
        // the printed 740, so the totals grow by 37 and 740.
        const std::vector<std::string> items = SplitReportItems(line);
        Log(">>DENOM " + Join(items));
        std::int32_t count = 0, printed = 0, perPiece = 0;
        if (items.size() != 3 || !WholeNumber(items[1], count) || !WholeNumber(items[2], printed) ||
            !LookupName(items[0], perPiece)) {
            ReportError(">>ERROR!");
            break;
        }
        // Both factors are int32, so the 64-bit product cannot overflow; the range check then
        // rejects what the int32 column cannot hold.
        const std::int64_t value = std::int64_t{perPiece} * count;
        if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
            ReportError(">>ERROR!"); // no such pile of notes: a garbled line
            break;
        }
        // The row is appended before the printed value is checked, so a row with a sum error stays
        // in the dataset but leaves the totals unchanged.
        TMemRecord *record = m_result->Append();
        record->SetAnsiString(0, items[0]);
        record->SetInteger(1, perPiece);
        record->SetInteger(2, count);
        record->SetInteger(3, static_cast<std::int32_t>(value));
        const std::int64_t newCount = std::int64_t{m_totalCount} + count;
        const std::int64_t newValue = std::int64_t{m_totalValue} + value;
        if (printed != value || newCount > std::numeric_limits<std::int32_t>::max() ||
            newValue > std::numeric_limits<std::int32_t>::max() ||
            newCount < std::numeric_limits<std::int32_t>::min() ||
            newValue < std::numeric_limits<std::int32_t>::min()) {
            ReportError(">>SUM ERROR!");
            break;
        }
        m_totalCount = static_cast<std::int32_t>(newCount);
        m_totalValue = static_cast<std::int32_t>(newValue);
        break;
    }
    case 3: {
        if (StartsWithMarker(line, "----")) {
            m_state = 0;
            break;
        }
        // Blank lines between the closing rule and the sum line are skipped. A second rule ends
        // the report with no result and no error.
        if (line.empty())
            break;
        // Any non-empty line ends the report, whether or not it parses, so the next header starts
        // a fresh one.
        m_state = 0;
        const std::vector<std::string> items = SplitReportItems(line);
        Log(">>SUM " + Join(items));
        std::int32_t count = 0, value = 0;
        if (items.size() == 2 && WholeNumber(items[0], count) && WholeNumber(items[1], value)) {
            if (count == m_totalCount && value == m_totalValue) {
                // Matching totals still give no result when an earlier row failed. In that case
                // OnError was already raised for the row, and nothing more is reported.
                if (m_valid) {
                    TMemRecord *record = m_result->Append();
                    // The sum row fills only the name, count and value fields; "Value/piece" is
                    // left unset.
                    record->SetAnsiString(0, "<SUM>");
                    record->SetInteger(2, m_totalCount);
                    record->SetInteger(3, m_totalValue);
                    DoResult();
                }
            } else {
                ReportError(">>SUM ERROR!");
            }
        } else {
            ReportError(">>ERROR!");
        }
        Log(">>FINISH");
        break;
    }
    // A state outside 0..3 falls back to waiting for the header.
    default:
        m_state = 0;
        break;
    }
}

// The cleared flag holds until the next opening rule sets it again, so one bad row blocks the
// result of its whole report.
void TBrenmarkOspreyPrinterCapture::ReportError(const std::string &text)
{
    Log(text);
    m_lastError = text;
    m_valid = false;
    DoError();
}

// Does nothing here; the hook is virtual so a subclass can record the markers that ProcessLine
// passes in.
void TBrenmarkOspreyPrinterCapture::Log(const std::string &) {}

void TBrenmarkOspreyPrinterCapture::DoResult()
{
    if (OnResult)
        OnResult(*this);
}

void TBrenmarkOspreyPrinterCapture::DoError()
{
    if (OnError)
        OnError(*this);
}
