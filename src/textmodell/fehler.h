// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command's failure: carries the message the general error report shows.
// It sits in the lowest layer because the file layer, the background work
// and the windows all throw it, and the model must not depend on them.

#include <stdexcept>

namespace textmodell {

class Fehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace textmodell
