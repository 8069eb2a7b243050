// SPDX-License-Identifier: GPL-3.0-or-later
#include "dateidialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <map>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// What Qt's file dialogs store, as it was before one was shown; put back
// once the dialog is gone (its destructor writes).
class QtDialogSpuren {
public:
    QtDialogSpuren()
    {
#ifdef Q_OS_WIN
        // In the registry: whether the key is there at all (asking QSettings
        // would make it), and the values of the dialogs' group.
        HKEY schluessel = nullptr;
        keinSchluessel_ =
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &schluessel) != ERROR_SUCCESS;
        if (schluessel)
            RegCloseKey(schluessel);
        if (keinSchluessel_)
            return;
        QSettings einstellungen(QSettings::UserScope, QStringLiteral("QtProject"));
        einstellungen.beginGroup(gruppe());
        for (const QString& name : einstellungen.allKeys())
            werte_[name] = einstellungen.value(name);
#else
        // A file of its own: its bytes.
        QSettings einstellungen(QSettings::UserScope, QStringLiteral("QtProject"));
        datei_ = einstellungen.fileName();
        QFile alt(datei_);
        if (alt.open(QIODevice::ReadOnly))
            inhalt_ = alt.readAll();
#endif
    }

    ~QtDialogSpuren()
    {
#ifdef Q_OS_WIN
        if (keinSchluessel_) {
            RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
            return;
        }
        QSettings einstellungen(QSettings::UserScope, QStringLiteral("QtProject"));
        einstellungen.remove(gruppe());
        einstellungen.beginGroup(gruppe());
        for (const auto& [name, wert] : werte_)
            einstellungen.setValue(name, wert);
        einstellungen.endGroup();
#else
        if (inhalt_.isNull()) {
            QFile::remove(datei_);
            return;
        }
        QFile neu(datei_);
        if (neu.open(QIODevice::ReadOnly) && neu.readAll() == inhalt_)
            return;
        neu.close();
        QSaveFile zurueck(datei_);
        if (zurueck.open(QIODevice::WriteOnly) && zurueck.write(inhalt_) == inhalt_.size())
            zurueck.commit();
#endif
    }

    QtDialogSpuren(const QtDialogSpuren&) = delete;
    QtDialogSpuren& operator=(const QtDialogSpuren&) = delete;

private:
#ifdef Q_OS_WIN
    static QString gruppe() { return QStringLiteral("FileDialog"); }
    bool keinSchluessel_ = false;
    std::map<QString, QVariant> werte_;
#else
    QString datei_;
    QByteArray inhalt_; // null: there was no file
#endif
};

namespace {

// Types by name alone, and the plain file and folder icons: telling a type
// by content, or asking the theme for a file's icon, reads the file.
class NamensTypen : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                    : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType typ = datenbank_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return typ.comment().isEmpty() ? typ.name() : typ.comment();
    }

private:
    QMimeDatabase datenbank_;
};

} // namespace

Dateidialog::Dateidialog(Art art) : art_(art) {}

Dateidialog::~Dateidialog()
{
    delete dialog_; // it writes Qt's settings, which spuren_ then puts back
}

QString Dateidialog::ausfuehren(QWidget* eltern)
{
    if (!dialog_) {
        const bool speichern = art_ == Art::Speichern;
        spuren_ = std::make_unique<QtDialogSpuren>();
        dialog_ =
            new QFileDialog(eltern, speichern ? QStringLiteral("Save file as") : QStringLiteral("Open existing file"));
#ifndef Q_OS_WIN
        dialog_->setOption(QFileDialog::DontUseNativeDialog);
#endif
        // Opening takes any name, and a missing file ends in the open error;
        // saving replaces a file without asking.
        dialog_->setFileMode(QFileDialog::AnyFile);
        if (speichern) {
            dialog_->setAcceptMode(QFileDialog::AcceptSave);
            dialog_->setOption(QFileDialog::DontConfirmOverwrite);
        }
        // Qt's own dialog (none for Windows' own): its view of the folder.
        if (auto* modell = dialog_->findChild<QFileSystemModel*>()) {
            auto* typen = new NamensTypen;
            modell->setOption(QFileSystemModel::DontWatchForChanges);
            dialog_->setIconProvider(typen);
            QObject::connect(dialog_, &QObject::destroyed, [typen] { delete typen; });
        }
        // A name typed faster than the folder is read leaves the name
        // completer waiting for it; once read, its list would pop up over
        // the main window, the dialog long closed, and take the keys.
        QFileDialog* d = dialog_;
        QObject::connect(d, &QDialog::finished, d, [d] {
            for (QCompleter* ergaenzung : d->findChildren<QCompleter*>()) {
                ergaenzung->setCompletionPrefix(QString());
                ergaenzung->popup()->hide();
            }
        });
    }
    if (!letzterName_.isEmpty())
        dialog_->selectFile(letzterName_);
    if (dialog_->exec() != QDialog::Accepted || dialog_->selectedFiles().isEmpty())
        return {};
    letzterName_ = dialog_->selectedFiles().constFirst();
    return letzterName_;
}
