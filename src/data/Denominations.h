// The reference tables' files, field numbers and row helpers. Kept apart from ReferenceDataSets.h (the
// link-system service) so that code working on the rows needs only the dataset types.
#pragma once

#include "data/DataError.h"
#include "data/DataSetFwd.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// Table numbers.
enum TDataSetTable : int {
    dsDenominations = 0,
    dsCurrencies = 1,
    dsOfficial = 2,
};

// Fields of the denominations table, by number.
enum TDenominationField : int {
    dfCurrency = 0,
    dfType = 1,        // low three bits: 0 coin, 1 banknote, 2 fixed value, 3 credit, 4 debit; 8 editable
    dfValue = 2,       // hundredths
    dfWeight = 3,      // 1/10000 g; 0 or less = unknown
    dfStatus = 4,      // 0 always, 1 screen, 2 never
    dfDisplayName = 5, // name, TAB, package weight in 1/10000 g
    dfGroupType = 6,   // 0 none, 1 roll, 2 bag, 3 clip
    dfGroupCount = 7,  // optional
};

// Fields of the official table, by number.
enum TOfficialField : int { ofCurrency = 0, ofType = 1, ofValue = 2, ofWeight = 3 };

// The files and their RC4 keys. The keys are part of the stored file format: changing one makes
// the bundled and saved files unreadable.
inline constexpr std::array<const char *, 3> DataSetFileNames = {"Denominations.dat", "Currencies.dat", "Official.dat"};
inline constexpr std::array<const char *, 3> DataSetKeys = {"", "", "quern"};

// A dataset file that is missing, unreadable or not of the expected shape; the message carries the
// underlying error and names the file.
class EDataSetFileError : public EDataError {
public:
    using EDataError::EDataError;
};

// Reads a table's file and checks the fields the program reads by number (further fields are
// carried along); EDataSetFileError naming the file when it is missing, unreadable or of another shape.
IMemDataSetPtr LoadDataSetTable(int table, const std::string &path);
// Writes a table's dataset (atomically, under the table's key).
void SaveDataSetTable(int table, const IMemDataSetPtr &dataSet, const std::string &path);

// 0 when neither neighbour has the same currency, type and value; otherwise the position in the run
// of such neighbours, starting at 1.
int DenominationVersion(const TMemRecord *record);
// The display name without the package weight.
std::string DenominationName(const TMemRecord *record);
// The package weight after the TAB of the display name; 0 without a TAB or a number there.
std::int32_t PackageWeight(const TMemRecord *record);
// Sets the package weight, keeping the name (a name without TAB gets one appended).
void SetPackageWeight(TMemRecord *record, std::int32_t weight);
// Sets the name, keeping the package weight.
void SetDenominationName(TMemRecord *record, const std::string &name);

// The official piece weight of a denomination of the given version: the first matching row for
// version 0 or 1, the version-th matching row otherwise; 0 when there is none.
std::int32_t OfficialWeight(const IMemDataSetPtr &official, const std::string &currency, std::int32_t type,
                            std::int32_t value, int version);

// Translation keys of a denomination's "Status" (0..2) and "GroupType" (1..3); "" out of range.
const char *DenominationStatusKey(std::int32_t status);
const char *GroupTypeKey(std::int32_t groupType);
