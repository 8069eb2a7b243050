// SPDX-License-Identifier: GPL-3.0-or-later
// Every character draws ink, in each font the windows use, through their own
// controls: each printable ASCII character and the German letters, put alone
// into a control, must change its picture against a space there. A glyph
// that keeps its place but draws nothing ("ASC  -Code" for "ASCII-Code") is
// seen by no other test. scripts/windows runs this once more in real windows
// of the windows platform, where the fonts are the system's and GDI draws
// them.

#include "programm.h"
#include "testzeilen.h"

#include "uhilfe.h"
#include "zeilenliste.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QToolTip>
#include <QtTest>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Printable ASCII but the space, which draws nothing, and the German
// letters and the euro sign.
QString alleZeichen()
{
    QString zeichen;
    for (char16_t c = u'!'; c <= u'~'; ++c)
        zeichen += QChar(c);
    return zeichen + QStringLiteral("äöüÄÖÜß€");
}

// Puts `text` into the control the way the program shows a text there.
void zeigen(QWidget* w, const QString& text)
{
    QString mnemonisch = text;
    mnemonisch.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(mnemonisch);
    else if (auto* v = qobject_cast<Zeilenliste*>(w)) {
        qobject_cast<Zeilenmodell*>(v->model())->setzen(ausBytes((text + QLatin1Char('\n')).toStdString()));
        QCoreApplication::processEvents(); // the list lays out later
    } else if (auto* leiste = qobject_cast<QMenuBar*>(w))
        // The last item: nothing after it moves when its width changes.
        leiste->actions().constLast()->setText(mnemonisch);
    else
        qFatal("no text for %s", qPrintable(w->objectName()));
}

QImage bild(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

int verschiedenePixel(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += p[x] != q[x];
    }
    return n;
}

// The font as it is drawn: the family the system found, its size, style.
QString schriftname(const QFont& f)
{
    const QFontInfo info(f);
    return QStringLiteral("%1 %2 px%3%4")
        .arg(info.family())
        .arg(info.pixelSize())
        .arg(info.bold() ? QStringLiteral(" bold") : QString())
        .arg(info.italic() ? QStringLiteral(" italic") : QString());
}

} // namespace

class TstSchriften : public QObject {
    Q_OBJECT

    // Both windows, made once: each row only puts texts into them.
    std::unique_ptr<Tftextfaden> fenster;
    std::unique_ptr<Tfhilfe> hilfe;

    // The control of a row: a child of the main ("Haupt") or the help window
    // ("Hilfe"), or the tool tip's label ("Tipp"), shown over a tool button.
    QWidget* steuerelement(const QString& wo, const QString& name)
    {
        if (wo == QLatin1String("Tipp")) {
            auto* knopf = fenster->findChild<QWidget*>(QStringLiteral("sboeffnen"));
            QToolTip::showText(knopf->mapToGlobal(QPoint(2, 2)), QStringLiteral("Datei öffnen"));
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible())
                    return w;
            return nullptr;
        }
        QWidget* oben = wo == QLatin1String("Hilfe") ? static_cast<QWidget*>(hilfe.get()) : fenster.get();
        return oben->findChild<QWidget*>(name);
    }

    // The controls below, each with its font (by name, as test rows).
    struct Zeile {
        const char* name;
        const char* wo;
        const char* steuerelement;
    };
    static constexpr Zeile ZEILEN[] = {
        {"Standardschrift (Memo1)", "Haupt", "Memo1"},
        {"Liste (lbdatei)", "Haupt", "lbdatei"},
        {"Knopf (BitBtn1)", "Haupt", "BitBtn1"},
        {"Arial 21 px (Label1)", "Haupt", "Label1"},
        {"Arial 19 px (Label2)", "Haupt", "Label2"},
        {"Arial 19 px (etextlaenge)", "Haupt", "etextlaenge"},
        {"Arial 16 px (Label14)", "Haupt", "Label14"},
        {"Menü (MainMenu1)", "Haupt", "MainMenu1"},
        {"Hilfe (Memo1)", "Hilfe", "Memo1"},
        {"Hilfe (BitBtn1)", "Hilfe", "BitBtn1"},
        {"Tipp (sboeffnen)", "Tipp", ""},
    };

private slots:
    void initTestCase()
    {
        QVERIFY(fensterStarten(fenster));
        hilfe = std::make_unique<Tfhilfe>(); // as "Hilfe" makes it
        hilfe->show();
        QVERIFY(QTest::qWaitForWindowExposed(hilfe.get()));
        // No cursor blinks, no control shows the focus or a current row,
        // and no window takes it back later.
        fenster->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fenster.get()));
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
    }
    void cleanupTestCase()
    {
        hilfe.reset();
        fenster.reset();
    }
    void cleanup() { QToolTip::hideText(); }

    void jedesZeichenZeichnet_data()
    {
        QTest::addColumn<QString>("wo");
        QTest::addColumn<QString>("name");
        for (const Zeile& z : ZEILEN)
            QTest::newRow(z.name) << QString::fromLatin1(z.wo) << QString::fromLatin1(z.steuerelement);
    }
    void jedesZeichenZeichnet()
    {
        QFETCH(QString, wo);
        QFETCH(QString, name);
        const QPointer<QWidget> w = steuerelement(wo, name);
        QVERIFY(w);

        zeigen(w, QStringLiteral(" "));
        const QImage leer = bild(w);
        QStringList ohneTinte;
        for (const QChar c : alleZeichen()) {
            QVERIFY2(w, "the tool tip went");
            zeigen(w, c);
            const int tinte = verschiedenePixel(bild(w), leer);
            QVERIFY2(tinte >= 0, "the control changed its size");
            if (tinte == 0)
                ohneTinte << QStringLiteral("%1 (U+%2)").arg(c).arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
        // Nothing else changed meanwhile, which would have hidden a glyph
        // that draws nothing.
        zeigen(w, QStringLiteral(" "));
        QVERIFY2(verschiedenePixel(bild(w), leer) == 0, "the control changed by itself");
        if (!ohneTinte.isEmpty())
            QFAIL(qPrintable(QStringLiteral("in %1 no ink for %2").arg(schriftname(w->font()), ohneTinte.join(", "))));
    }

    // The rows above cover every font a control of the windows draws its
    // text in, the menus' and the tool tips' included.
    void alleSchriftenGeprueft()
    {
        QSet<QString> geprueft;
        for (const Zeile& z : ZEILEN) {
            QWidget* w = steuerelement(QString::fromLatin1(z.wo), QString::fromLatin1(z.steuerelement));
            QVERIFY2(w, z.name);
            geprueft << schriftname(w->font());
        }
        QStringList fehlend;
        QList<QWidget*> alle = fenster->findChildren<QWidget*>() + hilfe->findChildren<QWidget*>();
        for (QWidget* w : alle) {
            if (!w->isVisibleTo(w->window()) && !qobject_cast<QMenu*>(w))
                continue;
            if (!geprueft.contains(schriftname(w->font())))
                fehlend << w->metaObject()->className() + (QLatin1Char(' ') + w->objectName()) + QStringLiteral(": ")
                               + schriftname(w->font());
        }
        if (!geprueft.contains(schriftname(QToolTip::font())))
            fehlend << QStringLiteral("tool tips: ") + schriftname(QToolTip::font());
        QVERIFY2(fehlend.isEmpty(), qPrintable(fehlend.join(QStringLiteral("; "))));
    }

#ifdef Q_OS_WIN
    // In real windows the default font is the system's message font (Segoe
    // UI 9 pt on Windows 10 and 11), as in every Windows program.
    void standardschriftDesSystems()
    {
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            QSKIP("the system's fonts are those of the windows platform");
        NONCLIENTMETRICSW metriken{};
        metriken.cbSize = sizeof(metriken);
        QVERIFY(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metriken.cbSize, &metriken, 0));
        const LOGFONTW& nachricht = metriken.lfMessageFont;
        const QFont schrift = fenster->findChild<QWidget*>(QStringLiteral("Memo1"))->font();
        QCOMPARE(schrift.family(), QString::fromWCharArray(nachricht.lfFaceName));
        // lfHeight is in pixels at 96 dpi.
        QCOMPARE(qRound(schrift.pointSizeF() * 96 / 72), int(std::abs(nachricht.lfHeight)));
    }
#endif
};

QTEST_MAIN(TstSchriften)
#include "tst_schriften.moc"
