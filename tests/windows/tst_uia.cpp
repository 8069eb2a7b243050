// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a screen reader on Windows reads it, in a real window
// of the windows platform. UI Automation's client node API
// (uiautomationcore.dll) asks Qt's provider for the window's element: its
// name and control type. Below it, Wine's uiautomationcore cannot yet walk
// a provider's children (from another process the calls hang, in this one
// the window's thread and Wine's provider thread wait for each other), so
// the tree below is read from the accessibility interfaces that Qt's
// provider answers from, with the windows platform's accessibility active:
// one list "Textzeilen" with a row for each line, the result fields by
// name, the tool bar's buttons, as tst_atspi reads them on Linux. The UI
// Automation reader runs on a thread of its own while this one goes on
// handling messages, as the provider answers on the window's thread.

#include "dateien.h"
#include "programm.h"
#include "textmodell/parallel.h"
#include "uia_knoten.h"

#include <QAccessible>
#include <QGuiApplication>

#include <memory>

namespace {

constexpr long FENSTER = 50032; // UIA_WindowControlTypeId

// What the reader thread leaves: shared, so that a reader that hangs in
// a call (which cannot be cancelled) may outlive the test.
struct Lesung {
    uia::Element wurzel;
    bool gelesen = false;
};

struct Knoten {
    QAccessible::Role rolle;
    QString name;
    bool sichtbar;
    QList<Knoten> kinder;
};

Knoten lesen(QAccessibleInterface* zugang)
{
    Knoten k{zugang->role(), zugang->text(QAccessible::Name), !zugang->state().invisible, {}};
    for (int i = 0; i < zugang->childCount(); ++i)
        if (QAccessibleInterface* kind = zugang->child(i))
            k.kinder << lesen(kind);
    return k;
}

void alle(const Knoten& k, QList<const Knoten*>& liste)
{
    liste << &k;
    for (const Knoten& kind : k.kinder)
        alle(kind, liste);
}

QString ausgeben(const Knoten& k, int tiefe = 0)
{
    QString text = QString(tiefe * 2, ' ') + QString::number(int(k.rolle), 16) + " \"" + k.name + "\"\n";
    for (const Knoten& kind : k.kinder)
        text += ausgeben(kind, tiefe + 1);
    return text;
}

} // namespace

class TstUia : public Fenstertest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            QSKIP("UI Automation needs the windows platform (-platform windows)");
        QVERIFY2(uia::Knotenleser().ok(), "uiautomationcore.dll lacks the node API");
    }

    void baum()
    {
        const QString datei = pfad(QStringLiteral("drei.txt"));
        QVERIFY(schreiben(datei, "K\xc3\xa4se und Brot\r\nsch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
                                 "e\r\n\xc4rger in Latin-1\r\n"));
        fenster->oeffnen(datei);

        const auto hwnd = reinterpret_cast<HWND>(fenster->winId());
        auto lesung = std::make_shared<Lesung>();
        auto leser = std::make_unique<textmodell::parallel::Arbeiter>([hwnd, lesung] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            uia::Knotenleser knoten;
            lesung->gelesen = knoten.baum(hwnd, lesung->wurzel, 0);
            CoUninitialize();
        });
        if (!QTest::qWaitFor([&] { return leser->fertig(); }, 60000)) {
            leser.release(); // left hanging in its call; the process ends with it
            QFAIL("UI Automation did not answer within 60 s");
        }
        QVERIFY(leser->warten() == nullptr);
        QVERIFY2(lesung->gelesen, "the window gave no root element");

        QCOMPARE(lesung->wurzel.typ, FENSTER);
        QCOMPARE(QString::fromStdString(lesung->wurzel.name), QStringLiteral("Arbeit mit Textfaden"));

        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(fenster.get());
        QVERIFY(zugang);
        const Knoten wurzel = lesen(zugang);
        const QString baum = ausgeben(wurzel);
        QList<const Knoten*> knoten;
        alle(wurzel, knoten);
        auto mit = [&](QAccessible::Role rolle) {
            QList<const Knoten*> treffer;
            for (const Knoten* k : knoten)
                if (k->rolle == rolle)
                    treffer << k;
            return treffer;
        };

        const auto listen = mit(QAccessible::List);
        QVERIFY2(listen.size() == 1 && listen.front()->name == QStringLiteral("Textzeilen"), qPrintable(baum));
        QStringList zeilen;
        for (const Knoten& k : listen.front()->kinder) {
            QVERIFY2(k.rolle == QAccessible::ListItem, qPrintable(baum));
            zeilen << k.name;
        }
        QCOMPARE(zeilen, (QStringList{QString::fromUtf8("Käse und Brot"), QString::fromUtf8("schöne Grüße"),
                                      QString::fromUtf8("Ärger in Latin-1")}));

        QStringList felder;
        for (const Knoten* k : mit(QAccessible::EditableText))
            felder << k->name;
        felder.removeAll(QString::fromUtf8("Weitere Funktionen im Menü"));
        felder.sort();
        QStringList erwartet{
            QString::fromUtf8("Textlänge 1. Zeile"), "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge",
            QString::fromUtf8("Textlänge"),          "Vokalmenge",      "Wortmenge"};
        erwartet.sort();
        QVERIFY2(felder == erwartet, qPrintable(felder.join(" | ") + "\n" + baum));

        const auto leisten = mit(QAccessible::ToolBar);
        QVERIFY2(leisten.size() == 1, qPrintable(baum));
        QStringList knoepfe;
        for (const Knoten& k : leisten.front()->kinder)
            if (k.rolle == QAccessible::Button && k.sichtbar)
                knoepfe << k.name;
        QVERIFY2(
            knoepfe
                == (QStringList{QString::fromUtf8("Datei öffnen"), "Datei speichern",
                                QString::fromUtf8("Textlänge 1. Zeile"), "ersten 5 Zeichen", "letzten 10 Zeichen"}),
            qPrintable(knoepfe.join(" | ") + "\n" + baum));
    }
};

QTEST_MAIN(TstUia)
#include "tst_uia.moc"
