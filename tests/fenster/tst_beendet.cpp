// SPDX-License-Identifier: GPL-3.0-or-later
// The program keeps nothing between runs, even when it is ended from outside
// (Task Manager's "End process", a crash, a hard log-off) and nothing of it
// can clean up: the window is started in a child process (this program
// again, told by the environment), which opens a file dialog, cancels it,
// opens the other one and is then killed while it is up. The user's
// settings folder (~/.config, or XDG_CONFIG_HOME) and, on Windows, the
// user's part of the registry must be as they were.

#include "modal.h"
#include "programm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

const char* const KIND = "TEXTFADEN_TEST_KIND";

// Everything below the user's settings folder, by path.
QStringList einstellungsdateien()
{
    const QString wurzel = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList alle{QDir(wurzel).exists() ? wurzel : wurzel + QStringLiteral(" (none)")};
    QDirIterator it(wurzel, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        alle << it.next();
    alle.sort();
    return alle;
}

#ifdef Q_OS_WIN
// The names of the keys below HKCU\Software, two levels deep.
QStringList registrierung()
{
    QStringList namen;
    const std::function<void(HKEY, const QString&, int)> auflisten = [&](HKEY oben, const QString& pfad, int tiefe) {
        HKEY schluessel = nullptr;
        if (RegOpenKeyExW(oben, reinterpret_cast<const wchar_t*>(pfad.utf16()), 0, KEY_READ, &schluessel)
            != ERROR_SUCCESS)
            return;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD laenge = 256;
            if (RegEnumKeyExW(schluessel, i, name, &laenge, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            const QString unter = pfad + QLatin1Char('\\') + QString::fromWCharArray(name, int(laenge));
            namen << unter;
            if (tiefe > 1)
                auflisten(HKEY_CURRENT_USER, unter, tiefe - 1);
        }
        RegCloseKey(schluessel);
    };
    auflisten(HKEY_CURRENT_USER, QStringLiteral("Software"), 2);
    namen.sort();
    return namen;
}
#endif

[[noreturn]] void hartBeenden()
{
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), 9);
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

// The child: the window, the open dialog cancelled, then killed while the
// save dialog is up.
int kind()
{
    std::unique_ptr<Tftextfaden> fenster;
    if (!fensterStarten(fenster))
        return 2;
    QTimer::singleShot(0, [&] {
        dateiDialog(QString());
        fenster->findChild<QAction*>(QStringLiteral("menOeffnen"))->trigger();
        beiModal<QFileDialog>([](QFileDialog*) { hartBeenden(); });
        fenster->findChild<QAction*>(QStringLiteral("menSpeichern"))->trigger();
    });
    QApplication::exec();
    return 3; // not killed
}

} // namespace

class TstBeendet : public QObject {
    Q_OBJECT

private slots:
    void vonAussenBeendet()
    {
        const QStringList dateienVorher = einstellungsdateien();
#ifdef Q_OS_WIN
        const QStringList registrierungVorher = registrierung();
#endif
        QProcess kindprozess;
        QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
        umgebung.insert(QString::fromLatin1(KIND), QStringLiteral("1"));
        kindprozess.setProcessEnvironment(umgebung);
        kindprozess.setProcessChannelMode(QProcess::ForwardedChannels);
        kindprozess.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(kindprozess.waitForFinished(60000));
        // Killed from outside: neither a normal end nor one of its own codes.
#ifdef Q_OS_WIN
        QCOMPARE(kindprozess.exitCode(), 9);
#else
        QCOMPARE(kindprozess.exitStatus(), QProcess::CrashExit);
#endif
        QCOMPARE(einstellungsdateien(), dateienVorher);
#ifdef Q_OS_WIN
        QCOMPARE(registrierung(), registrierungVorher);
#endif
    }
};

int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    if (qEnvironmentVariableIsSet(KIND))
        return kind();
    TstBeendet test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_beendet.moc"
