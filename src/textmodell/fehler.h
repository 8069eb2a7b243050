#pragma once
// A command's failure: carries the message the general error report shows.

#include <stdexcept>

namespace textmodell {

class Fehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace textmodell
