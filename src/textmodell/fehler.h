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

// A read of the file a text lives in that the system refused (the disk, not
// another program). An open reports it as its own failure, "Unable to open
// file "…"", so the file layer tells it apart.
class Lesefehler : public Fehler {
public:
    using Fehler::Fehler;
};

// What a write that stopped part-way, or a disk without room, reports.
inline constexpr const char* SCHREIBFEHLER = "Stream write error";

// "File "<name>" has changed since it was opened": the file a text is read
// from was changed by somebody else while it was shown.
inline std::string geaendert(const std::string& name)
{
    return "File \"" + name + "\" has changed since it was opened";
}

// "Unable to read file "<name>"": a read of the file a text lives in failed.
// A spill file has no name of its own: its message names the folder it lies
// in, which is where the disk that failed is.
inline std::string unlesbar(const std::string& name) { return "Unable to read file \"" + name + "\""; }

} // namespace textmodell
