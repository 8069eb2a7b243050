// SPDX-License-Identifier: GPL-3.0-or-later
// Every system call's failure is reported, never turned into data: for every
// command on every kind of text and every kind of save, one run counts the
// calls on the test's own folders, then one run for each call and each error
// it can give fails that call (lauf.h says what each run checks).
//
// Rows are "TEXT/BEFEHL/ZIEL"; each runs once with no fault, then once for
// each error of each call its count met. FEHLERSTELLE_JOBS=n runs n at a
// time (the cores, at most 8); FEHLERSTELLE_ERGEBNIS=file writes a line for
// every run, its outcome ("ok", "falsch", "hingenommen": the call failed and
// nothing showed it, "nicht_getroffen": the call never came) and what went
// wrong.
// A failing run prints what went wrong and how to run it again by hand.

#include "fehlerstelle.h"
#include "lauf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace fehlerstelle;

Q_DECLARE_METATYPE(fehlerstelle::Fall)

namespace {

int jobs()
{
    if (const int n = qEnvironmentVariableIntValue("FEHLERSTELLE_JOBS"); n > 0)
        return n;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

struct Summe {
    std::size_t aufrufe = 0, gefehlt = 0, laeufe = 0, falsch = 0, nichtGetroffen = 0, hingenommen = 0;
};

} // namespace

class TstFehlerstelle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tabelle_data();
    void tabelle();
    void cleanupTestCase();

private:
    std::unique_ptr<QTemporaryDir> basis_;
    std::unique_ptr<Laeufe> laeufe_;
    std::map<std::string, Summe> summen_; // by kind of text
    QElapsedTimer uhr_;
    std::FILE* ergebnis_ = nullptr; // every run, a line each (FEHLERSTELLE_ERGEBNIS)
};

void TstFehlerstelle::initTestCase()
{
    QVERIFY(fehlerstelle_vorgeladen());
    // A tmpfs where there is one: its syncs cost nothing.
    const QString wo = QDir(QStringLiteral("/dev/shm")).exists() && !qEnvironmentVariableIsSet("TMPDIR")
                           ? QStringLiteral("/dev/shm/fehlerstelle-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/fehlerstelle-XXXXXX");
    basis_ = std::make_unique<QTemporaryDir>(wo);
    QVERIFY(basis_->isValid());
    basis_->setAutoRemove(!qEnvironmentVariableIsSet("FEHLERSTELLE_BEHALTEN"));
    laeufe_ = std::make_unique<Laeufe>(QDir(basis_->path()).canonicalPath().toStdString(), jobs());
    if (qEnvironmentVariableIsSet("FEHLERSTELLE_ERGEBNIS"))
        ergebnis_ = std::fopen(qgetenv("FEHLERSTELLE_ERGEBNIS").constData(), "w");
    uhr_.start();
}

void TstFehlerstelle::tabelle_data()
{
    QTest::addColumn<Fall>("fall");
    for (int t = 0; t < TEXTARTEN; ++t)
        for (int b = 0; b < BEFEHLE; ++b)
            for (int z = 0; z < ZIELARTEN; ++z) {
                const Fall f{static_cast<Textart>(t), static_cast<Befehl>(b), static_cast<Zielart>(z)};
                QTest::addRow("%s/%s/%s", name(f.text), name(f.befehl), name(f.ziel)) << f;
            }
}

void TstFehlerstelle::tabelle()
{
    QFETCH(Fall, fall);
    const Zaehlung z = laeufe_->zaehlen(fall);
    Summe& summe = summen_[name(fall.text)];
    summe.aufrufe += z.aufrufe.size();
    ++summe.laeufe;
    QString fehler;
    if (!z.ausgang.bestanden) {
        fehler += QStringLiteral("\n  with no fault:");
        for (const std::string& f : z.ausgang.falsch)
            fehler += QStringLiteral("\n    ") + QString::fromStdString(f);
    }
    QVERIFY2(!z.aufrufe.empty(), "no call was counted");

    std::vector<Fehlerbild> bilder;
    for (const Aufruf& a : z.aufrufe)
        if (a.abschnitt != "danach") {
            const std::vector<Fehlerbild> b = fehlerFuer(a);
            bilder.insert(bilder.end(), b.begin(), b.end());
            ++summe.gefehlt;
        }
    const std::vector<Ausgang> ausgaenge = laeufe_->alle(fall, bilder);
    summe.laeufe += ausgaenge.size();
    int falsch = 0;
    for (std::size_t i = 0; i < ausgaenge.size(); ++i) {
        const Ausgang& a = ausgaenge[i];
        const Fehlerbild& b = bilder[i];
        if (!a.getroffen)
            ++summe.nichtGetroffen;
        if (a.hingenommen)
            ++summe.hingenommen;
        if (a.bestanden)
            continue;
        ++falsch;
        fehler += QStringLiteral("\n  %1 %2 %3 %4 %5 (%6):")
                      .arg(QString::fromStdString(b.funktion), QString::fromStdString(b.klasse))
                      .arg(b.k)
                      .arg(QString::fromStdString(b.art == FEHLERSTELLE_KURZ ? "-" : fehlername(b.fehler)),
                           QString::fromLatin1(artname(b.art)), QString::fromStdString(b.abschnitt));
        for (const std::string& f : a.falsch)
            fehler += QStringLiteral("\n    ") + QString::fromStdString(f);
        fehler += QStringLiteral("\n    again: ") + QString::fromStdString(nochmal(fall, b));
    }
    summe.falsch += falsch;
    if (ergebnis_)
        for (std::size_t i = 0; i < ausgaenge.size(); ++i) {
            const Ausgang& a = ausgaenge[i];
            const Fehlerbild& b = bilder[i];
            std::fprintf(ergebnis_, "%s/%s/%s\t%s\t%s\t%lu\t%s\t%s\t%s\t%s\t", name(fall.text), name(fall.befehl),
                         name(fall.ziel), b.funktion.c_str(), b.klasse.c_str(), b.k,
                         b.art == FEHLERSTELLE_KURZ ? "-" : fehlername(b.fehler).c_str(), artname(b.art),
                         b.abschnitt.c_str(),
                         !a.getroffen    ? "nicht_getroffen"
                         : !a.bestanden  ? "falsch"
                         : a.hingenommen ? "hingenommen"
                                         : "ok");
            for (const std::string& f : a.falsch)
                std::fprintf(ergebnis_, "%s | ", f.c_str());
            std::fputc('\n', ergebnis_);
        }
    if (!fehler.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 of %2 runs failed:").arg(falsch).arg(ausgaenge.size()) + fehler));
}

void TstFehlerstelle::cleanupTestCase()
{
    if (ergebnis_)
        std::fclose(ergebnis_);
    Summe alle;
    for (const auto& [text, s] : summen_) {
        std::printf("%-9s %5zu calls counted, %5zu failed, %6zu runs, %5zu failing, %4zu calls never came, %5zu "
                    "failures taken as nothing\n",
                    text.c_str(), s.aufrufe, s.gefehlt, s.laeufe, s.falsch, s.nichtGetroffen, s.hingenommen);
        alle.aufrufe += s.aufrufe;
        alle.gefehlt += s.gefehlt;
        alle.laeufe += s.laeufe;
        alle.falsch += s.falsch;
        alle.nichtGetroffen += s.nichtGetroffen;
        alle.hingenommen += s.hingenommen;
    }
    std::printf("in all    %5zu calls counted, %5zu failed, %6zu runs, %5zu failing, %4zu calls never came, %5zu "
                "failures taken as nothing; %.1f s with %d at a time\n",
                alle.aufrufe, alle.gefehlt, alle.laeufe, alle.falsch, alle.nichtGetroffen, alle.hingenommen,
                static_cast<double>(uhr_.elapsed()) / 1000.0, jobs());
}

int main(int argc, char** argv)
{
    vorladen(argv);
    QCoreApplication app(argc, argv);
    TstFehlerstelle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fehlerstelle.moc"
