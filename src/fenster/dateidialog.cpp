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

#include <string>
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

#ifdef Q_OS_WIN
// The process's own volatile key below HKCU\Software, and HKEY_CURRENT_USER
// pointed at it, for as long as this lives: undone on every way out, a
// throw included, so that the rest of the program never writes into it.
// The process id in its name keeps two running copies from sharing (and
// deleting) each other's key.
class FluechtigerBenutzerschluessel {
public:
    FluechtigerBenutzerschluessel()
        : name_(L"Software\\Textfaden-Dateidialog-" + std::to_wstring(GetCurrentProcessId()))
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &schluessel_, nullptr)
            != ERROR_SUCCESS) {
            schluessel_ = nullptr;
            return;
        }
        umgeleitet_ = RegOverridePredefKey(HKEY_CURRENT_USER, schluessel_) == ERROR_SUCCESS;
    }
    ~FluechtigerBenutzerschluessel()
    {
        if (umgeleitet_)
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (schluessel_) {
            RegCloseKey(schluessel_);
            RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
        }
    }
    FluechtigerBenutzerschluessel(const FluechtigerBenutzerschluessel&) = delete;
    FluechtigerBenutzerschluessel& operator=(const FluechtigerBenutzerschluessel&) = delete;

private:
    std::wstring name_;
    HKEY schluessel_ = nullptr;
    bool umgeleitet_ = false;
};
#endif

} // namespace

void ohneQtEinstellungen(const std::function<void()>& tun)
{
#ifdef Q_OS_WIN
    const FluechtigerBenutzerschluessel fluechtig;
    tun();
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
