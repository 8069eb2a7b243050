// SPDX-License-Identifier: GPL-3.0-or-later
// Failed opens and saves through the real window, for the causes a user
// meets: a file they may not read, a folder they may not write, a read-only
// file, a disk that fills up part-way through a save. Each must show the
// general error report with the exact text, and after OK or Escape the list,
// the store, the result fields and every file must be as before: the old
// file byte for byte, no temporary file left beside it.
//
// The test usually runs as root, who may read and write anything; the rows
// that need an ordinary user run their command with the real and effective
// ids of "nobody" and return to root afterwards.

#include "dateien.h"
#include "dateigrenze.h"
#include "modal.h"
#include "programm.h"
#include "zustand.h"

#include "uhilfe.h"
#include "utextfaden.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Runs as "nobody" (real and effective ids, no supplementary groups) while
// it lives, when started as root; as anyone else it changes nothing. The
// saved set-user-id stays 0, so root comes back at the end.
class AlsNiemand {
public:
    AlsNiemand()
    {
        if (geteuid() != 0) {
            ok_ = true;
            return;
        }
        const passwd* pw = getpwnam("nobody");
        const uid_t uid = pw ? pw->pw_uid : 65534;
        const gid_t gid = pw ? pw->pw_gid : 65534;
        gruppen_.resize(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))));
        if (getgroups(static_cast<int>(gruppen_.size()), gruppen_.data()) < 0)
            gruppen_.clear();
        aktiv_ = true;
        ok_ = setgroups(0, nullptr) == 0 && setresgid(gid, gid, 0) == 0 && setresuid(uid, uid, 0) == 0;
    }
    ~AlsNiemand()
    {
        if (!aktiv_)
            return;
        // Back to root: the user first, then may the groups change again.
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 || setgroups(gruppen_.size(), gruppen_.data()) != 0)
            qFatal("cannot return to root");
    }
    AlsNiemand(const AlsNiemand&) = delete;
    AlsNiemand& operator=(const AlsNiemand&) = delete;

    bool ok() const { return ok_; }

private:
    bool aktiv_ = false;
    bool ok_ = false;
    std::vector<gid_t> gruppen_;
};

// Every entry of a folder with the bytes of the files.
std::map<QString, QByteArray> ordnerInhalt(const QString& pfad)
{
    std::map<QString, QByteArray> inhalt;
    for (const QFileInfo& i :
         QDir(pfad).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile f(i.absoluteFilePath());
        inhalt[i.fileName()] = i.isDir()                     ? QByteArray("<folder>")
                               : f.open(QIODevice::ReadOnly) ? f.readAll()
                                                             : QByteArray("<unreadable>");
    }
    return inhalt;
}

// What a case sets up to fail on: the file the dialog is given, the report
// it must give (empty: the usual one for the command and the path), whether
// the command runs as an ordinary user, and a file-size limit (0: none).
struct Fall {
    QString ziel;
    QString meldung;
    bool unprivilegiert = false;
    rlim_t grenze = 0;
};

using Aufbau = void (*)(const QTemporaryDir& ordner, Fall& fall);

void fehlt(const QTemporaryDir& ordner, Fall& fall) { fall.ziel = ordner.filePath("fehlt.txt"); }

void unlesbar(const QTemporaryDir& ordner, Fall& fall)
{
    fall.ziel = ordner.filePath("geheim.txt");
    QVERIFY(schreiben(fall.ziel, "geheim\n"));
    QVERIFY(QFile::setPermissions(fall.ziel, QFileDevice::WriteOwner)); // not even its owner may read it
    fall.unprivilegiert = true;
}

// The text grows past the limit while it is written.
void voll(const QTemporaryDir& ordner, Fall& fall)
{
    fall.ziel = ordner.filePath("alt.txt");
    QVERIFY(schreiben(fall.ziel, ALT));
    fall.meldung = QStringLiteral("Stream write error");
    fall.grenze = 16 * 1024;
}

void ordnerGesperrt(const QTemporaryDir& ordner, Fall& fall)
{
    QVERIFY(QDir(ordner.path()).mkdir("gesperrt"));
    // A new file in a folder nobody may write (a file already there would
    // be written in place).
    fall.ziel = ordner.filePath("gesperrt/neu.txt");
    QVERIFY(QFile::setPermissions(ordner.filePath("gesperrt"), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    fall.unprivilegiert = true;
}

void schreibgeschuetzt(const QTemporaryDir& ordner, Fall& fall)
{
    fall.ziel = ordner.filePath("alt.txt");
    QVERIFY(schreiben(fall.ziel, ALT));
    QVERIFY(QFile::setPermissions(fall.ziel, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // Everyone may write the folder, so only the file's own permission
    // stands in the way of replacing it.
    QVERIFY(QFile::setPermissions(ordner.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther));
    fall.unprivilegiert = true;
}

} // namespace

Q_DECLARE_METATYPE(Aufbau)

class TstFehlschlaege : public Fenstertest {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(aufbauen());
        // Others may enter the folder (and read what is theirs to read).
        QVERIFY(QFile::setPermissions(ordner->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                          | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                          | QFileDevice::ExeGroup));
    }
    void cleanup()
    {
        // So that the folder can be removed.
        QFile::setPermissions(pfad("gesperrt"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        abbauen();
    }

    void scheitert_data()
    {
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<Aufbau>("aufbau");
        QTest::addColumn<int>("antwort");
        const int ok = int(Regie::Antwort::Ok);
        const int escape = int(Regie::Antwort::Escape);
        // By what they stage, as the core's tests are grouped: nothing
        // there, the permissions, no room.
        QTest::newRow("missing: open a missing file") << "menOeffnen" << &fehlt << escape;
        QTest::newRow("permissions: open an unreadable file, OK") << "menOeffnen" << &unlesbar << ok;
        QTest::newRow("permissions: open an unreadable file, Escape") << "menOeffnen" << &unlesbar << escape;
        QTest::newRow("permissions: save a new file into a folder not writable")
            << "menSpeichern" << &ordnerGesperrt << ok;
        QTest::newRow("permissions: save over a read-only file") << "menSpeichern" << &schreibgeschuetzt << escape;
        QTest::newRow("no room: the save stops part-way, OK") << "menSpeichern" << &voll << ok;
        QTest::newRow("no room: the save stops part-way, Escape") << "menSpeichern" << &voll << escape;
    }
    void scheitert()
    {
        QFETCH(QString, befehl);
        QFETCH(Aufbau, aufbau);
        QFETCH(int, antwort);

        // A text of just over 16 KiB whose list and store differ (a line
        // longer than a slot), and a result in every field.
        QByteArray text = "Hallo Welt\n" + QByteArray(300, 'x') + "\n";
        for (int i = 0; text.size() <= 16 * 1024 + 100; ++i)
            text += "Zeile " + QByteArray::number(i) + " mit etwas Text, ein paar Vokalen und Leerzeichen\n";
        QVERIFY(schreiben(pfad("text.txt"), text));
        {
            Regie regie;
            regie.dateiDialog(false, pfad("text.txt"));
            QCOMPARE(regie.ausfuehren([&] { fenster->findChild<QAction*>("menOeffnen")->trigger(); }), QStringList{});
        }
        for (const char* a : {"menTextlaenge1Zeile", "menerste5Zeichen", "men10Zeichen", "menVokalmenge",
                              "menWortmenge", "mentextlaenge_gesamt", "menvokalmenge_gesamt", "menwortmenge_gesamt"})
            fenster->findChild<QAction*>(a)->trigger();
        const Zustand vorher = zustandVon(*fenster);
        QVERIFY(vorher.liste != vorher.speicher);
        QVERIFY(!vorher.felder.contains("0") && !vorher.felder.contains("-"));

        // What is there to fail on.
        Fall fall;
        aufbau(*ordner, fall);
        if (QTest::currentTestFailed())
            return;
        const QString& ziel = fall.ziel;
        const QString meldung = !fall.meldung.isEmpty()
                                    ? fall.meldung
                                    : QStringLiteral("%1 \"%2\"")
                                          .arg(befehl == "menOeffnen" ? "Unable to open file" : "Unable to create file",
                                               QDir::toNativeSeparators(ziel));
        const std::map<QString, QByteArray> dateienVorher = ordnerInhalt(ordner->path());
        const std::map<QString, QByteArray> gesperrtVorher = ordnerInhalt(pfad("gesperrt"));

        Regie regie;
        regie.dateiDialog(befehl == "menSpeichern", ziel);
        regie.bericht(Regie::Antwort(antwort));
        QStringList probleme;
        {
            std::unique_ptr<AlsNiemand> niemand;
            std::unique_ptr<Dateigrenze> grenze;
            if (fall.unprivilegiert) {
                niemand = std::make_unique<AlsNiemand>();
                if (!niemand->ok())
                    QSKIP("cannot run as an ordinary user here");
                // The cause is the permission, not the way to the file.
                QVERIFY(QFileInfo(pfad("text.txt")).isReadable());
                if (QFileInfo::exists(ziel))
                    QCOMPARE(QFileInfo(ziel).isReadable(), aufbau != &unlesbar);
            }
            if (fall.grenze) {
                QVERIFY(static_cast<rlim_t>(text.size()) + 2
                        > fall.grenze); // it grows past the limit while being written
                grenze = std::make_unique<Dateigrenze>(fall.grenze);
                if (!grenze->ok())
                    QSKIP("cannot limit the file size here");
            }
            probleme = regie.ausfuehren([&] { fenster->findChild<QAction*>(befehl)->trigger(); });
        }
        QCOMPARE(probleme, QStringList{});
        QCOMPARE(regie.berichtTitel(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(regie.berichte(),
                 QStringList{meldung
                             + ".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."});

        const Zustand nachher = zustandVon(*fenster);
        QVERIFY2(nachher == vorher, qPrintable(unterschied(nachher, vorher)));
        QCOMPARE(ordnerInhalt(ordner->path()), dateienVorher); // the old file as it was, nothing beside it
        QCOMPARE(ordnerInhalt(pfad("gesperrt")), gesperrtVorher);
        QVERIFY(fenster->isVisible());

        // And the window goes on working: the same text saves in full.
        QFile::setPermissions(ordner->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Regie danach;
        danach.dateiDialog(true, pfad("danach.txt"));
        QCOMPARE(danach.ausfuehren([&] { fenster->findChild<QAction*>("menSpeichern")->trigger(); }), QStringList{});
        QFile gespeichert(pfad("danach.txt"));
        QVERIFY(gespeichert.open(QIODevice::ReadOnly));
        QCOMPARE(gespeichert.readAll(), QByteArray(text).replace("\n", "\r\n"));
    }
};

QTEST_MAIN(TstFehlschlaege)
#include "tst_fehlschlaege.moc"
