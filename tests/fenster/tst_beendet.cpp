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

#include "dateidialog.h"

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
#include <stdexcept>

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
// The names of the keys at the top of the user's registry, and those below
// HKCU\Software two levels deep.
QStringList registrierung()
{
    QStringList namen;
    const std::function<void(const QString&, int)> auflisten = [&](const QString& pfad, int tiefe) {
        HKEY schluessel = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(pfad.utf16()), 0, KEY_READ, &schluessel)
            != ERROR_SUCCESS)
            return;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD laenge = 256;
            if (RegEnumKeyExW(schluessel, i, name, &laenge, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            const QString eigen = QString::fromWCharArray(name, int(laenge));
            const QString unter = pfad.isEmpty() ? eigen : pfad + QLatin1Char('\\') + eigen;
            namen << unter;
            if (tiefe > 1)
                auflisten(unter, tiefe - 1);
        }
        RegCloseKey(schluessel);
    };
    auflisten(QString(), 1);
    auflisten(QStringLiteral("Software"), 2);
    namen.sort();
    return namen;
}

bool benutzerSchluesselDa(const wchar_t* pfad)
{
    HKEY schluessel = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, pfad, 0, KEY_READ, &schluessel) != ERROR_SUCCESS)
        return false;
    RegCloseKey(schluessel);
    return true;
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

#ifdef Q_OS_WIN
    // A dialog that throws while it is made or destroyed leaves the user's
    // registry as it was, HKEY_CURRENT_USER the user's own again.
    void wurfImDialog()
    {
        const QStringList vorher = registrierung();
        bool umgeleitet = false;
        bool bleibendVerweigert = false;
        const auto bauen = [&] {
            // Meanwhile the user's keys are out of sight, and no lasting key
            // can be made.
            umgeleitet = !benutzerSchluesselDa(L"Software");
            HKEY neu = nullptr;
            bleibendVerweigert = RegCreateKeyExW(HKEY_CURRENT_USER, L"Bleibend", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &neu, nullptr)
                                 != ERROR_SUCCESS;
            if (neu)
                RegCloseKey(neu);
            throw std::runtime_error("beim Bau des Dialogs");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ohneQtEinstellungen(bauen));
        QVERIFY(umgeleitet);
        QVERIFY(bleibendVerweigert);
        QVERIFY(benutzerSchluesselDa(L"Software"));
        QCOMPARE(registrierung(), vorher);
    }
#endif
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
