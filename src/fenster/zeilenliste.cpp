// SPDX-License-Identifier: GPL-3.0-or-later
#include "zeilenliste.h"
#include "zeilenliste_zugang.h"

#include "textmodell/utf8.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// Windows-1252 is Latin-1 but for 0x80 to 0x9F, where Latin-1 has invisible
// control characters and old German Windows texts have € „ “ – … and the
// like. The five bytes Windows-1252 leaves undefined show as U+FFFD, as a
// cut UTF-8 character does: visible, and read out by screen readers. (Qt
// decodes Windows-1252 only through ICU, which Windows builds lack, and ICU
// would give the invisible controls for those five.)
constexpr std::array<char16_t, 32> WINDOWS1252_80_9F = {
    u'\u20AC', u'\uFFFD', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\uFFFD', u'\u017D', u'\uFFFD',
    u'\uFFFD', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\uFFFD', u'\u017E', u'\u0178',
};

QString ausWindows1252(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* ziel = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *ziel++ = b >= 0x80 && b < 0xA0 ? QChar(WINDOWS1252_80_9F[b - 0x80]) : QChar(char16_t{b});
    }
    return text;
}

QString dekodieren(std::string_view bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())) : ausWindows1252(bytes);
}

} // namespace

QString bildschirmText(std::string_view bytes, std::string_view zeile)
{
    return dekodieren(bytes, textmodell::zeileIstUtf8(zeile));
}

// ---------------------------------------------------------------------------

Zeilenmodell::Zeilenmodell(QObject* parent, std::size_t fenster)
    : QAbstractListModel(parent), fenster_(std::clamp<std::size_t>(fenster, 1, FENSTER))
{
}

int Zeilenmodell::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(std::min(zeilenzahl(), fenster_));
}

namespace {

QString anzeigeText(std::string_view text)
{
    if (text.size() <= Zeilenmodell::ANZEIGEBYTES)
        return bildschirmText(text);
    // A huge line is judged by the part that is shown, so drawing it does not
    // read all of it.
    const std::string_view anfang = text.substr(0, Zeilenmodell::ANZEIGEBYTES);
    return dekodieren(anfang, textmodell::istUtf8(anfang, true));
}

} // namespace

QVariant Zeilenmodell::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    return text(anfang_ + static_cast<std::size_t>(index.row()));
}

const QString& Zeilenmodell::text(std::size_t i) const
{
    if (const auto da = texte_.constFind(i); da != texte_.cend())
        return *da;
    if (texte_.size() >= BEHALTEN)
        texte_.clear();
    const std::string_view z = zeile(i);
    QString t = anzeigeText(z);
    // Bytes of a page that could not be read (its file shrank, its disk
    // failed) read as zeros: such a row shows empty, not as boxes, until
    // the next command reports it. Asked after the line was read, since
    // reading it may be what found the page lost.
    if (zeilen_.zeilen()->verloren(z))
        t.clear();
    return *texte_.emplace(i, std::move(t));
}

Zeilenmodell::Vorab Zeilenmodell::vorab(const textmodell::Zeilenansicht& zeilen, std::size_t n)
{
    const std::size_t anzahl = std::min(n, zeilen.anzahl());
    Vorab texte;
    texte.reserve(anzahl);
    for (std::size_t i = 0; i < anzahl; ++i)
        texte.push_back(anzeigeText(zeilen.zeile(i)));
    return texte;
}

void Zeilenmodell::setzen(textmodell::Zeilenansicht zeilen, Vorab vorab)
{
    beginResetModel();
    zeilen_ = std::move(zeilen);
    anfang_ = 0;
    texte_.clear();
    for (std::size_t i = 0; i < vorab.size() && i < zeilen_.anzahl(); ++i)
        texte_.emplace(i, std::move(vorab[i]));
    endResetModel();
}

void Zeilenmodell::fensterVerschieben(std::size_t anfang)
{
    const std::size_t n = zeilenzahl();
    anfang = std::min(anfang, n > fenster_ ? n - fenster_ : 0);
    if (anfang == anfang_)
        return;
    emit layoutAboutToBeChanged();
    // Rows move by the difference of the two starts, which is less than a
    // window (an int) only when the windows overlap.
    const QModelIndexList alt = persistentIndexList();
    QModelIndexList neu;
    neu.reserve(alt.size());
    const int zeilen = rowCount();
    for (const QModelIndex& index : alt) {
        const std::size_t zeile = anfang_ + static_cast<std::size_t>(index.row());
        const bool drin = zeile >= anfang && zeile - anfang < static_cast<std::size_t>(zeilen);
        neu.append(drin ? createIndex(static_cast<int>(zeile - anfang), 0) : QModelIndex());
    }
    anfang_ = anfang;
    changePersistentIndexList(alt, neu);
    emit layoutChanged();
}

// ---------------------------------------------------------------------------

Zeilenliste::Zeilenliste(QWidget* parent) : QAbstractItemView(parent)
{
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setDragEnabled(false);
    Zeilenlistenzugang::einrichten();
    // The window follows the rows shown, once a drag of the handle is over.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &Zeilenliste::senkrechtGescrollt);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { senkrechtGescrollt(verticalScrollBar()->value()); });
}

Zeilenliste::~Zeilenliste()
{
    // Qt deletes the interface only once the widget is all but gone.
    if (zugang_)
        zugang_->liste_ = nullptr;
}

int Zeilenliste::zeilenzahl() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int Zeilenliste::ersteZeile() const { return verticalScrollBar()->value(); }

Zeilenmodell* Zeilenliste::zeilenmodell() const { return qobject_cast<Zeilenmodell*>(model()); }

std::size_t Zeilenliste::ersteSichtbareZeile() const
{
    const Zeilenmodell* m = zeilenmodell();
    return (m ? m->fensteranfang() : 0) + static_cast<std::size_t>(ersteZeile());
}

void Zeilenliste::fensterUm(std::size_t zeile)
{
    Zeilenmodell* m = zeilenmodell();
    if (!m || m->zeilenzahl() <= m->fenstergroesse())
        return;
    const std::size_t anfang = m->fensteranfang();
    const std::size_t groesse = m->fenstergroesse();
    // Room for far more than a page between the line and either edge that
    // is not the text's own.
    const std::size_t rand = std::max<std::size_t>(groesse / 4, 1);
    const bool oben = anfang > 0 && zeile < anfang + rand;
    const bool unten = anfang + groesse < m->zeilenzahl() && zeile + rand >= anfang + groesse;
    if (!oben && !unten)
        return;
    const std::size_t erste = ersteSichtbareZeile();
    m->fensterVerschieben(zeile > groesse / 2 ? zeile - groesse / 2 : 0);
    // The row interfaces screen readers were given stood for other lines.
    if (zugang_)
        zugang_->zuruecksetzen();
    const std::size_t neu = m->fensteranfang();
    fensterZiehen_ = true;
    verticalScrollBar()->setValue(erste < neu ? 0 : static_cast<int>(std::min<std::size_t>(erste - neu, INT_MAX)));
    fensterZiehen_ = false;
    viewport()->update();
}

void Zeilenliste::senkrechtGescrollt(int wert)
{
    if (fensterZiehen_ || verticalScrollBar()->isSliderDown())
        return;
    if (const Zeilenmodell* m = zeilenmodell()) {
        // The first line shown near the top edge, the last near the bottom.
        const std::size_t erste = m->fensteranfang() + static_cast<std::size_t>(wert);
        const bool untenHin = wert > verticalScrollBar()->maximum() / 2;
        fensterUm(untenHin ? erste + static_cast<std::size_t>(sichtbareZeilen()) : erste);
    }
}

int Zeilenliste::zeilenhoehe() const { return std::max(1, fontMetrics().height() + 2); }

int Zeilenliste::sichtbareZeilen() const { return std::max(1, viewport()->height() / zeilenhoehe()); }

QRect Zeilenliste::zeilenRechteck(int zeile) const
{
    const int h = zeilenhoehe();
    // Only rows on screen (and the one partly below it) have a place; the
    // others would lie far outside any int coordinate.
    const qint64 abstand = qint64{zeile} - ersteZeile();
    if (zeile < 0 || zeile >= zeilenzahl() || abstand < 0 || abstand > sichtbareZeilen())
        return {};
    return QRect(-horizontalOffset(), static_cast<int>(abstand) * h, std::max(BREITE, viewport()->width()), h);
}

QRect Zeilenliste::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return {};
    return zeilenRechteck(index.row());
}

void Zeilenliste::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int zeile = index.row();
    const int n = sichtbareZeilen();
    const int erste = ersteZeile();
    QScrollBar* leiste = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        leiste->setValue(zeile);
        break;
    case PositionAtBottom:
        leiste->setValue(zeile - n + 1);
        break;
    case PositionAtCenter:
        leiste->setValue(zeile - n / 2);
        break;
    case EnsureVisible:
        if (zeile < erste)
            leiste->setValue(zeile);
        else if (qint64{zeile} >= qint64{erste} + n)
            leiste->setValue(zeile - n + 1);
        break;
    }
}

QModelIndex Zeilenliste::indexAt(const QPoint& punkt) const
{
    if (!model() || punkt.y() < 0)
        return {};
    const qint64 zeile = qint64{ersteZeile()} + punkt.y() / zeilenhoehe();
    if (zeile >= zeilenzahl())
        return {};
    return model()->index(static_cast<int>(zeile), 0, rootIndex());
}

void Zeilenliste::reset()
{
    // The rows screen readers were given are gone; the base class then tells
    // them that the model was reset.
    if (zugang_)
        zugang_->zuruecksetzen();
    QAbstractItemView::reset();
    // New lines are shown from their beginning.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

QModelIndex Zeilenliste::moveCursor(CursorAction aktion, Qt::KeyboardModifiers)
{
    if (zeilenzahl() == 0)
        return {};
    // In lines of the whole text: the row to go to may lie past the
    // model's window, which then moves first.
    const Zeilenmodell* m = zeilenmodell();
    const auto anfang = static_cast<qint64>(m ? m->fensteranfang() : 0);
    const auto anzahl = static_cast<qint64>(m ? m->zeilenzahl() : static_cast<std::size_t>(zeilenzahl()));
    const QModelIndex aktuell = currentIndex();
    const qint64 alt = aktuell.isValid() ? anfang + aktuell.row() : -1;
    const qint64 seite = std::max(1, sichtbareZeilen() - 1);
    qint64 neu = 0; // every case sets it
    switch (aktion) {
    case MoveUp:
    case MovePrevious:
        neu = alt - 1;
        break;
    case MoveDown:
    case MoveNext:
        neu = alt + 1;
        break;
    case MovePageUp:
        neu = alt - seite;
        break;
    case MovePageDown:
        neu = alt + seite;
        break;
    case MoveHome:
        neu = 0;
        break;
    case MoveEnd:
        neu = anzahl - 1;
        break;
    case MoveLeft:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return aktuell;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return aktuell;
    }
    neu = std::clamp<qint64>(neu, 0, anzahl - 1);
    fensterUm(static_cast<std::size_t>(neu));
    const qint64 zeile = neu - static_cast<qint64>(m ? m->fensteranfang() : 0);
    return model()->index(static_cast<int>(zeile), 0, rootIndex());
}

int Zeilenliste::horizontalOffset() const { return horizontalScrollBar()->value(); }

// In rows, like the vertical scroll bar; the base class uses it only to track
// a rubber band, which single selection never draws.
int Zeilenliste::verticalOffset() const { return verticalScrollBar()->value(); }

void Zeilenliste::setSelection(const QRect& rechteck, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    const QRect r = rechteck.normalized();
    QModelIndex oben = indexAt(QPoint(0, std::max(0, r.top())));
    QModelIndex unten = indexAt(QPoint(0, r.bottom()));
    if (!oben.isValid() && !unten.isValid()) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    if (!unten.isValid())
        unten = model()->index(zeilenzahl() - 1, 0, rootIndex());
    if (!oben.isValid())
        oben = unten;
    selectionModel()->select(QItemSelection(oben, unten), flags);
}

QRegion Zeilenliste::visualRegionForSelection(const QItemSelection& auswahl) const
{
    QRegion region;
    const int erste = ersteZeile();
    const int letzte = static_cast<int>(std::min<qint64>(qint64{erste} + sichtbareZeilen(), zeilenzahl() - 1));
    for (const QItemSelectionRange& bereich : auswahl) {
        const int von = std::max(bereich.top(), erste);
        const int bis = std::min(bereich.bottom(), letzte);
        if (von <= bis)
            region += zeilenRechteck(von).united(zeilenRechteck(bis));
    }
    return region;
}

void Zeilenliste::updateGeometries()
{
    const int n = sichtbareZeilen();
    QScrollBar* senkrecht = verticalScrollBar();
    senkrecht->setSingleStep(1);
    senkrecht->setPageStep(n);
    senkrecht->setRange(0, std::max(0, zeilenzahl() - n));

    QScrollBar* waagerecht = horizontalScrollBar();
    const int breite = viewport()->width();
    waagerecht->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    waagerecht->setPageStep(std::max(1, breite));
    waagerecht->setRange(0, std::max(0, BREITE - breite));

    QAbstractItemView::updateGeometries();
}

void Zeilenliste::scrollContentsBy(int, int)
{
    // Vertical steps are rows, not pixels: draw anew instead of moving pixels.
    viewport()->update();
}

void Zeilenliste::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter maler(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int erste = ersteZeile();
    const int letzte = static_cast<int>(std::min<qint64>(qint64{erste} + sichtbareZeilen(), zeilenzahl() - 1));
    const QModelIndex aktuell = currentIndex();
    const QItemSelectionModel* auswahl = selectionModel();
    for (int zeile = erste; zeile <= letzte; ++zeile) {
        const QRect rechteck = zeilenRechteck(zeile);
        if (!rechteck.intersects(event->rect()))
            continue;
        const QModelIndex index = model()->index(zeile, 0, rootIndex());
        QStyleOptionViewItem o = option;
        o.rect = rechteck;
        if (auswahl && auswahl->isSelected(index))
            o.state |= QStyle::State_Selected;
        if (index == aktuell) {
            o.state |= QStyle::State_Selected;
            if (hasFocus())
                o.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(index)->paint(&maler, o, index);
    }
}

namespace {

void zeileMelden(Zeilenliste* liste, QAccessible::Event art, int zeile)
{
    QAccessibleEvent ereignis(liste, art);
    ereignis.setChild(zeile);
    QAccessible::updateAccessibility(&ereignis);
}

} // namespace

void Zeilenliste::currentChanged(const QModelIndex& aktuell, const QModelIndex& vorher)
{
    if (QAccessible::isActive() && aktuell.isValid() && hasFocus() && !imFokuswechsel_)
        zeileMelden(this, QAccessible::Focus, aktuell.row());
    QAbstractItemView::currentChanged(aktuell, vorher);
}

void Zeilenliste::focusInEvent(QFocusEvent* event)
{
    // The base class may make the first row current here. Qt announces the
    // list itself only after this returns; the current row follows that, so
    // a screen reader ends on the row.
    imFokuswechsel_ = true;
    QAbstractItemView::focusInEvent(event);
    imFokuswechsel_ = false;
    if (QAccessible::isActive()) {
        const auto melden = [this] {
            if (hasFocus() && currentIndex().isValid())
                zeileMelden(this, QAccessible::Focus, currentIndex().row());
        };
        QTimer::singleShot(0, this, melden);
    }
}

void Zeilenliste::selectionChanged(const QItemSelection& neu, const QItemSelection& alt)
{
    // Single selection: at most one row comes and one goes.
    if (QAccessible::isActive()) {
        if (!neu.isEmpty())
            zeileMelden(this, QAccessible::SelectionAdd, neu.constFirst().top());
        if (!alt.isEmpty())
            zeileMelden(this, QAccessible::SelectionRemove, alt.constFirst().top());
    }
    QAbstractItemView::selectionChanged(neu, alt);
}
