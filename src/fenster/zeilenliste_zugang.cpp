// SPDX-License-Identifier: GPL-3.0-or-later
#include "zeilenliste_zugang.h"

#include "zeilenliste.h"

#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>

namespace {

// Gives Qt's accessibility layer an interface for a Zeilenliste and, on request, one for a single
// row. Qt calls the factory, which wraps the list; child() then makes row interfaces, registers
// them with Qt and keeps their ids by row number, while childAt() and focusChild() find a row
// number first and go through child() too. A second container keeps the order of making, so both
// must change together, as they do in freigeben() and zuruecksetzen(). List and interface point at
// each other, and each link is cleared when its end goes.
QAccessibleInterface* fabrik(const QString& klasse, QObject* objekt)
{
    // Qt asks with the object's class name and then with those of its base classes, so a class
    // derived from Zeilenliste is matched as well.
    if (klasse != QLatin1String("Zeilenliste"))
        return nullptr;
    if (auto* liste = qobject_cast<Zeilenliste*>(objekt))
        return new Zeilenlistenzugang(liste);
    return nullptr;
}

// One row. It holds its row as a persistent index, so it becomes invalid
// when the lines change, even before the list releases it.
class Zeilenzugang : public QAccessibleInterface {
public:
    Zeilenzugang(Zeilenliste* liste, const QModelIndex& index) : liste_(liste), index_(index) {}

    const Zeilenliste* liste() const { return liste_.data(); }
    int zeile() const { return index_.row(); }

    // The model is compared too: an index can still be valid in its old model after the list was
    // given another one.
    bool isValid() const override { return liste_ && index_.isValid() && index_.model() == liste_->model(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* oben = parent();
        return oben ? oben->window() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(liste_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text art) const override
    {
        // What the view draws: the model's decoded text.
        if (art != QAccessible::Name || !isValid())
            return {};
        return index_.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid() || !liste_->isVisible())
            return {};
        // Only rows on screen have a place (see Zeilenliste::visualRect).
        const QRect r = liste_->visualRect(index_);
        // A null rectangle must not be mapped: it would come out as a place on the screen near the
        // viewport's corner.
        if (r.isNull())
            return {};
        return {liste_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        if (const QItemSelectionModel* auswahl = liste_->selectionModel())
            s.selected = auswahl->isSelected(index_);
        s.focused = liste_->hasFocus() && liste_->currentIndex() == index_;
        const QWidget* sicht = liste_->viewport();
        const QRect sichtbar(sicht->mapToGlobal(QPoint(0, 0)), sicht->size());
        // A null rectangle intersects nothing, so rows scrolled away and rows of a hidden list are
        // marked here as well.
        if (!rect().intersects(sichtbar)) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

private:
    QPointer<Zeilenliste> liste_;
    QPersistentModelIndex index_;
};

} // namespace

void Zeilenlistenzugang::einrichten() { QAccessible::installFactory(fabrik); }

Zeilenlistenzugang::Zeilenlistenzugang(Zeilenliste* liste) : QAccessibleWidget(liste, QAccessible::List), liste_(liste)
{
    liste_->zugang_ = this;
}

Zeilenlistenzugang::~Zeilenlistenzugang()
{
    // The row interfaces are registered with Qt under their own ids and do not go with this
    // object, so they are released here.
    zuruecksetzen();
    if (liste_)
        liste_->zugang_ = nullptr;
}

Zeilenliste* Zeilenlistenzugang::liste() const { return liste_; }

void Zeilenlistenzugang::zuruecksetzen()
{
    for (const QAccessible::Id id : std::as_const(zeilen_))
        QAccessible::deleteAccessibleInterface(id);
    zeilen_.clear();
    reihenfolge_.clear();
}

void Zeilenlistenzugang::freigeben(int zeile) const
{
    // Made anew, a row must not keep its old place in the order: the cache
    // would release its new interface as the oldest.
    if (const auto platz = std::find(reihenfolge_.begin(), reihenfolge_.end(), zeile); platz != reihenfolge_.end())
        reihenfolge_.erase(platz);
    if (const auto it = zeilen_.constFind(zeile); it != zeilen_.cend()) {
        // The id is copied first, since erasing the entry leaves the iterator unusable.
        const QAccessible::Id id = *it;
        zeilen_.erase(it);
        QAccessible::deleteAccessibleInterface(id);
    }
}

int Zeilenlistenzugang::childCount() const
{
    // Without a list or a model the count is 0, so child() turns down any index before it uses
    // either pointer.
    const Zeilenliste* l = liste();
    return l && l->model() ? l->model()->rowCount(l->rootIndex()) : 0;
}

QAccessibleInterface* Zeilenlistenzugang::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto it = zeilen_.constFind(index); it != zeilen_.cend()) {
        QAccessibleInterface* z = QAccessible::accessibleInterface(*it);
        if (z && z->isValid())
            return z;
        // The id is stale or its row no longer valid: the entry goes from both containers, and the
        // row is made anew below.
        freigeben(index);
    }
    Zeilenliste* l = liste();
    const QModelIndex modellindex = l->model()->index(index, 0, l->rootIndex());
    if (!modellindex.isValid())
        return nullptr;
    // The rows made longest ago go first; one asked for again is made anew.
    while (zeilen_.size() >= ZWISCHENSPEICHER && !reihenfolge_.empty())
        freigeben(reihenfolge_.front());
    // With 1024 rows kept, the loop has released one, leaving 1023, and this one makes it 1024
    // again.
    auto* z = new Zeilenzugang(l, modellindex);
    // Registering hands the interface over to Qt, so it is deleted through its id and not with
    // delete.
    zeilen_.insert(index, QAccessible::registerAccessibleInterface(z));
    reihenfolge_.push_back(index);
    return z;
}

int Zeilenlistenzugang::indexOfChild(const QAccessibleInterface* kind) const
{
    // The cast gives null for a null pointer and for interfaces of another kind, which both end as
    // -1.
    const auto* z = dynamic_cast<const Zeilenzugang*>(kind);
    if (!z || !z->isValid() || z->liste() != liste())
        return -1;
    return z->zeile();
}

QAccessibleInterface* Zeilenlistenzugang::childAt(int x, int y) const
{
    const Zeilenliste* l = liste();
    if (!l || !l->isVisible())
        return nullptr;
    // indexAt() takes viewport coordinates, while screen readers ask in screen coordinates.
    const QPoint punkt = l->viewport()->mapFromGlobal(QPoint(x, y));
    if (!l->viewport()->rect().contains(punkt))
        return nullptr;
    const QModelIndex index = l->indexAt(punkt);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* Zeilenlistenzugang::focusChild() const
{
    const Zeilenliste* l = liste();
    if (l && l->hasFocus() && l->currentIndex().isValid())
        return child(l->currentIndex().row());
    return QAccessibleWidget::focusChild();
}
