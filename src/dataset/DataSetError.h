// The base of every exception the dataset library raises (dataset rules, stream files, CSV).
#pragma once

#include <stdexcept>

class EDataSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
