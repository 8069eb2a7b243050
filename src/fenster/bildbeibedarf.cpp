// SPDX-License-Identifier: GPL-3.0-or-later
#include "bildbeibedarf.h"

#include <QIconEngine>

#include <utility>

namespace {

// Holds only a path until paint, a pixmap or a size is asked for; each of these goes through
// bild(), which builds the real icon, and is then forwarded to it. Asking for sizes therefore
// loads too.
class BildBeiBedarf : public QIconEngine {
public:
    explicit BildBeiBedarf(QString pfad) : pfad_(std::move(pfad)) {}

    void paint(QPainter* maler, const QRect& rechteck, QIcon::Mode art, QIcon::State zustand) override
    {
        bild().paint(maler, rechteck, Qt::AlignCenter, art, zustand);
    }
    QSize actualSize(const QSize& groesse, QIcon::Mode art, QIcon::State zustand) override
    {
        return bild().actualSize(groesse, art, zustand);
    }
    QPixmap pixmap(const QSize& groesse, QIcon::Mode art, QIcon::State zustand) override
    {
        return bild().pixmap(groesse, art, zustand);
    }
    QPixmap scaledPixmap(const QSize& groesse, QIcon::Mode art, QIcon::State zustand, qreal faktor) override
    {
        return bild().pixmap(groesse, faktor, art, zustand);
    }
    QList<QSize> availableSizes(QIcon::Mode art, QIcon::State zustand) override
    {
        return bild().availableSizes(art, zustand);
    }
    // Answered without bild(), so that a mere null check does not load the image; it stays false
    // even for a path that yields no icon.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("BildBeiBedarf"); }
    // The copy gets the path alone and builds its own icon when needed.
    QIconEngine* clone() const override { return new BildBeiBedarf(pfad_); }

private:
    const QIcon& bild()
    {
        // Null doubles as "not loaded yet", so a path that gives a null icon is tried again at
        // each call.
        if (bild_.isNull())
            bild_ = QIcon(pfad_);
        return bild_;
    }

    QString pfad_;
    QIcon bild_;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon bildBeiBedarf(const QString& pfad) { return QIcon(new BildBeiBedarf(pfad)); }
