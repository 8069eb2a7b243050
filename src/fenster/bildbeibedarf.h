// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An image of the resources that is read when it is first drawn, not when
// the window is built: Qt 6.4's own icon engine decodes the file at once.

#include <QIcon>
#include <QString>

QIcon bildBeiBedarf(const QString& pfad);
