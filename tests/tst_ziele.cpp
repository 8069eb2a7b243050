// SPDX-License-Identifier: GPL-3.0-or-later
// What a save does with the target it meets: links are resolved by the
// system (".." from where a link really is; a shared folder's protection of
// its links holds), a device or a FIFO is written into and never replaced,
// a socket is refused, a file mounted on its own is written in place, and a
// folder's default ACL is not given to the file saved over. Then a replace
// stopped at the questions it asks, the last one after the last sync, and
// one killed outright: the old file as it was, and nothing beside it, not
// even while the new file is being written.
//
// Each row of the table stages one target and checks the node's kind,
// bytes, names, owner, mode and attributes, the entries of every folder
// around it (a link with what it says), the temporary folder, and the exact
// report; a row whose mount or file system feature is missing is skipped.
// The rows that need root are speichernAlsRoot, which CTest runs as a test
// of its own, so that it shows as skipped without root. The rows "as
// nobody" save in a child process as the user nobody.

#include "dateien.h"
#include "kind.h"
#include "knoten.h"
#include "testlauf.h"
#include "testzeilen.h"
#include "textdatei/senke.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/fortschritt.h"
#include "textmodell/parallel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * KiB;

enum Aufbau {
    VerweisDurchVerweis,
    FremderVerweis,
    FremderVerweisInsLeere,
    EigenerVerweisAlsNobody,
    VerweisInsLeere,
    FifoOhneLeser,
    FifoMitLeser,
    Nullgeraet,
    VollesGeraet,
    Steckdose,
    Eingehaengt,
    OrdnerMitAcl,
    OrdnerMitAclDateiMitAcl,
    OhneNamenloseDateien,
};

bool brauchtRoot(int aufbau)
{
    return aufbau == FremderVerweis || aufbau == FremderVerweisInsLeere || aufbau == EigenerVerweisAlsNobody
           || aufbau == Nullgeraet || aufbau == VollesGeraet || aufbau == Eingehaengt;
}

// Whether the system refuses to follow a link in a sticky folder that
// anybody may write, unless the link is the follower's or the folder's
// owner's (Debian sets it).
bool verweiseGeschuetzt()
{
    QFile f(QStringLiteral("/proc/sys/fs/protected_symlinks"));
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() != "0";
}

// Every entry of a folder by name, with its kind and, for a link, what it
// says.
QStringList bestand(const QString& ordner)
{
    QStringList liste;
    for (const QString& name : eintraege(ordner)) {
        const QByteArray p = QFile::encodeName(ordner + QLatin1Char('/') + name);
        struct stat s {};
        ::lstat(p.constData(), &s);
        QString eintrag = name + QStringLiteral(" %1").arg(s.st_mode & S_IFMT, 0, 8);
        if (S_ISLNK(s.st_mode)) {
            char ziel[4096] = {};
            const ssize_t n = ::readlink(p.constData(), ziel, sizeof ziel - 1);
            eintrag += QStringLiteral(" -> ") + QFile::decodeName(QByteArray(ziel, n > 0 ? n : 0));
        }
        liste << eintrag;
    }
    return liste;
}

bool verweis(const QString& ziel, const QString& pfad, uid_t besitzer = 0)
{
    const QByteArray p = QFile::encodeName(pfad);
    return ::symlink(QFile::encodeName(ziel).constData(), p.constData()) == 0
           && (besitzer == 0 || ::lchown(p.constData(), besitzer, besitzer) == 0);
}

bool rechte(const QString& pfad, mode_t m) { return ::chmod(QFile::encodeName(pfad).constData(), m) == 0; }

// Asks how far the save has come: counts the questions, says stop at the
// `halt`-th (never when 0), and notes the last answer's numbers.
class Fragen : public textmodell::Fortschritt {
public:
    explicit Fragen(int halt = 0) : halt_(halt) {}
    bool weiter(std::uint64_t getan, std::uint64_t gesamt) override
    {
        ++gefragt;
        alles += getan == gesamt ? 1 : 0;
        letztesGetan = getan;
        letztesGesamt = gesamt;
        return gefragt != halt_;
    }
    int gefragt = 0;
    int alles = 0; // the questions that hear that all is done
    std::uint64_t letztesGetan = 0, letztesGesamt = 0;

private:
    int halt_;
};

// Whether `befehl` threw Angehalten.
template <class F>
bool angehalten(F&& befehl)
{
    try {
        befehl();
    } catch (const textmodell::Angehalten&) {
        return true;
    }
    return false;
}

} // namespace

class TstZiele : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void speichern_data();
    void speichern();
    void speichernAlsRoot_data();
    void speichernAlsRoot() { speichern(); }
    void anhalten_data();
    void anhalten();
    void toeten_data();
    void toeten();
    void abseits_data();
    void abseits();

private:
    QString tmp() const { return temp_.filePath(QStringLiteral("tmp")); }
    // A new folder for one row, beside the temporary folder, that the user
    // nobody may enter.
    QString neuerOrdner()
    {
        ordner_.emplace_back(temp_.filePath(QStringLiteral("ordner-XXXXXX")));
        const QString pfad = ordner_.back().path();
        return rechte(pfad, 0755) ? pfad : QString();
    }

    QTemporaryDir temp_; // holds the rows' folders and the temporary folder of this process and its children
    std::list<QTemporaryDir> ordner_;
};

void TstZiele::initTestCase()
{
    QVERIFY(temp_.isValid());
    QVERIFY(rechte(temp_.path(), 0755));
    QVERIFY(QDir(temp_.path()).mkdir(QStringLiteral("tmp")));
    QVERIFY(rechte(tmp(), 01777));
    qputenv("TMPDIR", QFile::encodeName(tmp()));
}

namespace {

void speichernSpalten()
{
    QTest::addColumn<int>("aufbau");
    // The report: "" none, "erstellen" "Unable to create file "<target>"",
    // "schreiben" "Stream write error".
    QTest::addColumn<QString>("meldung");
}

} // namespace

void TstZiele::speichern_data()
{
    speichernSpalten();
    const QString keine, erstellen = QStringLiteral("erstellen");
    // A link in a linked folder saying "../data.txt": the system takes ".."
    // from the link's real folder, not from the path as written.
    QTest::newRow("a link through a linked folder, with ..") << int(VerweisDurchVerweis) << keine;
    QTest::newRow("a link to nothing yet") << int(VerweisInsLeere) << keine;
    QTest::newRow("a FIFO nobody reads") << int(FifoOhneLeser) << erstellen;
    for (int i = 1; i <= 3; ++i)
        QTest::addRow("a FIFO with a reader, run %d", i) << int(FifoMitLeser) << keine;
    QTest::newRow("a listening socket") << int(Steckdose) << erstellen;
    QTest::newRow("a folder with a default ACL, a file without one") << int(OrdnerMitAcl) << keine;
    QTest::newRow("a folder with a default ACL, a file with its own") << int(OrdnerMitAclDateiMitAcl) << keine;
    QTest::newRow("a file system without nameless files") << int(OhneNamenloseDateien) << keine;
}

void TstZiele::speichernAlsRoot_data()
{
    speichernSpalten();
    const QString keine, erstellen = QStringLiteral("erstellen"), schreiben = QStringLiteral("schreiben");
    // With the links protected, root may not follow another user's link in
    // a sticky folder anybody may write (as /tmp); without, it follows.
    QTest::newRow("as root, another user's link in a sticky folder to root's 4755 file")
        << int(FremderVerweis) << erstellen;
    QTest::newRow("as root, another user's link in a sticky folder to nothing yet, in root's folder")
        << int(FremderVerweisInsLeere) << erstellen;
    QTest::newRow("as nobody, one's own link in a sticky folder to root's 4755 file")
        << int(EigenerVerweisAlsNobody) << erstellen;
    QTest::newRow("a character device 1:3 (as /dev/null)") << int(Nullgeraet) << keine;
    QTest::newRow("a character device 1:7 (as /dev/full)") << int(VollesGeraet) << schreiben;
    QTest::newRow("a file bind-mounted over another") << int(Eingehaengt) << keine;
}

void TstZiele::speichern()
{
    QFETCH(int, aufbau);
    QFETCH(QString, meldung);
    if (geteuid() != 0 && brauchtRoot(aufbau))
        QSKIP("this staging needs root");

    const QString b = neuerOrdner();
    QVERIFY(!b.isEmpty());
    QString ziel;              // what is saved to
    QString knoten;            // the node whose kind, bytes and attributes are checked
    QStringList ordner{b};     // the folders whose entries must stay
    QString entsteht;          // a file the save makes
    QStringList unberuehrt;    // files whose bytes must stay
    bool alsNobody = false;    // saves as nobody, in a child
    QString kindArt;           // saves in a child doing this
    bool mitLeser = false;     // the test reads the FIFO
    bool gleicheDatei = false; // written in place: the node stays the same file
    qint64 groesse = 20 * KiB;
    std::function<void()> danach; // what else the row checks
    std::function<void()> aufraeumen;
    const auto raeumen = qScopeGuard([&] {
        if (aufraeumen)
            aufraeumen();
    });

    switch (aufbau) {
    case VerweisDurchVerweis:
        QVERIFY(QDir(b).mkpath(QStringLiteral("real/sub")));
        QVERIFY(verweis(QStringLiteral("real/sub"), b + QStringLiteral("/alias")));
        QVERIFY(verweis(QStringLiteral("../data.txt"), b + QStringLiteral("/real/sub/link.txt")));
        knoten = b + QStringLiteral("/real/data.txt");
        QVERIFY(schreiben(knoten, ALT));
        QVERIFY(rechte(knoten, 0640));
        QVERIFY(schreiben(b + QStringLiteral("/data.txt"), "daneben\r\n"));
        unberuehrt << b + QStringLiteral("/data.txt");
        ziel = b + QStringLiteral("/alias/link.txt");
        ordner << b + QStringLiteral("/real") << b + QStringLiteral("/real/sub");
        break;
    case FremderVerweis:
    case FremderVerweisInsLeere:
    case EigenerVerweisAlsNobody: {
        const QString geteilt = b + QStringLiteral("/geteilt");
        QVERIFY(QDir(b).mkdir(QStringLiteral("geteilt")));
        QVERIFY(rechte(geteilt, 01777));
        ordner << geteilt;
        if (aufbau == FremderVerweisInsLeere) {
            QVERIFY(QDir(b).mkdir(QStringLiteral("nur-root")));
            QVERIFY(rechte(b + QStringLiteral("/nur-root"), 0700));
            knoten = b + QStringLiteral("/nur-root/neu.txt");
            ordner << b + QStringLiteral("/nur-root");
        } else {
            knoten = b + QStringLiteral("/programm");
            QVERIFY(schreiben(knoten, ALT));
            QVERIFY(rechte(knoten, 04755));
        }
        ziel = geteilt + QStringLiteral("/notiz.txt");
        QVERIFY(verweis(knoten, ziel, NOBODY));
        alsNobody = aufbau == EigenerVerweisAlsNobody;
        if (aufbau != EigenerVerweisAlsNobody && !verweiseGeschuetzt())
            meldung.clear(); // the system follows the link: so does the save
        if (aufbau == FremderVerweisInsLeere && meldung.isEmpty())
            entsteht = knoten;
        break;
    }
    case VerweisInsLeere:
        QVERIFY(QDir(b).mkdir(QStringLiteral("daten")));
        knoten = entsteht = b + QStringLiteral("/daten/neu.txt");
        ziel = b + QStringLiteral("/verweis.txt");
        QVERIFY(verweis(QStringLiteral("daten/neu.txt"), ziel));
        ordner << b + QStringLiteral("/daten");
        break;
    case FifoOhneLeser:
    case FifoMitLeser:
        knoten = ziel = b + QStringLiteral("/rohr");
        QCOMPARE(::mkfifo(QFile::encodeName(ziel).constData(), 0644), 0);
        mitLeser = aufbau == FifoMitLeser;
        if (mitLeser) {
            kindArt = QStringLiteral("speichern");
            groesse = MiB; // many times what the pipe holds
        }
        break;
    case Nullgeraet:
    case VollesGeraet:
        knoten = ziel = b + QStringLiteral("/geraet");
        QCOMPARE(::mknod(QFile::encodeName(ziel).constData(), S_IFCHR | 0666, makedev(1, aufbau == Nullgeraet ? 3 : 7)),
                 0);
        break;
    case Steckdose: {
        knoten = ziel = b + QStringLiteral("/steckdose");
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(s >= 0);
        aufraeumen = [s] { ::close(s); };
        sockaddr_un adresse{};
        adresse.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(ziel);
        QVERIFY(static_cast<std::size_t>(p.size()) < sizeof adresse.sun_path);
        std::memcpy(adresse.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
        QCOMPARE(::bind(s, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
        QCOMPARE(::listen(s, 1), 0);
        break;
    }
    case Eingehaengt: {
        QVERIFY(QDir(b).mkdir(QStringLiteral("quelle")));
        QVERIFY(QDir(b).mkdir(QStringLiteral("ordner")));
        const QString quelle = b + QStringLiteral("/quelle/datei.txt");
        QVERIFY(schreiben(quelle, ALT));
        QVERIFY(rechte(quelle, 0640));
        knoten = ziel = b + QStringLiteral("/ordner/ziel.txt");
        QVERIFY(schreiben(ziel, "darunter\r\n"));
        if (::mount(QFile::encodeName(quelle).constData(), QFile::encodeName(ziel).constData(), nullptr, MS_BIND,
                    nullptr)
            != 0)
            QSKIP(qPrintable(QStringLiteral("this machine does not allow a bind mount: ") + qt_error_string(errno)));
        aufraeumen = [ziel] { ::umount2(QFile::encodeName(ziel).constData(), MNT_DETACH); };
        ordner << b + QStringLiteral("/quelle") << b + QStringLiteral("/ordner");
        gleicheDatei = true;
        danach = [=] {
            const Kennung dort = kennung(quelle);
            const Kennung hier = kennung(ziel);
            QCOMPARE(hier.inode, dort.inode); // still mounted
            QCOMPARE(lesen(quelle), lesen(ziel));
            ::umount2(QFile::encodeName(ziel).constData(), MNT_DETACH);
            QCOMPARE(lesen(ziel), QByteArray("darunter\r\n"));
        };
        break;
    }
    case OrdnerMitAcl:
    case OrdnerMitAclDateiMitAcl: {
        const QString daten = b + QStringLiteral("/daten");
        QVERIFY(QDir(b).mkdir(QStringLiteral("daten")));
        knoten = ziel = daten + QStringLiteral("/ziel.txt");
        QVERIFY(schreiben(ziel, ALT));
        QVERIFY(rechte(ziel, 0640));
        if (aufbau == OrdnerMitAclDateiMitAcl) {
            const QByteArray eigene = aclMitNobody(4, 0);
            if (::setxattr(QFile::encodeName(ziel).constData(), "system.posix_acl_access", eigene.constData(),
                           static_cast<std::size_t>(eigene.size()), 0)
                != 0)
                QSKIP("this file system takes no ACL");
        }
        // Given to the folder after the file was made: the file has none
        // of it, and a new file there would get user:nobody:rw-.
        const QByteArray vorgabe = aclMitNobody(6, 4);
        if (::setxattr(QFile::encodeName(daten).constData(), "system.posix_acl_default", vorgabe.constData(),
                       static_cast<std::size_t>(vorgabe.size()), 0)
            != 0)
            QSKIP("this file system takes no ACL");
        ordner << daten;
        break;
    }
    case OhneNamenloseDateien:
        knoten = ziel = b + QStringLiteral("/ziel.txt");
        QVERIFY(schreiben(ziel, ALT));
        kindArt = QStringLiteral("ohne_namenlose");
        break;
    }
    if (alsNobody)
        kindArt = QStringLiteral("speichern");

    const Kennung vorher = kennung(knoten);
    const QByteArray altesDort = vorher.art == S_IFREG ? lesen(knoten) : QByteArray();
    std::vector<QStringList> bestaende;
    for (const QString& o : ordner)
        bestaende.push_back(bestand(o));
    std::vector<QByteArray> unberuehrtVorher;
    for (const QString& f : unberuehrt)
        unberuehrtVorher.push_back(lesen(f));

    const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(groesse));
    const QByteArray neu = bytesVon(gespeicherteBytes(zeilen));
    QString gemeldet;
    QByteArray gelesen;
    if (mitLeser) {
        // The test reads, as the reader the save waits for.
        const int leser = ::open(QFile::encodeName(ziel).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(leser >= 0);
        const auto zu = qScopeGuard([leser] { ::close(leser); });
        QProcess kind;
        kind.start(QStringLiteral(KIND),
                   {QStringLiteral("speichern"), ziel, QString::number(groesse), QStringLiteral("-")});
        QVERIFY(kind.waitForStarted());
        for (;;) {
            const bool fertig = kind.state() == QProcess::NotRunning || kind.waitForFinished(0);
            pollfd warten{leser, POLLIN, 0};
            ::poll(&warten, 1, 50);
            char puffer[65536];
            const ssize_t n = ::read(leser, puffer, sizeof puffer);
            if (n > 0)
                gelesen.append(puffer, n);
            else if (fertig)
                break;
            else if (n == 0)
                QThread::msleep(1); // no writer yet, or between two
        }
        QCOMPARE(kind.exitStatus(), QProcess::NormalExit);
        gemeldet = QString::fromUtf8(kind.readAllStandardOutput());
        QCOMPARE(kind.exitCode(), gemeldet.isEmpty() ? 0 : 1);
    } else if (!kindArt.isEmpty()) {
        QStringList argumente{kindArt, ziel, QString::number(groesse)};
        if (kindArt == QStringLiteral("speichern"))
            argumente << QStringLiteral("-");
        if (alsNobody)
            argumente << QString::number(NOBODY);
        const Kindergebnis kind = kindAusfuehren(argumente);
        QVERIFY(kind.beendet);
        if (kind.code == 2)
            QSKIP(qPrintable("the child cannot set up the staging: " + kind.fehler));
        QCOMPARE(kind.code, kind.ausgabe.isEmpty() ? 0 : 1);
        gemeldet = kind.ausgabe;
    } else {
        gemeldet = meldungVon([&] { textdatei::speichern(ziel, zeilen); });
    }
    QString erwartet;
    if (meldung == QLatin1String("erstellen"))
        erwartet = QStringLiteral("Unable to create file \"%1\"").arg(QFileInfo(ziel).absoluteFilePath());
    else if (meldung == QLatin1String("schreiben"))
        erwartet = QStringLiteral("Stream write error");
    QCOMPARE(gemeldet, erwartet);

    // The node: its kind, bytes, names, owner, mode and attributes.
    const Kennung nachher = kennung(knoten);
    const bool gespeichert = erwartet.isEmpty();
    if (!entsteht.isEmpty()) {
        QCOMPARE(vorher.art, mode_t{0});
        QCOMPARE(nachher.art, mode_t{S_IFREG});
        QCOMPARE(nachher.namen, nlink_t{1});
    } else if (vorher.art == 0) {
        QCOMPARE(nachher.art, mode_t{0}); // nothing made
    } else {
        QCOMPARE(nachher.art, vorher.art);
        QCOMPARE(nachher.nummer, vorher.nummer);
        QCOMPARE(nachher.namen, vorher.namen);
        QCOMPARE(nachher.besitzer, vorher.besitzer);
        QCOMPARE(nachher.gruppe, vorher.gruppe);
        QCOMPARE(nachher.rechte, vorher.rechte);
        QCOMPARE(nachher.attribute, vorher.attribute);
        if (gleicheDatei || vorher.art != S_IFREG) {
            QCOMPARE(nachher.geraet, vorher.geraet);
            QCOMPARE(nachher.inode, vorher.inode);
        }
    }
    if (nachher.art == S_IFREG)
        QVERIFY(lesen(knoten) == (gespeichert ? neu : altesDort));
    if (mitLeser)
        QVERIFY(gelesen == neu);
    for (qsizetype i = 0; i < unberuehrt.size(); ++i)
        QCOMPARE(lesen(unberuehrt[i]), unberuehrtVorher[static_cast<std::size_t>(i)]);

    // Nothing else in the folders, and nothing left in the temporary one.
    for (qsizetype i = 0; i < ordner.size(); ++i) {
        QStringList erwartetDort = bestaende[static_cast<std::size_t>(i)];
        if (!entsteht.isEmpty() && QFileInfo(entsteht).path() == ordner[i]) {
            erwartetDort << QFileInfo(entsteht).fileName() + QStringLiteral(" %1").arg(S_IFREG, 0, 8);
            erwartetDort.sort();
        }
        QCOMPARE(bestand(ordner[i]), erwartetDort);
    }
    QCOMPARE(eintraege(tmp()), QStringList());
    if (danach)
        danach();
}

void TstZiele::anhalten_data()
{
    QTest::addColumn<qint64>("groesse");
    QTest::addColumn<qint64>("stueck"); // what a block of the writer holds; 0: as the program has it
    QTest::addColumn<int>("jede");      // a stop at every n-th question, and at the last
    QTest::addColumn<bool>("da");       // over an old file, or a new one
    QTest::newRow("256 KiB in 16 KiB blocks, over an old file") << 256 * KiB << 16 * KiB << 1 << true;
    QTest::newRow("256 KiB in 16 KiB blocks, a new file") << 256 * KiB << 16 * KiB << 1 << false;
    // Past the syncs on the way, every 32 MiB.
    QTest::newRow("80 MiB, over an old file") << 80 * MiB << qint64{0} << 4 << true;
}

// A stop at any question of a replace, the last one after the last sync
// included, leaves the old file as it was (or none) and nothing beside it.
void TstZiele::anhalten()
{
    QFETCH(qint64, groesse);
    QFETCH(qint64, stueck);
    QFETCH(int, jede);
    QFETCH(bool, da);
    textmodell::parallel::stueckgroesseSetzen(static_cast<std::size_t>(stueck));
    const auto zurueck = qScopeGuard([] { textmodell::parallel::stueckgroesseSetzen(0); });
    const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(groesse));

    // How many questions a whole save asks; the last one hears that all is done.
    const QString b = neuerOrdner();
    QVERIFY(!b.isEmpty());
    Fragen zaehlen;
    textdatei::speichern(b + QStringLiteral("/ganz.txt"), zeilen, &zaehlen);
    QVERIFY(lesen(b + QStringLiteral("/ganz.txt")) == bytesVon(gespeicherteBytes(zeilen)));
    QVERIFY2(zaehlen.gefragt > 3, qPrintable(QString::number(zaehlen.gefragt)));
    QCOMPARE(zaehlen.letztesGetan, zaehlen.letztesGesamt);
    QCOMPARE(zaehlen.letztesGesamt, std::uint64_t{zeilen.anzahl()});
    // After the last block's question, one more: after the last sync.
    QCOMPARE(zaehlen.alles, 2);

    std::set<int> halte;
    for (int k = 1; k <= zaehlen.gefragt; k += jede)
        halte.insert(k);
    halte.insert(zaehlen.gefragt);
    for (const int k : halte) {
        const QString ziel = b + QStringLiteral("/ziel.txt");
        if (da)
            QVERIFY(schreiben(ziel, ALT));
        else
            QFile::remove(ziel);
        const QStringList vorher = eintraege(b);
        Fragen halt(k);
        QVERIFY2(angehalten([&] { textdatei::speichern(ziel, zeilen, &halt); }), qPrintable(QString::number(k)));
        QCOMPARE(halt.gefragt, k);
        if (da)
            QVERIFY2(lesen(ziel) == ALT, qPrintable(QString::number(k)));
        else
            QVERIFY(!QFileInfo::exists(ziel));
        QCOMPARE(eintraege(b), vorher);
        QCOMPARE(eintraege(tmp()), QStringList());
    }
}

void TstZiele::toeten_data()
{
    QTest::addColumn<int>("frage"); // where the child waits to be killed; 0: after the last sync
    QTest::addColumn<bool>("da");
    // 64 MiB in 4 MiB blocks: the 9th question comes after the first sync
    // on the way.
    QTest::newRow("over an old file, at the first question") << 1 << true;
    QTest::newRow("over an old file, past a sync on the way") << 9 << true;
    QTest::newRow("over an old file, after the last sync") << 0 << true;
    QTest::newRow("a new file, at the first question") << 1 << false;
    QTest::newRow("a new file, after the last sync") << 0 << false;
}

// A replace killed outright leaves the old file and nothing beside it: the
// new file has no name while it is written.
void TstZiele::toeten()
{
    QFETCH(int, frage);
    QFETCH(bool, da);
    const QString b = neuerOrdner();
    QVERIFY(!b.isEmpty());
    const QString ziel = b + QStringLiteral("/ziel.txt");
    if (da)
        QVERIFY(schreiben(ziel, ALT));
    const QStringList vorher = eintraege(b);

    QProcess kind;
    kind.start(QStringLiteral(KIND),
               {QStringLiteral("innehalten"), ziel, QString::number(64 * MiB), QString::number(frage)});
    QByteArray ausgabe;
    while (!ausgabe.contains("halt") && kind.waitForReadyRead(60000))
        ausgabe += kind.readAllStandardOutput();
    QCOMPARE(ausgabe, QByteArray("halt\n"));
    QCOMPARE(eintraege(b), vorher);
    kind.kill();
    QVERIFY(kind.waitForFinished(10000));
    QCOMPARE(kind.exitStatus(), QProcess::CrashExit);

    if (da)
        QCOMPARE(lesen(ziel), ALT);
    else
        QVERIFY(!QFileInfo::exists(ziel));
    QCOMPARE(eintraege(b), vorher);
    QCOMPARE(eintraege(tmp()), QStringList());
}

void TstZiele::abseits_data()
{
    QTest::addColumn<int>("aufgabe"); // -1: nothing to ask; else a textdatei::Aufgabe
    QTest::newRow("a sync, given up at once") << -1;
    QTest::newRow("a rename not yet made, given up") << int(textdatei::Aufgabe::Aufgegeben);
    QTest::newRow("a rename made, holding the file") << int(textdatei::Aufgabe::Abwarten);
    QTest::newRow("a rename made, its folder's sync left") << int(textdatei::Aufgabe::Entschieden);
}

// A step the system cannot cut short (here one that waits until it is let
// go) runs aside: a stop asked meanwhile is answered while it still runs,
// and it runs on to its end with what it owns. Where it is given up or
// must end first, it is waited for; where it is too late and changes
// nothing, the save goes on as done at once.
void TstZiele::abseits()
{
    QFETCH(int, aufgabe);
    struct Halt : textmodell::Fortschritt {
        std::atomic<bool> an{false};
        bool weiter(std::uint64_t, std::uint64_t) override { return true; }
        bool haltVerlangt() const noexcept override { return an.load(); }
    } halt;
    struct Stand {
        std::mutex mutex;
        std::condition_variable bedingung;
        bool los = false, fertig = false;
    };
    const auto stand = std::make_shared<Stand>();
    const auto schritt = [stand] {
        std::unique_lock sperre(stand->mutex);
        stand->bedingung.wait(sperre, [&] { return stand->los; });
        stand->fertig = true;
        stand->bedingung.notify_all();
    };
    const auto loslassen = [stand] {
        const std::lock_guard sperre(stand->mutex);
        stand->los = true;
        stand->bedingung.notify_all();
    };
    const auto fertig = [stand] {
        const std::lock_guard sperre(stand->mutex);
        return stand->fertig;
    };
    const auto antwort = static_cast<textdatei::Aufgabe>(aufgabe);
    const bool gewartet = aufgabe >= 0 && antwort != textdatei::Aufgabe::Entschieden;
    int gefragt = 0;
    std::function<textdatei::Aufgabe()> frage;
    if (aufgabe >= 0)
        frage = [&] {
            ++gefragt;
            if (gewartet)
                loslassen(); // it ends soon by itself
            return antwort;
        };

    // Nothing asked: it runs to its end.
    {
        const auto frei = std::make_shared<Stand>();
        QVERIFY(textdatei::abseits(
            [frei] {
                const std::lock_guard sperre(frei->mutex);
                frei->fertig = true;
            },
            &halt, frage));
        QVERIFY(frei->fertig);
        QCOMPARE(gefragt, 0);
    }

    halt.an = true;
    bool angehalten = false;
    bool beendet = false;
    try {
        beendet = textdatei::abseits(schritt, &halt, frage);
    } catch (const textmodell::Angehalten&) {
        angehalten = true;
    }
    QCOMPARE(gefragt, aufgabe >= 0 ? 1 : 0);
    QCOMPARE(angehalten, aufgabe < 0 || antwort == textdatei::Aufgabe::Aufgegeben);
    QCOMPARE(beendet, antwort == textdatei::Aufgabe::Abwarten && aufgabe >= 0);
    // Waited for, it has ended; otherwise it still runs, and ends once it
    // may.
    QCOMPARE(fertig(), gewartet);
    loslassen();
    QTRY_VERIFY(fertig());
}

TEXTFADEN_TEST_MAIN(TstZiele)
#include "tst_ziele.moc"
