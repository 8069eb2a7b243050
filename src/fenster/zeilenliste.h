// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list of the main window, a view over the lines of the text that costs
// nothing per line, however many lines there are.
//
// Zeilenmodell holds the lines (a textmodell::Zeilenansicht, shared with the
// line store, never copied) and decodes a line only when it is drawn.
// Zeilenliste draws just the rows on screen. It scrolls vertically by rows
// (the scroll bar's value is the first row shown), so no row count times row
// height has to fit into an int, and horizontally by pixels over a fixed
// extent of 800 px. Screen readers see it through Zeilenlistenzugang
// (zeilenliste_zugang.h).
//
// Qt counts rows in int. A text of up to 2^31 - 1 lines is one row a line.
// A longer one is shown through a window of 2^31 - 1 rows over its lines
// (row r is line fensteranfang() + r), which the list moves whenever the
// rows shown, or the row a key goes to, come near its edges, the lines on
// screen staying where they are: every line can be reached by scrolling and
// by keys, and End goes to the last. The scroll bar then spans the window,
// not the whole text, and its handle jumps when the window moves; a current
// row whose line leaves the window is no longer current.

#include "textmodell/zeilen.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <climits>
#include <cstddef>
#include <string_view>
#include <vector>

class Zeilenlistenzugang;

// The text the screen shows for bytes of a line: UTF-8, or Windows-1252 when
// the line they come from is not valid UTF-8. A character cut at the edge of a
// byte range of a UTF-8 line shows as U+FFFD.
QString bildschirmText(std::string_view bytes, std::string_view zeile);
inline QString bildschirmText(std::string_view zeile) { return bildschirmText(zeile, zeile); }

class Zeilenmodell : public QAbstractListModel {
    Q_OBJECT

public:
    // The most rows a model can have: an int.
    static constexpr std::size_t FENSTER = INT_MAX;
    // Past this many bytes a line is not decoded for the screen: the rest
    // lies beyond the list's 800 px anyway.
    static constexpr std::size_t ANZEIGEBYTES = 4096;

    // `fenster`: the rows shown at most (tests set fewer).
    explicit Zeilenmodell(QObject* parent = nullptr, std::size_t fenster = FENSTER);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const textmodell::Zeilenansicht& zeilen() const noexcept { return zeilen_; }

    // The screen texts of the first lines, as data() gives them.
    using Vorab = std::vector<QString>;
    static constexpr std::size_t VORAB = 256; // more rows than a screen shows
    // Reads and decodes lines [0, n) of `zeilen`; for a worker, where the
    // lines are read anyway: lines that live on disk may take the disk's
    // time to come back, which the window's thread must not wait for.
    static Vorab vorab(const textmodell::Zeilenansicht& zeilen, std::size_t n = VORAB);

    // Shows these lines instead of the previous ones, from the first; the
    // texts of the first of them, when given, are vorab(zeilen).
    void setzen(textmodell::Zeilenansicht zeilen, Vorab vorab = {});

    // All lines, and the window of them the rows show: row r is line
    // fensteranfang() + r.
    virtual std::size_t zeilenzahl() const { return zeilen_.anzahl(); }
    std::size_t fensteranfang() const noexcept { return anfang_; }
    std::size_t fenstergroesse() const noexcept { return fenster_; }
    // Lets the window start at line `anfang`, or as near as the text allows.
    // Every row handed out that still is in the window (the current row,
    // the selection) moves with its line; one whose line has left it
    // becomes invalid.
    void fensterVerschieben(std::size_t anfang);

protected:
    // Line i of all lines (i < zeilenzahl()); a test may give lines of its
    // own, with zeilenzahl().
    virtual std::string_view zeile(std::size_t i) const { return zeilen_.zeile(i); }

private:
    // The screen text of line i: from the texts kept, else read and kept.
    const QString& text(std::size_t i) const;

    textmodell::Zeilenansicht zeilen_;
    std::size_t fenster_;
    std::size_t anfang_ = 0;
    // The texts of the lines drawn last, by line: a repaint, while a worker
    // reads the text and lets its pages go, touches none of them. Holds
    // more than a screen; emptied when full, and with every new text.
    static constexpr qsizetype BEHALTEN = 1024;
    mutable QHash<std::size_t, QString> texte_;
};

class Zeilenliste : public QAbstractItemView {
    Q_OBJECT

public:
    static constexpr int BREITE = 800; // horizontal scroll extent in pixels

    explicit Zeilenliste(QWidget* parent = nullptr);
    ~Zeilenliste() override;

    // The first line shown, counted over all lines of the text.
    std::size_t ersteSichtbareZeile() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& punkt) const override;
    // Searching by typed letters would walk every line of a big text.
    void keyboardSearch(const QString&) override {}
    void reset() override;

    int zeilenhoehe() const;
    // Rows that fit wholly into the viewport (at least 1).
    int sichtbareZeilen() const;

protected:
    QModelIndex moveCursor(CursorAction aktion, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rechteck, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& auswahl) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    // Tell screen readers which row is current and selected, as QListView does.
    void currentChanged(const QModelIndex& aktuell, const QModelIndex& vorher) override;
    void selectionChanged(const QItemSelection& neu, const QItemSelection& alt) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int zeilenzahl() const;
    int ersteZeile() const;
    QRect zeilenRechteck(int zeile) const;
    // The model, where it is a Zeilenmodell, whose window may move.
    Zeilenmodell* zeilenmodell() const;
    // Moves the model's window where it does not hold the whole text, so
    // that line `zeile` lies well inside it; the lines on screen stay.
    void fensterUm(std::size_t zeile);
    void senkrechtGescrollt(int wert);

    bool imFokuswechsel_ = false;
    bool fensterZiehen_ = false; // the window is being moved
    // The interface Qt keeps for this list, once a screen reader asked.
    friend class Zeilenlistenzugang;
    Zeilenlistenzugang* zugang_ = nullptr;
};
