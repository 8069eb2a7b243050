// SPDX-License-Identifier: GPL-3.0-or-later
#include "dateidialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QSettings>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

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

// Qt's file dialogs read their history and last folder from the user's
// settings ("QtProject") when they are made, and write them when they go;
// on Windows reading alone makes the registry key. The program keeps
// nothing between runs, also when it is ended from outside before a dialog
// could clean up, so Qt's settings are never reached while a dialog is made
// or destroyed:
// - elsewhere they are files, and their folder is put inside the program
//   file, where nothing can be made or found;
// - on Windows they live in the registry, and HKEY_CURRENT_USER is, for
//   this process and only meanwhile, a volatile key of its own, under which
//   no lasting key can be made (and which is gone at once afterwards).
template <class F>
void ohneQtEinstellungen(F tun)
{
#ifdef Q_OS_WIN
    static constexpr const wchar_t* FLUECHTIG = L"Software\Textfaden-Dateidialog";
    HKEY fluechtig = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, FLUECHTIG, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &fluechtig, nullptr)
            == ERROR_SUCCESS
        && RegOverridePredefKey(HKEY_CURRENT_USER, fluechtig) == ERROR_SUCCESS) {
        tun();
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    } else {
        tun();
    }
    if (fluechtig) {
        RegCloseKey(fluechtig);
        RegDeleteTreeW(HKEY_CURRENT_USER, FLUECHTIG);
    }
#else
    static const bool einmal = [] {
        const QString nirgends = QCoreApplication::applicationFilePath() + QStringLiteral("/keine");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nirgends);
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, nirgends);
        return true;
    }();
    (void)einmal;
    tun();
#endif
}

} // namespace

Dateidialog::Dateidialog(Art art) : art_(art) {}

Dateidialog::~Dateidialog()
{
    ohneQtEinstellungen([this] { delete dialog_; });
}

QString Dateidialog::ausfuehren(QWidget* eltern)
{
    if (!dialog_) {
        const bool speichern = art_ == Art::Speichern;
        ohneQtEinstellungen([&] {
            dialog_ = new QFileDialog(eltern, speichern ? QStringLiteral("Save file as")
                                                        : QStringLiteral("Open existing file"));
        });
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
