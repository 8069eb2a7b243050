// SPDX-License-Identifier: GPL-3.0-or-later
// strom offen|gross|codes FILE
//
// Writes to standard output the bytes a save of FILE's text writes, worked
// out the plain way: one byte after another, in memory that does not grow
// with the text, and no code of the program's. The window test tst_strom
// holds the program's saves against it byte for byte, bench/gross by
// checksum on texts larger than the memory.
//
//   offen  after opening: every line as it is
//   gross  after "Umwandeln in Großbuchstaben": every line cut after 255
//          bytes, 'a' to 'z' as 'A' to 'Z'
//   codes  after that, "Umwandeln in ACSII": the decimal codes of each of
//          those cut lines' bytes, each followed by '|', cut after 255 bytes
//
// Lines end at CR LF, LF or a lone CR; text after the last line end is a
// last line, a line end at the very end adds none. A save writes every line
// followed by CR LF.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::size_t SCHNITT = 255;

enum class Art { offen, gross, codes };

class Ausgabe {
public:
    ~Ausgabe() { leeren(); }
    void schreiben(const char* p, std::size_t n)
    {
        if (puffer_.size() + n > GRENZE)
            leeren();
        puffer_.append(p, n);
    }
    void leeren()
    {
        if (!puffer_.empty() && std::fwrite(puffer_.data(), 1, puffer_.size(), stdout) != puffer_.size())
            fehler_ = true;
        puffer_.clear();
    }
    bool fehler() const { return fehler_ || std::ferror(stdout) != 0; }

private:
    static constexpr std::size_t GRENZE = 1 << 20;
    std::string puffer_;
    bool fehler_ = false;
};

// One line, as far as the save needs it: all of it after opening, its
// first SCHNITT bytes after a conversion.
class Zeilenschreiber {
public:
    Zeilenschreiber(Art art, Ausgabe& aus) : art_(art), aus_(aus)
    {
        for (std::size_t b = 0; b < code_.size(); ++b)
            code_[b] = std::to_string(b) + '|';
    }

    void byte(char c)
    {
        angefangen_ = true;
        if (art_ == Art::offen)
            aus_.schreiben(&c, 1);
        else if (zeile_.size() < SCHNITT)
            zeile_.push_back(c);
    }

    void ende()
    {
        if (art_ != Art::offen) {
            for (char& c : zeile_)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            if (art_ == Art::codes) {
                codes_.clear();
                for (std::size_t i = 0; i < zeile_.size() && codes_.size() < SCHNITT; ++i)
                    codes_ += code_[static_cast<unsigned char>(zeile_[i])];
                zeile_.assign(codes_, 0, SCHNITT);
            }
            aus_.schreiben(zeile_.data(), zeile_.size());
            zeile_.clear();
        }
        aus_.schreiben("\r\n", 2);
        angefangen_ = false;
    }

    // Bytes after the last line end make a last line.
    void schluss()
    {
        if (angefangen_)
            ende();
    }

private:
    Art art_;
    Ausgabe& aus_;
    std::string zeile_;
    std::string codes_;
    std::array<std::string, 256> code_; // "0|" to "255|"
    bool angefangen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    Art art{};
    if (argc == 3 && std::strcmp(argv[1], "offen") == 0)
        art = Art::offen;
    else if (argc == 3 && std::strcmp(argv[1], "gross") == 0)
        art = Art::gross;
    else if (argc == 3 && std::strcmp(argv[1], "codes") == 0)
        art = Art::codes;
    else {
        std::fprintf(stderr, "usage: strom offen|gross|codes FILE\n");
        return 2;
    }
    std::FILE* ein = std::fopen(argv[2], "rb");
    if (ein == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
#ifdef _WIN32
    // The bytes as they are: no CR put before each LF.
    if (_setmode(_fileno(stdout), _O_BINARY) == -1) {
        std::perror("strom: stdout");
        return 1;
    }
#endif
    Ausgabe aus;
    Zeilenschreiber zeilen(art, aus);
    std::vector<char> stueck(1 << 20);
    // After a CR, an LF belongs to the same line end.
    bool nachCr = false;
    std::size_t n = 0;
    while ((n = std::fread(stueck.data(), 1, stueck.size(), ein)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = stueck[i];
            if (c == '\n' && nachCr) {
                nachCr = false;
                continue;
            }
            nachCr = c == '\r';
            if (c == '\r' || c == '\n')
                zeilen.ende();
            else
                zeilen.byte(c);
        }
    }
    const bool lesefehler = std::ferror(ein) != 0;
    std::fclose(ein);
    zeilen.schluss();
    aus.leeren();
    if (lesefehler || aus.fehler() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "strom: %s\n", lesefehler ? "read error" : "write error");
        return 1;
    }
    return 0;
}
