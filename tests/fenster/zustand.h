// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window holds, read through its controls: the list's lines
// (bytes, from the model of lbdatei), the line store and the eight result
// fields. Two states compare equal when the user could tell no difference.

#include "utextfaden.h"
#include "zeilenliste.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStringList>

#include <string>
#include <vector>

// The result fields, in the order of the window.
inline const QStringList& ergebnisfelder()
{
    static const QStringList namen{
        "etextlaenge",      "e5Z", "e10Z", "eVokal", "ewortmenge", "etextlaenge_gesamt", "evokalmenge_gesamt",
        "ewortmenge_gesamt"};
    return namen;
}

struct Zustand {
    std::vector<std::string> liste;
    std::vector<std::string> speicher;
    QStringList felder; // in the order of ergebnisfelder()

    bool operator==(const Zustand&) const = default;
};

inline Zeilenmodell* listenmodell(Tftextfaden& f)
{
    auto* lb = f.findChild<QAbstractItemView*>(QStringLiteral("lbdatei"));
    return lb ? qobject_cast<Zeilenmodell*>(lb->model()) : nullptr;
}

inline Zustand zustandVon(Tftextfaden& f)
{
    Zustand z;
    if (Zeilenmodell* m = listenmodell(f))
        for (std::size_t i = 0; i < m->zeilen().anzahl(); ++i)
            z.liste.emplace_back(m->zeilen().zeile(i));
    const auto& s = f.zeilenspeicher();
    for (std::size_t n = 1; n <= s.ZEILENZAHL(); ++n)
        z.speicher.emplace_back(s.TXT(n));
    for (const QString& name : ergebnisfelder()) {
        auto* e = f.findChild<QLineEdit*>(name);
        z.felder << (e ? e->text() : QStringLiteral("<no field>"));
    }
    return z;
}

// A readable account of the first difference, for failure messages.
inline QString unterschied(const Zustand& ist, const Zustand& soll)
{
    auto bytes = [](const std::string& s) {
        QString t;
        for (unsigned char c : s)
            t += (c >= 32 && c < 127 && c != '\\') ? QString(QChar(c))
                                                   : QStringLiteral("\\x%1").arg(c, 2, 16, QChar('0'));
        return t;
    };
    auto zeilen = [&](const char* was, const std::vector<std::string>& a,
                      const std::vector<std::string>& b) -> QString {
        if (a.size() != b.size())
            return QStringLiteral("%1: %2 lines, expected %3").arg(was).arg(a.size()).arg(b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return QStringLiteral("%1 line %2: \"%3\", expected \"%4\"")
                    .arg(was)
                    .arg(i + 1)
                    .arg(bytes(a[i]), bytes(b[i]));
        return {};
    };
    QString d = zeilen("list", ist.liste, soll.liste);
    if (d.isEmpty())
        d = zeilen("store", ist.speicher, soll.speicher);
    for (qsizetype i = 0; d.isEmpty() && i < ist.felder.size() && i < soll.felder.size(); ++i)
        if (ist.felder[i] != soll.felder[i])
            d = QStringLiteral("%1: \"%2\", expected \"%3\"").arg(ergebnisfelder()[i], ist.felder[i], soll.felder[i]);
    return d;
}
