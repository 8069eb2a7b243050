// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For a child process that saves and is to be killed at a chosen moment:
// at the FRAGE-th time the save asks whether to go on, it prints "halt"
// and waits forever. FRAGE 0 is the last time, which comes after the one
// for the last block (both hear that all is done): after the last sync,
// before the rename.

#include "textmodell/fortschritt.h"

#include <cstdint>
#include <cstdio>
#include <functional>

class Innehalten : public textmodell::Fortschritt {
public:
    Innehalten(unsigned long frage, std::function<void()> warten) : frage_(frage), warten_(std::move(warten)) {}
    bool weiter(std::uint64_t getan, std::uint64_t gesamt) override
    {
        ++gefragt_;
        alles_ += getan == gesamt ? 1 : 0;
        if (frage_ == 0 ? alles_ == 2 : gefragt_ == frage_) {
            std::fputs("halt\n", stdout);
            std::fflush(stdout);
            for (;;)
                warten_();
        }
        return true;
    }

private:
    unsigned long frage_;
    std::function<void()> warten_;
    unsigned long gefragt_ = 0;
    int alles_ = 0;
};
