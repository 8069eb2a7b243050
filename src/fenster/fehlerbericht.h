// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The general error report: the one place where a failed command is shown.

#include <QString>

class QMessageBox;
class QWidget;

// The report's text: the message with a period added unless it ends in one,
// an empty line and the two lines on OK and Abort.
QString fehlerberichtText(const QString& meldung);

// Builds the report box (title: the program file's name without extension;
// error icon; OK, the default and the answer to Escape and the close box;
// Abort). The caller owns it.
QMessageBox* fehlerberichtErstellen(QWidget* parent, const QString& meldung);

// Shows the report modally. Returns when the user chose OK, Escape or the
// close box; Abort ends the program at once with exit code 0.
void fehlerberichtZeigen(QWidget* parent, const QString& meldung);
