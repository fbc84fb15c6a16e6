// TBrenmarkDataSets: the three reference tables the program works from (configured denominations,
// currencies, official denomination data), kept as dataset files and published in the link system
// as the IDataSets service. File names, keys, field numbers and row helpers: Denominations.h.
#pragma once

#include "data/DataSetFwd.h"
#include "data/Denominations.h"
#include "noxsystem/NoxSystem.h"

#include <array>
#include <string>

class TSettings;

class IDataSets : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IDataSets;
    // The current dataset of a table (0..2).
    virtual IMemDataSetPtr GetDataSet(int table) = 0;
    // Load of tables 0, 1, 2 in that order.
    virtual void LoadAll() = 0;
    // Reads the table's file into a new dataset that replaces the old one (holders keep theirs).
    virtual void Load(int table) = 0;
    // Writes the table's dataset to its file; table 2 is refused.
    virtual void Save(int table) = 0;
};
TW_NOX_INTERFACE(IDataSets)

class TBrenmarkDataSets : public IDataSets {
public:
    // folder: where the files live, with or without a trailing "/"; the constructor loads all three.
    explicit TBrenmarkDataSets(std::string folder);

    IMemDataSetPtr GetDataSet(int table) override;
    void LoadAll() override;
    void Load(int table) override;
    void Save(int table) override;

    const std::string &Folder() const { return m_folder; }
    std::string FilePath(int table) const;

    // The folder the settings name: "Datasets" when it is set, else the per-user data folder, which
    // is created and seeded with the bundled dataset files first (files already there are kept).
    static std::string FolderFromSettings(const TSettings &settings);
    static std::string SeedUserDataFolder();

private:
    void CheckTable(int table) const;
    std::string m_folder;
    std::array<IMemDataSetPtr, 3> m_tables;
};
