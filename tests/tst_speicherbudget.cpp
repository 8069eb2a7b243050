// SPDX-License-Identifier: GPL-3.0-or-later
// What the system can still give, read from trees of the files Linux keeps
// it in, made to measure: MemAvailable alone, and the cgroup limits of both
// versions as systems, containers and services lay them out; the system's
// budget given back after a test's own; and the refusal of a block the
// system cannot give.

#include "textmodell/speicherblock.h"
#include "textmodell/speicherbudget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <new>

using namespace textmodell;

namespace {

constexpr quint64 MiB = quint64{1} << 20;
constexpr quint64 KEINE_ANGABE = std::numeric_limits<quint64>::max();
// What a system whose files are there but cannot be read is taken to give.
constexpr quint64 UNLESBAR = 256 * MiB;

// Files for a tree: "path|content" each; "path/" a folder, which is there
// but cannot be read as a file.
QStringList dateien(std::initializer_list<const char*> eintraege)
{
    QStringList liste;
    for (const char* e : eintraege)
        liste << QString::fromUtf8(e);
    return liste;
}

const char* const MEMINFO_8G = "proc/meminfo|MemTotal:       16384000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    8388608 kB\n"
                               "Buffers:           12345 kB\n";
const char* const V2_EINGEHAENGT = "proc/self/mountinfo|"
                                   "22 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
                                   "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec - cgroup2 cgroup2 rw\n";
const char* const V1_EINGEHAENGT = "proc/self/mountinfo|"
                                   "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                                   "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                                   "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                   "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* const V1_AB_CONTAINER_EINGEHAENGT =
    "proc/self/mountinfo|35 31 0:32 /docker/abc /sys/fs/cgroup/memory ro,relatime - cgroup cgroup rw,memory\n";
const char* const V2_DIENST_STAT = "sys/fs/cgroup/system.slice/x.service/memory.stat|anon 300000000\n"
                                   "file 236870912\n"
                                   "inactive_file 134217728\n"
                                   "active_file 100000000\n";
const char* const V1_CONTAINER_STAT = "sys/fs/cgroup/memory/docker/abc/memory.stat|cache 600000000\n"
                                      "inactive_file 1\n"
                                      "total_inactive_file 536870912\n";
const char* const V1_GRUPPEN = "proc/self/cgroup|9:name=systemd:/\n"
                               "4:memory:/docker/abc\n"
                               "1:cpu:/\n"
                               "0::/\n";

} // namespace

class TestSpeicherbudget : public QObject {
    Q_OBJECT

private slots:
    void ausDenDateien_data();
    void ausDenDateien();
    void zurueckZumSystem();
    void zuGrosserBlockAufPlatte();
};

void TestSpeicherbudget::ausDenDateien_data()
{
    QTest::addColumn<QStringList>("baum");
    QTest::addColumn<quint64>("verfuegbar");

    QTest::newRow("nothing to read") << QStringList() << KEINE_ANGABE;
    QTest::newRow("MemAvailable") << dateien({MEMINFO_8G}) << 8192 * MiB;
    QTest::newRow("MemAvailable, no cgroup mounted")
        << dateien({MEMINFO_8G, "proc/self/cgroup|0::/user.slice\n"}) << 8192 * MiB;

    // A service under systemd: its limit less what it uses, the file pages
    // not used lately counted as free.
    QTest::newRow("v2, a service's limit")
        << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/system.slice/x.service\n",
                    "sys/fs/cgroup/system.slice/x.service/memory.max|1073741824\n",
                    "sys/fs/cgroup/system.slice/x.service/memory.current|536870912\n", V2_DIENST_STAT})
        << 640 * MiB;
    QTest::newRow("v2, no limit") << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/user.slice\n",
                                              "sys/fs/cgroup/user.slice/memory.max|max\n",
                                              "sys/fs/cgroup/user.slice/memory.current|4096\n"})
                                  << 8192 * MiB;
    QTest::newRow("v2, a tighter limit above")
        << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/a/b\n", "sys/fs/cgroup/a/b/memory.max|max\n",
                    "sys/fs/cgroup/a/b/memory.current|1048576\n", "sys/fs/cgroup/a/memory.max|314572800\n",
                    "sys/fs/cgroup/a/memory.current|104857600\n"})
        << 200 * MiB;
    // A container with its own cgroup namespace sees its cgroup as the root.
    QTest::newRow("v2, in a container") << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/\n",
                                                    "sys/fs/cgroup/memory.max|268435456\n",
                                                    "sys/fs/cgroup/memory.current|67108864\n"})
                                        << 192 * MiB;
    QTest::newRow("v2, over the limit") << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/voll\n",
                                                    "sys/fs/cgroup/voll/memory.max|1000\n",
                                                    "sys/fs/cgroup/voll/memory.current|5000\n"})
                                        << quint64{0};
    QTest::newRow("v2 limit above MemAvailable")
        << dateien({"proc/meminfo|MemAvailable:     102400 kB\n", V2_EINGEHAENGT, "proc/self/cgroup|0::/gross\n",
                    "sys/fs/cgroup/gross/memory.max|1073741824\n", "sys/fs/cgroup/gross/memory.current|0\n"})
        << 100 * MiB;

    // Hybrid: the memory controller on a v1 hierarchy, a unified one beside
    // it without any.
    QTest::newRow("v1, a container's limit") << dateien(
        {MEMINFO_8G, V1_EINGEHAENGT, V1_GRUPPEN, "sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes|2147483648\n",
         "sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes|1610612736\n", V1_CONTAINER_STAT})
                                             << 1024 * MiB;
    QTest::newRow("v1, no limit") << dateien(
        {MEMINFO_8G, V1_EINGEHAENGT, V1_GRUPPEN,
         "sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes|9223372036854771712\n",
         "sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes|1610612736\n"})
                                  << 8192 * MiB;
    // The hierarchy mounted from the container's own cgroup on.
    QTest::newRow("v1, mounted at the container's cgroup") << dateien(
        {MEMINFO_8G, V1_AB_CONTAINER_EINGEHAENGT, V1_GRUPPEN, "sys/fs/cgroup/memory/memory.limit_in_bytes|536870912\n",
         "sys/fs/cgroup/memory/memory.usage_in_bytes|268435456\n"})
                                                           << 256 * MiB;
    QTest::newRow("v1 and v2, the tighter one")
        << dateien({MEMINFO_8G, V1_EINGEHAENGT, "proc/self/cgroup|4:memory:/m\n0::/u\n",
                    "sys/fs/cgroup/memory/m/memory.limit_in_bytes|4294967296\n",
                    "sys/fs/cgroup/memory/m/memory.usage_in_bytes|0\n", "sys/fs/cgroup/unified/u/memory.max|52428800\n",
                    "sys/fs/cgroup/unified/u/memory.current|0\n"})
        << 50 * MiB;
    // A file that is there but cannot be read is no missing limit.
    QTest::newRow("MemAvailable cannot be read") << dateien({"proc/meminfo/"}) << UNLESBAR;
    QTest::newRow("v2, the limit cannot be read")
        << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/x\n", "sys/fs/cgroup/x/memory.max/",
                    "sys/fs/cgroup/x/memory.current|4096\n"})
        << UNLESBAR;
    QTest::newRow("the cgroups cannot be read")
        << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup/"}) << UNLESBAR;
    QTest::newRow("unreadable numbers") << dateien({MEMINFO_8G, V2_EINGEHAENGT, "proc/self/cgroup|0::/x\n",
                                                    "sys/fs/cgroup/x/memory.max|12ab\n",
                                                    "sys/fs/cgroup/x/memory.current|\n"})
                                        << 8192 * MiB;
}

void TestSpeicherbudget::ausDenDateien()
{
    QFETCH(QStringList, baum);
    QFETCH(quint64, verfuegbar);
    QTemporaryDir wurzel;
    QVERIFY(wurzel.isValid());
    for (const QString& eintrag : baum) {
        if (eintrag.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(wurzel.filePath(eintrag)));
            continue;
        }
        const qsizetype trenner = eintrag.indexOf(u'|');
        const QString pfad = wurzel.filePath(eintrag.left(trenner));
        QVERIFY(QDir().mkpath(QFileInfo(pfad).path()));
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(eintrag.mid(trenner + 1).toUtf8()) >= 0);
    }
    QCOMPARE(quint64{verfuegbarerSpeicherUnter(QFile::encodeName(wurzel.path()).toStdString())}, verfuegbar);
}

// 0 gives back the system's budget at once: a block that a test's budget
// put on disk stays in memory again. The system's budget is a share of
// what the system can still give, never all of it.
void TestSpeicherbudget::zurueckZumSystem()
{
    const auto zurueck = qScopeGuard([] { speicherbudgetSetzen(0); });
    speicherbudgetSetzen(MiB);
    QVERIFY(Speicherblock(2 * MiB).aufPlatte());
    speicherbudgetSetzen(0);
    QVERIFY(!Speicherblock(2 * MiB).aufPlatte());
    QVERIFY(!passtInsBudget(verfuegbarerSpeicher()));
}

// A block beyond the budget, beside the blocks held in memory already,
// lives on disk and holds what is written into it; one within it stays in
// memory. The budget counts what is held, not what was once taken.
void TestSpeicherbudget::zuGrosserBlockAufPlatte()
{
    speicherbudgetSetzen(4 * MiB);
    const auto zurueck = qScopeGuard([] { speicherbudgetSetzen(0); });
    {
        Speicherblock klein(3 * MiB);
        QVERIFY(!klein.aufPlatte());
        Speicherblock daneben(2 * MiB); // 5 MiB held: beyond
        QVERIFY(daneben.aufPlatte());
        std::memset(daneben.daten(), 'x', daneben.groesse());
        daneben.freigeben(0, daneben.groesse());
        QCOMPARE(daneben.daten()[daneben.groesse() - 1], 'x'); // read back from disk
    }
    Speicherblock wieder(3 * MiB);
    QVERIFY(!wieder.aufPlatte());
    QVERIFY(Speicherblock(5 * MiB).aufPlatte());
}

QTEST_APPLESS_MAIN(TestSpeicherbudget)
#include "tst_speicherbudget.moc"
