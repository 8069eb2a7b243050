// SPDX-License-Identifier: GPL-3.0-or-later
// A save keeps the file it saves over: its other names, owner and group,
// mode, ACL and extended attributes. Where a new file put in its place
// could not keep them (another name, a folder that takes no new file, an
// owner a new file cannot get), it writes in place; a failure or a stop
// half-way then puts the old bytes back, and nothing is left beside the
// file or in the temporary folder.
//
// Each row stages one such file. Rows that need root or a file system that
// allows the staging are skipped elsewhere; the rows "as nobody" save in a
// child process as the user nobody.

#include "dateien.h"
#include "kind.h"
#include "knoten.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/fortschritt.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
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
    void anhalten_data();
    void anhalten();

private:
    QString tmp() const { return temp_.filePath(QStringLiteral("tmp")); }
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
}

void TstErhalten::behalten_data()
{
    QTest::addColumn<int>("aufbau");
    QTest::addColumn<bool>("anOrt"); // written into the same file
    QTest::addColumn<QString>("meldung");
    const QString keine;
    const QString schreibfehler = QStringLiteral("Stream write error");
    QTest::newRow("two names") << int(ZweiNamen) << true << keine;
    QTest::newRow("another user's file, as root") << int(FremderBesitzer) << false << keine;
    QTest::newRow("a user attribute") << int(Benutzerattribut) << false << keine;
    QTest::newRow("an ACL that lets another user write") << int(Acl) << false << keine;
    QTest::newRow("a folder that takes no new file (immutable)") << int(UnveraenderlicherOrdner) << true << keine;
    QTest::newRow("a folder the user may not write, as nobody") << int(OrdnerOhneSchreibrecht) << true << keine;
    QTest::newRow("another user's file in a sticky folder, as nobody") << int(KlebrigerOrdner) << true << keine;
    QTest::newRow("a file-size limit during a save in place") << int(Dateigroessengrenze) << true << schreibfehler;
    QTest::newRow("a full tmpfs during a save in place") << int(VollesTmpfs) << true << schreibfehler;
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
    const auto aushaengen = qScopeGuard([&] {
        unveraenderlich(ordner, false);
        if (aufbau == VollesTmpfs)
            ::umount2(QFile::encodeName(ordner).constData(), MNT_DETACH);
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
}

void TstErhalten::anhalten_data()
{
    QTest::addColumn<qint64>("alteGroesse");
    QTest::addColumn<bool>("nachDemErsten"); // stopped once some lines are written
    // Old bytes up to 32 MiB are kept in memory, more in a nameless file.
    QTest::newRow("kept in memory, stopped half-way") << 4 * KiB << true;
    QTest::newRow("kept in a file, stopped while keeping") << 40 * MiB << false;
    QTest::newRow("kept in a file, stopped half-way") << 40 * MiB << true;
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
}

QTEST_GUILESS_MAIN(TstErhalten)
#include "tst_erhalten.moc"
