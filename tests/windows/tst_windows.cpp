// SPDX-License-Identifier: GPL-3.0-or-later
// What only Windows has: drive letters and backslashes in the messages,
// share modes while a file is read (a log another program writes, in
// memory and on disk) and when its target is held open by another program
// for a moment or for good, the read-only attribute, sizes past 4 GiB and
// paths past 260 characters. Run under Wine by scripts/windows --test;
// Wine keeps the share modes of its own processes as Windows does.

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/freigabe.h"
#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/fortschritt.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/zeilenspeicher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

namespace {

// A handle of another program, closed at the end of the scope.
class Griff {
public:
    Griff(const QString& pfad, DWORD zugriff, DWORD teilen, DWORD wie = OPEN_EXISTING)
        : h_(CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(pfad).utf16()), zugriff, teilen,
                         nullptr, wie, FILE_ATTRIBUTE_NORMAL, nullptr)),
          fehler_(GetLastError())
    {
    }
    ~Griff()
    {
        if (offen())
            CloseHandle(h_);
    }
    Griff(const Griff&) = delete;
    Griff& operator=(const Griff&) = delete;

    bool offen() const { return h_ != INVALID_HANDLE_VALUE; }
    DWORD fehler() const { return fehler_; }
    // Appends `bytes`, as a program that logs does.
    bool anhaengen(const QByteArray& bytes)
    {
        DWORD geschrieben = 0;
        const LARGE_INTEGER nichts{};
        return SetFilePointerEx(h_, nichts, nullptr, FILE_END)
               && WriteFile(h_, bytes.constData(), static_cast<DWORD>(bytes.size()), &geschrieben, nullptr)
               && qsizetype{geschrieben} == bytes.size();
    }

private:
    HANDLE h_;
    DWORD fehler_;
};

constexpr DWORD ALLE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

QString nativ(const QString& pfad) { return QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()); }

// A file of `groesse` bytes that costs no disk: zeros, apart from `vorn`
// at its start and `hinten` at its end.
bool duennBelegt(const QString& pfad, qint64 groesse, const QByteArray& vorn, const QByteArray& hinten)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(pfad).utf16()),
                                 GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // NTFS leaves the gap unallocated only in a file marked sparse.
    DWORD n = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
    LARGE_INTEGER hinterm{};
    hinterm.QuadPart = groesse - hinten.size();
    DWORD vorneGeschrieben = 0;
    DWORD hintenGeschrieben = 0;
    const bool gut = WriteFile(h, vorn.constData(), static_cast<DWORD>(vorn.size()), &vorneGeschrieben, nullptr)
                     && SetFilePointerEx(h, hinterm, nullptr, FILE_BEGIN)
                     && WriteFile(h, hinten.constData(), static_cast<DWORD>(hinten.size()), &hintenGeschrieben, nullptr)
                     && qsizetype{vorneGeschrieben} == vorn.size() && qsizetype{hintenGeschrieben} == hinten.size();
    return CloseHandle(h) && gut;
}

// Where a save in place keeps its backup when it cannot lie beside the file.
QString eigenerOrdner()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Textfaden");
}

} // namespace

class TstWindows : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(ordner_.isValid()); }

    void pfadeInMeldungen_data();
    void pfadeInMeldungen();
    void relativerPfadMitLaufwerk();
    void lesenTeiltAlles_data();
    void lesenTeiltAlles();
    void logOeffnen_data();
    void logOeffnen();
    void zielVonAnderemGehalten_data();
    void zielVonAnderemGehalten();
    void zielKurzGehalten_data();
    void zielKurzGehalten();
    void anhaltenWaehrendDesWartens_data();
    void anhaltenWaehrendDesWartens();
    void anhaltenBisZumUmbenennen_data();
    void anhaltenBisZumUmbenennen();
    void beendet_data();
    void beendet();
    void geraet();
    void neueDateiGehoertNurUns();
    void behalten_data();
    void behalten();
    void anhaltenAnOrt();
    void getoetetAnOrt_data();
    void getoetetAnOrt();
    void schreibgeschuetztesZiel();
    void langerPfad();
    void ueber4GiB();

private:
    QTemporaryDir ordner_;
};

// The messages name the path as Windows writes it, whichever slashes the
// dialog returned.
void TstWindows::pfadeInMeldungen_data()
{
    QTest::addColumn<bool>("speichern");
    QTest::addColumn<QString>("pfad");
    QTest::addColumn<QString>("meldung");
    QTest::newRow("open, slashes") << false << "C:/fehlt/nicht-da.txt"
                                   << R"(Unable to open file "C:\fehlt\nicht-da.txt")";
    QTest::newRow("open, backslashes") << false << R"(C:\fehlt\nicht-da.txt)"
                                       << R"(Unable to open file "C:\fehlt\nicht-da.txt")";
    QTest::newRow("open, mixed, umlauts") << false << QString::fromUtf8(R"(C:\fehlt/Grüße.txt)")
                                          << QString::fromUtf8(R"(Unable to open file "C:\fehlt\Grüße.txt")");
    QTest::newRow("open, other drive") << false << "Z:/gibt/es/nicht.txt"
                                       << R"(Unable to open file "Z:\gibt\es\nicht.txt")";
    QTest::newRow("save, slashes") << true << "C:/fehlt/x.txt"
                                   << R"(Unable to create file "C:\fehlt\x.txt")";
    QTest::newRow("save, backslashes") << true << R"(C:\fehlt\x.txt)"
                                       << R"(Unable to create file "C:\fehlt\x.txt")";
}

void TstWindows::pfadeInMeldungen()
{
    QFETCH(bool, speichern);
    QFETCH(QString, pfad);
    QFETCH(QString, meldung);
    QVERIFY(!QFileInfo::exists(QStringLiteral("C:/fehlt")));
    if (speichern)
        QCOMPARE(meldungVon([&] { textdatei::speichern(pfad, ausZeilen({"a"})); }), meldung);
    else
        QCOMPARE(meldungVon([&] { textdatei::laden(pfad); }), meldung);
    QVERIFY(!QFileInfo::exists(QStringLiteral("C:/fehlt")));
}

void TstWindows::relativerPfadMitLaufwerk()
{
    const QString vorher = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ordner_.path()));
    const QString meldung = meldungVon([] { textdatei::laden(QStringLiteral("fehlt.txt")); });
    QVERIFY(QDir::setCurrent(vorher));
    QCOMPARE(meldung, QStringLiteral("Unable to open file \"%1\"").arg(nativ(ordner_.filePath("fehlt.txt"))));
    QVERIFY2(QRegularExpression(R"(^Unable to open file "[A-Z]:\\[^/]*\\fehlt\.txt"$)").match(meldung).hasMatch(),
             qPrintable(meldung));
}

// While the file is open for reading, others may read it, write to it and
// remove it, as they may while any reader on Windows has it open.
void TstWindows::lesenTeiltAlles_data()
{
    QTest::addColumn<uint>("zugriff");
    QTest::addColumn<uint>("teilen");
    QTest::newRow("a reader") << uint{GENERIC_READ} << uint{ALLE};
    QTest::newRow("a writer sharing reading and writing")
        << uint{GENERIC_WRITE} << uint{FILE_SHARE_READ | FILE_SHARE_WRITE};
    QTest::newRow("a writer sharing reading") << uint{GENERIC_WRITE} << uint{FILE_SHARE_READ};
    QTest::newRow("one that removes it") << uint{DELETE} << uint{ALLE};
}

void TstWindows::lesenTeiltAlles()
{
    QFETCH(uint, zugriff);
    QFETCH(uint, teilen);
    const QString pfad = ordner_.filePath("gelesen.txt");
    QVERIFY(schreiben(pfad, "a\r\nb\r\n"));
    QFile datei(pfad);
    QVERIFY(textdatei::zumLesenOeffnen(datei));
    const Griff anderer(pfad, zugriff, teilen);
    QVERIFY2(anderer.offen(), qPrintable(QStringLiteral("error %1").arg(anderer.fehler())));
    QCOMPARE(datei.readAll(), QByteArray("a\r\nb\r\n"));
}

// A log that another program is writing, which holds it open for writing
// (sharing reading, or reading and writing) from before the open: it opens,
// in memory and on disk, with its first line as it was written. While the
// text is shown, that program writes on, and so may one that opens the
// file for writing only now.
void TstWindows::logOeffnen_data()
{
    QTest::addColumn<bool>("aufPlatte");
    QTest::addColumn<uint>("teilen");
    for (const bool platte : {false, true})
        for (const auto& [teilen, name] : {std::pair{uint{FILE_SHARE_READ | FILE_SHARE_WRITE}, "reading and writing"},
                                           std::pair{uint{FILE_SHARE_READ}, "reading"}})
            QTest::addRow("%s, the writer shares %s", platte ? "on disk" : "in memory", name) << platte << teilen;
}

void TstWindows::logOeffnen()
{
    QFETCH(bool, aufPlatte);
    QFETCH(uint, teilen);
    textmodell::speicherbudgetSetzen(aufPlatte ? 1 : 0);
    const auto zurueck = qScopeGuard([] { textmodell::speicherbudgetSetzen(0); });
    const QString pfad = ordner_.filePath("live.log");
    const QByteArray erste = "10:00 Programm gestartet\r\n";
    const QByteArray zweite = "10:01 Verbindung steht\r\n";
    const QByteArray dritte = "10:02 beendet\r\n";
    {
        std::optional<Griff> schreiber(std::in_place, pfad, GENERIC_WRITE, teilen, CREATE_ALWAYS);
        QVERIFY(schreiber->offen());
        QVERIFY(schreiber->anhaengen(erste));

        std::optional<textmodell::Zeilenansicht> text;
        QCOMPARE(meldungVon([&] { text.emplace(textdatei::laden(pfad)); }), QString());
        QCOMPARE(text->zeilen()->aufPlatte(), aufPlatte);
        textmodell::Zeilenspeicher speicher;
        speicher.fuellen(*text);
        QCOMPARE(textmodell::textlaenge1Zeile(speicher), std::string("24 Zeichen"));

        // It writes on while the text is shown; then another program opens
        // the file for writing and appends.
        QVERIFY(schreiber->anhaengen(zweite));
        schreiber.reset();
        Griff neuer(pfad, GENERIC_WRITE, teilen);
        QVERIFY2(neuer.offen(), qPrintable(QStringLiteral("error %1").arg(neuer.fehler())));
        QVERIFY(neuer.anhaengen(dritte));
        QCOMPARE(lesen(pfad), erste + zweite + dritte);
        QCOMPARE(zeilenVon(*text), Bytezeilen{"10:00 Programm gestartet"});
    }
    QCOMPARE(zeilenVon(textdatei::laden(pfad)),
             (Bytezeilen{"10:00 Programm gestartet", "10:01 Verbindung steht", "10:02 beendet"}));
}

// Another program holds the target open without delete sharing, as most
// do, and does not let go: the finished file cannot replace it. After the
// retries the save fails with "Stream write error", the old file stays byte
// for byte, and no temporary file is left beside it.
void TstWindows::zielVonAnderemGehalten_data()
{
    QTest::addColumn<uint>("zugriff");
    QTest::addColumn<uint>("teilen");
    const uint lesenSchreiben = FILE_SHARE_READ | FILE_SHARE_WRITE;
    QTest::newRow("held for reading") << uint(GENERIC_READ) << lesenSchreiben;
    QTest::newRow("held for writing") << uint(GENERIC_WRITE) << lesenSchreiben;
    QTest::newRow("held with no sharing") << uint(GENERIC_READ | GENERIC_WRITE) << 0u;
}

void TstWindows::zielVonAnderemGehalten()
{
    QFETCH(uint, zugriff);
    QFETCH(uint, teilen);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    const QByteArray alt("alt\r\nbleibt\r\n");
    QVERIFY(schreiben(ziel, alt));
    {
        const Griff anderer(ziel, zugriff, teilen);
        QVERIFY(anderer.offen());
        QCOMPARE(meldungVon([&] { textdatei::speichern(ziel, ausZeilen({"neu"})); }),
                 QLatin1String(textdatei::SCHREIBFEHLER));
        QCOMPARE(eintraege(ordner.path()), QStringList{"ziel.txt"});
    }
    QCOMPARE(lesen(ziel), alt);
    // Once the other program lets go, the same save goes through.
    textdatei::speichern(ziel, ausZeilen({"neu"}));
    QCOMPARE(lesen(ziel), QByteArray("neu\r\n"));
    QCOMPARE(eintraege(ordner.path()), QStringList{"ziel.txt"});
}

// A scanner or an indexer looks at the target for 300 ms, from another
// process, while the save wants to replace it: the save waits for it and
// goes through.
void TstWindows::zielKurzGehalten_data()
{
    QTest::addColumn<int>("zeilen");
    QTest::newRow("one line") << 1;
    QTest::newRow("5 MiB") << 5 * 1024 * 1024 / 8;
}

void TstWindows::zielKurzGehalten()
{
    QFETCH(int, zeilen);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    QVERIFY(schreiben(ziel, "alt\r\n"));
    const Bytezeilen neu(zeilen, QByteArray("neu123"));

    QProcess halter;
    halter.start(QCoreApplication::applicationDirPath() + QStringLiteral("/halter.exe"),
                 {nativ(ziel), QStringLiteral("300")});
    QVERIFY(halter.waitForReadyRead(10000));
    QCOMPARE(halter.readAllStandardOutput().trimmed(), QByteArray("offen"));

    QCOMPARE(meldungVon([&] { textdatei::speichern(ziel, ausZeilen(neu)); }), QString());
    QVERIFY(halter.waitForFinished(10000));
    QCOMPARE(halter.exitCode(), 0);
    QCOMPARE(lesen(ziel), QByteArray::fromStdString(gespeicherteBytes(ausZeilen(neu))));
    QCOMPARE(eintraege(ordner.path()), QStringList{"ziel.txt"});
}

// Stopped while it waits for the other program: nothing changes, and the
// stop is heard then, not only once the retries are over (that would end
// in "Stream write error"). For a save in place (the file has another
// name) it is the open that waits, which hears the stop too, instead of
// ending in "Unable to create file".
void TstWindows::anhaltenWaehrendDesWartens_data()
{
    QTest::addColumn<bool>("anOrt");
    QTest::newRow("a replace") << false;
    QTest::newRow("a save in place") << true;
}

void TstWindows::anhaltenWaehrendDesWartens()
{
    QFETCH(bool, anOrt);
    struct NachZeit : textmodell::Fortschritt {
        QElapsedTimer uhr;
        bool weiter(std::uint64_t, std::uint64_t) override { return uhr.elapsed() < 300; }
    } fortschritt;
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    QVERIFY(schreiben(ziel, "alt\r\n"));
    QStringList namen{"ziel.txt"};
    if (anOrt) {
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t*>(nativ(ordner.filePath("zweiter.txt")).utf16()),
                                reinterpret_cast<const wchar_t*>(nativ(ziel).utf16()), nullptr));
        namen << "zweiter.txt";
    }
    // Another program's handle: for a replace it lets the file be written
    // but not removed, for a save in place not even written.
    const Griff anderer(ziel, GENERIC_READ, anOrt ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE);
    QVERIFY(anderer.offen());
    fortschritt.uhr.start();
    bool angehalten = false;
    try {
        textdatei::speichern(ziel, ausZeilen({"neu"}), &fortschritt);
    } catch (const textmodell::Angehalten&) {
        angehalten = true;
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(angehalten);
    QCOMPARE(lesen(ziel), QByteArray("alt\r\n"));
    QCOMPARE(eintraege(ordner.path()), namen);
}

// A stop at any question of a replace, the last one after the last flush,
// just before the rename, included: the old file as it was (or none), and
// nothing beside it.
void TstWindows::anhaltenBisZumUmbenennen_data()
{
    QTest::addColumn<bool>("da");
    QTest::newRow("over an old file") << true;
    QTest::newRow("a new file") << false;
}

void TstWindows::anhaltenBisZumUmbenennen()
{
    QFETCH(bool, da);
    struct Fragen : textmodell::Fortschritt {
        int halt = 0, gefragt = 0;
        bool weiter(std::uint64_t, std::uint64_t) override { return ++gefragt != halt; }
    };
    textmodell::parallel::stueckgroesseSetzen(16 * 1024);
    const auto zurueck = qScopeGuard([] { textmodell::parallel::stueckgroesseSetzen(0); });
    const auto zeilen = zeilenFuerGroesse(128 * 1024);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    Fragen zaehlen;
    textdatei::speichern(ordner.filePath("ganz.txt"), zeilen, &zaehlen);
    QVERIFY(zaehlen.gefragt > 3);
    for (int k = 1; k <= zaehlen.gefragt; ++k) {
        if (da)
            QVERIFY(schreiben(ziel, "alt\r\n"));
        const QStringList vorher = eintraege(ordner.path());
        Fragen halt;
        halt.halt = k;
        bool angehalten = false;
        try {
            textdatei::speichern(ziel, zeilen, &halt);
        } catch (const textmodell::Angehalten&) {
            angehalten = true;
        }
        QVERIFY2(angehalten, qPrintable(QString::number(k)));
        if (da)
            QCOMPARE(lesen(ziel), QByteArray("alt\r\n"));
        else
            QVERIFY(!QFileInfo::exists(ziel));
        QCOMPARE(eintraege(ordner.path()), vorher);
    }
}

// A save ended from outside (TerminateProcess) in the middle of a replace,
// or after its last flush: the new file goes with its handle, and the old
// one stays.
void TstWindows::beendet_data()
{
    QTest::addColumn<int>("frage"); // where it waits to be ended; 0: just before the rename
    QTest::addColumn<bool>("da");
    QTest::newRow("over an old file, at the first question") << 1 << true;
    QTest::newRow("over an old file, before the rename") << 0 << true;
    QTest::newRow("a new file, before the rename") << 0 << false;
}

void TstWindows::beendet()
{
    QFETCH(int, frage);
    QFETCH(bool, da);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    if (da)
        QVERIFY(schreiben(ziel, "alt\r\n"));
    const QStringList vorher = eintraege(ordner.path());
    QProcess kind;
    kind.start(QCoreApplication::applicationDirPath() + QStringLiteral("/speicherkind.exe"),
               {nativ(ziel), QString::number(16 << 20), QString::number(frage)});
    QByteArray ausgabe;
    while (!ausgabe.contains("halt") && kind.waitForReadyRead(60000))
        ausgabe += kind.readAllStandardOutput();
    QCOMPARE(ausgabe.trimmed(), QByteArray("halt"));
    kind.kill();
    QVERIFY(kind.waitForFinished(10000));
    if (da)
        QCOMPARE(lesen(ziel), QByteArray("alt\r\n"));
    else
        QVERIFY(!QFileInfo::exists(ziel));
    QCOMPARE(eintraege(ordner.path()), vorher);
}

// A device is written into, never replaced: the NUL device takes the bytes.
void TstWindows::geraet()
{
    QCOMPARE(meldungVon([] { textdatei::speichern(QStringLiteral("\\\\.\\NUL"), zeilenFuerGroesse(64 * 1024)); }),
             QString());
}

// What a save keeps of the file it saves over, as far as Wine carries it
// (Wine has no ACLs and no alternate streams): another name, written in
// place, and the attributes.
void TstWindows::behalten_data()
{
    QTest::addColumn<bool>("zweiNamen");
    QTest::addColumn<uint>("attribute");
    QTest::newRow("two names") << true << uint(FILE_ATTRIBUTE_ARCHIVE);
    QTest::newRow("hidden") << false << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    QTest::newRow("two names, hidden") << true << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

void TstWindows::behalten()
{
    QFETCH(bool, zweiNamen);
    QFETCH(uint, attribute);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    const QString zweiter = ordner.filePath("zweiter.txt");
    QVERIFY(schreiben(ziel, "alt\r\n"));
    const auto breit = [](const QString& p) { return nativ(p).toStdWString(); };
    if (zweiNamen)
        QVERIFY(CreateHardLinkW(breit(zweiter).c_str(), breit(ziel).c_str(), nullptr));
    QVERIFY(SetFileAttributesW(breit(ziel).c_str(), attribute));
    const QStringList vorher = eintraege(ordner.path());

    const auto zeilen = zeilenFuerGroesse(20 * 1024);
    QCOMPARE(meldungVon([&] { textdatei::speichern(ziel, zeilen); }), QString());
    QCOMPARE(lesen(ziel).toStdString(), gespeicherteBytes(zeilen));
    if (zweiNamen)
        QCOMPARE(lesen(zweiter).toStdString(), gespeicherteBytes(zeilen));
    QCOMPARE(uint(GetFileAttributesW(breit(ziel).c_str())) & ~uint(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED), attribute);
    QCOMPARE(eintraege(ordner.path()), vorher);
}

// A stop during a save in place puts the old bytes back, and nothing is
// left beside the file or in the temporary folder.
void TstWindows::anhaltenAnOrt()
{
    struct NachDemErsten : textmodell::Fortschritt {
        bool weiter(std::uint64_t getan, std::uint64_t) override { return getan == 0; }
    } fortschritt;
    QTemporaryDir ordner;
    QTemporaryDir temp;
    QVERIFY(QDir().mkpath(temp.filePath("tmp")));
    const QByteArray altesTmp = qgetenv("TMP");
    qputenv("TMP", QDir::toNativeSeparators(temp.filePath("tmp")).toLocal8Bit());
    const auto zurueck = qScopeGuard([&] { qputenv("TMP", altesTmp); });
    const QString ziel = ordner.filePath("ziel.txt");
    const QByteArray alt(40 << 20, 'a'); // more than is kept in memory
    QVERIFY(schreiben(ziel, alt));
    QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t*>(nativ(ordner.filePath("zweiter.txt")).utf16()),
                            reinterpret_cast<const wchar_t*>(nativ(ziel).utf16()), nullptr));
    const QStringList vorher = eintraege(ordner.path());
    bool angehalten = false;
    try {
        textdatei::speichern(ziel, zeilenFuerGroesse(80 << 20), &fortschritt);
    } catch (const textmodell::Angehalten&) {
        angehalten = true;
    }
    QVERIFY(angehalten);
    QVERIFY(lesen(ziel) == alt);
    QCOMPARE(eintraege(ordner.path()), vorher);
    QCOMPARE(eintraege(temp.filePath("tmp")), QStringList());
    QVERIFY(!QFileInfo::exists(eigenerOrdner()));
}

void TstWindows::getoetetAnOrt_data()
{
    QTest::addColumn<bool>("beimSichern"); // while the backup is made
    QTest::newRow("killed half-way: the backup beside the file") << false;
    QTest::newRow("killed while the backup is made: nothing") << true;
}

// A save in place killed outright (TerminateProcess) half-way leaves the
// old bytes in the backup beside the file, whole; killed while the backup
// is made, it leaves the file as it was, and no backup.
void TstWindows::getoetetAnOrt()
{
    QFETCH(bool, beimSichern);
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("ziel.txt");
    QByteArray alt(6 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < alt.size(); ++i)
        alt[i] = char((i * 7919) >> 8);
    QVERIFY(schreiben(ziel, alt));
    QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t*>(nativ(ordner.filePath("zweiter.txt")).utf16()),
                            reinterpret_cast<const wchar_t*>(nativ(ziel).utf16()), nullptr));
    const QStringList vorher = eintraege(ordner.path());

    constexpr qint64 NEU = 12 * 1024 * 1024;
    QProcess kind;
    kind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kind.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../textdatei_kind.exe"),
               {QStringLiteral("halbwegs"), ziel, QString::number(NEU),
                beimSichern ? QStringLiteral("sichern") : QStringLiteral("warten")});
    while (!kind.canReadLine())
        QVERIFY2(kind.waitForReadyRead(120000), qPrintable(kind.errorString()));
    QCOMPARE(kind.readLine().trimmed(), QByteArray("halbwegs"));
    kind.kill();
    QVERIFY(kind.waitForFinished(60000));

    if (beimSichern) {
        QVERIFY(lesen(ziel) == alt);
        QCOMPARE(eintraege(ordner.path()), vorher);
        return;
    }
    QCOMPARE(QFileInfo(ziel).size(), NEU);
    QVERIFY(lesen(ziel).startsWith(bytesVon(gespeicherteBytes(zeilenFuerGroesse(NEU))).left(4 * 1024 * 1024)));
    const QStringList sicherungen =
        eintraege(ordner.path())
            .filter(QRegularExpression(QStringLiteral("^ziel\\.txt\\.textfaden-backup-[A-Za-z0-9]{6}$")));
    QCOMPARE(sicherungen.size(), 1);
    QVERIFY(lesen(ordner.filePath(sicherungen.first())) == alt);
    QStringList erwartet = vorher;
    erwartet << sicherungen.first();
    erwartet.sort();
    QCOMPARE(eintraege(ordner.path()), erwartet);
    QVERIFY(!QFileInfo::exists(eigenerOrdner()));
}

// While the new content is written, no other program can open the new file
// (and so none can keep it from being renamed or removed).
void TstWindows::neueDateiGehoertNurUns()
{
    struct Pruefer : textmodell::Fortschritt {
        QString ordner;
        QStringList gesehen;
        QList<DWORD> fehler;
        bool weiter(std::uint64_t, std::uint64_t) override
        {
            for (const QString& name : eintraege(ordner)) {
                if (name == QLatin1String("ziel.txt") || gesehen.contains(name))
                    continue;
                gesehen << name;
                const Griff anderer(ordner + '/' + name, GENERIC_READ, ALLE);
                fehler << (anderer.offen() ? DWORD{0} : anderer.fehler());
            }
            return true;
        }
    } pruefer;
    QTemporaryDir ordner;
    pruefer.ordner = ordner.path();
    const QString ziel = ordner.filePath("ziel.txt");
    QVERIFY(schreiben(ziel, "alt\r\n"));
    textdatei::speichern(ziel, ausZeilen(Bytezeilen(1 << 20, QByteArray("zeile"))), &pruefer);
    QCOMPARE(pruefer.gesehen.size(), 1);
    QVERIFY2(pruefer.gesehen.constFirst().startsWith(QLatin1String("ziel.txt.")),
             qPrintable(pruefer.gesehen.constFirst()));
    QCOMPARE(pruefer.fehler, QList<DWORD>{ERROR_SHARING_VIOLATION});
    QCOMPARE(eintraege(ordner.path()), QStringList{"ziel.txt"});
}

void TstWindows::schreibgeschuetztesZiel()
{
    QTemporaryDir ordner;
    const QString ziel = ordner.filePath("schreibgeschuetzt.txt");
    const QByteArray alt("alt\r\n");
    QVERIFY(schreiben(ziel, alt));
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t*>(nativ(ziel).utf16()), FILE_ATTRIBUTE_READONLY));
    const QString meldung = meldungVon([&] { textdatei::speichern(ziel, ausZeilen({"neu"})); });
    const QByteArray danach = lesen(ziel);
    const QStringList eintraegeDanach = eintraege(ordner.path());
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t*>(nativ(ziel).utf16()), FILE_ATTRIBUTE_NORMAL));
    QCOMPARE(meldung, QStringLiteral("Unable to create file \"%1\"").arg(nativ(ziel)));
    QCOMPARE(danach, alt);
    QCOMPARE(eintraegeDanach, QStringList{"schreibgeschuetzt.txt"});
}

// A path past MAX_PATH (260 characters) opens, saves anew and saves over
// the old file, as any other: the replace renames through the handle with
// a path of any length.
void TstWindows::langerPfad()
{
    QString ordner = ordner_.path();
    while (ordner.size() < 300)
        ordner += QStringLiteral("/ein-recht-langer-ordnername-%1").arg(ordner.size());
    QVERIFY(QDir().mkpath(ordner));
    const QString ziel = ordner + QStringLiteral("/datei-hinter-260-zeichen.txt");
    QVERIFY(nativ(ziel).size() > 300);

    QCOMPARE(meldungVon([&] { textdatei::speichern(ziel, ausZeilen({"erste", "zweite"})); }), QString());
    QCOMPARE(lesen(ziel), QByteArray("erste\r\nzweite\r\n"));
    const textmodell::Zeilenansicht zeilen = textdatei::laden(ziel);
    QCOMPARE(zeilen.anzahl(), std::size_t{2});
    QCOMPARE(bytesVon(zeilen.zeile(1)), QByteArray("zweite"));
    QCOMPARE(meldungVon([&] { textdatei::speichern(ziel, ausZeilen({"neu"})); }), QString());
    QCOMPARE(lesen(ziel), QByteArray("neu\r\n"));
    QCOMPARE(eintraege(ordner), QStringList{"datei-hinter-260-zeichen.txt"});
    QVERIFY(QDir(ordner_.path() + QStringLiteral("/ein-recht-langer-ordnername-%1").arg(ordner_.path().size()))
                .removeRecursively());
}

// Past 4 GiB nothing wraps: a 4 GiB line of zero bytes between two short
// ones. The file is sparse; the read still fills 4 GiB of memory.
void TstWindows::ueber4GiB()
{
    const qint64 groesse = (qint64{4} << 30) + 100;
    const QString pfad = ordner_.filePath("ueber-4-GiB.txt");
    QVERIFY(duennBelegt(pfad, groesse, "erste\r\n", "x\r\nletzte"));
    QCOMPARE(QFileInfo(pfad).size(), groesse);
    {
        const textmodell::Zeilenansicht zeilen = textdatei::laden(pfad);
        QCOMPARE(zeilen.anzahl(), std::size_t{3});
        QCOMPARE(bytesVon(zeilen.zeile(0)), QByteArray("erste"));
        const std::string_view mitte = zeilen.zeile(1);
        QCOMPARE(mitte.size(), static_cast<std::size_t>(groesse) - 7 - 9 + 1);
        QCOMPARE(mitte.back(), 'x');
        QCOMPARE(mitte[std::size_t{1} << 32], '\0');
        QCOMPARE(bytesVon(zeilen.zeile(2)), QByteArray("letzte"));
    }
    QVERIFY(QFile::remove(pfad));
}

QTEST_GUILESS_MAIN(TstWindows)
#include "tst_windows.moc"
