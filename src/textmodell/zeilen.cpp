// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/zeilen.h"

#include "textmodell/bytes.h"
#include "textmodell/parallel.h"

#include <algorithm>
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
    std::vector<std::size_t> grenzen{0};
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

    // A piece of the text and the positions right after its line ends,
    // counted from the piece's start.
    struct Teil {
        std::size_t anfang = 0;
        std::size_t ende = 0;
        std::size_t anzahl = 0;
        std::uint64_t endbytes = 0;
        Zeilenanfaenge enden;
    };
    std::vector<Teil> teile; // the indexing thread's until both have ended
    parallel::Band<std::pair<std::size_t, std::size_t>> gelesene(static_cast<std::size_t>(-1));
    std::size_t gelesen = 0;

    parallel::nebeneinander(
        [&] {
            while (const auto stueck = gelesene.nehmen()) {
                Teil t;
                t.anfang = stueck->first;
                t.ende = stueck->second;
                const char* q = p + t.anfang;
                const std::size_t laenge = t.ende - t.anfang;
                t.anzahl = bytes::zeilenenden(q, laenge);
                t.enden = Zeilenanfaenge(t.anzahl + bytes::NACHLAUF);
                bytes::nachZeilenenden(q, laenge, t.enden.daten());
                t.endbytes = bytes::zeilenendbytes(q, laenge);
                teile.push_back(std::move(t));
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

    // The pieces' positions one after another in one index, in parallel;
    // each piece also finds its longest line, for which it needs the start
    // of the line it begins in.
    std::vector<std::size_t> ziel(teile.size());
    std::vector<std::uint64_t> davor(teile.size());
    std::size_t enden = 0;
    std::uint64_t letzterAnfang = 0;
    for (std::size_t k = 0; k < teile.size(); ++k) {
        ziel[k] = enden;
        davor[k] = letzterAnfang;
        enden += teile[k].anzahl;
        if (teile[k].anzahl)
            letzterAnfang = teile[k].anfang + teile[k].enden[teile[k].anzahl - 1];
    }
    const bool offenerRest = !istZeilenendbyte(p[n - 1]);
    const std::size_t anzahl = enden + offenerRest;
    Zeilenanfaenge anfang(anzahl + 1);
    anfang[0] = 0;
    std::vector<std::size_t> laengste(teile.size());
    parallel::stuecke(teile.size(), [&](std::size_t k) {
        const Teil& t = teile[k];
        std::uint64_t* z = anfang.daten() + 1 + ziel[k];
        std::uint64_t vorher = davor[k];
        std::size_t l = 0;
        for (std::size_t j = 0; j < t.anzahl; ++j) {
            const std::uint64_t a = t.anfang + t.enden[j];
            z[j] = a;
            l = std::max<std::size_t>(l, a - vorher);
            vorher = a;
        }
        laengste[k] = l;
    });
    anfang[anzahl] = n;
    std::size_t hoechstens = offenerRest ? n - letzterAnfang : 0;
    for (const std::size_t l : laengste)
        hoechstens = std::max(hoechstens, l);
    std::uint64_t endbytes = 0;
    for (const Teil& t : teile)
        endbytes += t.endbytes;
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), anzahl, hoechstens, endbytes);
}

} // namespace textmodell
