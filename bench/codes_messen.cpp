// SPDX-License-Identifier: GPL-3.0-or-later
// Times the codes writer and the length count alone, on every vector width
// this processor runs, over the lines of a text (the first 256 MiB), on one
// thread, into a buffer already touched: no page clearing in the figures.
//   codes_messen TEXT [RUNDEN]

#include "textmodell/bytes.h"

#include <hwy/targets.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::size_t hoechstens = std::size_t{256} << 20;
constexpr std::size_t SLOT = 255;
constexpr std::size_t CODEBYTES = SLOT / 2 + 1;

std::string lesen(const char* pfad)
{
    std::ifstream ein(pfad, std::ios::binary);
    std::string s(hoechstens, '\0');
    ein.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<std::size_t>(ein.gcount()));
    return s;
}

// The start of every line, and the text's end.
std::vector<std::size_t> zeilenanfaenge(const std::string& s)
{
    std::vector<std::size_t> anfang{0};
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n')
            anfang.push_back(i + 1);
    if (anfang.back() != s.size())
        anfang.push_back(s.size());
    return anfang;
}

template <class Lauf>
double besteZeit(int runden, Lauf lauf)
{
    double beste = 1e9;
    for (int r = 0; r < runden; ++r) {
        const auto t = std::chrono::steady_clock::now();
        lauf();
        beste = std::min(beste, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    return beste;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "codes_messen TEXT [RUNDEN]\n");
        return 2;
    }
    const int runden = argc > 2 ? std::atoi(argv[2]) : 5;
    if (argc > 3)
        hoechstens = static_cast<std::size_t>(std::atoll(argv[3])) << 10;
    const std::string text = lesen(argv[1]);
    const std::vector<std::size_t> anfang = zeilenanfaenge(text);
    std::vector<char> ziel(4 * text.size() + 4 * 1024);
    std::fill(ziel.begin(), ziel.end(), 0);
    const std::vector<std::uint64_t> anfaenge(anfang.begin(), anfang.end());
    std::vector<std::uint64_t> nach(anfaenge.size(), 1);
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    std::printf("%.0f MiB, %zu lines\n", mib, anfang.size() - 1);
    for (const std::int64_t z : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(z);
        std::size_t summe = 0;
        const double schreiben = besteZeit(runden, [&] {
            std::size_t pos = 0;
            for (std::size_t i = 0; i + 1 < anfang.size(); ++i) {
                const std::size_t n = std::min(anfang[i + 1] - anfang[i], CODEBYTES);
                pos += textmodell::bytes::codesSchreiben(text.data() + anfang[i], n, text.size() - anfang[i],
                                                         ziel.data() + pos, SLOT);
            }
            summe = pos;
        });
        // All lines as one run of the stream, each line's start recorded.
        std::size_t stromSumme = 0;
        const double strom = besteZeit(runden, [&] {
            const textmodell::bytes::Stromzeilen lauf{anfaenge.data(), anfaenge.size() - 1, 0, nach.data(), 0};
            stromSumme = textmodell::bytes::codesStrom(text.data(), text.size(), text.size(), ziel.data(), ziel.size(),
                                                       lauf, SLOT);
        });
        std::uint64_t laenge = 0;
        const double zaehlen = besteZeit(runden, [&] {
            laenge = 0;
            for (std::size_t i = 0; i + 1 < anfang.size(); ++i)
                laenge += textmodell::bytes::codelaenge(text.data() + anfang[i], anfang[i + 1] - anfang[i]);
        });
        std::printf("%-8s stream %6.3f s (%5.0f MiB/s)   %zu\n", hwy::TargetName(z), strom, mib / strom, stromSumme);
        std::printf("%-8s writer %6.3f s (%5.0f MiB/s)   count per line %6.3f s (%5.0f MiB/s)   %zu %llu\n",
                    hwy::TargetName(z), schreiben, mib / schreiben, zaehlen, mib / zaehlen, summe,
                    static_cast<unsigned long long>(laenge));
    }
    hwy::SetSupportedTargetsForTest(0);
    return 0;
}
