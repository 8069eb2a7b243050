// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/zeilen.h"

#include "textmodell/bytes.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace textmodell {

namespace {

std::size_t laengsteSpanneVon(const Zeilenanfaenge& anfang, std::size_t anzahl) noexcept
{
    std::size_t laengste = 0;
    for (std::size_t i = 0; i < anzahl; ++i)
        laengste = std::max<std::size_t>(laengste, anfang[i + 1] - anfang[i]);
    return laengste;
}

bool istZeilenendbyte(char c) noexcept { return c == '\n' || c == '\r'; }

// The index of where lines start, built from the pieces of a text of
// `groesse` bytes as they come, in order: each piece's line ends are written
// straight into the one index, which is sized from the first piece's
// density and grown should the text turn denser; room that stays unused is
// never touched. A piece must not end in a CR unless the text ends there
// too: whether that CR ends a line depends on the byte after it.
class Indexbau {
public:
    // With `gepackt`, for a text that lives on disk, the index is packed.
    explicit Indexbau(std::size_t groesse, bool gepackt = false) : groesse_(groesse)
    {
        if (gepackt) {
            bau_ = std::make_unique<Zeilenindex::Bau>();
            enden_puffer_ = std::make_unique_for_overwrite<std::uint64_t[]>(TEIL + bytes::NACHLAUF);
        }
    }

    // Bytes [a, e) of the text at p.
    void stueck(const char* p, std::size_t a, std::size_t e) { stueckBei(p + a, a, e - a); }

    // The `laenge` bytes at q, which are bytes [a, a + laenge) of the text.
    void stueckBei(const char* q, std::size_t a, std::size_t laenge)
    {
        if (bau_) {
            gepacktBei(q, a, laenge);
            return;
        }
        anhaengen(teil(q, a, laenge));
    }

    // What a piece of a flat index adds to it, worked out apart from it, on
    // any thread and beside other pieces (teil()), then put in its place in
    // order (anhaengen()).
    struct Teil {
        std::size_t a = 0;
        std::size_t laenge = 0;
        std::size_t anzahl = 0;                    // line ends
        std::unique_ptr<std::uint64_t[]> anfaenge; // the starts after them
        std::size_t laengste = 0;                  // the longest line between two of them
        std::uint64_t endbytes = 0;
    };
    static Teil teil(const char* q, std::size_t a, std::size_t laenge)
    {
        Teil t{a, laenge, bytes::zeilenenden(q, laenge), nullptr, 0, bytes::zeilenendbytes(q, laenge)};
        t.anfaenge = std::make_unique_for_overwrite<std::uint64_t[]>(t.anzahl + bytes::NACHLAUF);
        bytes::nachZeilenenden(q, laenge, t.anfaenge.get());
        for (std::size_t j = 0; j < t.anzahl; ++j)
            t.anfaenge[j] += a;
        t.laengste = groessterAbstand(t.anfaenge.get(), t.anzahl);
        return t;
    }
    void anhaengen(const Teil& t)
    {
        platzFuer(t.anzahl, t.laenge, t.a + t.laenge);
        anfang_.holen(1 + enden_, t.anzahl + bytes::NACHLAUF, true);
        std::uint64_t* z = anfang_.daten() + 1 + enden_;
        std::copy_n(t.anfaenge.get(), t.anzahl, z);
        if (t.anzahl > 0) {
            hoechstens_ = std::max({hoechstens_, t.laengste, static_cast<std::size_t>(z[0] - letzterAnfang_)});
            letzterAnfang_ = z[t.anzahl - 1];
        }
        enden_ += t.anzahl;
        endbytes_ += t.endbytes;
        // An index on disk keeps in memory only the entries still written.
        if (anfang_.aufPlatte() && enden_ > freiBis_ + FREI_AB) {
            anfang_.freigeben(freiBis_, enden_ - freiBis_);
            freiBis_ = enden_;
        }
    }

    // The lines of `bytes`, whose pieces have all been given, with the
    // checksums of a packed index's bytes.
    std::shared_ptr<Zeilen> fertig(Speicherblock bytes, std::shared_ptr<const Pruefsummen> pruefsummen = {})
    {
        const std::size_t n = bytes.groesse();
        if (n == 0)
            return std::make_shared<Zeilen>();
        // Line i starts at 0 or right after line end i - 1; the position
        // after a final line end is n and so doubles as the end of the last
        // line.
        const std::size_t anzahl = enden_ + (istZeilenendbyte(bytes.daten()[n - 1]) ? 0 : 1);
        if (bau_) {
            if (anzahl > enden_)
                bau_->bis(n);
            Zeilenindex index = bau_->fertig();
            return std::make_shared<Zeilen>(std::move(bytes), std::move(index), bau_->laengste(), endbytes_,
                                            std::move(pruefsummen));
        }
        hoechstens_ = std::max<std::size_t>(hoechstens_, n - letzterAnfang_);
        anfang_[anzahl] = n;
        return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang_), anzahl, hoechstens_, endbytes_);
    }

private:
    // The longest line between two of the `anzahl` starts at z.
    static std::size_t groessterAbstand(const std::uint64_t* z, std::size_t anzahl) noexcept
    {
        std::uint64_t laengste = 0;
        for (std::size_t j = 1; j < anzahl; ++j)
            laengste = std::max(laengste, z[j] - z[j - 1]);
        return static_cast<std::size_t>(laengste);
    }
    // The line ends of a piece into the packed index, a part of it at a
    // time: a part never ends between the CR and the LF of one line end.
    void gepacktBei(const char* q, std::size_t a, std::size_t laenge)
    {
        endbytes_ += bytes::zeilenendbytes(q, laenge);
        for (std::size_t t = 0; t < laenge;) {
            std::size_t m = std::min(TEIL, laenge - t);
            if (t + m < laenge && q[t + m - 1] == '\r')
                --m;
            const std::size_t neu = bytes::nachZeilenenden(q + t, m, enden_puffer_.get());
            bau_->bisAlle(enden_puffer_.get(), neu, a + t);
            enden_ += neu;
            t += m;
        }
    }

    // Room for `neu` more line ends, found in the `laenge` bytes of a piece
    // that ends at `e`.
    void platzFuer(std::size_t neu, std::size_t laenge, std::size_t e)
    {
        // Entry 0, the ends so far and these, one for the end of an open
        // last line, and the slack nachZeilenenden() may write.
        const std::size_t noetig = enden_ + neu + 2 + bytes::NACHLAUF;
        if (noetig <= anfang_.anzahl())
            return;
        // The rest of the text as dense as this piece, and a quarter more;
        // never more than one line end a byte.
        const auto rest = static_cast<std::size_t>(static_cast<double>(neu) / static_cast<double>(laenge) * 1.25
                                                   * static_cast<double>(groesse_ - e));
        const std::size_t platz =
            std::min(std::max({noetig + rest, 2 * anfang_.anzahl()}), groesse_ + 2 + bytes::NACHLAUF);
        Zeilenanfaenge groesser;
        try {
            groesser = Zeilenanfaenge(std::max(platz, noetig));
        } catch (const std::bad_alloc&) {
            // A dense start may promise more lines than come.
            groesser = Zeilenanfaenge(std::max(noetig, 2 * anfang_.anzahl()));
        }
        if (anfang_.anzahl())
            std::copy_n(anfang_.daten(), enden_ + 1, groesser.daten());
        else
            groesser[0] = 0;
        groesser.freigeben(0, enden_);
        anfang_ = std::move(groesser);
        freiBis_ = enden_;
    }

    static constexpr std::size_t FREI_AB = std::size_t{1} << 20; // entries
    // Bytes a part of a piece for the packed index (its line ends' buffer
    // stays in the processor's cache).
    static constexpr std::size_t TEIL = std::size_t{64} << 10;

    std::size_t groesse_;
    std::unique_ptr<Zeilenindex::Bau> bau_;
    std::unique_ptr<std::uint64_t[]> enden_puffer_;
    Zeilenanfaenge anfang_;
    std::size_t enden_ = 0;
    std::uint64_t letzterAnfang_ = 0;
    std::size_t hoechstens_ = 0;
    std::uint64_t endbytes_ = 0;
    std::size_t freiBis_ = 0; // the entries before it are out of memory
};

} // namespace

Zeilen::Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl)
    : Zeilen(std::move(bytes), std::move(anfang), anzahl, 0, 0)
{
    laengsteSpanne_ = laengsteSpanneVon(*anfangBesitz_, anzahl_);
    for (std::size_t i = 0; i < anzahl_; ++i)
        zeilenendbytes_ += anfang_[i + 1] - anfang_[i] - zeile(i).size();
}

Zeilen::Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl, std::size_t hoechstens,
               std::uint64_t zeilenendbytes)
    : bytes_(std::move(bytes)), anfangBesitz_(std::make_shared<const Zeilenanfaenge>(std::move(anfang))),
      anfang_(anfangBesitz_->daten()), anzahl_(anzahl), laengsteSpanne_(hoechstens), zeilenendbytes_(zeilenendbytes)
{
}

Zeilen::Zeilen(Speicherblock bytes, Zeilenindex index, std::size_t hoechstens, std::uint64_t zeilenendbytes,
               std::shared_ptr<const Pruefsummen> pruefsummen)
    : bytes_(std::move(bytes)), gepackt_(std::make_shared<const Zeilenindex>(std::move(index))),
      anzahl_(gepackt_->anzahl()), laengsteSpanne_(hoechstens), zeilenendbytes_(zeilenendbytes),
      pruefsummen_(std::move(pruefsummen))
{
}

std::function<void(std::size_t ab, const char* bytes, std::size_t laenge)> Zeilen::kopierpruefung() const
{
    if (!pruefsummen_)
        return [](std::size_t, const char*, std::size_t) {};
    // std::function wants to copy what it holds.
    auto lauf = std::make_shared<Pruefsummen::Lauf>(*pruefsummen_);
    return [lauf, summen = pruefsummen_](std::size_t ab, const char* bytes, std::size_t laenge) {
        lauf->weiter(ab, bytes, laenge);
    };
}

Zeilenfolge::Lauf Zeilenfolge::ab(std::size_t a, std::size_t hoechstens)
{
    const std::size_t n = zeilen_.anzahl();
    if (const std::uint64_t* flach = zeilen_.anfaenge())
        return {flach + a, std::min(hoechstens, n - a)};
    if (a < von_ || a >= bis_ || !puffer_) {
        if (!puffer_)
            puffer_ = std::make_unique_for_overwrite<std::uint64_t[]>(lauf_ + 1);
        von_ = a;
        bis_ = std::min(n, a + lauf_);
        zeilen_.anfaengeLesen(von_, bis_, puffer_.get());
    }
    return {puffer_.get() + (a - von_), std::min(hoechstens, bis_ - a)};
}

std::vector<std::size_t> zeilenstuecke(const Zeilen& zeilen, std::size_t stueck, std::size_t vielfaches)
{
    const std::size_t n = zeilen.anzahl();
    if (n == 0)
        return {0};
    const std::uint64_t gesamt = zeilen.anfang(n);
    // At most one bound for each piece of bytes, and the two ends.
    std::vector<std::size_t> grenzen;
    grenzen.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, gesamt / stueck)) + 2);
    grenzen.push_back(0);
    // Bounds may fall on lines k * v only.
    const std::size_t v = std::max<std::size_t>(vielfaches, 1);
    const std::size_t kandidaten = (n - 1) / v + 1;
    const auto anfangBei = [&](std::size_t k) { return zeilen.anfang(k * v); };
    for (std::uint64_t ab = stueck; ab < gesamt; ab += stueck) {
        // The first line that starts at `ab` or later, looked for from the
        // last bound on in steps that double, then halved: only entries near
        // the bound are read, so an index on disk does not come into memory
        // whole (every page a search touches brings its neighbours with it).
        const std::size_t von = grenzen.back() / v;
        std::size_t unten = von, oben = von + 1;
        while (oben < kandidaten && anfangBei(oben) < ab) {
            unten = oben;
            oben = std::min(kandidaten, von + 2 * (oben - von));
        }
        while (unten < oben) {
            const std::size_t mitte = unten + (oben - unten) / 2;
            if (anfangBei(mitte) < ab)
                unten = mitte + 1;
            else
                oben = mitte;
        }
        const std::size_t grenze = unten * v;
        if (grenze > grenzen.back() && grenze < n) {
            zeilen.freigeben(grenzen.back(), grenze);
            grenzen.push_back(grenze);
        }
    }
    zeilen.freigeben(grenzen.back(), n);
    grenzen.push_back(n);
    return grenzen;
}

std::shared_ptr<Zeilen> Zeilen::zerlegen(Speicherblock bytes)
{
    Indexbau index(bytes.groesse());
    if (bytes.groesse())
        index.stueck(bytes.daten(), 0, bytes.groesse());
    return index.fertig(std::move(bytes));
}

namespace {

// Reads with `lesen` into `bytes`, up to its size, piece by piece, and
// tells `bisher` after each how much has been read so far (false: stop).
// Returns how much was read in all (less where the file shrank meanwhile).
template <class Bisher>
std::size_t einlesen(Speicherblock& bytes, const Zeilen::Leser& lesen, Fortschritt* fortschritt, Bisher bisher)
{
    const std::size_t groesse = bytes.groesse();
    const std::size_t stueck = parallel::stueckgroesse();
    std::size_t gelesen = 0;
    while (gelesen < groesse) {
        const std::size_t n = lesen(bytes.daten() + gelesen, std::min(stueck, groesse - gelesen));
        if (n == 0)
            break;
        gelesen += n;
        if (!bisher(gelesen))
            break;
        weiterOderAnhalten(fortschritt, gelesen, groesse);
    }
    return gelesen;
}

} // namespace

namespace {

// A piece of the file read into a buffer of its own: bytes [ab, ab + laenge).
struct Gelesen {
    std::unique_ptr<char[]> puffer;
    std::size_t ab = 0;
    std::size_t laenge = 0;
};

// The lines of the file `quelle`, which is mapped and stays where it lies.
// The index is built from the file read with `lesen` into a few buffers, as
// a plain read would go through it, on a second thread while the next
// buffer is read. What has been indexed is let go as a pass lets go what it
// has read: a text bigger than the memory left would else fill the page
// cache and push out the code the program runs on.
std::shared_ptr<Zeilen> abbildenUndZerlegen(const Dateiquelle& quelle, std::size_t groesse, const Zeilen::Leser& lesen,
                                            Fortschritt* fortschritt)
{
    Speicherblock bytes = Speicherblock::ausDatei(quelle, groesse);
    const std::size_t n = bytes.groesse();
    const std::size_t stueck = std::max<std::size_t>(parallel::stueckgroesse(), 2);
    Indexbau index(n, true);
    std::size_t gelesen = 0;
    // Fills buffers from the file and hands each to `abgeben` (false: stop
    // reading). A buffer ends before a CR unless the text does: that CR
    // starts the next one.
    const auto einlesen = [&](const std::function<std::optional<Gelesen>()>& leerer,
                              const std::function<bool(Gelesen &&)>& abgeben) {
        bool crVorn = false;
        while (gelesen < n) {
            std::optional<Gelesen> g = leerer();
            if (!g)
                return false;
            std::size_t drin = 0;
            if (crVorn) {
                g->puffer[drin++] = '\r';
                crVorn = false;
            }
            g->ab = gelesen - drin;
            bool ende = false;
            while (drin < stueck && gelesen < n) {
                const std::size_t k = lesen(g->puffer.get() + drin, std::min(stueck - drin, n - gelesen));
                if (k == 0) {
                    ende = true; // shrank meanwhile: pruefen() says so
                    break;
                }
                drin += k;
                gelesen += k;
            }
            if (gelesen < n && !ende && drin > 1 && g->puffer[drin - 1] == '\r') {
                --drin;
                crVorn = true;
            }
            g->laenge = drin;
            if (drin == 0)
                break;
            if (!abgeben(std::move(*g)))
                return false;
            weiterOderAnhalten(fortschritt, gelesen, n);
            if (ende)
                break;
        }
        return true;
    };
    const auto neuerPuffer = [&] { return Gelesen{std::make_unique_for_overwrite<char[]>(stueck)}; };
    // The sums of the blocks, taken from the same buffers in the same order.
    auto summen = std::make_shared<Pruefsummen>(n, quelle.name);
    Pruefsummen::Lauf summieren = Pruefsummen::Lauf::bauen(*summen);
    // Whatever reads the text checks its bytes against these: a file that
    // grows meanwhile (a log written on) still holds the text as read.
    bytes.summenEntscheiden();
    const auto indizieren = [&](const Gelesen& g) {
        index.stueckBei(g.puffer.get(), g.ab, g.laenge);
        bytes.freigeben(g.ab, g.laenge);
    };

    if (parallel::threadzahl() == 1) {
        Gelesen einer = neuerPuffer();
        einlesen([&] { return std::optional<Gelesen>(std::move(einer)); },
                 [&](Gelesen&& g) {
                     indizieren(g);
                     summieren.weiter(g.ab, g.puffer.get(), g.laenge);
                     einer = std::move(g);
                     return true;
                 });
    } else {
        // The reader sums each buffer it has read while it is still in the
        // processor's cache. From the page cache the reader is the faster
        // of the two threads by half, and the sums cost it nothing that
        // shows; from the disk both are about as busy, and they cost a few
        // per cent. On a third thread, after the one that indexes or beside
        // it, the open from the disk took a tenth longer: the buffers then
        // wait for one more thread.
        parallel::Band<Gelesen> voll(2), leer(3);
        for (int i = 0; i < 3; ++i)
            leer.legen(neuerPuffer());
        parallel::nebeneinander(
            [&] {
                while (std::optional<Gelesen> g = voll.nehmen()) {
                    indizieren(*g);
                    if (!leer.legen(std::move(*g)))
                        return;
                }
            },
            [&] {
                const bool alle = einlesen([&] { return leer.nehmen(); },
                                           [&](Gelesen&& g) {
                                               summieren.weiter(g.ab, g.puffer.get(), g.laenge);
                                               return voll.legen(std::move(g));
                                           });
                if (alle)
                    voll.schliessen();
            },
            [&] {
                voll.aufgeben();
                leer.aufgeben();
            });
    }
    // What was read is what the mapping shows only if nobody changed the
    // file meanwhile: the sums tell for its bytes, pruefen() for a file cut
    // below them.
    bytes.pruefen();
    if (gelesen != n || summieren.stand() != n)
        throw Fehler(geaendert(quelle.name));
    return index.fertig(std::move(bytes), std::move(summen));
}

} // namespace

std::shared_ptr<Zeilen> Zeilen::lesenUndZerlegen(std::size_t groesse, const Leser& lesen, Fortschritt* fortschritt,
                                                 const Dateiquelle* quelle)
{
    if (quelle && groesse > 0 && !passtInsBudget(groesse))
        return abbildenUndZerlegen(*quelle, groesse, lesen, fortschritt);
    Speicherblock bytes(groesse);
    if (parallel::threadzahl() == 1) {
        // One thread: read everything, then split it.
        bytes.kuerzen(einlesen(bytes, lesen, fortschritt, [](std::size_t) { return true; }));
        return zerlegen(std::move(bytes));
    }

    // A few threads beside the reader take each piece as it has been read
    // and find its line ends apart from the others; the pieces join the
    // index in order. One thread alone could not keep up with the reader.
    // Meanwhile they get the pages the reader fills next, so that reading
    // does not wait for fresh memory.
    const std::size_t stueck = parallel::stueckgroesse();
    const char* const p = bytes.daten();
    Indexbau index(groesse);
    struct Stueck {
        std::size_t k = 0; // the how-manieth piece read
        std::size_t a = 0;
        std::size_t e = 0;
    };
    parallel::Band<Stueck> gelesene(static_cast<std::size_t>(-1));
    std::mutex reihe;
    std::map<std::size_t, Indexbau::Teil> wartende; // pieces done before the one next in order
    std::size_t naechstes = 0;
    std::size_t gelesen = 0;
    parallel::nebeneinander(
        [&] {
            bytes.seitenHolen(stueck, stueck);
            const std::size_t bauer = std::clamp<std::size_t>(parallel::threadzahl() - 1, 1, 4);
            parallel::stuecke(bauer, [&](std::size_t /*bauer*/) {
                while (const auto g = gelesene.nehmen()) {
                    bytes.seitenHolen(g->e + stueck, stueck);
                    Indexbau::Teil teil = Indexbau::teil(p + g->a, g->a, g->e - g->a);
                    const std::lock_guard sperre(reihe);
                    wartende.emplace(g->k, std::move(teil));
                    for (auto t = wartende.find(naechstes); t != wartende.end(); t = wartende.find(++naechstes)) {
                        index.anhaengen(t->second);
                        wartende.erase(t);
                    }
                }
            });
        },
        [&] {
            // A piece ends before a CR that ends what has been read so far.
            std::size_t uebergeben = 0;
            std::size_t k = 0;
            gelesen = einlesen(bytes, lesen, fortschritt, [&](std::size_t bisher) {
                const std::size_t bis = p[bisher - 1] == '\r' ? bisher - 1 : bisher;
                if (bis > uebergeben) {
                    if (!gelesene.legen({k++, uebergeben, bis}))
                        return false;
                    uebergeben = bis;
                }
                return true;
            });
            if (gelesen > uebergeben && !gelesene.legen({k, uebergeben, gelesen}))
                return;
            gelesene.schliessen();
        },
        [&] { gelesene.aufgeben(); });

    bytes.kuerzen(gelesen);
    return index.fertig(std::move(bytes));
}

} // namespace textmodell
