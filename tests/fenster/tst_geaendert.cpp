// SPDX-License-Identifier: GPL-3.0-or-later
// A text on disk (the memory budget here is one byte) whose file another
// program changes while the window shows it: it rewrites it in place (with
// a newer time, or the old one set back, which only the bytes tell), or
// cuts it short below what is mapped. Every command that reads the text
// then shows the general error report "File "<path>" has changed since it
// was opened", and list, store, fields and the save's target stay as they
// were; the list still draws every row (those whose bytes were cut off
// empty), and opening the file again shows what it holds now. Bytes
// appended (a log written on) lie past the text: every command works on
// the text as it was opened, as on a copy of that file.

#include "aenderung.h"
#include "dateien.h"
#include "modal.h"
#include "programm.h"
#include "regeln.h"
#include "zustand.h"

#include "textmodell/speicherbudget.h"
#include "zeilenliste.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A text of many pages, so that half of it lies below what is mapped.
QByteArray beispieltext()
{
    QByteArray t = "Hallo Welt, hier ist die erste Zeile\n" + QByteArray(300, 'a') + '\n';
    for (int i = 0; t.size() < 256 * KiB; ++i)
        t += "Zeile " + QByteArray::number(i) + " mit ein paar Vokalen und W\xC3\xB6rtern\r\n";
    return t;
}

} // namespace

class TstGeaendert : public Fenstertest {
    Q_OBJECT

    Zeilenmodell* liste() { return listenmodell(*fenster); }

    // Runs a menu command, the file dialog of a save given `ziel`, and
    // answers an error report by OK when `bericht`. The reports' texts.
    QStringList ausfuehren(const QString& befehl, const QString& ziel, bool bericht)
    {
        Regie regie;
        if (befehl == QLatin1String("menSpeichern") || befehl == QLatin1String("menOeffnen"))
            regie.dateiDialog(befehl == QLatin1String("menSpeichern"), ziel);
        if (bericht)
            regie.bericht(Regie::Antwort::Ok);
        const QStringList probleme = regie.ausfuehren([&] { aktion(befehl)->trigger(); });
        if (!probleme.isEmpty())
            qWarning("%s", qPrintable(probleme.join(QLatin1String("; "))));
        return probleme.isEmpty() ? regie.berichte() : QStringList{QStringLiteral("<unexpected>")} + probleme;
    }

private slots:
    void init()
    {
        QVERIFY(aufbauen());
        textmodell::speicherbudgetSetzen(1);
    }
    void cleanup()
    {
        abbauen();
        textmodell::speicherbudgetSetzen(0);
    }

    void geaendert_data()
    {
        QTest::addColumn<int>("aenderung");
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<QString>("ziel"); // of a save
        const std::pair<Aenderung, const char*> aenderungen[] = {
            {Angehaengt, "appended"},
            {Umgeschrieben, "rewritten, same size, newer"},
            {UmgeschriebenAlteZeit, "rewritten, same size, time set back"},
            {HalbGekuerzt, "cut to half"}};
        for (const auto& [aenderung, name] : aenderungen) {
            for (const char* befehl : {"menTextlaenge1Zeile", "menerste5Zeichen", "men10Zeichen", "menVokalmenge",
                                       "menWortmenge", "mentextlaenge_gesamt", "menvokalmenge_gesamt",
                                       "menwortmenge_gesamt", "menGrossbuchstaben", "menascii"})
                QTest::addRow("%s, %s", name, befehl) << int(aenderung) << QString::fromLatin1(befehl) << QString();
            QTest::addRow("%s, save by replace", name) << int(aenderung) << "menSpeichern"
                                                       << "ziel.txt";
            QTest::addRow("%s, save in place", name) << int(aenderung) << "menSpeichern"
                                                     << "zwei-namen.txt";
        }
    }

    void geaendert()
    {
        QFETCH(int, aenderung);
        QFETCH(QString, befehl);
        QFETCH(QString, ziel);

        const QString quelle = pfad(QStringLiteral("quelle.txt"));
        QVERIFY(schreiben(quelle, beispieltext()));
        const QString kopie = pfad(QStringLiteral("kopie.txt"));
        QVERIFY(schreiben(kopie, beispieltext()));
        QVERIFY(schreiben(pfad(QStringLiteral("ziel.txt")), ALT));
        QVERIFY(schreiben(pfad(QStringLiteral("zwei-namen.txt")), ALT));
        std::error_code fehler;
        std::filesystem::create_hard_link(pfad(QStringLiteral("zwei-namen.txt")).toStdU16String(),
                                          pfad(QStringLiteral("zweiter.txt")).toStdU16String(), fehler);
        QVERIFY(!fehler);

        // Opened, with results in the fields, which a failed command must
        // keep.
        const auto oeffnen = [&](const QString& datei) {
            QCOMPARE(ausfuehren(QStringLiteral("menOeffnen"), datei, false), QStringList());
            for (const char* analyse : {"menTextlaenge1Zeile", "menerste5Zeichen", "menvokalmenge_gesamt"})
                QCOMPARE(ausfuehren(QString::fromLatin1(analyse), {}, false), QStringList());
        };
        oeffnen(quelle);
        const Zustand vorher = zustandVon(*fenster);
        QCOMPARE(vorher.felder.value(0), QStringLiteral("36 Zeichen"));
        const textmodell::Zeilen* zeilenVorher = &fenster->zeilenspeicher().zeilen();
        const int zeilen = liste()->rowCount();

        const bool geaendert = aendern(quelle, static_cast<Aenderung>(aenderung));
#ifndef Q_OS_WIN
        QVERIFY(geaendert);
#endif
        const QStringList eintraegeVorher = eintraege(ordner->path());
        const QString zielPfad = ziel.isEmpty() ? QString() : pfad(ziel);

        const QStringList berichte = ausfuehren(befehl, zielPfad, geaendert && aenderung != Angehaengt);
        if (!geaendert)
            return; // the command works on the text as it was: no report came
        if (aenderung == Angehaengt) {
            QCOMPARE(berichte, QStringList());
            const Zustand nachher = zustandVon(*fenster);
            const QByteArray gespeichert = zielPfad.isEmpty() ? QByteArray() : lesen(zielPfad);
            // The same on the copy, the save to the same target (its names
            // kept).
            if (!zielPfad.isEmpty())
                QVERIFY(schreiben(zielPfad, ALT));
            oeffnen(kopie);
            QCOMPARE(ausfuehren(befehl, zielPfad, false), QStringList());
            const Zustand aufDerKopie = zustandVon(*fenster);
            QVERIFY2(nachher == aufDerKopie, qPrintable(unterschied(nachher, aufDerKopie)));
            if (!zielPfad.isEmpty())
                QCOMPARE(gespeichert, lesen(zielPfad));
            return;
        }
        QCOMPARE(berichte.join(QLatin1String("\n--\n")),
                 QString(QStringLiteral("File \"%1\" has changed since it was opened.\n\n"
                                        "Press OK to ignore and risk data corruption.\n"
                                        "Press Abort to kill the program.")
                             .arg(QDir::toNativeSeparators(QFileInfo(quelle).absoluteFilePath()))));

        const Zustand nachher = zustandVon(*fenster);
        QCOMPARE(nachher.felder, vorher.felder);
        QCOMPARE(liste()->rowCount(), zeilen);
        QCOMPARE(&fenster->zeilenspeicher().zeilen(), zeilenVorher);
        // Every row still draws, whatever the file holds now, and none as
        // the zeros that stand in for the bytes cut off: those rows show
        // empty, the others as before.
        int leer = 0;
        for (int i = 0; i < liste()->rowCount(); ++i) {
            const QString text = liste()->index(i).data().toString();
            const auto zeile = static_cast<std::size_t>(i);
            QVERIFY2(!text.contains(QChar(0)), qPrintable(QStringLiteral("row %1: %2").arg(i).arg(text)));
            if (aenderung != HalbGekuerzt)
                continue;
            leer += text.isEmpty() ? 1 : 0;
            QVERIFY2(text.isEmpty() || text == bildschirmText(vorher.liste[zeile]),
                     qPrintable(QStringLiteral("row %1: %2").arg(i).arg(text)));
        }
        if (aenderung == HalbGekuerzt)
            QVERIFY2(leer > zeilen / 3, qPrintable(QString::number(leer)));
        QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), ALT);
        QCOMPARE(lesen(pfad(QStringLiteral("zwei-namen.txt"))), ALT);
        QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), ALT);
        QCOMPARE(eintraege(ordner->path()), eintraegeVorher);

        // Opened again, the file shows what it holds now.
        const QByteArray jetzt = lesen(quelle);
        QCOMPARE(ausfuehren(QStringLiteral("menOeffnen"), quelle, false), QStringList());
        QCOMPARE(zustandVon(*fenster).liste, regeln::zerlegen(jetzt.toStdString()));
        QCOMPARE(ausfuehren(QStringLiteral("menwortmenge_gesamt"), {}, false), QStringList());
    }
};

QTEST_MAIN(TstGeaendert)
#include "tst_geaendert.moc"
