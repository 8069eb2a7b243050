// SPDX-License-Identifier: GPL-3.0-or-later
// A power loss at any moment of a save leaves the old bytes: the target
// holds its old content whole or its new content whole, or a backup named
// after it, beside it or in the user's own folder, holds every old byte.
//
// Each row stages one kind of save in a folder of its own, takes what the
// folder holds, and saves in a child process with mitschrift preloaded,
// which writes down every call that changes the folder. The checker
// (stromausfall.h) replays the log against what the folder holds
// afterwards, then builds the states a power loss may leave after each
// call and checks every one. It prints, for each point, what the states
// hold; a failure lists every state that breaks the rule, with the changes
// it lost and kept.
//
// The rows "as nobody" save as the user nobody and need root.

#include "knoten.h"
#include "stromausfall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

enum Art {
    Ersetzen,          // one name: a new file takes the target's place
    ErsetzenBenannt,   // the same where no file is made without a name
    NeueDatei,         // no target yet
    ZweiNamen,         // in place, the backup beside the file
    ZweiNamenBenannt,  // the same where no file is made without a name
    ZustandsordnerDa,  // in place, as nobody, in a folder nobody may not write: the backup in nobody's folder
    ZustandsordnerNeu, // the same, with nobody's folder made by the save
    EigeneDatei,       // over the file the text is read from, with the text on disk
    EigeneDateiAnOrt,  // the same, with a second name: in place
};

// Lines with CR LF, each different: a text whose save gives these very
// bytes, in which a piece in the wrong place shows.
QByteArray zeilen(qint64 groesse, const char* art, const char* ende = "\r\n")
{
    QByteArray bytes(groesse + 64, Qt::Uninitialized);
    qint64 n = 0;
    for (long long i = 0; n < groesse; ++i)
        n += std::snprintf(bytes.data() + n, 64, "%s %09lld lorem ipsum dolor%s", art, i, ende);
    bytes.truncate(n);
    return bytes;
}

bool schreiben(const QString& pfad, const QByteArray& bytes)
{
    QFile f(pfad);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray lesen(const QString& pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot be read>");
}

// The whole content, read straight into the string the checker takes.
std::string alles(const QString& pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::string bytes(static_cast<std::size_t>(f.size()), '\0');
    bytes.resize(static_cast<std::size_t>(std::max<qint64>(f.read(bytes.data(), f.size()), 0)));
    return bytes;
}

std::string echt(const QString& pfad) { return QFileInfo(pfad).canonicalFilePath().toStdString(); }

bool rechte(const QString& pfad, mode_t modus) { return ::chmod(QFile::encodeName(pfad).constData(), modus) == 0; }

} // namespace

class TstStromausfall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void modell_data();
    void modell();
    void speichern_data();
    void speichern();
    void neuerZustandsordner_data();
    void neuerZustandsordner();

private:
    void tabelle(bool nurNeuerZustandsordner);
    void pruefen();

    QTemporaryDir temp_;
};

void TstStromausfall::initTestCase()
{
    QVERIFY(temp_.isValid());
    // The child as nobody reaches the files below it.
    QVERIFY(rechte(temp_.path(), 0755));
}

namespace {

// A save of "neuer inhalt" over /w/ziel.txt, which holds "ALTER INHALT",
// as the log of mitschrift would tell it: /w is 1:1, the target 1:2, the
// new file 1:3, the backup 1:4. The bytes: the new content, then the old.
const QStringList ERSETZEN{
    "openat 3 0 datei=1:3 typ=f pfad=/w/#3 namenlos=1 neu=1 kuerzen=0 modus=384 uid=0 gid=0",
    "fchmod 0 0 datei=1:3 typ=f pfad=/w/#3 modus=420 uid=0 gid=0",
    "pwrite 6 0 datei=1:3 typ=f pfad=/w/#3 stelle=0 laenge=6 daten=0",
    "pwrite 6 0 datei=1:3 typ=f pfad=/w/#3 stelle=6 laenge=6 daten=6",
    "fsync 0 0 datei=1:3 typ=f pfad=/w/#3",
    "linkat 0 0 quelle=1:3 flags=1024 ordner=1:1 name=ziel.txt.XyZ123 pfad=/w/ziel.txt.XyZ123",
    QStringLiteral("renameat 0 0 flags=0 von_ordner=1:1 von_name=ziel.txt.XyZ123 von_pfad=/w/ziel.txt.XyZ123 ")
        + QStringLiteral("von_datei=1:3 nach_ordner=1:1 nach_name=ziel.txt nach_pfad=/w/ziel.txt nach_datei=1:2"),
    "fsync 0 0 datei=1:1 typ=d pfad=/w",
};
const QStringList AN_ORT{
    "open 4 0 datei=1:4 typ=f pfad=/w/#4 namenlos=1 neu=1 kuerzen=0 modus=384 uid=0 gid=0",
    "pwrite 12 0 datei=1:4 typ=f pfad=/w/#4 stelle=0 laenge=12 daten=12",
    "fsync 0 0 datei=1:4 typ=f pfad=/w/#4",
    QStringLiteral("linkat 0 0 quelle=1:4 flags=1024 ordner=1:1 name=ziel.txt.textfaden-backup-abc123 ")
        + QStringLiteral("pfad=/w/ziel.txt.textfaden-backup-abc123"),
    "fsync 0 0 datei=1:1 typ=d pfad=/w",
    "pwrite 6 0 datei=1:2 typ=f pfad=/w/ziel.txt stelle=0 laenge=6 daten=0",
    "pwrite 6 0 datei=1:2 typ=f pfad=/w/ziel.txt stelle=6 laenge=6 daten=6",
    "fsync 0 0 datei=1:2 typ=f pfad=/w/ziel.txt",
    QStringLiteral("unlink 0 0 flags=0 ordner=1:1 name=ziel.txt.textfaden-backup-abc123 ")
        + QStringLiteral("pfad=/w/ziel.txt.textfaden-backup-abc123 datei=1:4 typ=f"),
    "fsync 0 0 datei=1:1 typ=d pfad=/w",
};

// The lines with line `von` moved to before line `vor`.
QStringList verschoben(QStringList zeilen, qsizetype von, qsizetype vor)
{
    const QString z = zeilen.takeAt(von);
    zeilen.insert(vor > von ? vor - 1 : vor, z);
    return zeilen;
}

} // namespace

// The checker on logs made by hand: the order a save needs passes, and
// each step of it done too late breaks the rule in the state that shows it.
void TstStromausfall::modell_data()
{
    QTest::addColumn<QStringList>("zeilen");
    QTest::addColumn<QString>("befund"); // in the first state that breaks the rule; "" for none
    QTest::newRow("replace") << ERSETZEN << QString();
    QTest::newRow("replace, the folder not synced")
        << ERSETZEN.mid(0, ERSETZEN.size() - 1)
        << QStringLiteral("after the save has returned: old\n      the save has returned, but the new content is "
                          "not on the disk");
    QTest::newRow("replace, renamed before its bytes are synced")
        << verschoben(ERSETZEN, 4, 7)
        << QStringLiteral("after #5 renameat /w/ziel.txt.XyZ123 -> /w/ziel.txt: neither\n      /w/ziel.txt: 0 bytes");
    QTest::newRow("replace, its mode set after the sync")
        << verschoben(ERSETZEN, 1, 5) << QStringLiteral("/w/ziel.txt: the new content with mode 0600");
    QTest::newRow("in place") << AN_ORT << QString();
    QTest::newRow("in place, the backup named before its bytes are synced")
        << verschoben(AN_ORT, 2, 7) << QStringLiteral("neither + incomplete backup");
    QTest::newRow("in place, written before the backup's folder is synced")
        << verschoben(AN_ORT, 4, 6)
        << QStringLiteral("after #4 pwrite /w/ziel.txt [0, +6): neither\n      /w/ziel.txt: 12 bytes");
    QTest::newRow("in place, the backup removed before the file is synced")
        << verschoben(AN_ORT, 7, 10) << QStringLiteral("after #7 unlink /w/ziel.txt.textfaden-backup-abc123: neither");
}

void TstStromausfall::modell()
{
    QFETCH(QStringList, zeilen);
    QFETCH(QString, befund);
    stromausfall::Abbild vorher;
    vorher.knoten[{1, 1}] = {'d', 0755, 0, 0, {}, {{"ziel.txt", {1, 2}}}};
    vorher.knoten[{1, 2}] = {'f', 0644, 0, 0, "ALTER INHALT", {}};
    vorher.wurzeln = {{"/w", {1, 1}}};
    QFile log(temp_.filePath(QStringLiteral("modell.log")));
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (qsizetype i = 0; i < zeilen.size(); ++i)
        log.write(QByteArray::number(i) + ' ' + zeilen[i].toUtf8() + '\n');
    log.close();
    stromausfall::Erwartung erwartung;
    erwartung.ziele = {"/w/ziel.txt"};
    erwartung.alt = "ALTER INHALT";
    erwartung.neu = "neuer inhalt";
    erwartung.sicherungsorte = {"/w"};
    erwartung.sicherungsname = "ziel.txt.textfaden-backup-";
    const stromausfall::Befund b = stromausfall::pruefen(
        vorher, nullptr, stromausfall::protokollLesen(QFile::encodeName(log.fileName()).toStdString()),
        "neuer inhaltALTER INHALT", erwartung);
    if (befund.isEmpty()) {
        for (const std::string& f : b.fehler)
            qWarning("%s", f.c_str());
        QVERIFY(b.fehler.empty());
        return;
    }
    QVERIFY(!b.fehler.empty());
    const QString erster = QString::fromStdString(b.fehler.front());
    QVERIFY2(erster.contains(befund), qPrintable(erster));
}

void TstStromausfall::tabelle(bool nurNeuerZustandsordner)
{
    QTest::addColumn<int>("art");
    QTest::addColumn<qint64>("alt"); // bytes; 0: no target
    QTest::addColumn<qint64>("neu");
    if (nurNeuerZustandsordner) {
        QTest::newRow("in place, as nobody, the backup in nobody's folder, which the save makes")
            << int(ZustandsordnerNeu) << 5 * MiB + 123 << 2 * MiB + 45;
        return;
    }
    QTest::newRow("replace, small") << int(Ersetzen) << 22LL << 20 * KiB;
    // The new file is synced in pieces of 32 MiB as it is written.
    QTest::newRow("replace, 72 MiB in three pieces") << int(Ersetzen) << 22LL << 72 * MiB + 45;
    QTest::newRow("replace, 12 MiB, no nameless files") << int(ErsetzenBenannt) << 22LL << 12 * MiB + 45;
    QTest::newRow("a new file") << int(NeueDatei) << 0LL << 20 * KiB;
    QTest::newRow("in place, two names, growing") << int(ZweiNamen) << 5 * MiB + 123 << 9 * MiB + 45;
    QTest::newRow("in place, two names, no nameless files") << int(ZweiNamenBenannt) << 5 * MiB + 123 << 2 * MiB + 45;
    QTest::newRow("in place, two names, shrinking") << int(ZweiNamen) << 5 * MiB + 123 << MiB + 45;
    QTest::newRow("in place, as nobody, the backup in nobody's folder")
        << int(ZustandsordnerDa) << 5 * MiB + 123 << 2 * MiB + 45;
    QTest::newRow("over the text's own file, on disk") << int(EigeneDatei) << 3 * MiB + 7 << 0LL;
    QTest::newRow("over the text's own file, on disk, two names") << int(EigeneDateiAnOrt) << 3 * MiB + 7 << 0LL;
}

void TstStromausfall::speichern_data() { tabelle(false); }
void TstStromausfall::speichern() { pruefen(); }
void TstStromausfall::neuerZustandsordner_data() { tabelle(true); }
void TstStromausfall::neuerZustandsordner() { pruefen(); }

void TstStromausfall::pruefen()
{
    QFETCH(int, art);
    QFETCH(qint64, alt);
    QFETCH(qint64, neu);
    const bool alsNobody = art == ZustandsordnerDa || art == ZustandsordnerNeu;
    if (alsNobody && geteuid() != 0)
        QSKIP("this staging needs root");
    const bool eigene = art == EigeneDatei || art == EigeneDateiAnOrt;

    QTemporaryDir basis(temp_.filePath(QStringLiteral("zeile-XXXXXX")));
    QVERIFY(basis.isValid());
    QVERIFY(rechte(basis.path(), 0755));
    const QString platte = basis.filePath(QStringLiteral("platte")); // what the log covers
    const QString ordner = platte + QStringLiteral("/ordner");
    const QString zustand = platte + QStringLiteral("/zustand");
    const QString eigener = zustand + QStringLiteral("/textfaden");
    QVERIFY(QDir().mkpath(ordner) && QDir().mkpath(zustand) && QDir().mkpath(basis.filePath(QStringLiteral("tmp"))));
    QVERIFY(rechte(zustand, 01777) && rechte(basis.filePath(QStringLiteral("tmp")), 01777));
    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    const QString zweiter = ordner + QStringLiteral("/zweiter.txt");
    const QString quelle = basis.filePath(QStringLiteral("quelle.txt"));

    // The old bytes with LF: the text's own file saved gets CR LF.
    const QByteArray alteBytes = zeilen(alt, "alt", eigene ? "\n" : "\r\n");
    QByteArray neueBytes = eigene ? QByteArray(alteBytes).replace("\n", "\r\n") : zeilen(neu, "neu");
    if (alt > 0) {
        QVERIFY(schreiben(ziel, alteBytes));
        QVERIFY(rechte(ziel, alsNobody ? 0666 : 0640));
    }
    if (art == ZweiNamen || art == ZweiNamenBenannt || art == EigeneDateiAnOrt)
        QCOMPARE(::link(QFile::encodeName(ziel).constData(), QFile::encodeName(zweiter).constData()), 0);
    if (art == ZustandsordnerDa) {
        QVERIFY(QDir().mkdir(eigener));
        QCOMPARE(::chown(QFile::encodeName(eigener).constData(), NOBODY, NOBODY), 0);
        QVERIFY(rechte(eigener, 0700));
    }
    if (!eigene)
        QVERIFY(schreiben(quelle, neueBytes));
    // Everything written before the save is taken to be on the disk.
    ::sync();
    const std::vector<std::string> wurzeln{echt(platte)};
    const stromausfall::Abbild vorher = stromausfall::aufnehmen(wurzeln);

    const QString protokoll = basis.filePath(QStringLiteral("protokoll"));
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MITSCHRIFT));
    umgebung.insert(QStringLiteral("STROMAUSFALL_PROTOKOLL"), protokoll);
    umgebung.insert(QStringLiteral("STROMAUSFALL_ORDNER"), QString::fromStdString(wurzeln.front()));
    umgebung.insert(QStringLiteral("XDG_STATE_HOME"), zustand);
    umgebung.insert(QStringLiteral("XDG_CACHE_HOME"), basis.filePath(QStringLiteral("cache")));
    umgebung.insert(QStringLiteral("TMPDIR"), basis.filePath(QStringLiteral("tmp")));
    // The sanitizers' run-time must come first among the libraries; the
    // recorder takes its place and passes every call on.
    QString asan = umgebung.value(QStringLiteral("ASAN_OPTIONS"));
    umgebung.insert(QStringLiteral("ASAN_OPTIONS"),
                    asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
    umgebung.remove(QStringLiteral("TEXTFADEN_TEST_SPEICHERBUDGET"));
    if (eigene)
        umgebung.insert(QStringLiteral("TEXTFADEN_TEST_SPEICHERBUDGET"), QStringLiteral("1"));
    QStringList argumente{eigene ? ziel : quelle, ziel};
    if (art == ErsetzenBenannt || art == ZweiNamenBenannt)
        argumente.prepend(QStringLiteral("ohne_namenlose"));
    if (alsNobody)
        argumente << QString::number(NOBODY);
    QProcess kind;
    kind.setProcessEnvironment(umgebung);
    kind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kind.start(QStringLiteral(KIND), argumente);
    QVERIFY(kind.waitForFinished(120000));
    QCOMPARE(kind.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(kind.readAllStandardOutput()), QString());
    QCOMPARE(kind.exitCode(), 0);
    QVERIFY(lesen(ziel) == neueBytes);

    stromausfall::Erwartung erwartung;
    erwartung.ziele.push_back(echt(ordner) + "/ziel.txt");
    if (QFile::exists(zweiter))
        erwartung.ziele.push_back(echt(ordner) + "/zweiter.txt");
    if (alt > 0)
        erwartung.alt = alteBytes.toStdString();
    erwartung.neu.assign(neueBytes.constData(), static_cast<std::size_t>(neueBytes.size()));
    neueBytes.clear();
    erwartung.sicherungsorte = {echt(ordner), echt(zustand) + "/textfaden"};
    erwartung.sicherungsname = "ziel.txt.textfaden-backup-";
    stromausfall::Befund befund;
    std::size_t aufrufe = 0;
    try {
        const stromausfall::Abbild nachher = stromausfall::aufnehmen(wurzeln);
        const std::vector<stromausfall::Ereignis> ereignisse =
            stromausfall::protokollLesen(QFile::encodeName(protokoll).toStdString() + ".log");
        aufrufe = ereignisse.size();
        befund =
            stromausfall::pruefen(vorher, &nachher, ereignisse, alles(protokoll + QStringLiteral(".bytes")), erwartung);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }

    qInfo("%zu calls, %zu states checked, %zu of them different on the disk", aufrufe, befund.zustaende,
          befund.verschiedene);
    for (const std::string& s : befund.schritte)
        qInfo("  %s", s.c_str());
    if (!befund.abweichung.empty())
        QFAIL(("the log does not give what the disk holds after the save:\n" + befund.abweichung).c_str());
    for (const std::string& f : befund.fehler)
        qWarning("state that loses the old bytes: %s", f.c_str());
    QVERIFY2(befund.fehler.empty(), "a power loss may lose the old bytes: the states above");
}

QTEST_GUILESS_MAIN(TstStromausfall)
#include "tst_stromausfall.moc"
