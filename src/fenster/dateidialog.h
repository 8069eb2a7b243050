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
// Qt's dialog would keep its history and last folder in the user's
// settings; the program keeps nothing between runs, so Qt's settings of
// this process are pointed where nothing can be read or written.

#include <QPointer>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

// Runs `tun` where Qt's settings cannot be reached. Qt's file dialogs read
// their history and last folder from the user's settings ("QtProject") when
// they are made, and write them when they go; on Windows reading alone makes
// the registry key. The program keeps nothing between runs, also when it is
// ended from outside before a dialog could clean up, so a dialog is made and
// destroyed only in here:
// - elsewhere the settings are files, and their folder is put inside the
//   program file, where nothing can be made or found;
// - on Windows they live in the registry, and HKEY_CURRENT_USER is, for this
//   process and only meanwhile, a volatile key of its own, under which no
//   lasting key can be made (and which is gone at once afterwards, also when
//   `tun` throws).
void ohneQtEinstellungen(const std::function<void()>& tun);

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
    QPointer<QFileDialog> dialog_;
};
