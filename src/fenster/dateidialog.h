// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's two file dialogs, "Open existing file" and "Save file
// as". Each offers the name chosen in it the last time within this run.
//
// Each is made on first use and then kept. On Windows they are Windows'
// own dialogs; elsewhere Qt's, which neither watch their folder (hidden, it
// would go on listing the folder a save writes into) nor read a file's
// content to tell its type: the name says it.
//
// Qt's dialog keeps its history and last folder under "QtProject" in the
// user's settings when it is destroyed; the program keeps nothing between
// runs, so what was stored there before is put back afterwards.

#include <QPointer>
#include <QString>

#include <memory>

class QFileDialog;
class QWidget;
class QtDialogSpuren;

class Dateidialog {
public:
    enum class Art { Oeffnen, Speichern };
    explicit Dateidialog(Art art);
    ~Dateidialog();
    Dateidialog(const Dateidialog&) = delete;
    Dateidialog& operator=(const Dateidialog&) = delete;

    // Runs the dialog modally over `eltern`; the chosen path, or an empty
    // string if the user cancelled.
    QString ausfuehren(QWidget* eltern);

private:
    Art art_;
    QString letzterName_;
    std::unique_ptr<QtDialogSpuren> spuren_; // from the dialog's making until it is gone
    QPointer<QFileDialog> dialog_;
};
