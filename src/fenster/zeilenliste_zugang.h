// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Zeilenliste as screen readers see it. Qt has no accessible interface of a
// list for a plain QAbstractItemView, so a factory gives each Zeilenliste
// its own: role List, its rows as its children (role ListItem), each named
// by the text the screen shows for it.
//
// A row's interface is made when it is first asked for and kept in a small
// cache, so a text of millions of lines costs nothing until a row is asked
// for. New lines (Zeilenliste::reset) release every cached row; beyond
// ZWISCHENSPEICHER rows the one made longest ago is released. The events that tell a
// screen reader about new lines and moves of the current row are sent by
// Zeilenliste itself, as Qt's own views send them.

#include <QAccessibleWidget>
#include <QHash>

#include <deque>

class Zeilenliste;

class Zeilenlistenzugang : public QAccessibleWidget {
public:
    static constexpr int ZWISCHENSPEICHER = 1024; // row interfaces kept at most

    // Installs the factory; calling it again does nothing.
    static void einrichten();

    explicit Zeilenlistenzugang(Zeilenliste* liste);

    // Releases every row interface: the lines they stood for are gone.
    void zuruecksetzen();
    // How many row interfaces exist now.
    int gebauteZeilen() const { return static_cast<int>(zeilen_.size()); }

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* kind) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

protected:
    ~Zeilenlistenzugang() override;

private:
    Zeilenliste* liste() const;
    void freigeben(int zeile) const;

    friend class Zeilenliste;
    // The list while it lives: its destructor clears this before Qt, at the
    // end of the widget's destruction, deletes the interface.
    Zeilenliste* liste_;
    // Row -> interface id, and the same rows in the order they were made.
    mutable QHash<int, QAccessible::Id> zeilen_;
    mutable std::deque<int> reihenfolge_;
};
