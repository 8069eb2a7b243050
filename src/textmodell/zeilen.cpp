// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/zeilen.h"

#include "textmodell/bytes.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <new>
#include <vector>

namespace textmodell {

namespace {

std::size_t laengsteSpanne(const Zeilenanfaenge& anfang, std::size_t anzahl) noexcept
{
    std::size_t laengste = 0;
    for (std::size_t i = 0; i < anzahl; ++i)
        laengste = std::max<std::size_t>(laengste, anfang[i + 1] - anfang[i]);
    return laengste;
}

bool istZeilenendbyte(char c) noexcept { return c == '\n' || c == '\r'; }

} // namespace

Zeilen::Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl)
    : Zeilen(std::move(bytes), std::move(anfang), anzahl, 0, 0)
{
    laengsteSpanne_ = laengsteSpanne(*anfangBesitz_, anzahl_);
    for (std::size_t i = 0; i < anzahl_; ++i)
        zeilenendbytes_ += anfang_[i + 1] - anfang_[i] - zeile(i).size();
}

Zeilen::Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl, std::size_t hoechstens,
               std::uint64_t zeilenendbytes)
    : bytes_(std::move(bytes)), anfangBesitz_(std::make_shared<const Zeilenanfaenge>(std::move(anfang))),
      anfang_(anfangBesitz_->daten()), anzahl_(anzahl), laengsteSpanne_(hoechstens), zeilenendbytes_(zeilenendbytes)
{
}

std::vector<std::size_t> zeilenstuecke(const Zeilen& zeilen, std::size_t stueck)
{
    const std::size_t n = zeilen.anzahl();
    if (n == 0)
        return {0};
    const std::uint64_t gesamt = zeilen.anfang(n);
    // At most one bound for each piece of bytes, and the two ends.
    std::vector<std::size_t> grenzen;
    grenzen.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, gesamt / stueck)) + 2);
    grenzen.push_back(0);
    for (std::uint64_t ab = stueck; ab < gesamt; ab += stueck) {
        // The first line that starts at `ab` or later.
        std::size_t unten = grenzen.back(), oben = n;
        while (unten < oben) {
            const std::size_t mitte = unten + (oben - unten) / 2;
            if (zeilen.anfang(mitte) < ab)
                unten = mitte + 1;
            else
                oben = mitte;
        }
        if (unten > grenzen.back() && unten < n)
            grenzen.push_back(unten);
    }
    grenzen.push_back(n);
    return grenzen;
}

std::shared_ptr<Zeilen> Zeilen::zerlegen(Speicherblock bytes)
{
    const char* p = bytes.daten();
    const std::size_t n = bytes.groesse();
    if (n == 0)
        return std::make_shared<Zeilen>();

    // Line i starts at 0 or right after line end i - 1; the position after
    // a final line end is n and so doubles as the end of the last line.
    const std::size_t enden = bytes::zeilenenden(p, n);
    const bool offenerRest = !istZeilenendbyte(p[n - 1]);
    const std::size_t anzahl = enden + offenerRest;
    Zeilenanfaenge anfang(anzahl + 1 + bytes::NACHLAUF);
    anfang[0] = 0;
    bytes::nachZeilenenden(p, n, anfang.daten() + 1);
    anfang[anzahl] = n;
    const std::size_t hoechstens = laengsteSpanne(anfang, anzahl);
    const std::uint64_t endbytes = bytes::zeilenendbytes(p, n);
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), anzahl, hoechstens, endbytes);
}

std::shared_ptr<Zeilen> Zeilen::lesenUndZerlegen(std::size_t groesse, const Leser& lesen, Fortschritt* fortschritt)
{
    Speicherblock bytes(groesse);
    char* const p = bytes.daten();
    const std::size_t stueck = parallel::stueckgroesse();

    if (parallel::threadzahl() == 1) {
        // One thread: read everything, then split it.
        std::size_t gelesen = 0;
        while (gelesen < groesse) {
            const std::size_t n = lesen(p + gelesen, std::min(stueck, groesse - gelesen));
            if (n == 0)
                break;
            gelesen += n;
            weiterOderAnhalten(fortschritt, gelesen, groesse);
        }
        bytes.kuerzen(gelesen);
        return zerlegen(std::move(bytes));
    }

    // The indexing thread writes each piece's line ends straight into the
    // one index, sized from the first piece's density and grown should the
    // text turn denser; room that stays unused is never touched. Meanwhile it
    // gets the pages the reader fills next, so that reading does not wait for
    // fresh memory.
    Zeilenanfaenge anfang;
    std::size_t enden = 0;
    std::uint64_t letzterAnfang = 0;
    std::size_t hoechstens = 0;
    std::uint64_t endbytes = 0;
    parallel::Band<std::pair<std::size_t, std::size_t>> gelesene(static_cast<std::size_t>(-1));
    std::size_t gelesen = 0;

    parallel::nebeneinander(
        [&] {
            bytes.seitenHolen(stueck, stueck);
            while (const auto teil = gelesene.nehmen()) {
                const auto [a, e] = *teil;
                bytes.seitenHolen(e + stueck, stueck);
                const char* q = p + a;
                const std::size_t laenge = e - a;
                const std::size_t neu = bytes::zeilenenden(q, laenge);
                // Entry 0, the ends so far and these, one for the end of an
                // open last line, and the slack nachZeilenenden() may write.
                const std::size_t noetig = enden + neu + 2 + bytes::NACHLAUF;
                if (noetig > anfang.anzahl()) {
                    const auto geschaetzt = static_cast<std::size_t>(
                        static_cast<double>(neu) / static_cast<double>(laenge) * 1.25 * static_cast<double>(groesse));
                    const std::size_t platz = std::min(std::max({noetig, geschaetzt + noetig, 2 * anfang.anzahl()}),
                                                       groesse + 2 + bytes::NACHLAUF);
                    Zeilenanfaenge groesser;
                    try {
                        groesser = Zeilenanfaenge(platz);
                    } catch (const std::bad_alloc&) {
                        // A dense start may promise more lines than come.
                        groesser = Zeilenanfaenge(std::max(noetig, 2 * anfang.anzahl()));
                    }
                    if (enden)
                        std::copy_n(anfang.daten(), enden + 1, groesser.daten());
                    anfang = std::move(groesser);
                }
                std::uint64_t* z = anfang.daten() + 1 + enden;
                bytes::nachZeilenenden(q, laenge, z);
                for (std::size_t j = 0; j < neu; ++j) {
                    z[j] += a;
                    hoechstens = std::max<std::size_t>(hoechstens, z[j] - letzterAnfang);
                    letzterAnfang = z[j];
                }
                enden += neu;
                endbytes += bytes::zeilenendbytes(q, laenge);
            }
        },
        [&] {
            // A piece ends before a CR that ends what has been read so far:
            // whether it ends a line depends on the byte after it.
            std::size_t uebergeben = 0;
            while (gelesen < groesse) {
                const std::size_t n = lesen(p + gelesen, std::min(stueck, groesse - gelesen));
                if (n == 0)
                    break; // the file shrank while it was read
                gelesen += n;
                const std::size_t bis = p[gelesen - 1] == '\r' ? gelesen - 1 : gelesen;
                if (bis > uebergeben) {
                    if (!gelesene.legen({uebergeben, bis}))
                        return;
                    uebergeben = bis;
                }
                weiterOderAnhalten(fortschritt, gelesen, groesse);
            }
            if (gelesen > uebergeben && !gelesene.legen({uebergeben, gelesen}))
                return;
            gelesene.schliessen();
        },
        [&] { gelesene.aufgeben(); });

    bytes.kuerzen(gelesen);
    const std::size_t n = gelesen;
    if (n == 0)
        return std::make_shared<Zeilen>();
    const bool offenerRest = !istZeilenendbyte(p[n - 1]);
    const std::size_t anzahl = enden + offenerRest;
    anfang[0] = 0;
    anfang[anzahl] = n;
    hoechstens = std::max<std::size_t>(hoechstens, n - letzterAnfang);
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), anzahl, hoechstens, endbytes);
}

} // namespace textmodell
