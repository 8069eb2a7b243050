// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new content of a file, written beside it under a temporary name and
// put in its place only once every byte is on disk. Until then the old file
// stays byte for byte as it was; a new file that never replaced the old one
// is removed again, whatever step failed.
//
// On Windows nobody else can open the new file while it is written: it is
// renamed and, if need be, removed through the one handle that wrote it. A
// target that another program holds open without delete sharing (a virus
// scanner, the search indexer, a backup client) cannot be replaced for that
// moment: the replace is tried again with growing pauses for about 2 s.
//
// A symbolic link as the target is followed, as with the link's own file:
// the link stays, the file it names gets the new content and keeps its
// permissions.

#include "textdatei/textdatei.h"
#include "textmodell/fortschritt.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace textdatei {

class Ersatzdatei : public Senke {
public:
    // Creates the new file beside `ziel`; throws Fehler "Unable to create
    // file "…"" when it cannot be created or the target is not writable.
    explicit Ersatzdatei(const QString& ziel);
    // Removes the new file unless it has replaced the target.
    ~Ersatzdatei() override;
    Ersatzdatei(const Ersatzdatei&) = delete;
    Ersatzdatei& operator=(const Ersatzdatei&) = delete;

    // Writes all of it or throws "Stream write error".
    void schreiben(const char* p, std::size_t n) override;

    // Puts the new file on disk and in the target's place; throws "Stream
    // write error" when it cannot, and Angehalten when `fortschritt` says
    // stop while the replace waits for another program (it then hears
    // that all `gesamt` units of the work are done). Either way the target
    // is as it was.
    void ersetzen(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);

private:
    void entfernen() noexcept;

    QString ziel_; // the file that gets the content, links resolved
    QString neu_;  // the temporary file beside it
    QFile datei_;
    bool ersetzt_ = false;
};

} // namespace textdatei
