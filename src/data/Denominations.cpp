/*
 * Loads and saves the three reference tables through the dataset file routines, and checks that
 * each loaded table has the fields the program reads by number. LoadDataSetTable turns every load
 * failure into an EDataSetFileError that names the path, then checkShape compares field positions
 * and types with requiredFields for that table. The row helpers split a denomination's display
 * name at its first TAB into a name and a package weight. They also number neighbouring rows that
 * share currency, type and value, and use that number to pick a row of the official table.
 */
#include "data/Denominations.h"

#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// A field position and the type it must have in the loaded dataset.
struct RequiredField {
    int number;
    TMemFieldType type;
};

// The fields the program reads by number; further fields are carried along unchanged.
const std::vector<RequiredField> &requiredFields(int table)
{
    // Built once on first use and returned by reference, so repeated loads share the same lists.
    static const std::vector<RequiredField> denominations = {
        {dfCurrency, mftAnsiString}, {dfType, mftInteger},       {dfValue, mftInteger},
        {dfWeight, mftInteger},      {dfStatus, mftInteger},     {dfDisplayName, mftAnsiString},
        {dfGroupType, mftInteger},   {dfGroupCount, mftInteger},
    };
    // Currencies need only field 0 by position; their named text fields are checked separately in
    // checkShape.
    static const std::vector<RequiredField> currencies = {{0, mftAnsiString}};
    static const std::vector<RequiredField> official = {
        {ofCurrency, mftAnsiString}, {ofType, mftInteger}, {ofValue, mftInteger}, {ofWeight, mftInteger}};
    // Any table number other than dsDenominations or dsCurrencies gets the official list.
    return table == dsDenominations ? denominations : table == dsCurrencies ? currencies : official;
}

void checkShape(int table, const IMemDataSetPtr &ds, const std::string &path)
{
    // A position past the last field and a wrong type both throw, and the message names only the
    // first field that fails.
    for (const RequiredField &f : requiredFields(table))
        if (f.number >= ds->FieldCount() || ds->FieldType(f.number) != f.type)
            throw EDataSetFileError("Dataset file has unexpected fields (field " + std::to_string(f.number) +
                                    " must be " + MemTypeName(f.type) + "): " + path);
    // FullName and Country are looked up by name, so they may sit at any position as long as they
    // are text.
    if (table == dsCurrencies)
        for (const char *name : {"FullName", "Country"})
            if (ds->FieldIndex(name) < 0 || ds->FieldType(ds->FieldIndex(name)) != mftAnsiString)
                throw EDataSetFileError(std::string("Dataset file has no text field \"") + name + "\": " + path);
}

bool sameDenomination(const TMemRecord *a, const TMemRecord *b)
{
    // A null on either side never matches, which stops DenominationVersion's backward walk at the
    // first record.
    return a && b && a->GetAnsiString(dfCurrency) == b->GetAnsiString(dfCurrency) &&
           a->GetInteger(dfType) == b->GetInteger(dfType) && a->GetInteger(dfValue) == b->GetInteger(dfValue);
}

} // namespace

IMemDataSetPtr LoadDataSetTable(int table, const std::string &path)
{
    IMemDataSetPtr loaded;
    try {
        // The explicit check gives a plain "not found" message instead of whatever the loader
        // would report.
        if (!std::filesystem::exists(path))
            throw EDataSetFileError("Dataset file not found: " + path);
        // DataSetKeys.at throws std::out_of_range for a table outside 0..2, and the handler below
        // turns that into EDataSetFileError.
        LoadDatasetFromFile(path, DataSetKeys.at(table), loaded);
    } catch (const EDataSetFileError &) {
        // Rethrown as is, so the message does not get the path appended a second time.
        throw;
    } catch (const std::exception &e) {
        throw EDataSetFileError(std::string(e.what()) + ": " + path);
    }
    // Runs outside the try because its own errors already name the path.
    checkShape(table, loaded, path);
    return loaded;
}

void SaveDataSetTable(int table, const IMemDataSetPtr &dataSet, const std::string &path)
{
    // No shape check on save; a table number outside 0..2 throws std::out_of_range unchanged.
    SaveDatasetToFile(path, dataSet, DataSetKeys.at(table));
}

// ---------------------------------------------------------------------------------------------

int DenominationVersion(const TMemRecord *record)
{
    // Only adjacent rows count, so rows with equal currency, type and value must sit next to each
    // other. For example, three such rows in a row get 1, 2 and 3, while a lone row gets 0.
    const TMemRecord *prior = record->Prior();
    if (!sameDenomination(record, prior) && !sameDenomination(record, record->Next()))
        return 0;
    int version = 1;
    // Each earlier matching neighbour adds one; the walk stops at a different row or before the
    // first record.
    for (; sameDenomination(record, prior); prior = prior->Prior())
        ++version;
    return version;
}

std::string DenominationName(const TMemRecord *record)
{
    std::string text = record->GetAnsiString(dfDisplayName);
    // Only the first TAB separates the two parts; everything after it belongs to the weight text.
    size_t tab = text.find('\t');
    return tab == std::string::npos ? text : text.substr(0, tab);
}

std::int32_t PackageWeight(const TMemRecord *record)
{
    std::string text = record->GetAnsiString(dfDisplayName);
    size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return 0;
    const char *start = text.c_str() + tab + 1;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(start, &end, 10);
    // Rejects an empty weight, trailing characters, overflow reported through errno, and values
    // outside 32 bits (long may be wider). For example, "Roll\t12500" gives 12500, and
    // "Roll\t12.5" gives 0 because parsing stops at '.'.
    if (end == start || *end || errno || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(v);
}

void SetPackageWeight(TMemRecord *record, std::int32_t weight)
{
    // The weight text is rebuilt from the name, so any old weight is replaced; a weight of 0 is
    // still written as "\t0".
    record->SetAnsiString(dfDisplayName, DenominationName(record) + "\t" + std::to_string(weight));
}

void SetDenominationName(TMemRecord *record, const std::string &name)
{
    std::string text = record->GetAnsiString(dfDisplayName);
    size_t tab = text.find('\t');
    // The TAB and everything after it are kept, so the package weight survives a rename.
    record->SetAnsiString(dfDisplayName, tab == std::string::npos ? name : name + text.substr(tab));
}

std::int32_t OfficialWeight(const IMemDataSetPtr &official, const std::string &currency, std::int32_t type,
                            std::int32_t value, int version)
{
    if (!official)
        return 0;
    // Version 0 (a lone row) and version 1 both take the first match. Version 3 takes the third
    // row, in table order, with the same currency, type and value.
    int wanted = version <= 1 ? 1 : version;
    int seen = 0;
    // Linear scan; because of the &&, seen grows only on rows where all three fields match.
    for (TMemRecord *r = official->First(); r; r = r->Next())
        if (r->GetAnsiString(ofCurrency) == currency && r->GetInteger(ofType) == type &&
            r->GetInteger(ofValue) == value && ++seen == wanted)
            return r->GetInteger(ofWeight);
    return 0;
}

const char *DenominationStatusKey(std::int32_t status)
{
    static const char *const keys[] = {"DenomAlways", "DenomScreen", "DenomNever"};
    // Out-of-range values, including negatives, give "" instead of an index outside the array.
    return status >= 0 && status <= 2 ? keys[status] : "";
}

const char *GroupTypeKey(std::int32_t groupType)
{
    static const char *const keys[] = {"GroupRoll", "GroupBag", "GroupClip"};
    // Shifted by one because 0 means no group, which therefore gives "".
    return groupType >= 1 && groupType <= 3 ? keys[groupType - 1] : "";
}
