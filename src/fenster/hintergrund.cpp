// SPDX-License-Identifier: GPL-3.0-or-later
#include "hintergrund.h"

#include "textmodell/parallel.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

bool Hintergrundarbeit::Melder::weiter(std::uint64_t getan, std::uint64_t gesamt)
{
    gesamt_.store(gesamt, std::memory_order_relaxed);
    getan_.store(getan, std::memory_order_relaxed);
    if (bremse_.count() > 0)
        std::this_thread::sleep_for(bremse_);
    return !halt_.load(std::memory_order_relaxed);
}

double Hintergrundarbeit::Melder::anteil() const noexcept
{
    const std::uint64_t gesamt = gesamt_.load(std::memory_order_relaxed);
    const std::uint64_t getan = getan_.load(std::memory_order_relaxed);
    return gesamt ? std::min(1.0, static_cast<double>(getan) / static_cast<double>(gesamt)) : 0.0;
}

Hintergrundarbeit::Hintergrundarbeit(QWidget* fenster) : QObject(fenster), fenster_(fenster)
{
    setObjectName(QStringLiteral("hintergrund"));
}

Hintergrundarbeit::~Hintergrundarbeit() = default;

void Hintergrundarbeit::anhalten() noexcept
{
    if (melder_)
        melder_->anhalten();
}

double Hintergrundarbeit::anteil() const noexcept { return melder_ ? melder_->anteil() : 0.0; }

void Hintergrundarbeit::ausfuehren(const QString& titel, const Arbeit& arbeit)
{
    Melder melder(bremse_);
    melder_ = &melder;
    uhr_.start();
    qApp->installEventFilter(this);
    std::exception_ptr fehler;
    {
        // However this block is left, the filter goes, and so does the
        // progress window, before the failure is rethrown.
        const std::unique_ptr<void, std::function<void(void*)>> aufraeumen(this, [this](void*) {
            qApp->removeEventFilter(this);
            delete dialog_;
            melder_ = nullptr;
        });

        textmodell::parallel::Arbeiter arbeiter([&] { arbeit(melder); });
        // Should this thread fail before the end, the work stops first.
        const std::unique_ptr<Melder, void (*)(Melder*)> haltBeimVerlassen(&melder, [](Melder* m) { m->anhalten(); });
        QEventLoop schleife;
        // The worker is asked, not heard from: every wake-up stays on this
        // thread, so no Qt object is shared with the worker.
        QTimer nachsehen;
        nachsehen.setTimerType(Qt::PreciseTimer);
        nachsehen.setInterval(2);
        connect(&nachsehen, &QTimer::timeout, &schleife, [&] {
            if (arbeiter.fertig()) {
                schleife.quit();
            } else if (dialog_) {
                const int prozent = static_cast<int>(melder.anteil() * 100);
                if (prozent != dialog_->value())
                    dialog_->setValue(prozent);
            }
        });
        QTimer verzoegerung;
        verzoegerung.setTimerType(Qt::PreciseTimer);
        verzoegerung.setSingleShot(true);
        connect(&verzoegerung, &QTimer::timeout, &schleife, [&] {
            if (!arbeiter.fertig())
                fortschrittZeigen(titel);
        });
        // Most commands end at once: they need no event loop of their own.
        if (!arbeiter.fertigInnerhalb(std::chrono::milliseconds(5))) {
            verzoegerung.start(static_cast<int>(std::max<qint64>(0, VERZOEGERUNG_MS - uhr_.elapsed())));
            nachsehen.start();
            schleife.exec();
        }
        // Quitting the application ends every event loop, this one too,
        // while the work may still run: it stops then.
        if (!arbeiter.fertig())
            melder.anhalten();
        fehler = arbeiter.warten();
    }
    if (fehler)
        std::rethrow_exception(fehler);
}

void Hintergrundarbeit::fortschrittZeigen(const QString& titel)
{
    auto* dialog = new QProgressDialog(titel, QStringLiteral("Abbrechen"), 0, 100, fenster_);
    dialog->setWindowTitle(QStringLiteral("ptextfaden"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    // The window stays until the work has ended; "Abbrechen", Escape and the
    // close box only ask it to stop.
    disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    connect(dialog, &QProgressDialog::canceled, this, &Hintergrundarbeit::anhalten);
    dialog_ = dialog;
    dialog->setValue(static_cast<int>(anteil() * 100));
    dialog->show();
}

bool Hintergrundarbeit::gehoertZumFortschritt(QObject* objekt) const
{
    if (!dialog_)
        return false;
    if (auto* fenster = qobject_cast<QWindow*>(objekt))
        return fenster == dialog_->windowHandle();
    for (QObject* o = objekt; o; o = o->parent())
        if (o == dialog_)
            return true;
    return false;
}

bool Hintergrundarbeit::eventFilter(QObject* objekt, QEvent* ereignis)
{
    switch (ereignis->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return !gehoertZumFortschritt(objekt);
    case QEvent::Close:
        // The desktop's close box of the main window waits too. Every other
        // window may close: Qt closes open popups before it shows the
        // progress window, and waits for them to go.
        if (ereignis->spontaneous() && (objekt == fenster_ || objekt == fenster_->windowHandle())) {
            ereignis->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}
