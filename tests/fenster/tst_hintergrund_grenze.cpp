// SPDX-License-Identifier: GPL-3.0-or-later
// A save that fails while the progress window shows gives the exact report,
// after the progress window has gone, and changes nothing. A file-size limit
// stages the failure, so this runs on Linux only; the rest of the long
// commands is tst_hintergrund's, on every platform.

#include "dateigrenze.h"
#include "hintergrundtest.h"
#include "zustand.h"

#include <QFileDialog>
#include <QMessageBox>

class TstHintergrundGrenze : public Hintergrundtest {
    Q_OBJECT

private slots:
    void fehlschlagNachDemFortschritt()
    {
        ausfuehren("menOeffnen", pfad("gross.txt"));
        aktion("menVokalmenge")->trigger();
        QVERIFY(schreiben(pfad("ziel.txt"), ALT));
        const Zustand vorher = zustandVon(*fenster);

        QString bericht;
        bool fortschrittDabei = true;
        beiModal<QFileDialog>([&](QFileDialog* d) {
            namenEingeben(d, pfad("ziel.txt"));
            beiModal<QMessageBox>([&](QMessageBox* box) {
                bericht = box->text();
                fortschrittDabei = !fenster->findChildren<QProgressDialog*>().isEmpty();
                box->button(QMessageBox::Ok)->click();
            });
        });
        Beobachter beobachter(*fenster, QString());
        {
            // The limit falls after the progress window has come.
            const Dateigrenze grenze(100 * KiB);
            if (!grenze.ok())
                QSKIP("cannot limit the file size here");
            const Bremse bremse(hintergrund());
            aktion("menSpeichern")->trigger();
        }

        QVERIFY(beobachter.dialogAb >= 0);
        QCOMPARE(bericht, QStringLiteral("Stream write error.\n\nPress OK to ignore and risk data corruption.\nPress "
                                         "Abort to kill the program."));
        QVERIFY(!fortschrittDabei);
        const Zustand nachher = zustandVon(*fenster);
        QVERIFY2(nachher == vorher, qPrintable(unterschied(nachher, vorher)));
        QCOMPARE(lesen(pfad("ziel.txt")), ALT);
        QCOMPARE(eintraege(ordner->path()), (QStringList{"gross.txt", "ziel.txt"}));
    }
};

QTEST_MAIN(TstHintergrundGrenze)
#include "tst_hintergrund_grenze.moc"
