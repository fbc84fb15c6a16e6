// The base of every exception the data library raises for a failed operation (Firebird, dataset
// files, missing rows). Internal faults are EInternalError
// (base/Assert.h), naming the unit.
#pragma once

#include <stdexcept>

class EDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
