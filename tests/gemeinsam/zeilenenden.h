// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line-end cases, once: a file's bytes and the lines they make. The core
// test splits them in memory; the file test writes them to a file and reads
// them back, which goes through the reader's own index; the random window
// test opens them.

#include "testzeilen.h"

#include <QByteArray>
#include <QTest>

#include <vector>

struct Zeilenendfall {
    const char* name;
    QByteArray bytes;
    Bytezeilen zeilen;
};

// Each byte from `von` to `bis` once, in order.
inline QByteArray bereich(int von, int bis)
{
    QByteArray b;
    for (int c = von; c <= bis; ++c)
        b += static_cast<char>(c);
    return b;
}

inline std::vector<Zeilenendfall> zeilenendfaelle()
{
    const QByteArray nul(1000, '\0');
    return {
        {"empty", "", {}},
        {"no line end", "abc", {"abc"}},
        {"LF, no final line end", "a\nb", {"a", "b"}},
        {"final LF adds no line", "a\nb\n", {"a", "b"}},
        {"CR LF CR LF", "a\r\n\r\n", {"a", ""}},
        {"lone CRs", "a\rb\rc\r", {"a", "b", "c"}},
        {"lone CR at the end", "a\r", {"a"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        // CR LF, LF, CR, CR LF, LF, CR: six empty lines.
        {"only line ends", "\r\n\n\r\r\n\n\r", Bytezeilen(6, QByteArray())},
        {"mixed line ends", "Hallo Welt\r\nzwei\nCR\rLFCR\n\rEnde", {"Hallo Welt", "zwei", "CR", "LFCR", "", "Ende"}},
        {"BOM stays in line 1", "\xEF\xBB\xBFHallo\r\n", {"\xEF\xBB\xBFHallo"}},
        {"NUL, Latin-1 and UTF-8 stay",
         QByteArray("a\0b\xE4\nsch\xC3\xB6n\n\0", 13),
         {QByteArray("a\0b\xE4", 4), "sch\xC3\xB6n", QByteArray(1, '\0')}},
        {"tab and controls stay", "\t\x01\x7F\n", {"\t\x01\x7F"}},
        {"1000 NUL bytes", nul, {nul}},
        // LF (10) ends the first line, the lone CR (13) the second.
        {"every byte value", bereich(0, 255), {bereich(0, 9), bereich(11, 12), bereich(14, 255)}},
    };
}

// The cases as the rows of a Qt Test table with the columns "bytes" and
// "zeilen".
inline void zeilenendfaelleTabelle()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Bytezeilen>("zeilen");
    for (const Zeilenendfall& f : zeilenendfaelle())
        QTest::newRow(f.name) << f.bytes << f.zeilen;
}
