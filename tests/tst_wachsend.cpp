// SPDX-License-Identifier: GPL-3.0-or-later
// A file that another program writes while it is shown, as a logger does:
// a thread of the test appends a line every millisecond or so, through a
// handle of its own, from the open on, and every command runs meanwhile,
// each of its steps after one more line was appended. The text is what the
// file held when it was opened; it ends inside a line that the first
// append goes on with, in its last page.
//
// For every command, on a text in memory and on one on disk, after what
// the writer does besides:
//   - nothing (it only appends), or a rotation by rename (the file shown
//     goes on growing under its new name, a new file takes the old one):
//     results, store and saves byte for byte as the same command gives on
//     a copy of the file as it was opened;
//   - a block in the middle rewritten, the file cut to half, cut to
//     nothing as copytruncate does, and cut so and written on past the
//     text's size: a text on disk reports "File "<path>" has changed since
//     it was opened" for every command that reads the changed bytes (the
//     first-line commands read the first block only) and changes nothing;
//     a text in memory is not the file any more and works as on the copy.

#include "dateien.h"
#include "regeln.h"
#include "testzeilen.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/umwandlungen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace textmodell;

namespace {

// What the writer does besides appending, once the text is open.
enum Art { NurAngehaengt, Rotiert, MitteUmgeschrieben, HalbGekuerzt, Copytruncate, CopytruncateWeiter };

// Lines of every kind the passes tell apart, longer than a slot among
// them, and at the end a line with no line end.
std::string beispieltext(std::size_t groesse)
{
    std::string t;
    for (int i = 0; t.size() < groesse; ++i) {
        t += "Zeile " + std::to_string(i) + ": Hallo Welt, ein paar Vokale und W\xC3\xB6rter";
        switch (i % 5) {
        case 0:
            t += '\n' + std::string(300, 'a') + " lang ueber den Schnitt hinaus\r\n";
            break;
        case 1:
            t += std::string("gr\xFC\xDF") + '\0' + "e\r";
            break;
        default:
            t += '\n';
            break;
        }
    }
    return t + "letzte Zeile ohne Ende";
}

// Appends a line to a file every millisecond or so on a thread of its own,
// at once when one is waited for, through one handle opened before, as a
// logger keeps its file: it goes on writing into that file whatever its
// name becomes.
class Schreiber {
public:
    explicit Schreiber(const QString& pfad)
    {
#ifdef Q_OS_WIN
        // As a logger that lets its file be renamed opens it.
        griff_ = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(pfad).utf16()), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        offen_ = griff_ != INVALID_HANDLE_VALUE;
#else
        fd_ = ::open(QFile::encodeName(pfad).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        offen_ = fd_ >= 0;
#endif
    }
    ~Schreiber()
    {
        anhalten();
#ifdef Q_OS_WIN
        if (offen_)
            CloseHandle(griff_);
#else
        if (offen_)
            ::close(fd_);
#endif
    }
    Schreiber(const Schreiber&) = delete;
    Schreiber& operator=(const Schreiber&) = delete;

    bool offen() const { return offen_; }

    // Starts the writing, once.
    void los()
    {
        std::call_once(gestartet_, [this] { faden_ = std::thread([this] { schreiben(); }); });
    }
    void anhalten()
    {
        {
            const std::lock_guard sperre(mutex_);
            ende_ = true;
        }
        bitte_.notify_all();
        los(); // so that there is a thread to join, which ends at once
        if (faden_.joinable())
            faden_.join();
    }

    // Lines appended so far.
    std::uint64_t zeilen()
    {
        const std::lock_guard sperre(mutex_);
        return zeilen_;
    }
    // Waits until more than `n` lines are appended, asking for the next one
    // now; false when the writer stopped first, or failed.
    bool mehrAls(std::uint64_t n)
    {
        std::unique_lock sperre(mutex_);
        gewuenscht_ = true;
        bitte_.notify_all();
        geschrieben_.wait(sperre, [&] { return zeilen_ > n || ende_ || fehler_; });
        return zeilen_ > n;
    }
    bool fehlgeschlagen()
    {
        const std::lock_guard sperre(mutex_);
        return fehler_;
    }

private:
    void schreiben()
    {
        for (std::uint64_t i = 0;; ++i) {
            {
                const std::lock_guard sperre(mutex_);
                if (ende_)
                    return;
            }
            const std::string zeile = "Schreiber " + std::to_string(i) + ": noch ein Eintrag im Protokoll\n";
            bool gut = false;
#ifdef Q_OS_WIN
            DWORD n = 0;
            gut = WriteFile(griff_, zeile.data(), static_cast<DWORD>(zeile.size()), &n, nullptr) && n == zeile.size();
#else
            gut = ::write(fd_, zeile.data(), zeile.size()) == static_cast<ssize_t>(zeile.size());
#endif
            {
                const std::lock_guard sperre(mutex_);
                zeilen_ += gut ? 1 : 0;
                fehler_ = !gut;
            }
            geschrieben_.notify_all();
            if (!gut)
                return;
            // A millisecond, or less when a line is waited for.
            std::unique_lock sperre(mutex_);
            bitte_.wait_for(sperre, std::chrono::milliseconds(1), [&] { return gewuenscht_ || ende_; });
            gewuenscht_ = false;
        }
    }

#ifdef Q_OS_WIN
    HANDLE griff_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool offen_ = false;
    std::once_flag gestartet_;
    std::thread faden_;
    std::mutex mutex_;
    std::condition_variable geschrieben_;
    std::condition_variable bitte_;
    bool gewuenscht_ = false;
    std::uint64_t zeilen_ = 0;
    bool ende_ = false;
    bool fehler_ = false;
};

// A command's steps, each only once the writer has appended one more line
// than at the step before: whatever the machine's speed, the file grows
// between any two of them. The first step starts the writer.
struct MitSchreiber : Fortschritt {
    explicit MitSchreiber(Schreiber* s) : schreiber(s) {}
    bool weiter(std::uint64_t /*getan*/, std::uint64_t /*gesamt*/) override
    {
        ++schritte;
        if (!schreiber)
            return true;
        schreiber->los();
        const std::uint64_t n = schreiber->zeilen();
        return schreiber->mehrAls(n);
    }
    Schreiber* schreiber;
    std::atomic<std::uint64_t> schritte{0};
};

// What a command left: its message (the folder it ran in as "<ordner>"),
// the result of an analysis, the store's lines, the targets of the saves.
struct Ergebnis {
    QString meldung;
    QByteArray wert;
    Bytezeilen speicher;
    QList<QByteArray> ziele;
};

const QStringList ERSTE_ZEILE{"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge"};

// A message with the folder a command ran in as "<ordner>".
QString ohneOrdner(QString meldung, const QString& ordner)
{
    return meldung.replace(QDir::toNativeSeparators(QFileInfo(ordner).absoluteFilePath()), QStringLiteral("<ordner>"));
}

} // namespace

class TstWachsend : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void waehrendEsWaechst_data();
    void waehrendEsWaechst();

private:
    // A folder with the text as quelle.txt and the saves' targets.
    bool anlegen(const QString& ordner, const std::string& text) const;
    // The folder of the file shown, and that of its copy.
    QString lebend() const { return ordner_->filePath(QStringLiteral("lebend")); }
    QString kopie() const { return ordner_->filePath(QStringLiteral("kopie")); }

    Ergebnis ausfuehren(const QString& befehl, Zeilenspeicher& speicher, const Zeilenansicht& liste,
                        const QString& ordner, Fortschritt* f) const;

    std::unique_ptr<QTemporaryDir> ordner_;
};

void TstWachsend::init()
{
    ordner_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ordner_->isValid());
    // Passes of many pieces, so that the file grows between many steps.
    parallel::stueckgroesseSetzen(16 * KiB);
}

void TstWachsend::cleanup()
{
    speicherbudgetSetzen(0);
    parallel::stueckgroesseSetzen(0);
    ordner_.reset();
}

bool TstWachsend::anlegen(const QString& ordner, const std::string& text) const
{
    const QDir d(ordner);
    if (!QDir().mkpath(ordner) || !schreiben(d.filePath(QStringLiteral("quelle.txt")), bytesVon(text))
        || !schreiben(d.filePath(QStringLiteral("ziel.txt")), ALT)
        || !schreiben(d.filePath(QStringLiteral("zwei-namen.txt")), ALT))
        return false;
    std::error_code fehler;
    std::filesystem::create_hard_link(d.filePath(QStringLiteral("zwei-namen.txt")).toStdU16String(),
                                      d.filePath(QStringLiteral("zweiter.txt")).toStdU16String(), fehler);
    return !fehler;
}

Ergebnis TstWachsend::ausfuehren(const QString& befehl, Zeilenspeicher& speicher, const Zeilenansicht& liste,
                                 const QString& ordner, Fortschritt* f) const
{
    const QDir d(ordner);
    const QString quelle = d.filePath(QStringLiteral("quelle.txt"));
    Ergebnis e;
    e.meldung = meldungVon([&] {
        if (befehl == "Textlänge 1. Zeile")
            e.wert = bytesVon(textlaenge1Zeile(speicher));
        else if (befehl == "erste 5 Zeichen")
            e.wert = bytesVon(erste5Zeichen(speicher));
        else if (befehl == "letzten 10 Zeichen")
            e.wert = bytesVon(letzte10Zeichen(speicher));
        else if (befehl == "Vokalmenge")
            e.wert = bytesVon(vokalmenge(speicher));
        else if (befehl == "Wortmenge")
            e.wert = bytesVon(wortmenge(speicher));
        else if (befehl == "Textlänge gesamt")
            e.wert = bytesVon(textlaengeGesamt(speicher, f));
        else if (befehl == "Vokalmenge gesamt")
            e.wert = bytesVon(vokalmengeGesamt(speicher, f));
        else if (befehl == "Wortmenge gesamt")
            e.wert = bytesVon(wortmengeGesamt(speicher, f));
        else if (befehl == "Großbuchstaben")
            speicher.ersetzen(inGrossbuchstaben(speicher, f));
        else if (befehl == "ASCII")
            speicher.ersetzen(alsCodes(speicher, f));
        else if (befehl == "Speichern, ersetzt")
            textdatei::speichern(d.filePath(QStringLiteral("ziel.txt")), liste, f);
        else if (befehl == "Speichern, an Ort und Stelle")
            textdatei::speichern(d.filePath(QStringLiteral("zwei-namen.txt")), liste, f);
        else if (befehl == "Speichern über die Quelle")
            textdatei::speichern(quelle, liste, f);
    });
    e.meldung = ohneOrdner(e.meldung, ordner);
    e.speicher = zeilenVon(speicher.alsListe());
    for (const char* ziel : {"ziel.txt", "zwei-namen.txt", "zweiter.txt"})
        e.ziele << lesen(d.filePath(QString::fromLatin1(ziel)));
    // What a save over the file shown wrote there; one refused leaves it
    // to the writer.
    if (befehl == "Speichern über die Quelle" && e.meldung.isEmpty())
        e.ziele << lesen(quelle);
    return e;
}

void TstWachsend::waehrendEsWaechst_data()
{
    QTest::addColumn<int>("art");
    QTest::addColumn<bool>("aufPlatte");
    QTest::addColumn<QString>("befehl");
    const std::pair<Art, const char*> arten[] = {{NurAngehaengt, "appended"},
                                                 {Rotiert, "rotated by rename"},
                                                 {MitteUmgeschrieben, "a block in the middle rewritten"},
                                                 {HalbGekuerzt, "cut to half"},
                                                 {Copytruncate, "copytruncate"},
                                                 {CopytruncateWeiter, "copytruncate, written past the text"}};
    for (const auto& [art, name] : arten)
        for (const bool platte : {true, false})
            for (const char* befehl :
                 {"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge",
                  "Textlänge gesamt", "Vokalmenge gesamt", "Wortmenge gesamt", "Großbuchstaben", "ASCII",
                  "Speichern, ersetzt", "Speichern, an Ort und Stelle", "Speichern über die Quelle"})
                QTest::addRow("%s, %s, %s", name, platte ? "on disk" : "in memory", befehl)
                    << int(art) << platte << QString::fromUtf8(befehl);
}

void TstWachsend::waehrendEsWaechst()
{
    QFETCH(int, art);
    QFETCH(bool, aufPlatte);
    QFETCH(QString, befehl);
#ifdef Q_OS_WIN
    if (!aufPlatte && art != Rotiert && befehl == "Speichern über die Quelle")
        QSKIP("Under Wine a save replaces no file that another program holds open");
#endif
    speicherbudgetSetzen(aufPlatte ? 1 : 0);

    // Four blocks of the checksums and more; its end inside a page.
    const std::string text = beispieltext(256 * KiB);
    QVERIFY(text.size() % 4096 != 0);
    QVERIFY(anlegen(lebend(), text));
    QVERIFY(anlegen(kopie(), text));
    const QString quelle = QDir(lebend()).filePath(QStringLiteral("quelle.txt"));

    // Opened while the writer appends: the text is what the file held.
    auto schreiber = std::make_unique<Schreiber>(quelle);
    QVERIFY(schreiber->offen());
    MitSchreiber beimOeffnen(schreiber.get());
    Zeilenansicht liste;
    QCOMPARE(meldungVon([&] { liste = textdatei::laden(quelle, &beimOeffnen); }), QString());
    schreiber->los();
    QVERIFY(schreiber->mehrAls(0));
    QVERIFY2(beimOeffnen.schritte > 1, "the open went in one step");
    QCOMPARE(liste.zeilen()->bytesAufPlatte(), aufPlatte);
    const Bytezeilen gezeigt = alsBytezeilen(regeln::zerlegen(text));
    QCOMPARE(zeilenVon(liste), gezeigt);
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    const Zeilen* vorher = &speicher.zeilen();

    // What the writer does besides.
    bool gemacht = true;
    switch (static_cast<Art>(art)) {
    case NurAngehaengt:
        break;
    case Rotiert:
        // The file shown goes on growing as quelle.txt.1.
        gemacht = QFile::rename(quelle, quelle + QStringLiteral(".1"))
                  && schreiben(quelle, "ein neues Protokoll\nmit anderen Zeilen\n");
        break;
    case MitteUmgeschrieben: {
        // 40 bytes in capitals, in the third block of the sums; the time
        // moves on, as any write leaves it.
        const qint64 ab = qint64(text.size()) / 2 + 100;
        const QByteArray alt = bytesVon(text).mid(ab, 40);
        QVERIFY(alt.toUpper() != alt);
        QFile f(quelle);
        gemacht = f.open(QIODevice::ReadWrite) && f.seek(ab) && f.write(alt.toUpper()) == alt.size() && f.flush();
        break;
    }
    case HalbGekuerzt:
        gemacht = QFile::resize(quelle, qint64(text.size()) / 2);
        break;
    case Copytruncate:
    case CopytruncateWeiter:
        gemacht = QFile::copy(quelle, quelle + QStringLiteral(".1")) && QFile::resize(quelle, 0);
        if (gemacht && art == CopytruncateWeiter) {
            // Other bytes, more of them than the text has.
            QByteArray neu;
            for (int i = 0; neu.size() <= qint64(text.size()); ++i)
                neu += "neues Protokoll, Zeile " + QByteArray::number(i) + "\n";
            QFile f(quelle);
            gemacht = f.open(QIODevice::Append) && f.write(neu) == neu.size() && f.flush();
        }
        break;
    }
#ifndef Q_OS_WIN
    QVERIFY(gemacht);
#endif
    // Windows keeps a file that is mapped from being cut, and may keep the
    // writer's file from being renamed: the text is then as it was.
    const bool gemeldet = gemacht && aufPlatte && art != NurAngehaengt && art != Rotiert
                          && !(art == MitteUmgeschrieben && ERSTE_ZEILE.contains(befehl));
    // The writer appends after the change, and between the command's steps.
    QVERIFY(schreiber->mehrAls(schreiber->zeilen()));
    const QStringList eintraegeVorher = eintraege(lebend());
    MitSchreiber waehrenddessen(schreiber.get());
    const Ergebnis ergebnis = ausfuehren(befehl, speicher, liste, lebend(), &waehrenddessen);
    QVERIFY(!schreiber->fehlgeschlagen());
    schreiber.reset();

    if (gemeldet) {
        QString meldung = QStringLiteral("File \"%1\" has changed since it was opened");
#ifdef Q_OS_WIN
        // A save over the file a text maps is refused first there.
        if (befehl == "Speichern über die Quelle")
            meldung = QStringLiteral("Unable to create file \"%1\"");
#endif
        QCOMPARE(ergebnis.meldung,
                 ohneOrdner(meldung.arg(QDir::toNativeSeparators(QFileInfo(quelle).absoluteFilePath())), lebend()));
        QCOMPARE(&speicher.zeilen(), vorher);
        QCOMPARE(ergebnis.ziele.mid(0, 3), (QList<QByteArray>{ALT, ALT, ALT}));
        QCOMPARE(eintraege(lebend()), eintraegeVorher);
        return;
    }
    // The same command on a copy of the file as it was opened, nobody
    // writing it, its name given to another file as the rotation gave it.
    const QString kopiequelle = QDir(kopie()).filePath(QStringLiteral("quelle.txt"));
    const Zeilenansicht kopieliste = textdatei::laden(kopiequelle);
    if (art == Rotiert)
        QVERIFY(QFile::rename(kopiequelle, kopiequelle + QStringLiteral(".1"))
                && schreiben(kopiequelle, "ein neues Protokoll\nmit anderen Zeilen\n"));
    Zeilenspeicher kopiespeicher;
    kopiespeicher.fuellen(kopieliste);
    const Ergebnis erwartet = ausfuehren(befehl, kopiespeicher, kopieliste, kopie(), nullptr);
    // Each command but the first-line ones went in steps, and the file
    // grew between them.
    QVERIFY(waehrenddessen.schritte > 1 || ERSTE_ZEILE.contains(befehl) || !erwartet.meldung.isEmpty());
    QCOMPARE(ergebnis.meldung, erwartet.meldung);
    QCOMPARE(ergebnis.wert, erwartet.wert);
    // A text on disk shows the file where it lies: a line rewritten there
    // shows so in the store, until a command reads it and says so.
    if (!gemacht || !aufPlatte || art == NurAngehaengt || art == Rotiert) {
        QCOMPARE(ergebnis.speicher, erwartet.speicher);
        QCOMPARE(zeilenVon(liste), gezeigt);
    }
    QCOMPARE(ergebnis.ziele.size(), erwartet.ziele.size());
    for (qsizetype i = 0; i < ergebnis.ziele.size(); ++i)
        QVERIFY2(ergebnis.ziele[i] == erwartet.ziele[i], qPrintable(QStringLiteral("target %1").arg(i)));
}

QTEST_GUILESS_MAIN(TstWachsend)
#include "tst_wachsend.moc"
