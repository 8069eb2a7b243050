// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file-size limit for the Linux tests that stage a full disk: while a
// Dateigrenze lives, no file may grow beyond `grenze` bytes. A write that
// crosses the limit stops there, and the one after it fails (EFBIG instead
// of the signal that would end the process).

#include <csignal>

#include <sys/resource.h>

class Dateigrenze {
public:
    explicit Dateigrenze(rlim_t grenze)
    {
        getrlimit(RLIMIT_FSIZE, &alt_);
        rlimit neu = alt_;
        neu.rlim_cur = grenze;
        alterHandler_ = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not death
        ok_ = setrlimit(RLIMIT_FSIZE, &neu) == 0;
    }
    ~Dateigrenze()
    {
        setrlimit(RLIMIT_FSIZE, &alt_);
        std::signal(SIGXFSZ, alterHandler_);
    }
    Dateigrenze(const Dateigrenze&) = delete;
    Dateigrenze& operator=(const Dateigrenze&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit alt_{};
    void (*alterHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};
