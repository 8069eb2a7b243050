// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passes over a text in pieces on every core, each piece with its bytes at
// hand. A text on disk is read by one thread in order, ahead of the others,
// which work on what it has read; a text in memory is read where it lies.

#include "textmodell/parallel.h"
#include "textmodell/zeilen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace textmodell {

// Bytes [versatz, versatz + laenge) of a text, at `daten`.
struct Stueckbytes {
    char* daten = nullptr;
    std::uint64_t versatz = 0;
    std::size_t laenge = 0;
};

// Runs arbeit(k, bytes) for every piece k below `stuecke`, whose bytes
// bereich(k) gives as {from, to}, on every core as parallel::stuecke() does.
// One thread reads the pieces from `quelle` in order, ahead of the others,
// into a few buffers of `platz` bytes that they hand round; arbeit may
// change them. Read so, the system sees one stream and reads far ahead of
// it: a text on disk read in pieces on every thread at once, through the
// mapping or not, took almost twice as long. A piece bigger than a buffer
// (a very long line) comes as bytes{nullptr}: arbeit reads it where it
// lies. The pieces follow each other, from the first's start.
//
// For a text held in the user's file, a second thread sums each piece
// after the reader and before arbeit, in order, and checks every block
// against the sums its open took (Pruefsummen): a block that differs ends
// the pass with "File "…" has changed since it was opened". On the
// reader's thread the sums slowed the totals by a quarter: the reader is
// what a pass over a text on disk waits for. Of a piece bigger than a
// buffer that thread sums only the ends, which belong to blocks begun
// before it or ended after it, read into its buffer; the thread that
// works on the piece checks the blocks that lie whole in it, where it
// lies, before arbeit reads them there: read into a buffer on one thread,
// such pieces took five times as long from the page cache.
template <class Bereich, class Arbeit>
void vorgelesen(const Zeilen& quelle, std::size_t stuecke, std::size_t platz, Bereich bereich, Arbeit arbeit,
                const std::function<bool()>& nachStueck)
{
    struct Teil {
        std::size_t k = 0;
        std::unique_ptr<char[]> bytes;
    };
    // Enough buffers for the disk to be kept busy on both sides; more only
    // take memory.
    const std::size_t puffer = std::min<std::size_t>(parallel::threadzahl(), 8) + 2;
    const Pruefsummen* const summen = quelle.pruefsummen();
    parallel::Band<Teil> leer(puffer);
    parallel::Band<Teil> voll(puffer);
    parallel::Band<Teil> gelesen(puffer); // read, not yet summed
    for (std::size_t i = 0; i < std::min(puffer, stuecke); ++i)
        leer.legen({0, std::make_unique_for_overwrite<char[]>(platz)});
    const auto aufgeben = [&] {
        leer.aufgeben();
        gelesen.aufgeben();
        voll.aufgeben();
    };
    const auto lesen = [&] {
        parallel::Band<Teil>& weiter = summen ? gelesen : voll;
        for (std::size_t k = 0; k < stuecke; ++k) {
            std::optional<Teil> teil = leer.nehmen();
            if (!teil)
                return;
            const auto [von, bis] = bereich(k);
            teil->k = k;
            if (bis - von <= platz)
                quelle.bytesLesen(von, teil->bytes.get(), static_cast<std::size_t>(bis - von));
            if (!weiter.legen(std::move(*teil)))
                return;
        }
        weiter.schliessen();
    };
    // The blocks that lie whole in bytes [von, bis): [erster, letzter).
    const auto ganzeBloecke = [&](std::uint64_t von, std::uint64_t bis) {
        constexpr std::uint64_t B = Pruefsummen::BLOCK;
        const std::uint64_t ende = bis == summen->groesse() ? bis : bis / B * B;
        const std::uint64_t erster = std::min(bis, (von + B - 1) / B * B);
        return std::pair(erster, std::max(erster, ende));
    };
    const auto pruefen = [&] {
        Pruefsummen::Lauf lauf(*summen);
        while (std::optional<Teil> teil = gelesen.nehmen()) {
            const auto [von, bis] = bereich(teil->k);
            if (bis - von <= platz) {
                lauf.weiter(von, teil->bytes.get(), static_cast<std::size_t>(bis - von));
            } else {
                const auto [erster, letzter] = ganzeBloecke(von, bis);
                for (const auto& [a, e] : {std::pair(von, erster), std::pair(letzter, bis)})
                    for (std::uint64_t b = a; b < e; b += platz) {
                        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(platz, e - b));
                        quelle.bytesLesen(b, teil->bytes.get(), m);
                        lauf.weiter(b, teil->bytes.get(), m);
                    }
            }
            if (!voll.legen(std::move(*teil)))
                return;
        }
        voll.schliessen();
    };
    parallel::nebeneinander(
        [&] {
            if (summen)
                parallel::nebeneinander(lesen, pruefen, aufgeben);
            else
                lesen();
        },
        [&] {
            // Each piece takes what the reader hands it next: they come in
            // order, one for each piece.
            parallel::stuecke(
                stuecke,
                [&](std::size_t) {
                    std::optional<Teil> teil = voll.nehmen();
                    if (!teil) // the reader gave up
                        return;
                    const auto [von, bis] = bereich(teil->k);
                    try {
                        if (summen && bis - von > platz) {
                            const auto [erster, letzter] = ganzeBloecke(von, bis);
                            quelle.bloeckePruefen(erster, letzter - erster);
                        }
                        arbeit(teil->k, bis - von <= platz
                                            ? Stueckbytes{teil->bytes.get(), von, static_cast<std::size_t>(bis - von)}
                                            : Stueckbytes{nullptr, von, 0});
                    } catch (...) {
                        // Its buffer is lost: the pieces still waiting for
                        // one, and the reader, end now.
                        aufgeben();
                        throw;
                    }
                    leer.legen(std::move(*teil));
                },
                nachStueck);
        },
        aufgeben);
}

// Runs arbeit(k, bytes) for every piece k of lines [grenzen[k], grenzen[k +
// 1]) of `zeilen`, on every core, with the piece's bytes: lines on disk
// read ahead as vorgelesen() does, lines in memory where they lie. Either
// way each piece lets its lines go when it is done.
template <class Arbeit>
void zeilenstueckweise(const Zeilen& zeilen, const std::vector<std::size_t>& grenzen, Arbeit arbeit,
                       const std::function<bool()>& nachStueck)
{
    const std::size_t stuecke = grenzen.size() - 1;
    char* const text = const_cast<char*>(zeilen.bytes().data()); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    const auto bereich = [&](std::size_t k) {
        return std::pair<std::uint64_t, std::uint64_t>(zeilen.anfang(grenzen[k]), zeilen.anfang(grenzen[k + 1]));
    };
    // Read where it lies: mapped, its pages brought in at once.
    const auto dort = [&](std::size_t k) {
        const auto [von, bis] = bereich(k);
        zeilen.holen(grenzen[k], grenzen[k + 1]);
        arbeit(k, Stueckbytes{text + von, von, static_cast<std::size_t>(bis - von)});
    };
    if (!zeilen.bytesAufPlatte()) {
        parallel::stuecke(
            stuecke,
            [&](std::size_t k) {
                dort(k);
                zeilen.freigeben(grenzen[k], grenzen[k + 1]);
            },
            nachStueck);
        return;
    }
    // A piece is about one piece size long, plus the rest of its last
    // line, or group of lines.
    const std::size_t platz = parallel::stueckgroesse() + (std::size_t{256} << 10);
    vorgelesen(
        zeilen, stuecke, platz, bereich,
        [&](std::size_t k, Stueckbytes bytes) {
            if (bytes.daten)
                arbeit(k, bytes);
            else
                dort(k);
            zeilen.freigeben(grenzen[k], grenzen[k + 1]);
        },
        nachStueck);
}

} // namespace textmodell
