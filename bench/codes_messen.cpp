// SPDX-License-Identifier: GPL-3.0-or-later
// Times the codes writer and their length count alone, on every vector
// width this processor runs, over the lines of a text (the first 256 MiB),
// on one thread, into a buffer already touched: no page clearing in the
// figures. The writer runs over all lines at once, as a conversion in
// memory gives it a piece, and in regions of 1 MiB one after another, as
// blocks of a file would be written.
//   codes_messen TEXT [RUNDEN] [KIB]

#include "textmodell/codes.h"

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
constexpr std::size_t STUECK = std::size_t{1} << 20;

std::string lesen(const char* pfad)
{
    std::ifstream ein(pfad, std::ios::binary);
    std::string s(hoechstens, '\0');
    ein.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<std::size_t>(ein.gcount()));
    return s;
}

// The start of every line, and the text's end.
std::vector<std::uint64_t> zeilenanfaenge(const std::string& s)
{
    std::vector<std::uint64_t> anfang{0};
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
        std::fprintf(stderr, "codes_messen TEXT [RUNDEN] [KIB]\n");
        return 2;
    }
    const int runden = argc > 2 ? std::atoi(argv[2]) : 5;
    if (argc > 3)
        hoechstens = static_cast<std::size_t>(std::atoll(argv[3])) << 10;
    const std::string text = lesen(argv[1]);
    const std::vector<std::uint64_t> anfang = zeilenanfaenge(text);
    const std::size_t zeilen = anfang.size() - 1;
    std::size_t laengste = 0;
    for (std::size_t i = 0; i < zeilen; ++i)
        laengste = std::max<std::size_t>(laengste, anfang[i + 1] - anfang[i]);
    std::vector<char> ziel(4 * text.size() + 4 * 1024);
    std::fill(ziel.begin(), ziel.end(), 0);
    std::vector<std::uint64_t> nach(zeilen + 1, 1);
    const textmodell::codes::Zeilenlauf alle{text.data(), text.size(), 0, anfang.data(), zeilen, SLOT, SLOT, laengste};
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    std::printf("%.0f MiB, %zu lines\n", mib, zeilen);
    for (const std::int64_t z : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(z);
        std::size_t ganz = 0;
        const double schreiben = besteZeit(runden, [&] {
            ganz = textmodell::codes::schreiben(alle, {ziel.data(), ziel.size(), nach.data(), 0}).laenge;
        });
        std::size_t inStuecken = 0;
        const double stuecke = besteZeit(runden, [&] {
            textmodell::codes::Zeilenlauf rest = alle;
            inStuecken = 0;
            while (rest.anzahl > 0) {
                const auto stand = textmodell::codes::schreiben(rest, {ziel.data(), STUECK, nach.data(), 0});
                rest.anfaenge += stand.zeilen;
                rest.anzahl -= stand.zeilen;
                inStuecken += stand.laenge;
            }
        });
        std::uint64_t laenge = 0;
        const double zaehlen = besteZeit(runden, [&] { laenge = textmodell::codes::laenge(alle); });
        std::printf("%-8s writer %6.3f s (%5.0f MiB/s)   in 1 MiB %6.3f s (%5.0f MiB/s)   "
                    "count %6.3f s (%5.0f MiB/s)   %zu %zu %llu\n",
                    hwy::TargetName(z), schreiben, mib / schreiben, stuecke, mib / stuecke, zaehlen, mib / zaehlen,
                    ganz, inStuecken, static_cast<unsigned long long>(laenge));
    }
    hwy::SetSupportedTargetsForTest(0);
    return 0;
}
