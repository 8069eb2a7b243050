// SPDX-License-Identifier: GPL-3.0-or-later
// Abort in the general error report ends the program at once with exit
// code 0. The test passes only through that exit: coming back is a failure.

#include "modal.h"

#include "utextfaden.h"

#include <QTemporaryDir>
#include <QtTest>

class TstAbbruch : public QObject {
    Q_OBJECT

private slots:
    void abbrechenBeendet()
    {
        QTemporaryDir ordner;
        Tftextfaden fenster;
        fenster.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenster));
        beiModal<QFileDialog>([&](QFileDialog* d) {
            beiModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Abort)->click(); });
            namenEingeben(d, ordner.filePath("fehlt.txt"));
        });
        fenster.findChild<QAction*>("menOeffnen")->trigger();
        QFAIL("Abort returned to the program");
    }
};

QTEST_MAIN(TstAbbruch)
#include "tst_abbruch.moc"
