// SPDX-License-Identifier: GPL-3.0-or-later
// Which vectors the processor runs, as Highway tells it, with Highway's
// library loaded only when the first vector pass asks.
//
// Highway's dispatch asks its library two things: GetChosenTarget() and
// SupportedTargets(). Loading the library measures its timer's resolution
// (a static initialiser of its benchmark code, a few milliseconds), which
// every start-up would pay before the window shows; the program therefore
// does not link it, and these two load it on first use and pass the
// questions on. Where a program links it anyway (the tests), the same
// library answers. Should it not load, the passes run on the vectors the
// program was compiled for, which every processor it runs on has.
#include <hwy/targets.h>

#include <cstdint>

#include <dlfcn.h>

namespace hwy {

namespace {

struct Bibliothek {
    ChosenTarget& (*gewaehlt)() = nullptr;
    std::int64_t (*unterstuetzt)() = nullptr;

    Bibliothek()
    {
        void* h = ::dlopen(TEXTFADEN_HWY_BIBLIOTHEK, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            return;
        auto* g = reinterpret_cast<ChosenTarget& (*)()>(::dlsym(h, "_ZN3hwy15GetChosenTargetEv"));
        auto* u = reinterpret_cast<std::int64_t (*)()>(::dlsym(h, "_ZN3hwy16SupportedTargetsEv"));
        if (g != nullptr && u != nullptr) {
            gewaehlt = g;
            unterstuetzt = u;
        }
    }
};

const Bibliothek& bibliothek()
{
    static const Bibliothek b;
    return b;
}

} // namespace

ChosenTarget& GetChosenTarget()
{
    if (bibliothek().gewaehlt != nullptr)
        return bibliothek().gewaehlt();
    static ChosenTarget ohne;
    return ohne;
}

std::int64_t SupportedTargets()
{
    if (bibliothek().unterstuetzt != nullptr)
        return bibliothek().unterstuetzt();
    return HWY_STATIC_TARGET;
}

} // namespace hwy
