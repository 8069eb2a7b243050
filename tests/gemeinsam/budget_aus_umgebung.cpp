// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program: with TEXTFADEN_TEST_SPEICHERBUDGET=n in
// its environment the core's memory budget is n bytes from before the first
// test on, so that CTest can run the same tables once more with every text
// and every result on disk (n = 1). The program itself reads no such
// variable; only the tests set the budget, through the core's interface.

#include "textmodell/speicherbudget.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

struct BudgetAusUmgebung {
    BudgetAusUmgebung()
    {
        const QByteArray wert = qgetenv("TEXTFADEN_TEST_SPEICHERBUDGET");
        if (wert.isEmpty())
            return;
        bool ok = false;
        const qulonglong bytes = wert.toULongLong(&ok);
        if (!ok || bytes == 0) {
            // A typo would run the tables in memory again and pass unseen.
            std::fprintf(stderr, "TEXTFADEN_TEST_SPEICHERBUDGET=%s is not a number of bytes above 0\n",
                         wert.constData());
            std::_Exit(2); // before main: nothing to flush but stderr, which is unbuffered
        }
        textmodell::speicherbudgetSetzen(bytes);
    }
};

const BudgetAusUmgebung budgetAusUmgebung;

} // namespace
