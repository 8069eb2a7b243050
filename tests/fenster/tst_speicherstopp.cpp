// SPDX-License-Identifier: GPL-3.0-or-later
// A save stopped at every moment of its length, the way the user stops it:
// at each step it tells its progress ("Abbrechen", Escape or the close box
// of the progress window, pressed while the work waits in that step), and
// after its last one, when what follows is the sync and the rename. Each
// time the window, the disk and the input agree: the save was stopped (the
// old bytes) or done (the new ones), nothing else is left in the folder,
// the progress window stays until the work has ended, the next command runs
// at once, by mouse and by its menu item, and a later save works.

#include "hintergrundtest.h"
#include "regeln.h"

#include "textdatei/textdatei.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Stops the save as the user does, in one of three ways.
void druecken(QProgressDialog* d, const QString& weg)
{
    if (weg == "Abbrechen")
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    else if (weg == "Escape")
        QTest::keyClick(d, Qt::Key_Escape);
    else
        d->close();
}

// A second name of `datei`: a save then writes into the file itself.
bool zweiterName(const QString& datei, const QString& name)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(name).utf16()),
                           reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(datei).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(datei).constData(), QFile::encodeName(name).constData()) == 0;
#endif
}

QProgressDialog* fortschrittsfenster()
{
    auto* d = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() ? d : nullptr;
}

// What the steps saw of the window.
struct Befund {
    bool gedrueckt = false;            // the stop was pressed in the progress window
    bool nachDemDruckSichtbar = false; // the progress window was still there after it
    // While a save in place put its old bytes back: the progress window's
    // text, and whether its button could still be pressed.
    bool zurueckgeschrieben = false;
    QString text;
    bool knopfAn = true;
};

// Runs on the window's thread what the work asks from its own, from a timer
// there. The work hands its call over under a mutex, which the thread
// sanitizer sees; a queued call would hand it over inside Qt.
class Fensterdienst : public QObject {
public:
    Fensterdienst()
    {
        connect(&timer_, &QTimer::timeout, this, &Fensterdienst::nachsehen);
        timer_.start(1);
    }

    // From the work: runs `f` and waits for it.
    bool ausfuehren(std::function<bool()> f)
    {
        std::unique_lock sperre(mutex_);
        auftrag_ = std::move(f);
        erledigt_ = false;
        bedingung_.wait(sperre, [this] { return erledigt_; });
        return ergebnis_;
    }
    // From the work: runs `f` soon, without waiting.
    void spaeter(std::function<bool()> f)
    {
        const std::lock_guard sperre(mutex_);
        spaeter_ = std::move(f);
    }

private:
    void nachsehen()
    {
        std::function<bool()> auftrag, spaeter;
        {
            const std::lock_guard sperre(mutex_);
            auftrag = std::exchange(auftrag_, nullptr);
            spaeter = std::exchange(spaeter_, nullptr);
        }
        if (spaeter)
            spaeter();
        if (!auftrag)
            return;
        const bool ergebnis = auftrag();
        {
            const std::lock_guard sperre(mutex_);
            ergebnis_ = ergebnis;
            erledigt_ = true;
        }
        bedingung_.notify_all();
    }

    QTimer timer_;
    std::mutex mutex_;
    std::condition_variable bedingung_;
    std::function<bool()> auftrag_, spaeter_;
    bool erledigt_ = false;
    bool ergebnis_ = false;
};

// Passes each step on. At the first it waits for the progress window; at
// step `n` it has the window's thread press the stop, before the step is
// answered (it then says stop), or only after it (`danach`: the stop comes
// while the work goes on past its last step, or after its end).
class Stopp : public textmodell::Fortschritt {
public:
    // `weg` outlives this: what is left for later may come after the work.
    Stopp(textmodell::Fortschritt& innen, Fensterdienst& fenster, int n, const QString& weg, bool danach,
          Befund& befund)
        : innen_(innen), fenster_(fenster), n_(n), weg_(weg), danach_(danach), befund_(befund)
    {
    }

    bool weiter(std::uint64_t getan, std::uint64_t gesamt) override
    {
        ++schritt_;
        if (schritt_ == 1)
            while (!fenster_.ausfuehren([] { return fortschrittsfenster() != nullptr; }))
                std::this_thread::sleep_for(2ms);
        if (schritt_ == n_ && !danach_)
            fenster_.ausfuehren([this] {
                if (QProgressDialog* d = fortschrittsfenster()) {
                    druecken(d, weg_);
                    befund_.gedrueckt = true;
                }
                befund_.nachDemDruckSichtbar = fortschrittsfenster() != nullptr;
                return true;
            });
        const bool weiter = innen_.weiter(getan, gesamt);
        if (schritt_ == n_ && danach_)
            fenster_.spaeter([&weg = weg_] {
                if (QProgressDialog* d = fortschrittsfenster())
                    druecken(d, weg);
                return true;
            });
        return weiter;
    }
    bool haltVerlangt() const noexcept override { return innen_.haltVerlangt(); }
    // Holds the write-back until the window has said that it runs (or a
    // few seconds have gone without it), and notes what it said.
    void unaufhaltsam() noexcept override
    {
        innen_.unaufhaltsam();
        befund_.zurueckgeschrieben = true;
        const QString erwartet = QString::fromUtf8(Hintergrundarbeit::WIEDERHERSTELLEN);
        for (int versuch = 0; versuch < 2000; ++versuch) {
            const bool gesagt = fenster_.ausfuehren([&] {
                QProgressDialog* d = fortschrittsfenster();
                if (!d)
                    return false;
                befund_.text = d->labelText();
                befund_.knopfAn = d->findChild<QPushButton*>()->isEnabled();
                return befund_.text == erwartet && !befund_.knopfAn;
            });
            if (gesagt)
                return;
            std::this_thread::sleep_for(2ms);
        }
    }

private:
    textmodell::Fortschritt& innen_;
    Fensterdienst& fenster_;
    int n_;
    const QString& weg_;
    bool danach_;
    Befund& befund_;
    int schritt_ = 0;
};

// Counts the steps of a whole save.
class Zaehler : public textmodell::Fortschritt {
public:
    bool weiter(std::uint64_t, std::uint64_t) override
    {
        ++schritte;
        return true;
    }
    int schritte = 0;
};

} // namespace

class TstSpeicherstopp : public Hintergrundtest {
    Q_OBJECT

private slots:
    void gestoppt_data()
    {
        // How many steps a save of the text tells, counted on the core.
        textmodell::parallel::stueckgroesseSetzen(4096);
        QTemporaryDir tmp;
        const QString quelle = tmp.filePath("gross.txt");
        QVERIFY(schreiben(quelle, text));
        Zaehler zaehler;
        textdatei::speichern(tmp.filePath("ziel.txt"), textdatei::laden(quelle), &zaehler);
        textmodell::parallel::stueckgroesseSetzen(0);
        QVERIFY(zaehler.schritte > 10);

        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("weg");
        QTest::addColumn<bool>("danach");
        const QStringList wege{"Abbrechen", "Escape", "close box"};
        for (int n = 1; n <= zaehler.schritte; ++n)
            QTest::addRow("step %d of %d, %s", n, zaehler.schritte, qPrintable(wege[n % 3]))
                << n << wege[n % 3] << false;
        for (const QString& weg : wege)
            QTest::addRow("after the last step, %s", qPrintable(weg)) << zaehler.schritte << weg << true;
    }
    void gestoppt()
    {
        QFETCH(int, n);
        QFETCH(QString, weg);
        QFETCH(bool, danach);

        ausfuehren("menOeffnen", pfad("gross.txt"));
        QVERIFY(schreiben(pfad("ziel.txt"), ALT));
        const QStringList dateienVorher = eintraege(ordner->path());
        const QByteArray neu = QByteArray(text).replace("\n", "\r\n");

        Befund befund;
        Fensterdienst dienst;
        hintergrund()->huelleSetzen(
            [&](textmodell::Fortschritt& f) { return std::make_unique<Stopp>(f, dienst, n, weg, danach, befund); });
        bool angehalten = false;
        try {
            fenster->speichern(pfad("ziel.txt"));
        } catch (const textmodell::Angehalten&) {
            angehalten = true;
        }
        hintergrund()->huelleSetzen({});

        // Pressed while the work waited in a step, the stop is heard there.
        if (!danach) {
            QVERIFY(befund.gedrueckt);
            QVERIFY(angehalten);
        }
        QVERIFY(befund.nachDemDruckSichtbar || danach);
        QCOMPARE(lesen(pfad("ziel.txt")), angehalten ? ALT : neu);
        QCOMPARE(eintraege(ordner->path()), dateienVorher);
        QVERIFY(!hintergrund()->laeuft());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // The next command runs at once: a click on a tool button, and a
        // menu item triggered as a screen reader does.
        const regeln::Text zeilen = regeln::zerlegen(text.toStdString());
        regeln::Text inhalte;
        for (const std::string& z : zeilen)
            inhalte.push_back(regeln::kappen(z));
        const regeln::Ergebnisse erwartet = regeln::ergebnisse(inhalte);
        auto* laenge = fenster->findChild<QLineEdit*>("etextlaenge");
        auto* gesamt = fenster->findChild<QLineEdit*>("etextlaenge_gesamt");
        laenge->clear();
        gesamt->clear();
        QTest::mouseClick(fenster->findChild<QToolButton*>("sbtextlaenge"), Qt::LeftButton);
        QCOMPARE(laenge->text(), QString::fromStdString(erwartet.laenge));
        aktion("mentextlaenge_gesamt")->trigger();
        QCOMPARE(gesamt->text(), QString::fromStdString(erwartet.laengeGesamt));

        // And a later save works.
        fenster->speichern(pfad("ziel.txt"));
        QCOMPARE(lesen(pfad("ziel.txt")), neu);
        QCOMPARE(eintraege(ordner->path()), dateienVorher);
    }

    // A save in place (the target has a second name) stopped once it has
    // changed the file: the old bytes are put back, which no stop can cut
    // short, and the progress window says so while it runs.
    void zurueckgeschrieben_data()
    {
        textmodell::parallel::stueckgroesseSetzen(4096);
        QTemporaryDir tmp;
        const QString quelle = tmp.filePath("gross.txt");
        const QString ziel = tmp.filePath("ziel.txt");
        QVERIFY(schreiben(quelle, text));
        QVERIFY(schreiben(ziel, ALT));
        QVERIFY(zweiterName(ziel, tmp.filePath("zweiter")));
        Zaehler zaehler;
        textdatei::speichern(ziel, textdatei::laden(quelle), &zaehler);
        textmodell::parallel::stueckgroesseSetzen(0);
        QVERIFY(zaehler.schritte > 10);

        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("weg");
        // The first step comes before the file changes: from the second on.
        QTest::newRow("step 2, Abbrechen") << 2 << QStringLiteral("Abbrechen");
        QTest::newRow("half-way, Escape") << zaehler.schritte / 2 << QStringLiteral("Escape");
        QTest::newRow("last step, close box") << zaehler.schritte << QStringLiteral("close box");
    }
    void zurueckgeschrieben()
    {
        QFETCH(int, n);
        QFETCH(QString, weg);

        ausfuehren("menOeffnen", pfad("gross.txt"));
        QVERIFY(schreiben(pfad("ziel.txt"), ALT));
        QVERIFY(zweiterName(pfad("ziel.txt"), pfad("zweiter")));
        const QStringList dateienVorher = eintraege(ordner->path());

        Befund befund;
        Fensterdienst dienst;
        hintergrund()->huelleSetzen(
            [&](textmodell::Fortschritt& f) { return std::make_unique<Stopp>(f, dienst, n, weg, false, befund); });
        bool angehalten = false;
        try {
            fenster->speichern(pfad("ziel.txt"));
        } catch (const textmodell::Angehalten&) {
            angehalten = true;
        }
        hintergrund()->huelleSetzen({});

        QVERIFY(befund.gedrueckt);
        QVERIFY(angehalten);
        QVERIFY(befund.zurueckgeschrieben);
        QCOMPARE(befund.text, QString::fromUtf8(Hintergrundarbeit::WIEDERHERSTELLEN));
        QVERIFY(!befund.knopfAn);
        QCOMPARE(lesen(pfad("ziel.txt")), ALT);
        QCOMPARE(lesen(pfad("zweiter")), ALT);
        QCOMPARE(eintraege(ordner->path()), dateienVorher);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // A later save works, in place, and the next progress window has the
        // command's own text again.
        Beobachter beobachter(*fenster, QString());
        {
            Bremse bremse(hintergrund());
            fenster->speichern(pfad("ziel.txt"));
        }
        QCOMPARE(beobachter.text, QStringLiteral("Speichern unter..."));
        QCOMPARE(beobachter.knopf, QStringLiteral("Abbrechen"));
        QCOMPARE(lesen(pfad("ziel.txt")), QByteArray(text).replace("\n", "\r\n"));
        QCOMPARE(lesen(pfad("zweiter")), lesen(pfad("ziel.txt")));
    }
};

QTEST_MAIN(TstSpeicherstopp)
#include "tst_speicherstopp.moc"
