// SPDX-License-Identifier: GPL-3.0-or-later
// Ended from outside: the program in a child process (this program again,
// told by the environment), set up as main() sets it up, ended by each
// signal (Linux) or by the end of the session (Windows) while a save runs,
// while nothing runs, and while a file dialog is up. A save is stopped: the
// target keeps its old bytes and nothing else is left in its folder; then
// the program ends as after its close box, with exit code 0.

#include "dateien.h"
#include "modal.h"
#include "programm.h"

#include "textmodell/fortschritt.h"
#include "textmodell/parallel.h"
#include "vonaussen.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>

#include <sys/types.h>
#endif

namespace {

using namespace std::chrono_literals;

const char* const KIND = "TEXTFADEN_TEST_KIND";

// Tells the test that the child has come where it is to be ended: a file
// with the main window's handle (Windows sends it the session's end).
bool markieren(const QString& marke, WId fenster)
{
    QFile f(marke + QStringLiteral(".neu"));
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(quint64(fenster))) > 0 && f.flush()
           && (f.close(), QFile::rename(f.fileName(), marke));
}

// Holds the save in its third step, once that is marked, until it is told
// to stop: the end from outside then comes during the save, whatever the
// speed of the machine.
class HaltenBisStopp : public textmodell::Fortschritt {
public:
    HaltenBisStopp(textmodell::Fortschritt& innen, QString marke, WId fenster)
        : innen_(innen), marke_(std::move(marke)), fenster_(fenster)
    {
    }
    bool weiter(std::uint64_t getan, std::uint64_t gesamt) override
    {
        if (++schritt_ < 3)
            return innen_.weiter(getan, gesamt);
        if (schritt_ == 3 && !markieren(marke_, fenster_))
            return false;
        while (innen_.weiter(getan, gesamt))
            std::this_thread::sleep_for(5ms);
        return false;
    }
    bool haltVerlangt() const noexcept override { return innen_.haltVerlangt(); }
    void unaufhaltsam() noexcept override { innen_.unaufhaltsam(); }

private:
    textmodell::Fortschritt& innen_;
    QString marke_;
    WId fenster_;
    int schritt_ = 0;
};

// The child: the window as the program starts it, then `art`.
int kind(const QString& art, const QString& ordner, const QString& marke)
{
#ifndef Q_OS_WIN
    // As a desktop starts it: with no signal ignored (a shell's background
    // job has SIGINT ignored, and the program leaves it so).
    for (const int s : {SIGTERM, SIGHUP, SIGINT})
        std::signal(s, SIG_DFL);
#endif
    std::unique_ptr<Tftextfaden> fenster;
    if (!fensterStarten(fenster))
        return 2;
    vonAussenBeendbar(*fenster);
    textmodell::parallel::stueckgroesseSetzen(4096);
    const WId handle = fenster->winId();
    auto aktion = [&](const char* name) { return fenster->findChild<QAction*>(QString::fromLatin1(name)); };
    QTimer::singleShot(0, [&] {
        if (art == "speichern") {
            // Qt's own file dialogs, whose name field the test fills in.
            QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
            dateiDialog(ordner + QStringLiteral("/gross.txt"));
            aktion("menOeffnen")->trigger();
            fenster->findChild<Hintergrundarbeit*>()->huelleSetzen(
                [&](textmodell::Fortschritt& f) { return std::make_unique<HaltenBisStopp>(f, marke, handle); });
            dateiDialog(ordner + QStringLiteral("/ziel.txt"));
            aktion("menSpeichern")->trigger();
        } else if (art == "dateidialog") {
            beiModal<QFileDialog>([&](QFileDialog*) { markieren(marke, handle); });
            aktion("menSpeichern")->trigger();
        } else {
            markieren(marke, handle);
        }
    });
    return QApplication::exec();
}

} // namespace

class TstVonAussen : public QObject {
    Q_OBJECT

private slots:
    void beendet_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("ende");
#ifdef Q_OS_WIN
        // The system asks first and holds off when told no; or it ends the
        // session without asking (the user chose to end it anyway).
        for (const char* ende : {"WM_QUERYENDSESSION", "WM_ENDSESSION"})
            for (const char* art : {"speichern", "ruhig", "dateidialog"})
                QTest::addRow("%s, %s", art, ende) << art << ende;
#else
        for (const char* ende : {"SIGTERM", "SIGHUP", "SIGINT"})
            for (const char* art : {"speichern", "ruhig", "dateidialog"})
                QTest::addRow("%s, %s", art, ende) << art << ende;
#endif
    }
    void beendet()
    {
        QFETCH(QString, art);
        QFETCH(QString, ende);
        QTemporaryDir ordner, markenordner;
        QVERIFY(ordner.isValid() && markenordner.isValid());
        QByteArray text;
        for (int i = 0; text.size() < 160 * KiB; ++i)
            text += "Zeile " + QByteArray::number(i) + " mit etwas Text\n";
        QVERIFY(schreiben(ordner.filePath("gross.txt"), text));
        QVERIFY(schreiben(ordner.filePath("ziel.txt"), ALT));
        const QStringList dateienVorher = eintraege(ordner.path());
        const QString marke = markenordner.filePath("bereit");

        QProcess kindprozess;
        QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
        umgebung.insert(QString::fromLatin1(KIND), art);
        kindprozess.setProcessEnvironment(umgebung);
        // Its output through this process, shown when it fails: a program
        // it starts (Wine's desktop) would otherwise hold the test's own
        // output open after the test.
        kindprozess.setProcessChannelMode(QProcess::MergedChannels);
        // On Windows real windows, which the system asks; elsewhere this
        // test's own platform.
#ifdef Q_OS_WIN
        const QString plattform = QStringLiteral("windows");
#else
        const QString plattform = QGuiApplication::platformName();
#endif
        const QStringList argumente{ordner.path(), marke, QStringLiteral("-platform"), plattform};
        kindprozess.start(QCoreApplication::applicationFilePath(), argumente);
        QVERIFY(kindprozess.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marke) || kindprozess.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(marke), kindprozess.readAll().prepend("the child ended before it was ready:\n"));

#ifdef Q_OS_WIN
        const auto fenster = reinterpret_cast<HWND>(lesen(marke).toULongLong());
        const bool befehl = art == "speichern";
        DWORD_PTR antwort = 0;
        if (ende == "WM_QUERYENDSESSION") {
            QVERIFY(
                SendMessageTimeoutW(fenster, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &antwort));
            // Held off while the save stops; yes otherwise.
            QCOMPARE(antwort, DWORD_PTR(befehl ? FALSE : TRUE));
            if (befehl) {
                // The reason the system shows (Wine has no way to ask it).
                using Frage = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
                if (auto frage = reinterpret_cast<Frage>(reinterpret_cast<void*>(
                        GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")))) {
                    wchar_t grund[MAX_STR_BLOCKREASON] = {};
                    DWORD laenge = MAX_STR_BLOCKREASON;
                    if (frage(fenster, grund, &laenge))
                        QCOMPARE(QString::fromWCharArray(grund),
                                 QStringLiteral("Der laufende Befehl wird abgebrochen."));
                }
            } else {
                QVERIFY(
                    SendMessageTimeoutW(fenster, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &antwort));
            }
        } else {
            // The system may end the process once it has the answer: by then
            // the save has stopped.
            QVERIFY(SendMessageTimeoutW(fenster, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &antwort));
            QCOMPARE(lesen(ordner.filePath("ziel.txt")), ALT);
            QCOMPARE(eintraege(ordner.path()), dateienVorher);
        }
#else
        const int signal = ende == "SIGTERM" ? SIGTERM : ende == "SIGHUP" ? SIGHUP : SIGINT;
        QCOMPARE(::kill(static_cast<pid_t>(kindprozess.processId()), signal), 0);
#endif
        const bool geendet = kindprozess.waitForFinished(60000);
        const QByteArray ausgabe = kindprozess.readAll();
        QVERIFY2(geendet, ausgabe.constData());
        QVERIFY2(kindprozess.exitStatus() == QProcess::NormalExit && kindprozess.exitCode() == 0,
                 QByteArray("exit code " + QByteArray::number(kindprozess.exitCode()) + ", output:\n" + ausgabe));
        QCOMPARE(lesen(ordner.filePath("ziel.txt")), ALT);
        QCOMPARE(eintraege(ordner.path()), dateienVorher);
    }

#ifdef PTEXTFADEN
    // The program itself sets this up at its start: once it catches the
    // signals (as the system tells), each ends it as its close box does.
    void programm_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void programm()
    {
        QFETCH(int, signal);
        QProcess programm;
        programm.setProcessChannelMode(QProcess::ForwardedChannels);
        programm.setChildProcessModifier([] {
            for (const int s : {SIGTERM, SIGHUP, SIGINT})
                std::signal(s, SIG_DFL);
        });
        programm.start(QStringLiteral(PTEXTFADEN), {QStringLiteral("-platform"), QGuiApplication::platformName()});
        QVERIFY(programm.waitForStarted());
        // The signals it catches, from /proc/PID/status.
        const auto gefangen = [&] {
            QFile status(QStringLiteral("/proc/%1/status").arg(programm.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& zeile : status.readAll().split('\n'))
                if (zeile.startsWith("SigCgt:")) {
                    const qulonglong maske = zeile.mid(7).trimmed().toULongLong(nullptr, 16);
                    const qulonglong alle = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1));
                    return (maske & alle) == alle;
                }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(gefangen() || programm.state() == QProcess::NotRunning, 60000);
        QVERIFY(programm.state() == QProcess::Running);
        QCOMPARE(::kill(static_cast<pid_t>(programm.processId()), signal), 0);
        QVERIFY(programm.waitForFinished(60000));
        QCOMPARE(programm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programm.exitCode(), 0);
    }
#endif
};

int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    if (qEnvironmentVariableIsSet(KIND)) {
        const QStringList argumente = QCoreApplication::arguments();
        if (argumente.size() < 3)
            return 2;
        return kind(qEnvironmentVariable(KIND), argumente.at(1), argumente.at(2));
    }
    TstVonAussen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vonaussen.moc"
