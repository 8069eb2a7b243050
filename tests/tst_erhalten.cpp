// SPDX-License-Identifier: GPL-3.0-or-later
// A save keeps the file it saves over: its other names, owner and group,
// mode, ACL and extended attributes. Where a new file put in its place
// could not keep them (another name, a folder that takes no new file, an
// owner a new file cannot get), it writes in place, with the old bytes in a
// backup first: beside the file, or in the user's own folder
// (XDG_STATE_HOME/textfaden) where the file's folder takes no new file. A
// failure or a stop half-way then puts the old bytes back, and nothing is
// left beside the file, in the user's folder or in the temporary folder; a
// kill half-way leaves the backup, whole; a write-back that fails is
// reported with the backup's name, and the backup stays.
//
// Each row stages one such file; a row whose file system does not allow
// the staging is skipped. The rows that need root are the functions
// ...AlsRoot and vollesBtrfs, which CTest runs as tests of their own, so
// that they show as skipped without root. The rows "as nobody" save in a
// child process as the user nobody.

#include "dateien.h"
#include "kind.h"
#include "knoten.h"
#include "testlauf.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/fortschritt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * KiB;

enum Aufbau {
    ZweiNamen,
    FremderBesitzer,
    Benutzerattribut,
    Acl,
    UnveraenderlicherOrdner,
    OrdnerOhneSchreibrecht,
    KlebrigerOrdner,
    Dateigroessengrenze,
    VollesTmpfs,
    // No place for the backup: the file's folder takes no new file, and the
    // user's own folder is on a tmpfs, or cannot be made.
    EigenerOrdnerFluechtig,
    OhneEigenenOrdner,
};

bool unveraenderlich(const QString& ordner, bool an)
{
    const int fd = ::open(QFile::encodeName(ordner).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int merkmale = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &merkmale) == 0;
    merkmale = an ? merkmale | FS_IMMUTABLE_FL : merkmale & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &merkmale) == 0;
    ::close(fd);
    return ok;
}

// Bytes of every value, in an order that repeats nowhere: a backup that
// holds them holds the old file's bytes, each in its place.
QByteArray muster(qint64 n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator zufall(29);
    zufall.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    for (qint64 i = n / 4 * 4; i < n; ++i)
        bytes[i] = char(i);
    return bytes;
}

mode_t rechteVon(const QString& pfad)
{
    struct stat s {};
    return ::stat(QFile::encodeName(pfad).constData(), &s) == 0 ? static_cast<mode_t>(s.st_mode & 07777) : 0;
}

uid_t besitzerVon(const QString& pfad)
{
    struct stat s {};
    return ::stat(QFile::encodeName(pfad).constData(), &s) == 0 ? s.st_uid : uid_t(-1);
}

// The backups of `datei` in `ordner`, by name.
QStringList sicherungen(const QString& ordner, const QString& datei)
{
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(datei) + QStringLiteral("\\.textfaden-backup-[A-Za-z0-9]{6}")));
    return eintraege(ordner).filter(name);
}

// Reads the child's lines until it says it is half-way.
bool bisHalbwegs(QProcess& kind)
{
    while (!kind.canReadLine()) {
        if (!kind.waitForReadyRead(120000))
            return false;
    }
    return kind.readLine().trimmed() == "halbwegs";
}

// Says stop at the first question, or at the first once some lines are
// written.
class Anhalten : public textmodell::Fortschritt {
public:
    explicit Anhalten(bool nachDemErsten) : nachDemErsten_(nachDemErsten) {}
    bool weiter(std::uint64_t getan, std::uint64_t) override { return nachDemErsten_ && getan == 0; }

private:
    bool nachDemErsten_;
};

} // namespace

class TstErhalten : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void behalten_data();
    void behalten();
    void behaltenAlsRoot_data();
    void behaltenAlsRoot() { behalten(); }
    void anhalten_data();
    void anhalten();
    void getoetet_data();
    void getoetet();
    void getoetetAlsRoot_data();
    void getoetetAlsRoot() { getoetet(); }
    void halbwegsFehlgeschlagen_data();
    void halbwegsFehlgeschlagen();
    void halbwegsFehlgeschlagenAlsRoot_data();
    void halbwegsFehlgeschlagenAlsRoot() { halbwegsFehlgeschlagen(); }
    void vollesBtrfs();

private:
    QString tmp() const { return temp_.filePath(QStringLiteral("tmp")); }
    // The user's own folders: where a backup goes that cannot lie beside
    // its file.
    QString zustand() const { return temp_.filePath(QStringLiteral("zustand")); }
    QString eigener() const { return zustand() + QStringLiteral("/textfaden"); }
    // A new folder for one row, beside the temporary folder.
    QTemporaryDir neuerOrdner() const { return QTemporaryDir(temp_.filePath(QStringLiteral("ordner-XXXXXX"))); }

    QTemporaryDir temp_; // holds the rows' folders and the temporary folder of this process and its children
};

void TstErhalten::initTestCase()
{
    QVERIFY(temp_.isValid());
    // The child as nobody reaches the files below it, and may put its
    // temporary files into the temporary folder too.
    QCOMPARE(::chmod(QFile::encodeName(temp_.path()).constData(), 0755), 0);
    QVERIFY(QDir(temp_.path()).mkdir(QStringLiteral("tmp")));
    QCOMPARE(::chmod(QFile::encodeName(tmp()).constData(), 01777), 0);
    qputenv("TMPDIR", QFile::encodeName(tmp()));
    // Each user who saves makes a folder of their own in it.
    QVERIFY(QDir(temp_.path()).mkdir(QStringLiteral("zustand")));
    QCOMPARE(::chmod(QFile::encodeName(zustand()).constData(), 01777), 0);
    qputenv("XDG_STATE_HOME", QFile::encodeName(zustand()));
}

namespace {

void behaltenSpalten()
{
    QTest::addColumn<int>("aufbau");
    QTest::addColumn<bool>("anOrt"); // written into the same file
    QTest::addColumn<QString>("meldung");
}

} // namespace

void TstErhalten::behalten_data()
{
    behaltenSpalten();
    const QString keine;
    QTest::newRow("two names") << int(ZweiNamen) << true << keine;
    QTest::newRow("a user attribute") << int(Benutzerattribut) << false << keine;
    QTest::newRow("an ACL that lets another user write") << int(Acl) << false << keine;
}

void TstErhalten::behaltenAlsRoot_data()
{
    behaltenSpalten();
    const QString keine;
    const QString schreibfehler = QStringLiteral("Stream write error");
    QTest::newRow("another user's file, as root") << int(FremderBesitzer) << false << keine;
    QTest::newRow("a folder that takes no new file (immutable)") << int(UnveraenderlicherOrdner) << true << keine;
    QTest::newRow("a folder the user may not write, as nobody") << int(OrdnerOhneSchreibrecht) << true << keine;
    QTest::newRow("another user's file in a sticky folder, as nobody") << int(KlebrigerOrdner) << true << keine;
    QTest::newRow("a file-size limit during a save in place") << int(Dateigroessengrenze) << true << schreibfehler;
    QTest::newRow("a full tmpfs during a save in place") << int(VollesTmpfs) << true << schreibfehler;
    QTest::newRow("no backup: the user's own folder on a tmpfs")
        << int(EigenerOrdnerFluechtig) << true << schreibfehler;
    QTest::newRow("no backup: no user's own folder") << int(OhneEigenenOrdner) << true << schreibfehler;
}

void TstErhalten::behalten()
{
    QFETCH(int, aufbau);
    QFETCH(bool, anOrt);
    QFETCH(QString, meldung);
    const bool alsRoot = geteuid() == 0;
    if (!alsRoot && aufbau != ZweiNamen && aufbau != Benutzerattribut && aufbau != Acl)
        QSKIP("this staging needs root");

    const QTemporaryDir basis = neuerOrdner();
    QVERIFY(basis.isValid());
    const QString ordner = basis.filePath(QStringLiteral("ordner"));
    QVERIFY(QDir().mkpath(ordner));
    if (aufbau == VollesTmpfs) {
        const QByteArray punkt = QFile::encodeName(ordner);
        if (::mount("tmpfs", punkt.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
            QSKIP(
                qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ") + qt_error_string(errno)));
    }
    if (aufbau == EigenerOrdnerFluechtig
        && ::mount("tmpfs", QFile::encodeName(zustand()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=01777") != 0)
        QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ") + qt_error_string(errno)));
    if (aufbau == OhneEigenenOrdner)
        qputenv("XDG_STATE_HOME", QFile::encodeName(ordner + QStringLiteral("/ziel.txt/darunter")));
    const auto aushaengen = qScopeGuard([&] {
        unveraenderlich(ordner, false);
        if (aufbau == VollesTmpfs)
            ::umount2(QFile::encodeName(ordner).constData(), MNT_DETACH);
        if (aufbau == EigenerOrdnerFluechtig)
            ::umount2(QFile::encodeName(zustand()).constData(), MNT_DETACH);
        qputenv("XDG_STATE_HOME", QFile::encodeName(zustand()));
    });
    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    const QString zweiter = ordner + QStringLiteral("/zweiter.txt");
    QVERIFY(schreiben(ziel, ALT));
    QCOMPARE(::chmod(QFile::encodeName(ziel).constData(), 0640), 0);
    const QByteArray z = QFile::encodeName(ziel);

    qint64 groesse = 20 * KiB;
    QString grenze = QStringLiteral("-");
    bool alsNobody = false;
    switch (aufbau) {
    case ZweiNamen:
    case Dateigroessengrenze:
    case VollesTmpfs:
        QCOMPARE(::link(z.constData(), QFile::encodeName(zweiter).constData()), 0);
        if (aufbau == Dateigroessengrenze)
            grenze = QString::number(8 * KiB);
        if (aufbau == VollesTmpfs)
            groesse = 2 * MiB;
        break;
    case FremderBesitzer:
        QCOMPARE(::chown(z.constData(), NOBODY, NOBODY), 0);
        QCOMPARE(::chmod(z.constData(), 0664), 0);
        break;
    case Benutzerattribut:
        if (::setxattr(z.constData(), "user.herkunft", "Netz", 4, 0) != 0)
            QSKIP("this file system takes no user attributes");
        break;
    case Acl: {
        const QByteArray acl = aclMitNobody();
        if (::setxattr(z.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0) != 0)
            QSKIP("this file system takes no ACL");
        break;
    }
    case UnveraenderlicherOrdner:
    case EigenerOrdnerFluechtig:
    case OhneEigenenOrdner:
        if (!unveraenderlich(ordner, true))
            QSKIP("this file system has no immutable folders");
        break;
    case OrdnerOhneSchreibrecht:
    case KlebrigerOrdner:
        // The folder is root's; the file is root's too, and anybody may write it.
        QCOMPARE(::chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(ordner).constData(), aufbau == KlebrigerOrdner ? 01777 : 0755), 0);
        QCOMPARE(::chmod(z.constData(), 0666), 0);
        alsNobody = true;
        break;
    }
    const Kennung vorher = kennung(ziel);
    const QStringList eintraegeVorher = eintraege(ordner);

    const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(groesse));
    QString gemeldet;
    if (alsNobody || grenze != QStringLiteral("-")) {
        QStringList argumente{QStringLiteral("speichern"), ziel, QString::number(groesse), grenze};
        if (alsNobody)
            argumente << QString::number(NOBODY);
        const Kindergebnis kind = kindAusfuehren(argumente);
        QVERIFY(kind.beendet);
        QCOMPARE(kind.code, meldung.isEmpty() ? 0 : 1);
        gemeldet = kind.ausgabe;
    } else {
        gemeldet = meldungVon([&] { textdatei::speichern(ziel, zeilen); });
    }
    QCOMPARE(gemeldet, meldung);

    const QByteArray erwartet = meldung.isEmpty() ? bytesVon(gespeicherteBytes(zeilen)) : ALT;
    QCOMPARE(lesen(ziel), erwartet);
    if (QFile::exists(zweiter))
        QCOMPARE(lesen(zweiter), erwartet);
    const Kennung nachher = kennung(ziel);
    QCOMPARE(nachher.namen, vorher.namen);
    QCOMPARE(nachher.besitzer, vorher.besitzer);
    QCOMPARE(nachher.gruppe, vorher.gruppe);
    QCOMPARE(nachher.rechte, vorher.rechte);
    QCOMPARE(nachher.attribute, vorher.attribute);
    if (anOrt)
        QCOMPARE(nachher.inode, vorher.inode);
    QCOMPARE(eintraege(ordner), eintraegeVorher);
    QCOMPARE(eintraege(tmp()), QStringList());
    QCOMPARE(eintraege(zustand()), QStringList());
}

void TstErhalten::anhalten_data()
{
    QTest::addColumn<qint64>("alteGroesse");
    QTest::addColumn<bool>("nachDemErsten"); // stopped once some lines are written
    QTest::newRow("a small file, stopped half-way") << 4 * KiB << true;
    QTest::newRow("stopped while the backup is made") << 40 * MiB << false;
    QTest::newRow("stopped half-way") << 40 * MiB << true;
}

// A stop during a save in place puts the old bytes back, at the old length.
void TstErhalten::anhalten()
{
    QFETCH(qint64, alteGroesse);
    QFETCH(bool, nachDemErsten);
    const QTemporaryDir ordner = neuerOrdner();
    QVERIFY(ordner.isValid());
    const QString ziel = ordner.filePath(QStringLiteral("ziel.txt"));
    const QString zweiter = ordner.filePath(QStringLiteral("zweiter.txt"));
    const QByteArray alt(alteGroesse, 'a');
    QVERIFY(schreiben(ziel, alt));
    QCOMPARE(::link(QFile::encodeName(ziel).constData(), QFile::encodeName(zweiter).constData()), 0);
    const QStringList vorher = eintraege(ordner.path());

    // Twice the old size, in many lines: the save asks after each block.
    const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(2 * alteGroesse));
    Anhalten anhalten(nachDemErsten);
    bool angehalten = false;
    try {
        textdatei::speichern(ziel, zeilen, &anhalten);
    } catch (const textmodell::Angehalten&) {
        angehalten = true;
    }
    QVERIFY(angehalten);
    QVERIFY(lesen(ziel) == alt);
    QCOMPARE(eintraege(ordner.path()), vorher);
    QCOMPARE(eintraege(tmp()), QStringList());
    QCOMPARE(eintraege(zustand()), QStringList());
}

enum Lage {
    NebenZweitemNamen,         // beside the file
    InUnveraenderlichemOrdner, // in the user's own folder
    AufTmpfs,                  // beside the file, on the tmpfs the file is on
    KlebrigAlsNobody,          // beside the file, nobody's
    OhneSchreibrechtAlsNobody, // in nobody's own folder
    DurchVerweis,              // saved through a link from another folder: beside the file, not the link
};

namespace {

void getoetetSpalten()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("lage");
    QTest::addColumn<bool>("beimSichern"); // killed while the backup is made
}

} // namespace

void TstErhalten::getoetet_data()
{
    getoetetSpalten();
    QTest::newRow("SIGTERM, two names: beside the file") << SIGTERM << int(NebenZweitemNamen) << false;
    QTest::newRow("SIGKILL, two names: beside the file") << SIGKILL << int(NebenZweitemNamen) << false;
    QTest::newRow("SIGKILL, two names, through a link in another folder: beside the file")
        << SIGKILL << int(DurchVerweis) << false;
    // Before the file changes, a backup in part has no name yet.
    QTest::newRow("SIGKILL while the backup is made beside the file: nothing")
        << SIGKILL << int(NebenZweitemNamen) << true;
}

void TstErhalten::getoetetAlsRoot_data()
{
    getoetetSpalten();
    QTest::newRow("SIGKILL, a folder that takes no new file: in the user's folder")
        << SIGKILL << int(InUnveraenderlichemOrdner) << false;
    QTest::newRow("SIGKILL, two names on a tmpfs: beside the file, on it") << SIGKILL << int(AufTmpfs) << false;
    QTest::newRow("SIGKILL, as nobody, root's file in a sticky folder: beside the file")
        << SIGKILL << int(KlebrigAlsNobody) << false;
    QTest::newRow("SIGTERM, as nobody, a folder nobody may not write: in nobody's folder")
        << SIGTERM << int(OhneSchreibrechtAlsNobody) << false;
    QTest::newRow("SIGKILL, as nobody, a folder nobody may not write: in nobody's folder")
        << SIGKILL << int(OhneSchreibrechtAlsNobody) << false;
    // As in getoetet: the backup in part has no name yet.
    QTest::newRow("SIGKILL while the backup is made in the user's folder: nothing")
        << SIGKILL << int(InUnveraenderlichemOrdner) << true;
}

// A save in place killed half-way, its file part new: the backup holds the
// old bytes, whole, named after the file, beside it or in the user's own
// folder, readable by the user who saved only; nothing else is left. Killed
// while the backup is made, it leaves the file as it was and no backup.
void TstErhalten::getoetet()
{
    QFETCH(int, signal);
    QFETCH(int, lage);
    QFETCH(bool, beimSichern);
    const bool alsNobody = lage == KlebrigAlsNobody || lage == OhneSchreibrechtAlsNobody;
    const bool daneben = lage != InUnveraenderlichemOrdner && lage != OhneSchreibrechtAlsNobody;
    if (geteuid() != 0 && lage != NebenZweitemNamen && lage != DurchVerweis)
        QSKIP("this staging needs root");

    const QTemporaryDir basis = neuerOrdner();
    QVERIFY(basis.isValid());
    const QString ordner = basis.filePath(QStringLiteral("ordner"));
    QVERIFY(QDir().mkpath(ordner));
    if (lage == AufTmpfs
        && ::mount("tmpfs", QFile::encodeName(ordner).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") != 0)
        QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ") + qt_error_string(errno)));
    const auto aufraeumen = qScopeGuard([&] {
        unveraenderlich(ordner, false);
        if (lage == AufTmpfs)
            ::umount2(QFile::encodeName(ordner).constData(), MNT_DETACH);
        QDir(eigener()).removeRecursively();
    });
    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    const QByteArray z = QFile::encodeName(ziel);
    // More than one step of the copy, and a save of several blocks.
    const QByteArray alt = muster(6 * MiB + 123);
    QVERIFY(schreiben(ziel, alt));
    if (lage == InUnveraenderlichemOrdner || lage == OhneSchreibrechtAlsNobody) {
        // A folder that takes no new file; for nobody, root's.
        QCOMPARE(::chmod(z.constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
        if (lage == InUnveraenderlichemOrdner && !unveraenderlich(ordner, true))
            QSKIP("this file system has no immutable folders");
    } else {
        QCOMPARE(::link(z.constData(), QFile::encodeName(ordner + QStringLiteral("/zweiter.txt")).constData()), 0);
        if (lage == KlebrigAlsNobody) {
            QCOMPARE(::chmod(z.constData(), 0666), 0);
            QCOMPARE(::chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(ordner).constData(), 01777), 0);
        }
    }
    const QStringList vorher = eintraege(ordner);
    const QString verweisOrdner = basis.filePath(QStringLiteral("anderswo"));
    const QString verweis = verweisOrdner + QStringLiteral("/verweis.txt");
    if (lage == DurchVerweis) {
        QVERIFY(QDir().mkpath(verweisOrdner));
        QVERIFY(QFile::link(QStringLiteral("../ordner/ziel.txt"), verweis));
    }

    const auto zeilen = zeilenFuerGroesse(12 * MiB);
    QStringList argumente{QStringLiteral("halbwegs"), lage == DurchVerweis ? verweis : ziel, QString::number(12 * MiB),
                          beimSichern ? QStringLiteral("sichern") : QStringLiteral("warten")};
    if (alsNobody)
        argumente << QString::number(NOBODY);
    QProcess kind;
    kind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kind.start(QStringLiteral(KIND), argumente);
    QVERIFY(bisHalbwegs(kind));
    ::kill(static_cast<pid_t>(kind.processId()), signal);
    QVERIFY(kind.waitForFinished(60000));
    QCOMPARE(kind.exitStatus(), QProcess::CrashExit);

    if (beimSichern) {
        QVERIFY(lesen(ziel) == alt);
        QCOMPARE(eintraege(ordner), vorher);
        QCOMPARE(eintraege(eigener()), QStringList()); // an empty folder of the user's own may stay
        QCOMPARE(eintraege(tmp()), QStringList());
        return;
    }
    // The file: the new size reserved, new bytes at its start.
    QCOMPARE(QFileInfo(ziel).size(), 12 * MiB);
    QVERIFY(lesen(ziel).startsWith(bytesVon(gespeicherteBytes(zeilen)).left(4 * MiB)));
    const QString wo = daneben ? ordner : eigener();
    const QStringList gefunden = sicherungen(wo, QStringLiteral("ziel.txt"));
    QCOMPARE(gefunden.size(), 1);
    const QString sicherung = wo + QLatin1Char('/') + gefunden.first();
    QVERIFY(lesen(sicherung) == alt);
    QCOMPARE(rechteVon(sicherung), mode_t(0600));
    QCOMPARE(besitzerVon(sicherung), alsNobody ? NOBODY : uid_t(0));
    if (!daneben)
        QCOMPARE(rechteVon(eigener()), mode_t(0700));
    QStringList erwartet = vorher;
    if (daneben)
        erwartet << gefunden.first();
    erwartet.sort();
    QCOMPARE(eintraege(ordner), erwartet);
    if (lage == DurchVerweis)
        QCOMPARE(eintraege(verweisOrdner), QStringList{QStringLiteral("verweis.txt")});
    QCOMPARE(eintraege(zustand()), daneben ? QStringList() : QStringList{QStringLiteral("textfaden")});
    QCOMPARE(eintraege(eigener()), daneben ? QStringList() : gefunden);
    QCOMPARE(eintraege(tmp()), QStringList());
}

namespace {

void halbwegsSpalten()
{
    QTest::addColumn<qint64>("grenze"); // the file-size limit set half-way
    QTest::addColumn<bool>("beschaedigt");
    QTest::addColumn<bool>("alsNobody");
}

} // namespace

void TstErhalten::halbwegsFehlgeschlagen_data()
{
    halbwegsSpalten();
    // At the old size: the rest of the save fails, putting back does not.
    QTest::newRow("writing fails half-way") << 6 * MiB + 123 << false << false;
    QTest::newRow("writing and putting back fail") << 4 * KiB << true << false;
}

void TstErhalten::halbwegsFehlgeschlagenAlsRoot_data()
{
    halbwegsSpalten();
    QTest::newRow("writing fails half-way, as nobody") << 6 * MiB + 123 << false << true;
    QTest::newRow("writing and putting back fail, as nobody") << 4 * KiB << true << true;
}

// A save in place that fails half-way puts the old bytes back and leaves
// no backup. If they cannot be put back either, the report says so and
// names the backup, which holds them.
void TstErhalten::halbwegsFehlgeschlagen()
{
    QFETCH(qint64, grenze);
    QFETCH(bool, beschaedigt);
    QFETCH(bool, alsNobody);
    if (alsNobody && geteuid() != 0)
        QSKIP("this staging needs root");

    const QTemporaryDir basis = neuerOrdner();
    QVERIFY(basis.isValid());
    const QString ordner = basis.filePath(QStringLiteral("ordner"));
    QVERIFY(QDir().mkpath(ordner));
    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    const QByteArray alt = muster(6 * MiB + 123);
    QVERIFY(schreiben(ziel, alt));
    QCOMPARE(::link(QFile::encodeName(ziel).constData(), QFile::encodeName(ordner + "/zweiter.txt").constData()), 0);
    if (alsNobody) {
        QCOMPARE(::chmod(QFile::encodeName(ziel).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(ordner).constData(), 01777), 0);
    }
    const QStringList vorher = eintraege(ordner);

    QStringList argumente{QStringLiteral("halbwegs"), ziel, QString::number(12 * MiB), QString::number(grenze)};
    if (alsNobody)
        argumente << QString::number(NOBODY);
    const Kindergebnis kind = kindAusfuehren(argumente);
    QVERIFY(kind.beendet);
    QCOMPARE(kind.code, 1);
    QVERIFY(kind.ausgabe.startsWith(QStringLiteral("halbwegs\n")));
    const QString meldung = kind.ausgabe.mid(9);

    if (!beschaedigt) {
        QCOMPARE(meldung, QStringLiteral("Stream write error"));
        QVERIFY(lesen(ziel) == alt);
        QCOMPARE(eintraege(ordner), vorher);
    } else {
        const QStringList gefunden = sicherungen(ordner, QStringLiteral("ziel.txt"));
        QCOMPARE(gefunden.size(), 1);
        const QString sicherung = ordner + QLatin1Char('/') + gefunden.first();
        QCOMPARE(meldung, QStringLiteral("Stream write error: the file \"%1\" may be damaged. Its old content is "
                                         "kept in \"%2\"")
                              .arg(ziel, sicherung));
        QVERIFY(lesen(sicherung) == alt);
        QVERIFY(lesen(ziel) != alt); // the staging did fail the write-back
        QCOMPARE(besitzerVon(sicherung), alsNobody ? NOBODY : uid_t(0));
        QCOMPARE(rechteVon(sicherung), mode_t(0600));
        QStringList erwartet = vorher;
        erwartet << gefunden.first();
        erwartet.sort();
        QCOMPARE(eintraege(ordner), erwartet);
    }
    QCOMPARE(eintraege(zustand()), QStringList());
    QCOMPARE(eintraege(tmp()), QStringList());
}

// A nearly full copy-on-write file system (btrfs, on a loop device):
// overwriting needs new room, so the save fails after some MiB, and putting
// the old bytes back fails too. The backup, for which the file system has
// no room, is in the user's own folder.
void TstErhalten::vollesBtrfs()
{
    if (geteuid() != 0)
        QSKIP("mounting a loop device needs root");
    const QTemporaryDir basis = neuerOrdner();
    QVERIFY(basis.isValid());
    const QString abbild = basis.filePath(QStringLiteral("btrfs.img"));
    const QString ordner = basis.filePath(QStringLiteral("ordner"));
    QVERIFY(QDir().mkpath(ordner));
    {
        QFile f(abbild);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(256 * MiB));
    }
    QProcess mkfs;
    mkfs.start(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), QStringLiteral("-f"), abbild});
    if (!mkfs.waitForFinished(60000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
        QSKIP("mkfs.btrfs (btrfs-progs) is not there or fails");
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), abbild, ordner});
    if (!mount.waitForFinished(60000) || mount.exitCode() != 0)
        QSKIP(qPrintable("this machine does not mount a loop device: " + mount.readAllStandardError()));
    const auto aushaengen = qScopeGuard([&] {
        ::umount2(QFile::encodeName(ordner).constData(), MNT_DETACH);
        QDir(eigener()).removeRecursively();
    });

    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    const QByteArray alt = muster(32 * MiB);
    QVERIFY(schreiben(ziel, alt));
    QCOMPARE(::link(QFile::encodeName(ziel).constData(), QFile::encodeName(ordner + "/zweiter.txt").constData()), 0);
    // Full, in files of 1 MiB; then room for 8 MiB again.
    const QByteArray mib(MiB, 'x');
    int fuellung = 0;
    for (;; ++fuellung) {
        const int fd = ::open(QFile::encodeName(ordner + QStringLiteral("/f%1").arg(fuellung)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const bool voll = ::write(fd, mib.constData(), mib.size()) != mib.size() || ::fsync(fd) != 0;
        ::close(fd);
        if (voll)
            break;
    }
    ::sync();
    QVERIFY(fuellung > 16);
    for (int i = 1; i <= 8; ++i)
        QVERIFY(QFile::remove(ordner + QStringLiteral("/f%1").arg(i)));
    ::sync();
    const QStringList vorher = eintraege(ordner);

    const QString meldung = meldungVon([&] { textdatei::speichern(ziel, zeilenFuerGroesse(32 * MiB)); });
    if (meldung.isEmpty())
        QSKIP("the file system had room for the save after all");
    // Where the backup goes depends on the room btrfs still finds for it
    // beside the file, which its delayed accounting decides: either place
    // is right, but there is exactly one.
    const QStringList imEigenen = sicherungen(eigener(), QStringLiteral("ziel.txt"));
    const QStringList daneben = sicherungen(ordner, QStringLiteral("ziel.txt"));
    QCOMPARE(imEigenen.size() + daneben.size(), 1);
    const QString sicherung = imEigenen.isEmpty() ? ordner + QLatin1Char('/') + daneben.first()
                                                  : eigener() + QLatin1Char('/') + imEigenen.first();
    QCOMPARE(meldung, QStringLiteral("Stream write error: the file \"%1\" may be damaged. Its old content is kept in "
                                     "\"%2\"")
                          .arg(ziel, sicherung));
    QVERIFY(lesen(sicherung) == alt);
    QVERIFY(lesen(ziel) != alt);
    QStringList erwartet = vorher;
    erwartet << daneben;
    erwartet.sort();
    QCOMPARE(eintraege(ordner), erwartet);
    QCOMPARE(eintraege(tmp()), QStringList());
}

TEXTFADEN_TEST_MAIN(TstErhalten)
#include "tst_erhalten.moc"
