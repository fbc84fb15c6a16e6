// Forward declarations of the dataset types, so headers of this folder can name datasets without
// pulling in the whole dataset header.
#pragma once

#include <memory>

class IMemDataSet;
class TMemRecord;
using IMemDataSetPtr = std::shared_ptr<IMemDataSet>;
