// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command's failure: carries the message the general error report shows.
// It sits in the lowest layer because the file layer, the background work
// and the windows all throw it, and the model must not depend on them.

#include <stdexcept>
#include <string>

namespace textmodell {

class Fehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a write that stopped part-way, or a disk without room, reports.
inline constexpr const char* SCHREIBFEHLER = "Stream write error";

// "File "<name>" has changed since it was opened": the file a text is read
// from was changed by somebody else while it was shown.
inline std::string geaendert(const std::string& name)
{
    return "File \"" + name + "\" has changed since it was opened";
}

} // namespace textmodell
