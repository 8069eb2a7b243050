// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tfhilfe, the help window: a fixed help text in an editable memo and a close
// button. Its layout is uhilfe.ui. The main window's "Hilfe" command makes
// it when first asked for (not at start-up, so the main window comes up
// sooner) and shows it modally, the same window each time, so what the user
// typed into it stays for the run.

#include "ui_uhilfe.h"

#include <QDialog>

class Tfhilfe : public QDialog, private Ui::Tfhilfe {
    Q_OBJECT

public:
    explicit Tfhilfe(QWidget* parent = nullptr);
    ~Tfhilfe() override;
};

// The one help window of the program; null until "Hilfe" first asks for it.
extern Tfhilfe* fhilfe;
