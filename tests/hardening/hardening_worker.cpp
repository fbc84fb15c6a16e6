// One till of the soak test and benchmark, as a process of its own: it stores countings through the
// database module, or reads the history in a loop as the history screen does, and checks what it
// reads. Reports go to stdout; any failure ends it with status 1 and the reason on stderr.
//
//   hardening_worker write DATABASE WRITER COUNT
//       finalises COUNT countings under the tills "W<WRITER>/<step>", one line "<step> <ID>" each
//   hardening_worker read DATABASE STOPFILE EXPECTED
//       reads every counting (GetCountings) until STOPFILE exists, then once more, which must find
//       EXPECTED countings; one line "rows <n>" per reading
#include "HardeningCountings.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

int Number(const char *text)
{
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (text[used] != '\0' || value < 0)
        throw std::invalid_argument(std::string("not a count: ") + text);
    return value;
}

void Write(const std::string &database, int writer, int count)
{
    TdmDatabase db(TDatabaseOptions{database});
    for (int step = 0; step < count; ++step) {
        const std::int32_t id =
            hardening::FinalizeStep(db, step, "W" + std::to_string(writer) + "/" + std::to_string(step));
        std::cout << step << ' ' << id << '\n';
    }
}

// The writer and step of a till text "W<writer>/<step>".
std::pair<int, int> TillOf(const std::string &till)
{
    const std::size_t slash = till.find('/');
    if (till.size() < 4 || till[0] != 'W' || slash == std::string::npos)
        throw std::runtime_error("a counting of no writer: till \"" + till + "\"");
    return {std::stoi(till.substr(1, slash - 1)), std::stoi(till.substr(slash + 1))};
}

TStoredCounting StoredOf(TMemRecord *r)
{
    TStoredCounting c;
    c.ID = r->GetInteger("ID");
    c.UserID = r->GetInteger("USERID");
    c.When = r->GetDouble("WHEN");
    c.ValuesBytes = r->GetAnsiString("VALUES");
    c.Currency = r->GetAnsiString("VALUTA");
    c.CashDrawer = r->GetAnsiString("CASHDRAWER");
    c.CompanyName = r->GetAnsiString("COMPANYNAME");
    if (!r->IsNull("TOTALVALUE"))
        c.TotalValue = r->GetInt64("TOTALVALUE");
    return c;
}

// Every reading is one snapshot: the IDs are unique, each writer's countings are a prefix of its
// steps with increasing IDs, nothing read before is gone, and each counting is whole (checked once,
// when it first shows).
void Read(const std::string &database, const std::string &stopFile, int expected)
{
    TdmDatabase db(TDatabaseOptions{database});
    std::map<std::int32_t, std::string> seen; // ID -> till
    for (bool last = false; !last;) {
        last = std::filesystem::exists(stopFile);
        IMemDataSetPtr rows = db.GetCountings();
        std::map<std::int32_t, std::string> now;
        std::map<int, std::map<int, std::int32_t>> byWriter; // writer -> step -> ID
        for (TMemRecord *r : rows->Records()) {
            const std::int32_t id = r->GetInteger("ID");
            const std::string till = r->GetAnsiString("CASHDRAWER");
            if (!now.emplace(id, till).second)
                throw std::runtime_error("ID " + std::to_string(id) + " read twice");
            const auto [writer, step] = TillOf(till);
            if (!byWriter[writer].emplace(step, id).second)
                throw std::runtime_error("till " + till + " stored twice");
            if (!seen.count(id))
                if (const std::string problem = hardening::StoredProblem(StoredOf(r), step, till); !problem.empty())
                    throw std::runtime_error(problem);
        }
        for (const auto &[writer, steps] : byWriter) {
            if (steps.rbegin()->first != static_cast<int>(steps.size()) - 1)
                throw std::runtime_error("writer " + std::to_string(writer) + " shows " + std::to_string(steps.size()) +
                                         " countings up to step " + std::to_string(steps.rbegin()->first));
            std::int32_t previous = 0;
            for (const auto &[step, id] : steps) {
                if (id <= previous)
                    throw std::runtime_error("writer " + std::to_string(writer) + ": step " + std::to_string(step) +
                                             " has ID " + std::to_string(id) + ", not above " +
                                             std::to_string(previous));
                previous = id;
            }
        }
        for (const auto &[id, till] : seen) {
            auto found = now.find(id);
            if (found == now.end() || found->second != till)
                throw std::runtime_error("counting " + std::to_string(id) + " (" + till + ") vanished");
        }
        seen = std::move(now);
        std::cout << "rows " << seen.size() << '\n';
    }
    if (static_cast<int>(seen.size()) != expected)
        throw std::runtime_error("the last reading found " + std::to_string(seen.size()) + " countings, not " +
                                 std::to_string(expected));
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "write" && argc == 5)
            Write(argv[2], Number(argv[3]), Number(argv[4]));
        else if (mode == "read" && argc == 5)
            Read(argv[2], argv[3], Number(argv[4]));
        else {
            std::cerr << "usage: hardening_worker write DATABASE WRITER COUNT | read DATABASE STOPFILE EXPECTED\n";
            return 2;
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception &e) {
        std::cout.flush();
        std::cerr << e.what() << '\n';
        return 1;
    }
}
