// The base of every exception the counting library raises itself (a sheet that cannot be stored, a
// damaged recovery file, a recovery file that cannot be set aside); the database's own errors pass
// through as they are.
#pragma once

#include <stdexcept>

namespace counting {

class ECountingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace counting
