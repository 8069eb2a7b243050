// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives modal windows from a test: a timer waits for the modal widget of the
// wanted kind and then acts on it inside its own event loop.

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// Calls `tun` with the next modal widget of type T, once it is shown. Gives
// up after a few seconds (the command under test then returns by itself or
// the test times out, and the check after it fails).
template <class T>
void beiModal(std::function<void(T*)> tun)
{
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer frist(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, tun, frist] {
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((!w || !w->isVisible()) && !frist.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (w)
            tun(w);
    });
    timer->start(5);
}

// Types `pfad` into the file dialog's name field and confirms it, as the user
// does: the file offered from last time is no longer selected (Qt deselects
// it only while the name field has the focus, which it may not have yet).
inline void namenEingeben(QFileDialog* d, const QString& pfad)
{
    for (auto* ansicht : d->findChildren<QAbstractItemView*>())
        if (ansicht->selectionModel())
            ansicht->selectionModel()->clearSelection();
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pfad);
    static_cast<QDialog*>(d)->accept(); // QFileDialog's own accept checks the name
}

// Fills the file name into the next file dialog and confirms it; an empty
// name cancels the dialog.
inline void dateiDialog(const QString& pfad, QFileDialog** gesehen = nullptr)
{
    beiModal<QFileDialog>([pfad, gesehen](QFileDialog* d) {
        if (gesehen)
            *gesehen = d;
        if (pfad.isEmpty()) {
            d->reject();
            return;
        }
        namenEingeben(d, pfad);
    });
}
