// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/senke.h"

#include <QDir>
#include <QFileInfo>

namespace textdatei {

namespace {

std::string mitPfad(const char* anfang, const QString& pfad)
{
    const QString voll = QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath());
    return std::string(anfang) + '"' + voll.toStdString() + '"';
}

} // namespace

std::string oeffnenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to open file ", pfad); }
std::string erstellenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to create file ", pfad); }
std::string zuWenigSpeicher(const QString& pfad) { return mitPfad("Not enough memory to open file ", pfad); }

} // namespace textdatei
