// SPDX-License-Identifier: GPL-3.0-or-later
#include "stromausfall.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stromausfall {

namespace {

// A write torn by a power loss keeps whole blocks of this size.
constexpr std::uint64_t BLOCK = 4096;
// Up to this many changes not yet on the disk, every subset of them is
// built; above it, each one and each pair on its own.
constexpr std::size_t ALLE_BIS = 10;
// At 64 open changes one point still gets 2 + 2*64 + 2*2016 = 4162 choices; at 65 the pairs are
// dropped and 2 + 2*65 = 132 remain. Torn writes come on top of either number.
constexpr std::size_t PAARE_BIS = 64;
// The largest value of the type, so the test `dauerhaftAb <= punkt` fails at each point of a log
// until a sync sets a real one.
constexpr std::size_t NIE = SIZE_MAX;

// Callers rely on this not returning: objekt(), for one, would go on to dereference the end of its
// map.
[[noreturn]] void fehlschlag(const std::string& was) { throw std::runtime_error(was); }

std::string text(Kennung k) { return std::to_string(k.geraet) + ':' + std::to_string(k.nummer); }

std::string unter(std::string ordner, const std::string& name)
{
    ordner += '/';
    ordner += name;
    return ordner;
}

// Undoes the percent coding of a field's value: "a%20b" becomes "a b". A '%' with fewer than two
// characters after it is kept as it is, while two characters that do not start a hex number make
// std::stoi throw.
std::string dekodieren(std::string_view s)
{
    std::string aus;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            aus += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            aus += s[i];
        }
    }
    return aus;
}

// Takes one file and, for a folder, all below it. The id is handed back through `kennung` even
// when the file was already taken, because the caller needs it for the folder entry. That is how
// two hard links end up as two entries with one node.
void aufnehmenIn(Abbild& abbild, const std::string& pfad, Kennung& kennung)
{
    // lstat() looks at a symbolic link itself, so a link is stored as a link and the walk does not
    // leave the folder through it.
    struct stat s {};
    if (::lstat(pfad.c_str(), &s) != 0)
        fehlschlag("cannot look at " + pfad);
    kennung = {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
    if (abbild.knoten.count(kennung))
        return; // another name of a file already taken
    Abbild::Knoten& k = abbild.knoten[kennung];
    // Keeps the permission bits with setuid, setgid and sticky; the kind of file is held in `typ`
    // instead.
    k.modus = s.st_mode & 07777;
    k.uid = s.st_uid;
    k.gid = s.st_gid;
    if (S_ISREG(s.st_mode)) {
        k.typ = 'f';
        const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
        k.inhalt.resize(static_cast<std::size_t>(s.st_size));
        std::size_t gelesen = 0;
        // read() may return fewer bytes than asked for, hence the loop. If the file ends before
        // st_size bytes came, `gelesen` stays short and the capture fails below instead of keeping
        // a tail of zeros.
        while (fd >= 0 && gelesen < k.inhalt.size()) {
            const ssize_t n = ::read(fd, k.inhalt.data() + gelesen, k.inhalt.size() - gelesen);
            if (n <= 0)
                break;
            gelesen += static_cast<std::size_t>(n);
        }
        if (fd >= 0)
            ::close(fd);
        if (fd < 0 || gelesen != k.inhalt.size())
            fehlschlag("cannot read " + pfad);
    } else if (S_ISDIR(s.st_mode)) {
        k.typ = 'd';
        // The names are collected first, so the listing is closed before the walk descends and a
        // deep tree does not hold one open folder per level.
        std::vector<std::string> namen;
        for (const auto& e : std::filesystem::directory_iterator(pfad))
            namen.push_back(e.path().filename().string());
        for (const std::string& name : namen) {
            Kennung darin;
            aufnehmenIn(abbild, unter(pfad, name), darin);
            abbild.knoten[kennung].eintraege[name] = darin;
        }
    } else {
        // Everything that is neither a regular file nor a folder. For a symbolic link the content
        // is its target; for the others readlink() fails and the content stays empty.
        k.typ = 'a';
        char ziel[PATH_MAX];
        const ssize_t n = ::readlink(pfad.c_str(), ziel, sizeof ziel);
        if (n > 0)
            k.inhalt.assign(ziel, static_cast<std::size_t>(n));
    }
}

// The bytes of a file: pieces of the bytes before the save, of the log's
// bytes, or zeros, covering [0, groesse) in order.
struct Stueck {
    std::uint64_t von = 0, bis = 0;
    const char* quelle = nullptr; // the byte at `von`; none: zeros
};

// Holds a file's content as references into buffers owned elsewhere, so a state can be built by
// replaying writes without copying file bytes. Between calls the pieces are sorted, without gaps
// or overlaps, and end at `groesse`. The buffers must stay in place and unchanged for as long as
// an Inhalt points into them.
struct Inhalt {
    std::uint64_t groesse = 0;
    std::vector<Stueck> stuecke;

    // Growing adds zeros, shrinking cuts pieces off. Cut bytes are gone for good: 10 bytes set to
    // 5 and then back to 10 read as zeros in [5, 10), as they do after ftruncate().
    void groesseSetzen(std::uint64_t n)
    {
        if (n >= groesse) {
            if (n > groesse)
                anhaengen({groesse, n, nullptr});
            groesse = n;
            return;
        }
        // Pieces that begin at or after the new end go entirely; the one that may still cross it
        // is shortened after this. With n = 0 no piece is left.
        while (!stuecke.empty() && stuecke.back().von >= n)
            stuecke.pop_back();
        if (!stuecke.empty() && stuecke.back().bis > n)
            stuecke.back().bis = n;
        groesse = n;
    }

    // Lays [stelle, stelle + laenge) over the pieces by building the list anew. With 10 old bytes
    // at q, a write of 4 bytes at 3 from w gives [0, 3) from q, [3, 7) from w and [7, 10) from q +
    // 7. `quelle` must hold `laenge` bytes, since only the pointer is kept.
    void schreiben(std::uint64_t stelle, std::uint64_t laenge, const char* quelle)
    {
        if (laenge == 0)
            return;
        // A write beyond the end leaves a hole that reads as zeros. Filling it first keeps the
        // pieces free of gaps, which the loop below and abweichung() depend on.
        if (stelle > groesse)
            groesseSetzen(stelle);
        const std::uint64_t ende = stelle + laenge;
        std::vector<Stueck> alt;
        alt.swap(stuecke);
        bool drin = false;
        for (const Stueck& s : alt) {
            if (s.bis <= stelle) {
                anhaengen(s);
                continue;
            }
            if (s.von < stelle)
                anhaengen({s.von, stelle, s.quelle});
            // One write may cover several old pieces, but its own piece goes in once, before the
            // rest of the first piece it touches, so that the order is kept.
            if (!drin) {
                anhaengen({stelle, ende, quelle});
                drin = true;
            }
            if (s.bis > ende) {
                // What is left of an old piece behind the write. Its source pointer must move on
                // by as many bytes as its start did; a piece of zeros has no source and stays
                // without one.
                const std::uint64_t von = std::max(s.von, ende);
                anhaengen({von, s.bis, s.quelle ? s.quelle + (von - s.von) : nullptr});
            }
        }
        // No old piece reached past `stelle`, so the write begins exactly at the end of the
        // content, or the content was empty.
        if (!drin)
            anhaengen({stelle, ende, quelle});
        groesse = std::max(groesse, ende);
    }

    // Pieces that continue one another become one, so that equal bytes
    // from the same places have one signature.
    void anhaengen(const Stueck& s)
    {
        if (!stuecke.empty()) {
            Stueck& letztes = stuecke.back();
            // Two pieces join if the second one's source follows directly on the first one's, as
            // [0, 4) from p and [4, 8) from p + 4 do, or if both are zeros. Bytes from a buffer
            // and zeros do not join.
            const bool weiter = letztes.quelle ? s.quelle == letztes.quelle + (letztes.bis - letztes.von) : !s.quelle;
            if (weiter && letztes.bis == s.von) {
                letztes.bis = s.bis;
                return;
            }
        }
        stuecke.push_back(s);
    }

    // Describes the content by size, ranges and source addresses, 8 bytes plus 24 for each piece,
    // without reading file bytes. Equal signatures mean equal content while the buffers live. The
    // reverse does not hold: the same bytes written from two places of the log have two
    // signatures.
    std::string signatur() const
    {
        std::string s;
        s.reserve(stuecke.size() * 24 + 8);
        const auto zahl = [&](std::uint64_t z) { s.append(reinterpret_cast<const char*>(&z), sizeof z); };
        zahl(groesse);
        for (const Stueck& t : stuecke) {
            zahl(t.von);
            zahl(t.bis);
            zahl(reinterpret_cast<std::uintptr_t>(t.quelle));
        }
        return s;
    }

    // The first byte where it differs from `bytes`; none when equal.
    std::optional<std::uint64_t> abweichung(std::string_view bytes) const
    {
        // Walks the pieces in order, so the first difference met is the lowest one. A difference
        // in length alone counts from the end of the shorter side: 10 bytes against their own
        // first 8 give 8.
        for (const Stueck& t : stuecke) {
            if (t.von >= bytes.size())
                return t.von;
            const std::uint64_t bis = std::min<std::uint64_t>(t.bis, bytes.size());
            for (std::uint64_t i = t.von; i < bis;) {
                // Block by block: memcmp finds a difference fast, the loop where.
                const std::uint64_t n = std::min<std::uint64_t>(bis - i, 1 << 16);
                const char* da = bytes.data() + i;
                bool gleich = true;
                if (t.quelle) {
                    gleich = std::memcmp(da, t.quelle + (i - t.von), n) == 0;
                } else {
                    // A piece of zeros has no buffer to hand to memcmp, so the bytes are tested
                    // one by one.
                    for (std::uint64_t j = 0; j < n && gleich; ++j)
                        gleich = da[j] == 0;
                }
                if (!gleich) {
                    for (std::uint64_t j = 0; j < n; ++j) {
                        const char b = t.quelle ? t.quelle[i - t.von + j] : '\0';
                        if (da[j] != b)
                            return i + j;
                    }
                }
                i += n;
            }
            if (t.bis > bytes.size())
                return bytes.size();
        }
        // Only a content shorter than `bytes` can get here with unequal sizes; a longer one has
        // returned from inside the loop.
        if (groesse != bytes.size())
            return std::min<std::uint64_t>(groesse, bytes.size());
        return std::nullopt;
    }
};

// The part of a file's metadata that the check compares. Values of extended attributes are not
// kept; a call that sets one counts through the mode and owner logged with it.
struct Rechte {
    std::uint32_t modus = 0, uid = 0, gid = 0;
    bool operator==(const Rechte&) const = default;
};

std::string text(const Rechte& r)
{
    char s[64];
    std::snprintf(s, sizeof s, "mode %04o, owner %u:%u", r.modus, r.uid, r.gid);
    return s;
}

// An object is known by its index in Modell::objekte, not by its id, since an id can pass to
// another file during the log. Its fields hold the starting point; what the log does to it is kept
// as Aenderung and applied only by Zustand.
struct Objekt {
    char typ = 'f';
    Kennung kennung;
    Inhalt inhalt; // before the save; empty for a file made during it
    Rechte rechte;
    // The entries before the save, by object index. A folder made during the save starts with none
    // and gets them through changes.
    std::map<std::string, int> eintraege;
    std::string pfad; // the path it was first seen by
};

// A name in a folder set to an object, or to nothing (-1).
struct Setzung {
    int ordner = -1;
    std::string name;
    int objekt = -1;
};

// One effect of one logged call, the unit that a power loss keeps or loses. Entry changes use
// `setzungen` and `ordner`, the other kinds use `objekt` and the fields for their data. A rename
// is one change with two settings, so no state shows half of it.
struct Aenderung {
    enum Art { Schreiben, Groesse, Reservieren, RechteSetzen, Eintraege } art = Schreiben;
    std::size_t ereignis = 0;
    int objekt = -1;
    std::uint64_t stelle = 0, laenge = 0; // Groesse: the size; Reservieren: up to stelle + laenge
    const char* quelle = nullptr;
    Rechte rechte;
    std::vector<Setzung> setzungen;
    std::map<int, std::size_t> gesichert; // folder → the call that synced it after this change
    std::vector<int> ordner;              // all of them must be
    // Points count finished calls: a change synced by call 6 has the value 7, the point right
    // after that call.
    std::size_t dauerhaftAb = NIE;        // from this point on it is on the disk
};

// Puts a call into a few words for the reports, from whatever fields it has: a write of 5 bytes at
// 0 reads "write /d/doc [0, +5)", an ftruncate without a place "ftruncate /d/doc to 5". A path
// that is missing shows as "?", because feld() would throw.
std::string kurz(const Ereignis& e)
{
    std::string s = e.aufruf;
    const auto pfad = [&](const std::string& k) { return e.hat(k) ? e.feld(k) : std::string("?"); };
    if (e.hat("von_pfad"))
        s += ' ' + pfad("von_pfad") + " -> " + pfad("nach_pfad");
    else if (e.hat("pfad"))
        s += ' ' + pfad("pfad");
    if (e.hat("stelle") && e.hat("laenge"))
        s += " [" + e.feld("stelle") + ", +" + e.feld("laenge") + ")";
    else if (e.hat("laenge"))
        s += " to " + e.feld("laenge");
    if (e.ergebnis < 0)
        s += " failed: " + std::generic_category().message(e.fehler);
    return s;
}

// Turns the captured folders and the log into objects and an ordered list of changes, and notes
// from which point each change is on the disk. It is built once and then only read by the states.
// It keeps a reference to the log and pointers into `vorher` and `bytes`, so all three must
// outlive it unchanged.
class Modell {
public:
    Modell(const Abbild& vorher, const std::vector<Ereignis>& protokoll, const std::string& bytes)
        : protokoll_(protokoll)
    {
        // Maps the ids of the captured folders to object indices. It is filled completely before
        // the entries are set, since an entry may name a file that comes later in the map.
        std::map<Kennung, int> vonAbbild;
        for (const auto& [k, knoten] : vorher.knoten) {
            Objekt o;
            o.typ = knoten.typ;
            o.kennung = k;
            o.rechte = {knoten.modus, knoten.uid, knoten.gid};
            if (knoten.typ == 'f' && !knoten.inhalt.empty())
                o.inhalt.schreiben(0, knoten.inhalt.size(), knoten.inhalt.data());
            vonAbbild[k] = neu(std::move(o));
        }
        for (const auto& [k, knoten] : vorher.knoten)
            for (const auto& [name, darin] : knoten.eintraege)
                objekte[vonAbbild.at(k)].eintraege[name] = vonAbbild.at(darin);
        for (const auto& [pfad, k] : vorher.wurzeln) {
            wurzeln.emplace_back(pfad, vonAbbild.at(k));
            benennen(vonAbbild.at(k), pfad);
        }
        for (std::size_t i = 0; i < protokoll.size(); ++i)
            aufnehmen(i, protokoll[i], bytes);
    }

    // Objects and changes are only ever appended, so their indices stay valid and serve as
    // references everywhere else. `anObjekt` and `anOrdner` have one list for each object, under
    // the same index.
    std::vector<Objekt> objekte;
    std::vector<Aenderung> aenderungen;
    std::vector<std::vector<int>> anObjekt; // its bytes, size and mode, in order
    std::vector<std::vector<int>> anOrdner; // its entries, in order
    std::vector<std::pair<std::string, int>> wurzeln;

    const Ereignis& ereignis(std::size_t i) const { return protokoll_[i]; }
    std::size_t ereignisse() const { return protokoll_.size(); }
    std::string name(const Aenderung& a) const
    {
        return '#' + std::to_string(a.ereignis) + ' ' + kurz(protokoll_[a.ereignis]);
    }

private:
    const std::vector<Ereignis>& protokoll_;
    // Which object a file's id stands for, as the log goes on: an id a
    // file made during the save gets may have been another file's before.
    std::map<Kennung, int> bindung;

    // Appends an object and binds its id to it. If the id was bound to a file deleted earlier,
    // later calls in the log now mean the new object, while changes already recorded keep the
    // index of the old one.
    int neu(Objekt o)
    {
        objekte.push_back(std::move(o));
        anObjekt.emplace_back();
        anOrdner.emplace_back();
        const int i = static_cast<int>(objekte.size() - 1);
        bindung[objekte.back().kennung] = i;
        return i;
    }

    void benennen(int o, const std::string& pfad)
    {
        if (objekte[o].pfad.empty())
            objekte[o].pfad = pfad;
        if (objekte[o].typ == 'd')
            for (const auto& [name, darin] : objekte[o].eintraege)
                benennen(darin, unter(pfad, name));
    }

    // Looks an id up as it stands at this place in the log. It must therefore be called while the
    // calls are taken in, in their order; at the end of the log a reused id would lead to the
    // wrong object.
    int objekt(const Ereignis& e, const std::string& schluessel)
    {
        const Kennung k = e.kennung(schluessel);
        const auto i = bindung.find(k);
        if (i == bindung.end())
            fehlschlag("the log names a file that was not there before and was not made: " + text(k)
                       + " in: " + e.zeile);
        return i->second;
    }

    // Files the change under each folder it touches, or under its one object. As calls are taken
    // in log order, the lists are in log order too, and replaying one from front to back gives the
    // right result.
    int aendern(Aenderung a)
    {
        aenderungen.push_back(std::move(a));
        const int i = static_cast<int>(aenderungen.size() - 1);
        const Aenderung& neu = aenderungen.back();
        if (neu.art == Aenderung::Eintraege) {
            for (const int o : neu.ordner)
                anOrdner[o].push_back(i);
        } else {
            anObjekt[neu.objekt].push_back(i);
        }
        return i;
    }

    void eintragAendern(std::size_t i, std::vector<Setzung> setzungen)
    {
        Aenderung a;
        a.art = Aenderung::Eintraege;
        a.ereignis = i;
        // Each folder is listed once. sichern() compares the number of synced folders with the
        // size of this list, so a rename inside one folder listed twice would not count as synced
        // after that folder's fsync().
        for (const Setzung& s : setzungen)
            if (std::find(a.ordner.begin(), a.ordner.end(), s.ordner) == a.ordner.end())
                a.ordner.push_back(s.ordner);
        a.setzungen = std::move(setzungen);
        aendern(std::move(a));
    }

    void datenAendern(std::size_t i, Aenderung::Art art, int o, std::uint64_t stelle, std::uint64_t laenge,
                      const char* quelle = nullptr)
    {
        Aenderung a;
        a.art = art;
        a.ereignis = i;
        a.objekt = o;
        a.stelle = stelle;
        a.laenge = laenge;
        a.quelle = quelle;
        aendern(std::move(a));
    }

    static Rechte rechteVon(const Ereignis& e)
    {
        return {static_cast<std::uint32_t>(e.zahl("modus")), static_cast<std::uint32_t>(e.zahl("uid")),
                static_cast<std::uint32_t>(e.zahl("gid"))};
    }

    // A file's fsync() (or fdatasync()) or a folder's at call i.
    void sichern(std::size_t i, int o, bool nurDaten)
    {
        // Syncs the data, size and rights of this object alone. The name of a new file belongs to
        // its folder's changes, so fsync() on the file does not make the name durable; that takes
        // the folder's own fsync().
        for (const int c : anObjekt[o]) {
            Aenderung& a = aenderungen[c];
            // A change that an earlier call made durable keeps its earlier point. After
            // fdatasync() a change of rights stays open, while a change of size is covered, being
            // needed to read the data back.
            if (a.ereignis < i && a.dauerhaftAb == NIE && !(nurDaten && a.art == Aenderung::RechteSetzen))
                a.dauerhaftAb = i + 1;
        }
        for (const int c : anOrdner[o]) {
            Aenderung& a = aenderungen[c];
            if (a.ereignis >= i || a.dauerhaftAb != NIE || a.gesichert.count(o))
                continue;
            a.gesichert[o] = i;
            // An entry change is durable once all its folders are. If a rename at call 4 moves a
            // file from folder 3 to folder 5, and fsync() comes at call 6 for one and at call 9
            // for the other, it counts from point 10 on; until then it can be lost.
            if (a.gesichert.size() == a.ordner.size()) {
                std::size_t spaetestens = 0;
                for (const auto& [ordner, bei] : a.gesichert)
                    spaetestens = std::max(spaetestens, bei);
                a.dauerhaftAb = spaetestens + 1;
            }
        }
    }

    // Covers what single syncs left open, whatever the object, including renames for which only
    // one of two folders was synced.
    void allesSichern(std::size_t i)
    {
        for (Aenderung& a : aenderungen)
            if (a.ereignis < i && a.dauerhaftAb == NIE)
                a.dauerhaftAb = i + 1;
    }

    void aufnehmen(std::size_t i, const Ereignis& e, const std::string& bytes)
    {
        const std::string& f = e.aufruf;
        if (e.ergebnis < 0 || f == "close" || f == "sync_file_range")
            return; // a failed call changed nothing; these put nothing on the disk
        if (f == "open" || f == "openat" || f == "creat") {
            // An open that neither makes nor cuts a file changes nothing and falls through both
            // branches.
            if (e.zahl("neu")) {
                Objekt o;
                o.kennung = e.kennung("datei");
                o.rechte = rechteVon(e);
                o.pfad = e.feld("pfad");
                const int n = neu(std::move(o));
                // A file made without a name has no entry to lose yet; it gets one by a later
                // link.
                if (!e.zahl("namenlos"))
                    eintragAendern(i, {{objekt(e, "eintrag_ordner"), e.feld("eintrag_name"), n}});
            } else if (e.zahl("kuerzen")) {
                datenAendern(i, Aenderung::Groesse, objekt(e, "datei"), 0, 0);
            }
        } else if (f == "write" || f == "pwrite" || f == "writev" || f == "pwritev" || f == "pwritev2") {
            // A write of nothing must not extend the file, even when its place lies beyond the
            // end.
            if (e.ergebnis == 0)
                return;
            const auto daten = static_cast<std::uint64_t>(e.zahl("daten"));
            const auto laenge = static_cast<std::uint64_t>(e.zahl("laenge"));
            // `quelle` will point straight into the log's bytes, so the range has to be inside
            // them before a pointer is made.
            if (daten + laenge > bytes.size())
                fehlschlag("the log's bytes end before those of: " + e.zeile);
            datenAendern(i, Aenderung::Schreiben, objekt(e, "datei"), static_cast<std::uint64_t>(e.zahl("stelle")),
                         laenge, bytes.data() + daten);
        } else if (f == "ftruncate" || f == "truncate") {
            datenAendern(i, Aenderung::Groesse, objekt(e, "datei"), 0, static_cast<std::uint64_t>(e.zahl("laenge")));
        } else if (f == "fallocate") {
            const long long modus = e.zahl("modus");
            if (modus == FALLOC_FL_KEEP_SIZE)
                return; // room only: nothing to read changes
            // Other modes can punch, move or zero ranges. Treating them as a plain reservation
            // would give wrong content, so the check stops here.
            if (modus != 0)
                fehlschlag("a kind of fallocate the model does not know: " + e.zeile);
            datenAendern(i, Aenderung::Reservieren, objekt(e, "datei"), static_cast<std::uint64_t>(e.zahl("stelle")),
                         static_cast<std::uint64_t>(e.zahl("laenge")));
        } else if (f == "fsync" || f == "fdatasync") {
            // The shortcut of fdatasync() is applied to files only; for a folder it counts as a
            // full fsync().
            sichern(i, objekt(e, "datei"), f == "fdatasync" && e.feld("typ") != "d");
        } else if (f == "syncfs" || f == "sync") {
            allesSichern(i);
        } else if (f == "link" || f == "linkat") {
            const int o = objekt(e, "quelle");
            eintragAendern(i, {{objekt(e, "ordner"), e.feld("name"), o}});
            benennen(o, e.feld("pfad"));
        } else if (f == "rename" || f == "renameat" || f == "renameat2") {
            const long long flags = e.zahl("flags");
            const int von = objekt(e, "von_ordner"), nach = objekt(e, "nach_ordner");
            const int bewegt = objekt(e, "von_datei");
            // Both names change hands in one change, so a state has either both swapped or
            // neither.
            if (flags & RENAME_EXCHANGE) {
                eintragAendern(
                    i, {{von, e.feld("von_name"), objekt(e, "nach_datei")}, {nach, e.feld("nach_name"), bewegt}});
            } else if (flags & ~static_cast<long long>(RENAME_NOREPLACE)) {
                fehlschlag("a kind of rename the model does not know: " + e.zeile);
            } else {
                // The old name is taken away first and the new one set after it. In this order a
                // rename of a name onto itself leaves the name there, where the other order would
                // erase it.
                eintragAendern(i, {{von, e.feld("von_name"), -1}, {nach, e.feld("nach_name"), bewegt}});
            }
            benennen(bewegt, e.feld("nach_pfad"));
        } else if (f == "unlink" || f == "unlinkat" || f == "rmdir") {
            eintragAendern(i, {{objekt(e, "ordner"), e.feld("name"), -1}});
        } else if (f == "mkdir" || f == "mkdirat") {
            Objekt o;
            o.typ = 'd';
            o.kennung = e.kennung("neu");
            o.rechte = rechteVon(e);
            o.pfad = e.feld("pfad");
            const int n = neu(std::move(o));
            eintragAendern(i, {{objekt(e, "ordner"), e.feld("name"), n}});
        } else if (f == "fchmod" || f == "fchown" || f == "fsetxattr" || f == "fremovexattr" || f == "chmod"
                   || f == "fchmodat" || f == "chown" || f == "lchown" || f == "fchownat" || f == "setxattr"
                   || f == "lsetxattr" || f == "removexattr" || f == "lremovexattr") {
            Aenderung a;
            a.art = Aenderung::RechteSetzen;
            a.ereignis = i;
            a.objekt = objekt(e, "datei");
            a.rechte = rechteVon(e);
            aendern(std::move(a));
        } else {
            // A call skipped in silence could hide a change, and each state built after it would
            // be wrong, so an unknown one ends the check.
            fehlschlag("a call the model does not know: " + e.zeile);
        }
    }
};

// Which changes a state has on the disk: all of those before its point that
// were synced, and of the others those marked; one write may be torn.
struct Auswahl {
    std::size_t punkt = 0;
    // One mark for each change of the model, by its index, not by its place in `offen`.
    std::vector<char> an;
    int zerrissen = -1;
    std::uint64_t bis = 0;  // the torn write's bytes before this place are on the disk
    std::vector<int> offen; // the changes chosen from
};

// What the disk holds after a power loss for one choice of changes. Entries and contents are
// replayed from the model when first asked for and then kept, so the choice must stay fixed for
// the state's lifetime. The model is held by reference and must outlive it.
class Zustand {
public:
    Zustand(const Modell& m, Auswahl a) : m_(m), a_(std::move(a)) {}

    const std::map<std::string, int>& eintraege(int ordner)
    {
        const auto da = eintraege_.find(ordner);
        if (da != eintraege_.end())
            return da->second;
        std::map<std::string, int> e = m_.objekte[ordner].eintraege;
        // Starts from the entries before the save and applies the marked changes in log order. A
        // lost change is skipped, but later ones still apply, as a disk may keep a later change
        // and lose an earlier one.
        for (const int c : m_.anOrdner[ordner]) {
            if (!a_.an[c])
                continue;
            for (const Setzung& s : m_.aenderungen[c].setzungen) {
                // A rename between two folders is in both folders' lists; only the setting for
                // this folder belongs here.
                if (s.ordner != ordner)
                    continue;
                if (s.objekt < 0)
                    e.erase(s.name);
                else
                    e[s.name] = s.objekt;
            }
        }
        // References into the map stay valid when other folders are added, which callers need:
        // fingerabdruck() goes on iterating one folder's entries while it descends into the next.
        return eintraege_[ordner] = std::move(e);
    }

    const Inhalt& inhalt(int o)
    {
        const auto da = inhalte_.find(o);
        if (da != inhalte_.end())
            return da->second;
        Inhalt i = m_.objekte[o].inhalt;
        for (const int c : m_.anObjekt[o]) {
            if (!a_.an[c])
                continue;
            const Aenderung& a = m_.aenderungen[c];
            switch (a.art) {
            case Aenderung::Schreiben:
                // `bis` is a place in the file, not a length. A write at 1000 torn at 4096 keeps
                // 4096 - 1000 = 3096 bytes.
                i.schreiben(a.stelle, c == a_.zerrissen ? a_.bis - a.stelle : a.laenge, a.quelle);
                break;
            case Aenderung::Groesse:
                i.groesseSetzen(a.laenge);
                break;
            case Aenderung::Reservieren:
                // Reserving room can lengthen the file, with zeros, but does not shorten it: 4096
                // bytes reserved at 0 leave a file of 10000 bytes at 10000.
                if (a.stelle + a.laenge > i.groesse)
                    i.groesseSetzen(a.stelle + a.laenge);
                break;
            case Aenderung::RechteSetzen:
            case Aenderung::Eintraege:
                break;
            }
        }
        return inhalte_[o] = std::move(i);
    }

    Rechte rechte(int o) const
    {
        // Each change carries mode, owner and group together, so the last marked one decides all
        // three.
        Rechte r = m_.objekte[o].rechte;
        for (const int c : m_.anObjekt[o])
            if (a_.an[c] && m_.aenderungen[c].art == Aenderung::RechteSetzen)
                r = m_.aenderungen[c].rechte;
        return r;
    }

    // The object `pfad` names, or -1; `bruch` then says where the path ends.
    int aufloesen(const std::string& pfad, std::string* bruch = nullptr)
    {
        // The root must match whole path parts: "/a/b" covers "/a/b/c" but not "/a/bc". The first
        // root that matches decides, whether the rest of the path is found or not.
        for (const auto& [wurzel, o] : m_.wurzeln) {
            if (pfad.compare(0, wurzel.size(), wurzel) != 0
                || (pfad.size() > wurzel.size() && pfad[wurzel.size()] != '/'))
                continue;
            int jetzt = o;
            std::string bisher = wurzel;
            std::size_t anfang = wurzel.size() + 1;
            while (anfang <= pfad.size()) {
                std::size_t ende = pfad.find('/', anfang);
                if (ende == std::string::npos)
                    ende = pfad.size();
                const std::string name = pfad.substr(anfang, ende - anfang);
                anfang = ende + 1;
                // Double slashes and one at the end yield empty names, which are skipped as in
                // ordinary paths.
                if (name.empty())
                    continue;
                if (m_.objekte[jetzt].typ != 'd') {
                    if (bruch)
                        *bruch = bisher + " is no folder";
                    return -1;
                }
                const auto& e = eintraege(jetzt);
                const auto i = e.find(name);
                if (i == e.end()) {
                    if (bruch) {
                        *bruch = "no \"" + name;
                        *bruch += "\" in " + bisher;
                        *bruch += warumNicht(jetzt, name);
                    }
                    return -1;
                }
                jetzt = i->second;
                bisher = unter(bisher, name);
            }
            return jetzt;
        }
        if (bruch)
            *bruch = pfad + " is below none of the folders";
        return -1;
    }

    // Everything below the folders, as far as it tells states apart.
    std::uint64_t fingerabdruck()
    {
        // Two states get the same text when the same names lead to the same objects with the same
        // rights and the same pieces. Objects that no name reaches are left out, for nobody could
        // see them after the restart.
        std::string alles;
        std::set<int> gesehen;
        std::function<void(int)> gehen = [&](int o) {
            alles += std::to_string(o) + ';';
            // An object met a second time, by another hard link, adds only its number; its details
            // are in the text already.
            if (!gesehen.insert(o).second)
                return;
            const Rechte r = rechte(o);
            alles += std::to_string(r.modus) + ',' + std::to_string(r.uid) + ',' + std::to_string(r.gid) + ';';
            if (m_.objekte[o].typ == 'f')
                alles += inhalt(o).signatur();
            if (m_.objekte[o].typ == 'd') {
                for (const auto& [name, darin] : eintraege(o)) {
                    alles += name + '/';
                    gehen(darin);
                }
                alles += '.';
            }
        };
        for (const auto& [pfad, o] : m_.wurzeln)
            gehen(o);
        return std::hash<std::string>{}(alles);
    }

    const Auswahl& auswahl() const { return a_; }

private:
    // Why a name the folder has during the save is not there: the last
    // change that decides it.
    std::string warumNicht(int ordner, const std::string& name) const
    {
        // Goes back from the newest change made before the point. A lost change that gave the
        // name, or a kept one that took it away, explains the gap; any other is passed over and an
        // older one is tried. The result is empty if none explains it.
        for (auto c = m_.anOrdner[ordner].rbegin(); c != m_.anOrdner[ordner].rend(); ++c) {
            const Aenderung& a = m_.aenderungen[*c];
            if (a.ereignis >= a_.punkt)
                continue;
            for (const Setzung& s : a.setzungen) {
                if (s.ordner != ordner || s.name != name)
                    continue;
                if (s.objekt >= 0 && !a_.an[*c])
                    return " (" + m_.name(a) + " is not on the disk)";
                if (s.objekt < 0 && a_.an[*c])
                    return " (" + m_.name(a) + " is on the disk)";
            }
        }
        return {};
    }

    const Modell& m_;
    Auswahl a_;
    std::unordered_map<int, std::map<std::string, int>> eintraege_;
    std::unordered_map<int, Inhalt> inhalte_;
};

// A backup is told by its name alone: the given beginning and exactly six letters or digits after
// it. With "doc." the name "doc.a1B2c3" fits, "doc.a1B2" does not.
bool sicherungsname(const std::string& name, const std::string& anfang)
{
    if (name.size() != anfang.size() + 6 || name.compare(0, anfang.size(), anfang) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(anfang.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

struct Urteil {
    bool gut = true;
    std::string art;   // what the state holds, in a few words
    std::string warum; // for a state that breaks the rule
};

// Judges states against one expectation. What does not depend on the state, such as the targets'
// former rights and the names known in the backup places, is worked out once in the constructor.
// Model and expectation are held by reference.
class Pruefer {
public:
    Pruefer(const Modell& m, const Erwartung& e) : m_(m), e_(e)
    {
        // The targets as they were: their objects and mode.
        for (const std::string& ziel : e.ziele) {
            const int o = [&] {
                // Point 0 with no change marked is the folder as it was before the save.
                Zustand z(m, Auswahl{0, std::vector<char>(m.aenderungen.size(), 0), -1, 0, {}});
                return z.aufloesen(ziel);
            }();
            // A target that did not exist has no former rights, and beurteilen() then accepts its
            // new content with whatever rights it has.
            alteRechte_.push_back(o >= 0 ? std::optional<Rechte>(m.objekte[o].rechte) : std::nullopt);
            alteObjekte_.push_back(o);
        }
        // What the places for a backup hold before and after the save.
        Zustand anfang(m, Auswahl{0, std::vector<char>(m.aenderungen.size(), 0), -1, 0, {}});
        Zustand ende(m, Auswahl{m.ereignisse(), std::vector<char>(m.aenderungen.size(), 1), -1, 0, {}});
        for (const std::string& ort : e.sicherungsorte) {
            // An entry is made here for each place, even if no folder is found there, so
            // beurteilen() finds a set to ask. A name missing from both the start and the finished
            // save counts as a stray file.
            std::set<std::string>& namen = bekannt_[ort];
            for (Zustand* z : {&anfang, &ende}) {
                const int o = z->aufloesen(ort);
                if (o >= 0 && m.objekte[o].typ == 'd')
                    for (const auto& [name, darin] : z->eintraege(o))
                        namen.insert(name);
            }
        }
    }

    // The rule: each target must be whole, old or new, or else a complete backup must exist. Once
    // the save has returned, only the new content in all targets will do. Stray files and
    // incomplete backups are named in `art` but do not make a state bad.
    Urteil beurteilen(Zustand& z, bool nachDemSpeichern)
    {
        Urteil u;
        std::vector<std::string> arten, gruende;
        bool ganz = true; // every target old or new
        bool alleNeu = true;
        for (std::size_t i = 0; i < e_.ziele.size(); ++i) {
            const std::string& ziel = e_.ziele[i];
            std::string bruch;
            const int o = z.aufloesen(ziel, &bruch);
            std::string art;
            bool gut = false;
            if (o < 0) {
                art = "none";
                // If there was no old content, a missing target is simply the state before the
                // save and counts as whole.
                gut = !e_.alt;
                gruende.push_back(ziel + ": not there: ");
                gruende.back() += bruch;
            } else if (m_.objekte[o].typ != 'f') {
                art = "no file";
                gruende.push_back(ziel + " is no file");
            } else {
                const Inhalt& inhalt = z.inhalt(o);
                const auto [istAlt, istNeu] = vergleichen(inhalt);
                // New is asked before old, so a save that leaves the bytes as they were counts as
                // new; otherwise it would fail the check after the return.
                if (istNeu) {
                    art = "new";
                    gut = true;
                    const Rechte r = z.rechte(o);
                    // Applies only when another object has taken the target's name, as after a
                    // rename of a temporary file. If the old file had mode 0644 and the new one
                    // still has 0600, the state is bad despite the right content. A file written
                    // in place is not checked for this.
                    if (alteRechte_[i] && o != alteObjekte_[i] && !(r == *alteRechte_[i])) {
                        art = "new with " + text(r);
                        gut = false;
                        gruende.push_back(ziel + ": the new content with " + text(r) + ", not "
                                          + text(*alteRechte_[i]));
                    }
                } else if (istAlt) {
                    art = "old";
                    gut = true;
                } else {
                    art = "neither";
                    gruende.push_back(ziel + ": " + std::to_string(inhalt.groesse) + " bytes, " + beschreiben(inhalt));
                }
            }
            // "new with ..." is deliberately not equal to "new": content with the wrong rights
            // does not pass as a finished save.
            alleNeu = alleNeu && art == "new";
            ganz = ganz && gut;
            if (std::find(arten.begin(), arten.end(), art) == arten.end())
                arten.push_back(art);
        }
        // The backups, where they count.
        std::size_t gueltig = 0, andere = 0, fremde = 0;
        std::vector<std::string> ueberSicherungen;
        for (const std::string& ort : e_.sicherungsorte) {
            std::string bruch;
            const int o = z.aufloesen(ort, &bruch);
            if (o < 0 || m_.objekte[o].typ != 'd') {
                ueberSicherungen.push_back("no backup in " + ort);
                ueberSicherungen.back() += ": " + bruch;
                continue;
            }
            for (const auto& [name, darin] : z.eintraege(o)) {
                if (!sicherungsname(name, e_.sicherungsname)) {
                    // A file neither there before nor after the save.
                    fremde += bekannt_[ort].count(name) == 0;
                    continue;
                }
                // A backup counts only as a regular file with every byte of the old content. A
                // half-written one cannot save the user's data and goes to the incomplete ones.
                if (e_.alt && m_.objekte[darin].typ == 'f' && !z.inhalt(darin).abweichung(*e_.alt)) {
                    ++gueltig;
                } else {
                    ++andere;
                    const Inhalt& i = z.inhalt(darin);
                    std::string& g = ueberSicherungen.emplace_back(unter(ort, name));
                    g += ": " + std::to_string(i.groesse);
                    g += " bytes, ";
                    g += e_.alt ? "differs from the old content at byte "
                                      + std::to_string(i.abweichung(*e_.alt).value_or(0))
                                : std::string("there was no old content");
                }
            }
        }
        for (std::size_t i = 0; i < arten.size(); ++i)
            u.art += (i ? "/" : "") + arten[i];
        if (gueltig)
            u.art += " + backup";
        if (andere)
            u.art += " + incomplete backup";
        if (fremde)
            u.art += " + stray file";
        // One valid backup makes up for any damaged target, since the old content can be restored
        // from it.
        u.gut = ganz || (gueltig > 0 && e_.alt);
        // Comes after the rule above and overrides it: a returned save promised the new content,
        // so neither a whole old file nor a backup is enough here.
        if (nachDemSpeichern && !alleNeu) {
            u.gut = false;
            gruende.insert(gruende.begin(), "the save has returned, but the new content is not on the disk");
        }
        if (!u.gut) {
            for (const std::string& g : ueberSicherungen)
                gruende.push_back(g);
            for (const std::string& g : gruende)
                u.warum += "\n      " + g;
        }
        return u;
    }

private:
    std::pair<bool, bool> vergleichen(const Inhalt& i)
    {
        // Many states share the same content, and comparing bytes is the slow part, so results are
        // kept by signature. This works because the buffers the addresses point into and the
        // expected contents do not change during the check.
        std::string s = i.signatur();
        const auto da = vergleiche_.find(s);
        if (da != vergleiche_.end())
            return da->second;
        const bool istAlt = e_.alt && !i.abweichung(*e_.alt);
        const bool istNeu = !i.abweichung(e_.neu);
        return vergleiche_[std::move(s)] = {istAlt, istNeu};
    }

    // Called only for content that is neither old nor new, so each comparison finds a place and
    // the 0 in value_or() does not come into play.
    std::string beschreiben(const Inhalt& i) const
    {
        std::string s;
        if (e_.alt)
            s += "not the old content (from byte " + std::to_string(i.abweichung(*e_.alt).value_or(0)) + " on), ";
        s += "not the new content (from byte " + std::to_string(i.abweichung(e_.neu).value_or(0)) + " on)";
        return s;
    }

    const Modell& m_;
    const Erwartung& e_;
    std::vector<std::optional<Rechte>> alteRechte_;
    std::vector<int> alteObjekte_;
    std::map<std::string, std::set<std::string>> bekannt_;
    std::unordered_map<std::string, std::pair<bool, bool>> vergleiche_;
};

// The places a torn write may end: each block bound inside it, or the
// first, the middle and the last where it crosses more than three.
std::vector<std::uint64_t> rissstellen(const Aenderung& a)
{
    // A write at 1000 of 10000 bytes ends at 11000 and may tear at 4096 and 8192. One of 40960
    // bytes at 0 has nine bounds inside it and is tried at 4096, 20480 and 36864.
    const std::uint64_t ende = a.stelle + a.laenge;
    const std::uint64_t erste = (a.stelle / BLOCK + 1) * BLOCK;
    // No block bound lies strictly inside, so the write is kept or lost as a whole; a write of
    // exactly one aligned block is such a case.
    if (erste >= ende)
        return {};
    // Taking ende - 1 keeps a bound that coincides with the end out of the list; tearing there
    // would be the whole write.
    const std::uint64_t letzte = (ende - 1) / BLOCK * BLOCK;
    const std::uint64_t anzahl = (letzte - erste) / BLOCK + 1;
    if (anzahl > 3)
        return {erste, erste + anzahl / 2 * BLOCK, letzte};
    std::vector<std::uint64_t> alle;
    for (std::uint64_t b = erste; b <= letzte; b += BLOCK)
        alle.push_back(b);
    return alle;
}

// The objects some name may reach at a point: a folder below which they
// are, or were, or are given a name by a change before it.
std::vector<char> benennbar(const Modell& m, std::size_t punkt)
{
    std::vector<char> ja(m.objekte.size(), 0);
    for (const auto& [pfad, o] : m.wurzeln)
        ja[o] = 1;
    // Repeats until a pass adds nothing, because an object may be reached through a folder that is
    // itself found later in the same pass. An object is only ever added, so the loop ends.
    for (bool weiter = true; weiter;) {
        weiter = false;
        const auto nehmen = [&](int ordner, int o) {
            if (ja[ordner] && o >= 0 && !ja[o]) {
                ja[o] = 1;
                weiter = true;
            }
        };
        for (std::size_t o = 0; o < m.objekte.size(); ++o)
            for (const auto& [name, darin] : m.objekte[o].eintraege)
                nehmen(static_cast<int>(o), darin);
        // Whether the change is on the disk plays no part. The result covers names from any
        // choice, so an object may be marked that a given state does not show.
        for (const Aenderung& a : m.aenderungen)
            if (a.ereignis < punkt)
                for (const Setzung& z : a.setzungen)
                    nehmen(z.ordner, z.objekt);
    }
    return ja;
}

// The choices of changes not yet on the disk that a point is checked with.
// A change to a file no name reaches yet (a new file before it is linked)
// shows in no state: it is taken as made, and not chosen from.
std::vector<Auswahl> auswahlen(const Modell& m, std::size_t punkt)
{
    // Decides for each change before the point whether it is fixed or open, then builds choices
    // over the open ones only. `grund` has a mark for each change of the model, `wahl` one for
    // each open change, in the order of `offen`.
    const std::vector<char> sichtbar = benennbar(m, punkt);
    std::vector<char> grund(m.aenderungen.size(), 0);
    std::vector<int> offen;
    for (std::size_t c = 0; c < m.aenderungen.size(); ++c) {
        const Aenderung& a = m.aenderungen[c];
        if (a.ereignis >= punkt)
            continue;
        bool zeigt = a.art != Aenderung::Eintraege && sichtbar[a.objekt];
        for (const int o : a.ordner)
            zeigt = zeigt || sichtbar[o];
        // Leaving unseen changes out keeps the number of choices down: ten writes to an unlinked
        // temporary file would otherwise mean 1024 states that all look the same. At the first
        // point after the link they are open, unless synced by then.
        if (a.dauerhaftAb <= punkt || !zeigt)
            grund[c] = 1;
        else
            offen.push_back(static_cast<int>(c));
    }
    const std::size_t n = offen.size();
    std::vector<Auswahl> aus;
    std::set<std::string> schon;
    // Turns a selection into a choice and drops one built before. A torn write is marked as
    // present whatever the selection says, because part of it is on the disk and inhalt() must
    // replay it.
    const auto nehmen = [&](const std::vector<char>& wahl, int zerrissen, std::uint64_t bis) {
        std::string schluessel(wahl.begin(), wahl.end());
        schluessel += ':' + std::to_string(zerrissen) + ':' + std::to_string(bis);
        if (!schon.insert(schluessel).second)
            return;
        Auswahl a{punkt, grund, -1, 0, offen};
        for (std::size_t i = 0; i < n; ++i)
            a.an[offen[i]] = wahl[i];
        if (zerrissen >= 0) {
            a.an[zerrissen] = 1;
            a.zerrissen = zerrissen;
            a.bis = bis;
        }
        aus.push_back(std::move(a));
    };
    const std::vector<char> alle(n, 1), keine(n, 0);
    // Bit i of the mask stands for open change i. No open change still gives one choice, 10 give
    // 1024. From 11 on the other branch takes over, with 2 + 2*11 + 2*55 = 134.
    if (n <= ALLE_BIS) {
        for (std::uint64_t maske = 0; maske < (std::uint64_t{1} << n); ++maske) {
            std::vector<char> wahl(n);
            for (std::size_t i = 0; i < n; ++i)
                wahl[i] = static_cast<char>((maske >> i) & 1);
            nehmen(wahl, -1, 0);
        }
    } else {
        nehmen(alle, -1, 0);
        nehmen(keine, -1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            // Flips are made from both ends: one or two changes lost while the rest arrived, and
            // one or two arrived while the rest was lost.
            for (const auto& basis : {alle, keine}) {
                std::vector<char> wahl = basis;
                wahl[i] = static_cast<char>(!wahl[i]);
                nehmen(wahl, -1, 0);
                if (n > PAARE_BIS)
                    continue;
                for (std::size_t j = i + 1; j < n; ++j) {
                    std::vector<char> paar = wahl;
                    paar[j] = static_cast<char>(!paar[j]);
                    nehmen(paar, -1, 0);
                }
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Aenderung& a = m.aenderungen[offen[i]];
        if (a.art != Aenderung::Schreiben)
            continue;
        // A torn write is tried with all other open changes present and with none of them, not
        // with every mix, so the number grows only with the writes.
        for (const std::uint64_t bis : rissstellen(a))
            for (const auto& basis : {alle, keine})
                nehmen(basis, offen[i], bis);
    }
    return aus;
}

std::string beschreiben(const Modell& m, const Auswahl& a)
{
    std::string auf, nicht, halb;
    for (const int c : a.offen) {
        const Aenderung& x = m.aenderungen[c];
        // The torn write is asked for first, since it is also marked as present in `an`.
        std::string& wohin = c == a.zerrissen ? halb : a.an[c] ? auf : nicht;
        wohin += "\n        " + m.name(x);
        if (c == a.zerrissen)
            wohin += ", torn at byte " + std::to_string(a.bis);
    }
    std::string s;
    if (!nicht.empty())
        s += "\n      lost:" + nicht;
    if (!halb.empty())
        s += "\n      in part:" + halb;
    if (!auf.empty())
        s += "\n      on the disk, not synced:" + auf;
    return s;
}

// The same on one line, by the changes' numbers.
std::string kurzBeschreiben(const Modell& m, const Auswahl& a)
{
    std::string nicht, halb;
    for (const int c : a.offen) {
        const std::string nr = '#' + std::to_string(m.aenderungen[c].ereignis);
        if (c == a.zerrissen)
            halb += ' ' + nr + " torn at byte " + std::to_string(a.bis);
        else if (!a.an[c])
            nicht += ' ' + nr;
    }
    std::string s = "with lost:" + (nicht.empty() ? std::string(" none") : nicht);
    if (!halb.empty())
        s += ", in part:" + halb;
    return s;
}

// A point p lies after call p - 1 and before call p; point 0 is before the log begins.
std::string nachPunkt(const Modell& m, std::size_t punkt)
{
    if (punkt == 0)
        return "before the first call";
    return "after #" + std::to_string(punkt - 1) + ' ' + kurz(m.ereignis(punkt - 1));
}

// The folders the log leaves against those after the save.
void vergleichen(const Modell& m, Zustand& z, const Abbild& nachher, const std::string& pfad, int o, Kennung k,
                 std::string& abweichung)
{
    // Checks the model itself: with all changes applied, the replayed folder must equal the one
    // really found after the save. Differences are added to `abweichung` and the walk goes on, so
    // one run reports them all.
    const Abbild::Knoten& n = nachher.knoten.at(k);
    const Objekt& obj = m.objekte[o];
    // With different kinds there is nothing sensible to compare below, so this branch of the tree
    // ends here.
    if (obj.typ != n.typ) {
        abweichung += pfad + ": the log leaves a '" + std::string(1, obj.typ) + "', the disk has a '"
                      + std::string(1, n.typ) + "'\n";
        return;
    }
    if (!(obj.kennung == k))
        abweichung += pfad + ": the log leaves " + text(obj.kennung) + ", the disk has " + text(k) + '\n';
    const Rechte r = z.rechte(o);
    if (!(r == Rechte{n.modus, n.uid, n.gid}))
        abweichung +=
            pfad + ": the log leaves " + text(r) + ", the disk has " + text(Rechte{n.modus, n.uid, n.gid}) + '\n';
    if (n.typ == 'f') {
        if (const auto bei = z.inhalt(o).abweichung(n.inhalt))
            abweichung += pfad + ": the log leaves " + std::to_string(z.inhalt(o).groesse) + " bytes, the disk has "
                          + std::to_string(n.inhalt.size()) + ", different from byte " + std::to_string(*bei) + '\n';
    }
    if (n.typ != 'd')
        return;
    const auto& e = z.eintraege(o);
    // Names are compared in both directions: first those only the log has, then those only the
    // disk has. Names on both sides are followed down.
    for (const auto& [name, darin] : e)
        if (!n.eintraege.count(name))
            abweichung += unter(pfad, name) + ": the log leaves it, the disk has none\n";
    for (const auto& [name, darin] : n.eintraege) {
        const auto i = e.find(name);
        if (i == e.end())
            abweichung += unter(pfad, name) + ": the disk has it, the log leaves none\n";
        else
            vergleichen(m, z, nachher, unter(pfad, name), i->second, darin, abweichung);
    }
}

} // namespace

const std::string& Ereignis::feld(const std::string& schluessel) const
{
    const auto i = felder.find(schluessel);
    if (i == felder.end())
        fehlschlag("no " + schluessel + " in: " + zeile);
    return i->second;
}

// Numbers are read as decimal, so a mode has to be logged as 420 for 0644. Text that is no number
// makes std::stoll throw.
long long Ereignis::zahl(const std::string& schluessel) const { return std::stoll(feld(schluessel)); }

// An id is written as device and inode number, "2049:77", the form text() gives it in messages.
Kennung Ereignis::kennung(const std::string& schluessel) const
{
    const std::string& s = feld(schluessel);
    const std::size_t schnitt = s.find(':');
    if (schnitt == std::string::npos)
        fehlschlag("no file id in " + schluessel + " of: " + zeile);
    return {std::stoull(s.substr(0, schnitt)), std::stoull(s.substr(schnitt + 1))};
}

// All roots share one node map, so a file linked into two of them is one node.
Abbild aufnehmen(const std::vector<std::string>& wurzeln)
{
    Abbild a;
    for (const std::string& w : wurzeln) {
        Kennung k;
        aufnehmenIn(a, w, k);
        a.wurzeln.emplace_back(w, k);
    }
    return a;
}

std::vector<Ereignis> protokollLesen(const std::string& datei)
{
    std::ifstream f(datei);
    if (!f)
        fehlschlag("cannot read the log " + datei);
    std::vector<Ereignis> alle;
    std::string zeile;
    while (std::getline(f, zeile)) {
        std::istringstream teile(zeile);
        Ereignis e;
        std::size_t nr = 0;
        // The number at the start of a line must equal its index. A lost, doubled or empty line
        // therefore stops the check, instead of shifting the numbers in the reports.
        if (!(teile >> nr >> e.aufruf >> e.ergebnis >> e.fehler) || nr != alle.size())
            fehlschlag("a line the log should not have: " + zeile);
        std::string feld;
        // Fields are split at white space, so a blank inside a value has to be percent-coded. The
        // first '=' ends the key, later ones belong to the value, and a key given twice keeps its
        // last value.
        while (teile >> feld) {
            const std::size_t gleich = feld.find('=');
            if (gleich == std::string::npos)
                fehlschlag("a field without a value in: " + zeile);
            e.felder[feld.substr(0, gleich)] = dekodieren(std::string_view(feld).substr(gleich + 1));
        }
        e.zeile = zeile;
        alle.push_back(std::move(e));
    }
    return alle;
}

// Runs the whole check: builds the model, compares it with the real result if `nachher` is given,
// then tries the states of each point. A difference from the real result goes to `abweichung` and
// does not stop the rest; input that makes no sense throws.
Befund pruefen(const Abbild& vorher, const Abbild* nachher, const std::vector<Ereignis>& protokoll,
               const std::string& bytes, const Erwartung& erwartung)
{
    const Modell m(vorher, protokoll, bytes);
    Befund b;
    if (nachher) {
        Zustand alles(m, Auswahl{protokoll.size(), std::vector<char>(m.aenderungen.size(), 1), -1, 0, {}});
        for (const auto& wurzel : m.wurzeln) {
            const auto k = std::find_if(nachher->wurzeln.begin(), nachher->wurzeln.end(),
                                        [&](const auto& w) { return w.first == wurzel.first; });
            if (k == nachher->wurzeln.end())
                fehlschlag("the folders after the save lack " + wurzel.first);
            vergleichen(m, alles, *nachher, wurzel.first, wurzel.second, k->second, b.abweichung);
        }
    }
    Pruefer pruefer(m, erwartung);
    std::unordered_set<std::uint64_t> verschieden;
    // A log of n calls has n + 1 points. A power loss during a call is covered by the point after
    // it, where that call's changes are still open and its write may be torn.
    for (std::size_t punkt = 0; punkt <= protokoll.size(); ++punkt) {
        const bool zuletzt = punkt == protokoll.size();
        std::map<std::string, std::size_t> arten;
        std::size_t schlecht = 0;
        std::vector<Auswahl> wahl = auswahlen(m, punkt);
        for (Auswahl& a : wahl) {
            // The choice is moved into the state, so later uses must go through z.auswahl(). The
            // number of elements in `wahl` stays the same and is still good for the summary.
            Zustand z(m, std::move(a));
            // Different points often lead to the same disk, so states are counted twice over: all
            // that were built, and those that differ by fingerprint.
            verschieden.insert(z.fingerabdruck());
            const Urteil u = pruefer.beurteilen(z, zuletzt);
            ++arten[u.art];
            ++b.zustaende;
            if (u.gut)
                continue;
            // A few of each point in full, the others by what they lost.
            std::string f = zuletzt ? "after the save has returned" : nachPunkt(m, punkt);
            f += ": " + u.art;
            f += ++schlecht <= 3 ? u.warum + beschreiben(m, z.auswahl()) : " too, " + kurzBeschreiben(m, z.auswahl());
            b.fehler.push_back(std::move(f));
        }
        std::string zeile = nachPunkt(m, punkt) + ": " + std::to_string(wahl.size()) + " states:";
        for (const auto& [art, anzahl] : arten)
            zeile += ' ' + art + " " + std::to_string(anzahl) + ',';
        // Each point has at least one choice and so at least one kind, which means there is a last
        // comma to take off.
        zeile.pop_back();
        if (schlecht)
            zeile += "  <- " + std::to_string(schlecht) + " break the rule";
        b.schritte.push_back(zeile);
    }
    b.verschiedene = verschieden.size();
    // The paths from the folder that holds the first of them on.
    if (!vorher.wurzeln.empty()) {
        const std::string& w = vorher.wurzeln.front().first;
        // For a first root "/tmp/x/doc" this is "/tmp/x/", and the reports then begin their paths
        // at "doc".
        const std::string oben = w.substr(0, w.rfind('/') + 1);
        const auto kuerzen = [&](std::string& t) {
            // A root directly below "/" would give just "/", and erasing that would strip every
            // slash from the texts, hence the test for more than one character.
            for (std::size_t i = 0; oben.size() > 1 && (i = t.find(oben, i)) != std::string::npos;)
                t.erase(i, oben.size());
        };
        for (std::string& t : b.schritte)
            kuerzen(t);
        for (std::string& t : b.fehler)
            kuerzen(t);
        kuerzen(b.abweichung);
    }
    return b;
}

} // namespace stromausfall
