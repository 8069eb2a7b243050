// SPDX-License-Identifier: GPL-3.0-or-later
#include "fehlerbericht.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <memory>

QString fehlerberichtText(const QString& meldung)
{
    QString text = meldung;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

QMessageBox* fehlerberichtErstellen(QWidget* parent, const QString& meldung)
{
    const QString titel = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    auto* box = new QMessageBox(QMessageBox::Critical, titel, fehlerberichtText(meldung),
                                QMessageBox::Ok | QMessageBox::Abort, parent);
    box->setDefaultButton(QMessageBox::Ok);
    // Abort has the reject role, so Qt would give it Escape and the close box.
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void fehlerberichtZeigen(QWidget* parent, const QString& meldung)
{
    const std::unique_ptr<QMessageBox> box(fehlerberichtErstellen(parent, meldung));
    if (box->exec() == QMessageBox::Abort) {
        // Killing means now: no further event is handled. The failed command
        // has already unwound, so no file is left half-written.
        std::fflush(nullptr);
        std::_Exit(0);
    }
}
