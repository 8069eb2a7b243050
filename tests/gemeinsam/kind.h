// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the file tests' child process (textdatei_kind, whose path the build
// passes as KIND): one load or save of the core under a condition the test
// process cannot put on itself without suffering it too.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

struct Kindergebnis {
    bool beendet = false; // ended by itself, neither killed nor timed out
    int code = -1;
    QString ausgabe;   // what it printed: the message of a Fehler
    QByteArray fehler; // its error output, also passed on to ours
};

inline Kindergebnis kindAusfuehren(const QStringList& argumente)
{
    QProcess kind;
    kind.start(QStringLiteral(KIND), argumente);
    Kindergebnis e;
    e.beendet = kind.waitForFinished(60000) && kind.exitStatus() == QProcess::NormalExit;
    e.code = kind.exitCode();
    e.ausgabe = QString::fromUtf8(kind.readAllStandardOutput());
    e.fehler = kind.readAllStandardError();
    if (!e.fehler.isEmpty())
        std::fputs(e.fehler.constData(), stderr);
    return e;
}
