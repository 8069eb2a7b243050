// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/senke.h"

#include <QDir>
#include <QFileInfo>

namespace textdatei {

std::string anzeigename(const QString& pfad)
{
    return QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()).toStdString();
}

namespace {

std::string voll(const QString& pfad) { return '"' + anzeigename(pfad) + '"'; }

std::string mitPfad(const char* anfang, const QString& pfad) { return anfang + voll(pfad); }

} // namespace

std::string oeffnenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to open file ", pfad); }
std::string erstellenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to create file ", pfad); }
std::string zuWenigSpeicher(const QString& pfad) { return mitPfad("Not enough memory to open file ", pfad); }

std::string beschaedigt(const QString& pfad, const QString& sicherung)
{
    return std::string(SCHREIBFEHLER) + ": the file " + voll(pfad) + " may be damaged. Its old content is kept in "
           + voll(sicherung);
}

std::string nichtEntfernt(const QString& sicherung, const QString& pfad, bool gespeichert)
{
    return "Unable to remove file " + voll(sicherung) + ": the file " + voll(pfad)
           + (gespeichert ? " is saved, and this backup of its old content is left"
                          : " keeps its old content, and this backup of it is left");
}

} // namespace textdatei
