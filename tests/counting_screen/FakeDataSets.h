// The reference datasets as the counting screen asks for them: only table 0, the denominations.
#pragma once

#include "data/ReferenceDataSets.h"
#include "dataset/MemDataSet.h"

#include <utility>

namespace countingtest {

class FakeDataSets : public IDataSets {
public:
    explicit FakeDataSets(IMemDataSetPtr table) : m_table(std::move(table)) {}
    IMemDataSetPtr GetDataSet(int table) override { return table == 0 ? m_table : nullptr; }
    void LoadAll() override {}
    void Load(int) override {}
    void Save(int) override {}

private:
    IMemDataSetPtr m_table;
};

} // namespace countingtest
