// SPDX-License-Identifier: GPL-3.0-or-later
#include "schrift.h"

#include <QApplication>
#include <QFont>

#ifdef Q_OS_WIN
#include <utility>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// Wine's ntdll exports its version; Windows' has no such function.
bool unterWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The classes a platform theme may give fonts of their own (Qt's
// QApplicationPrivate::initializeWidgetFontHash).
constexpr const char* KLASSEN[] = {
    "QMenu",       "QMenuBar",    "QMenuItem",    "QMessageBox",           "QLabel",
    "QTipLabel",   "QTitleBar",   "QStatusBar",   "QMdiSubWindowTitleBar", "QDockWidgetTitle",
    "QPushButton", "QCheckBox",   "QRadioButton", "QToolButton",           "QAbstractItemView",
    "QListView",   "QHeaderView", "QListBox",     "QComboMenuItem",        "QComboLineEdit",
    "QSmallFont",  "QMiniFont",
};

// PreferAntialias without NoSubpixelAntialias asks GDI for ClearType.
QFont mitClearType(QFont f)
{
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace
#endif

void schriftenEinrichten()
{
#ifdef Q_OS_WIN
    const QFont standard = QApplication::font();
    if (!unterWine() || standard.styleStrategy() == QFont::PreferAntialias)
        return;
    // Setting the default font drops the classes' fonts: they are set again
    // after it.
    std::vector<std::pair<const char*, QFont>> eigene;
    for (const char* klasse : KLASSEN)
        if (const QFont f = QApplication::font(klasse); f != standard)
            eigene.emplace_back(klasse, f);
    QApplication::setFont(mitClearType(standard));
    for (const auto& [klasse, f] : eigene)
        QApplication::setFont(mitClearType(f), klasse);
#endif
}
