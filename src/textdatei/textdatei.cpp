// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/textdatei.h"

#include "textdatei/ersatzdatei.h"
#include "textdatei/freigabe.h"
#include "textdatei/ueberschreibung.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace textdatei {

using textmodell::Fehler;
using textmodell::Speicherblock;
using textmodell::Zeilen;
using textmodell::Zeilenansicht;

namespace {

// Lines with CR LF after each, collected into large writes: a block holds
// whole lines, and after them, written straight from the text, one line
// that is longer than a block.
struct Block {
    std::unique_ptr<char[]> puffer;
    std::size_t belegt = 0;
    std::string_view lang;
    bool mitLanger = false;
    std::size_t zeilenVon = 0;  // its lines are [zeilenVon, zeilenBis)
    std::size_t zeilenBis = 0;  // the lines before this one are in it or earlier
    std::uint64_t bytesBis = 0; // where line zeilenBis starts in the text
};

class Blockschreiber {
public:
    Blockschreiber(Senke& senke, const Zeilenansicht& zeilen, textmodell::Fortschritt* fortschritt)
        : senke_(senke), zeilen_(zeilen), fortschritt_(fortschritt), groesse_(textmodell::parallel::stueckgroesse()),
          folge_(*zeilen.zeilen())
    {
        if (const textmodell::Pruefsummen* summen = zeilen.zeilen()->pruefsummen())
            pruefung_.emplace(*summen);
    }

    Block neuerBlock() const
    {
        Block b;
        b.puffer = std::make_unique_for_overwrite<char[]>(groesse_); // every byte is written before it is read
        return b;
    }

    // Fills `b` with the lines from `i` on; `i` moves past them. Called
    // from one thread only.
    void fuellen(Block& b, std::size_t& i)
    {
        b.belegt = 0;
        b.mitLanger = false;
        b.zeilenVon = i;
        const std::size_t n = zeilen_.anzahl();
        // A block's worth of lines on disk, brought in at once.
        if (i < n)
            zeilen_.zeilen()->bytesHolen(folge_.anfang(i), groesse_);
        while (i < n) {
            const std::string_view z = folge_.zeile(i).substr(0, zeilen_.schnitt());
            if (z.size() + 2 <= groesse_ - b.belegt) {
                char* p = b.puffer.get() + b.belegt;
                if (!z.empty()) // the lines of empty codes have no bytes at all
                    std::memcpy(p, z.data(), z.size());
                p[z.size()] = '\r';
                p[z.size() + 1] = '\n';
                b.belegt += z.size() + 2;
                ++i;
                continue;
            }
            if (z.size() + 2 > groesse_) {
                b.lang = z;
                b.mitLanger = true;
                ++i;
            }
            break;
        }
        b.zeilenBis = i;
        if (pruefung_)
            b.bytesBis = folge_.anfang(i);
    }

    // For a text held in the user's file: the bytes the lines of `b` were
    // copied from, line ends included, checked against the sums its open
    // took, block after block in order. Once they are copied: what is
    // written is then what was summed. A line longer than a block is
    // summed where it lies, and written from there.
    void summieren(const Block& b)
    {
        const std::uint64_t von = pruefung_->stand();
        if (b.bytesBis > von)
            pruefung_->weiter(von, zeilen_.zeilen()->bytes().data() + von, static_cast<std::size_t>(b.bytesBis - von));
    }

    void schreibenUndFragen(const Block& b)
    {
        senke_.schreiben(b.puffer.get(), b.belegt);
        if (b.mitLanger) {
            senke_.schreiben(b.lang.data(), b.lang.size());
            senke_.schreiben("\r\n", 2);
        }
        zeilen_.zeilen()->freigeben(b.zeilenVon, b.zeilenBis);
        textmodell::weiterOderAnhalten(fortschritt_, b.zeilenBis, zeilen_.anzahl());
    }

    // Block after block on this thread.
    void nacheinander()
    {
        Block b = neuerBlock();
        std::size_t i = 0;
        while (i < zeilen_.anzahl()) {
            fuellen(b, i);
            if (pruefung_)
                summieren(b);
            schreibenUndFragen(b);
        }
    }

    // The next block is filled on a second thread while this one writes,
    // and summed on a third between them: a save from the page cache waits
    // for the thread that fills, which with the sums (and a step for each
    // line to take them) took a fifth longer.
    void nebeneinander()
    {
        textmodell::parallel::Band<Block> leer(3), gefuellt(2), voll(2);
        for (int k = 0; k < (pruefung_ ? 3 : 2); ++k)
            leer.legen(neuerBlock());
        const auto aufgeben = [&] {
            leer.aufgeben();
            gefuellt.aufgeben();
            voll.aufgeben();
        };
        const auto alleFuellen = [&] {
            textmodell::parallel::Band<Block>& weiter = pruefung_ ? gefuellt : voll;
            std::size_t i = 0;
            while (i < zeilen_.anzahl()) {
                std::optional<Block> b = leer.nehmen();
                if (!b)
                    return;
                fuellen(*b, i);
                if (!weiter.legen(std::move(*b)))
                    return;
            }
            weiter.schliessen();
        };
        const auto alleSummieren = [&] {
            while (std::optional<Block> b = gefuellt.nehmen()) {
                summieren(*b);
                if (!voll.legen(std::move(*b)))
                    return;
            }
            voll.schliessen();
        };
        textmodell::parallel::nebeneinander(
            [&] {
                if (pruefung_)
                    textmodell::parallel::nebeneinander(alleFuellen, alleSummieren, aufgeben);
                else
                    alleFuellen();
            },
            [&] {
                while (std::optional<Block> b = voll.nehmen()) {
                    schreibenUndFragen(*b);
                    if (!leer.legen(std::move(*b)))
                        return;
                }
            },
            aufgeben);
    }

private:
    Senke& senke_;
    const Zeilenansicht& zeilen_;
    textmodell::Fortschritt* fortschritt_;
    std::size_t groesse_;
    textmodell::Zeilenfolge folge_;
    std::optional<textmodell::Pruefsummen::Lauf> pruefung_;
};

// The bytes of a save: every line and its CR LF.
std::uint64_t gespeicherteGroesse(const Zeilenansicht& zeilen)
{
    const std::size_t n = zeilen.anzahl();
    if (zeilen.schnitt() == textmodell::UNGESCHNITTEN)
        return zeilen.zeilen()->zeichen() + 2 * std::uint64_t{n};
    std::uint64_t summe = 2 * std::uint64_t{n};
    constexpr std::size_t STUECK = std::size_t{1} << 20;
    textmodell::Zeilenfolge folge(*zeilen.zeilen());
    for (std::size_t a = 0; a < n; a += STUECK) {
        const std::size_t e = std::min(n, a + STUECK);
        for (std::size_t i = a; i < e; ++i)
            summe += std::min(folge.zeile(i).size(), zeilen.schnitt());
        zeilen.zeilen()->freigeben(a, e);
    }
    return summe;
}

} // namespace

void schreiben(Senke& senke, const Zeilenansicht& zeilen, textmodell::Fortschritt* fortschritt)
{
    Blockschreiber schreiber(senke, zeilen, fortschritt);
    if (textmodell::parallel::threadzahl() > 1)
        schreiber.nebeneinander();
    else
        schreiber.nacheinander();
}

Zeilenansicht laden(const QString& pfad, textmodell::Fortschritt* fortschritt)
{
    // Only a regular file (a link to one included): a folder cannot be read,
    // a named pipe would block until somebody writes to it, and a device
    // may never end.
    QFile datei(pfad);
    if (!QFileInfo(pfad).isFile() || !zumLesenOeffnen(datei))
        throw Fehler(oeffnenFehlgeschlagen(pfad));
    try {
        // As many bytes as the file had when it was opened.
        const Zeilen::Leser lesen = [&](char* ziel, std::size_t platz) {
            const qint64 n = datei.read(ziel, static_cast<qint64>(platz));
            if (n < 0)
                throw Fehler(oeffnenFehlgeschlagen(pfad));
            return static_cast<std::size_t>(n);
        };
        // Where the text is too big for memory, the core maps the file.
        textmodell::Dateiquelle quelle;
#ifdef Q_OS_WIN
        quelle.griff = static_cast<std::intptr_t>(_get_osfhandle(datei.handle()));
#else
        quelle.griff = datei.handle();
#endif
        quelle.name = anzeigename(pfad);
        Zeilenansicht zeilen(
            Zeilen::lesenUndZerlegen(static_cast<std::size_t>(datei.size()), lesen, fortschritt, &quelle));
        // An index on disk that lost a page while it was written.
        zeilen.zeilen()->pruefen();
        return zeilen;
    } catch (const textmodell::Lesefehler&) {
        // The file, or where the text went on disk, could not be read.
        throw Fehler(oeffnenFehlgeschlagen(pfad));
    } catch (const std::bad_alloc&) {
        // The text or its line index does not fit into memory.
        throw Fehler(zuWenigSpeicher(pfad));
    }
}

void geoeffnetPruefen(const QString& pfad, const Zeilenansicht& zeilen)
{
    try {
        zeilen.zeilen()->pruefen();
    } catch (const textmodell::Lesefehler&) {
        throw Fehler(oeffnenFehlgeschlagen(pfad));
    }
}

void speichern(const QString& pfad, const Zeilenansicht& zeilen, textmodell::Fortschritt* fortschritt)
{
    // A text read from a file that changed meanwhile is not what it shows:
    // it is checked before the save, and again before the new bytes take
    // the target's place.
    const Zeilen& text = *zeilen.zeilen();
    text.pruefen();
    Speicherziel ziel = speicherziel(pfad);
    // A text read from the very file it is saved over must not read what
    // the save writes: its bytes move to a spill file first.
    if (ziel.da() && text.liestAus(ziel.kennung.datentraeger, ziel.kennung.nummer) && !text.loesen(fortschritt))
        throw Fehler(erstellenFehlgeschlagen(pfad));
    if (ziel.art == Rohdatei::Art::Geraet) {
        Durchschrift durch(ziel.datei, fortschritt, gespeicherteGroesse(zeilen), zeilen.anzahl());
        schreiben(durch, zeilen, fortschritt);
        text.pruefen();
        durch.abschliessen();
        return;
    }
    if (const std::unique_ptr<Ersatzdatei> neu = Ersatzdatei::anlegen(ziel, fortschritt)) {
        try {
            schreiben(*neu, zeilen, fortschritt);
            text.pruefen();
        } catch (...) {
            neu->verwerfen(); // a stop ends now, not once a GiB is given back
            throw;
        }
        if (neu->ersetzen(fortschritt, zeilen.anzahl()))
            return;
    }
    // A new file could not keep the target whole: it is written in place.
    Ueberschreibung datei(ziel.zumUeberschreiben(mitAnhalten(fortschritt, 0, zeilen.anzahl())), pfad,
                          gespeicherteGroesse(zeilen), fortschritt, zeilen.anzahl());
    try {
        schreiben(datei, zeilen, fortschritt);
        text.pruefen();
        datei.abschliessen();
    } catch (...) {
        datei.zuruecknehmen(); // throws in place of the first failure if the old bytes cannot be put back
        throw;
    }
}

} // namespace textdatei
