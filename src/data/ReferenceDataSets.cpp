#include "data/ReferenceDataSets.h"

#include "data/Database.h"

#include "base/Assert.h"
#include "data/DataFolders.h"
#include "shell/Settings.h"

#include <filesystem>

namespace {

// Faults of the reference tables keep the fixed texts they have always had ("Internal error:
// dataset not saveable!"), which name no unit, while still being internal errors of this unit.
class EDatasetsInternalError : public EInternalError {
public:
    explicit EDatasetsInternalError(const std::string &text) : EInternalError("UnitDatasets", text), m_text(text) {}
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

} // namespace

TBrenmarkDataSets::TBrenmarkDataSets(std::string folder) : m_folder(std::move(folder))
{
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    LoadAll();
}

void TBrenmarkDataSets::CheckTable(int table) const
{
    if (table < 0 || table > 2)
        throw EDatasetsInternalError("Internal error: unknown dataset " + std::to_string(table));
}

std::string TBrenmarkDataSets::FilePath(int table) const
{
    CheckTable(table);
    return m_folder + DataSetFileNames[table];
}

IMemDataSetPtr TBrenmarkDataSets::GetDataSet(int table)
{
    CheckTable(table);
    return m_tables[table];
}

void TBrenmarkDataSets::LoadAll()
{
    for (int table = 0; table < 3; ++table)
        Load(table);
}

void TBrenmarkDataSets::Load(int table)
{
    const std::string path = FilePath(table);
    // Only a complete, valid file replaces the table; holders of the old dataset keep it.
    m_tables[table] = LoadDataSetTable(table, path);
}

void TBrenmarkDataSets::Save(int table)
{
    CheckTable(table);
    if (table > 1)
        throw EDatasetsInternalError("Internal error: dataset not saveable!");
    if (!m_tables[table])
        throw EDatasetsInternalError("Internal error: dataset not loaded");
    std::error_code ec;
    if (!m_folder.empty())
        std::filesystem::create_directories(m_folder, ec);
    SaveDataSetTable(table, m_tables[table], FilePath(table));
}

std::string TBrenmarkDataSets::SeedUserDataFolder()
{
    std::string folder = UserDataFolder();
    SeedFolder(folder, BundledDataFolder(), {DataSetFileNames.begin(), DataSetFileNames.end()});
    return folder + "/";
}

std::string TBrenmarkDataSets::FolderFromSettings(const TSettings &settings)
{
    if (!settings.Datasets.empty())
        return settings.Datasets;
    return SeedUserDataFolder();
}
