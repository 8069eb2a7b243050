// SPDX-License-Identifier: GPL-3.0-or-later
#include "hintergrund.h"

#include "textmodell/parallel.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <exception>

bool Hintergrundarbeit::Melder::weiter(std::uint64_t getan, std::uint64_t gesamt)
{
    gesamt_.store(gesamt, std::memory_order_relaxed);
    getan_.store(getan, std::memory_order_relaxed);
    if (melden_.load(std::memory_order_relaxed)) {
        const int prozent = static_cast<int>(anteil() * 100);
        if (prozent_.exchange(prozent, std::memory_order_relaxed) != prozent)
            bewegt_();
    }
    return !halt_.load(std::memory_order_relaxed);
}

void Hintergrundarbeit::Melder::unaufhaltsam() noexcept
{
    if (!unaufhaltsam_.exchange(true, std::memory_order_relaxed))
        bewegt_();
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

void Hintergrundarbeit::anhaltenUndAbwarten() noexcept
{
    anhalten();
    if (arbeiter_)
        arbeiter_->abwarten();
}

double Hintergrundarbeit::anteil() const noexcept { return melder_ ? melder_->anteil() : 0.0; }

void Hintergrundarbeit::ausfuehren(const QString& titel, const Arbeit& arbeit)
{
    // The worker never touches a Qt object: it only posts calls to this
    // loop, which come here on this thread. Calls still queued when the
    // loop goes are dropped with it. They are posted by name: the call
    // then carries no functor that the worker writes and this thread reads.
    QEventLoop schleife;
    Melder melder([this] { QMetaObject::invokeMethod(this, "fortschrittNachtragen", Qt::QueuedConnection); });
    const std::unique_ptr<textmodell::Fortschritt> huelle = huelle_ ? huelle_(melder) : nullptr;
    textmodell::Fortschritt& fortschritt = huelle ? *huelle : melder;

    melder_ = &melder;
    uhr_.start();
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // However this is left, the filter, the progress window and the wait
    // cursor go, before the failure is rethrown.
    const auto aufraeumen = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
        delete dialog_;
        melder_ = nullptr;
    });

    std::exception_ptr fehler;
    {
        textmodell::parallel::Arbeiter arbeiter(
            [&] { arbeit(fortschritt); },
            [&schleife] { QMetaObject::invokeMethod(&schleife, "quit", Qt::QueuedConnection); });
        arbeiter_ = &arbeiter;
        // Should this thread fail before the end, the work stops first.
        const auto haltBeimVerlassen = qScopeGuard([this, &melder] {
            melder.anhalten();
            arbeiter_ = nullptr;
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

namespace {

// The progress window stays until the work has ended: "Abbrechen", Escape
// and its close box only ask the work to stop (canceled()). Had it gone at
// once, the work would run on unseen (a save cannot stop in the middle of a
// sync), with every input still held back.
class Fortschrittsfenster : public QProgressDialog {
public:
    Fortschrittsfenster(const QString& titel, QWidget* eltern)
        : QProgressDialog(titel, QStringLiteral("Abbrechen"), 0, 100, eltern)
    {
        // QProgressDialog ties canceled() to cancel(), which hides it. It
        // does so by name, and only a disconnect by name undoes that.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    }

protected:
    // Where QDialog would hide: the close box, and an Escape that reaches
    // the window as a key instead of as the dialog's shortcut.
    void reject() override { emit canceled(); }
};

} // namespace

void Hintergrundarbeit::fortschrittZeigen(const QString& titel)
{
    auto* dialog = new Fortschrittsfenster(titel, fenster_);
    dialog->setWindowTitle(QStringLiteral("ptextfaden"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    connect(dialog, &QProgressDialog::canceled, this, &Hintergrundarbeit::anhalten);
    dialog_ = dialog;
    dialog->setValue(static_cast<int>(anteil() * 100));
    unaufhaltsamZeigen();
    dialog->show();
    // From now on each new percent is told.
    if (melder_)
        melder_->melden();
}

void Hintergrundarbeit::fortschrittNachtragen()
{
    if (!dialog_)
        return;
    unaufhaltsamZeigen();
    const int prozent = static_cast<int>(anteil() * 100);
    if (prozent != dialog_->value())
        dialog_->setValue(prozent);
}

void Hintergrundarbeit::unaufhaltsamZeigen()
{
    if (!dialog_ || !melder_ || !melder_->istUnaufhaltsam())
        return;
    const QString text = QString::fromUtf8(WIEDERHERSTELLEN);
    if (dialog_->labelText() != text)
        dialog_->setLabelText(text);
    if (auto* knopf = dialog_->findChild<QPushButton*>())
        knopf->setEnabled(false);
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
    case QEvent::InputMethod: // what an input method types
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // The ends of what began before (TouchCancel, DragLeave) pass.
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
