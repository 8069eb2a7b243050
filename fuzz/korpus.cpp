// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the fuzz target once over every file in the folders given, as a
// plain test without libFuzzer: the seed corpus stays a regression test in
// every build. Here every input also goes through a file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse);
extern bool fuzzImmerMitDatei;

int main(int argc, char** argv)
{
    fuzzImmerMitDatei = true;
    std::size_t anzahl = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> dateien;
        for (const auto& eintrag : std::filesystem::directory_iterator(argv[i]))
            if (eintrag.is_regular_file())
                dateien.push_back(eintrag.path());
        for (const auto& pfad : dateien) {
            std::ifstream ein(pfad, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(ein), {}};
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++anzahl;
        }
    }
    if (anzahl == 0) {
        std::fprintf(stderr, "no input files\n");
        return 1;
    }
    std::printf("%zu inputs checked\n", anzahl);
    return 0;
}
