// SPDX-License-Identifier: GPL-3.0-or-later
#include "uhilfe.h"

#include "beschriftung.h"

Tfhilfe* fhilfe = nullptr;

Tfhilfe::Tfhilfe(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    beschriftungenEinpassen(this);
    move(554, 356);

    // Closing ends the modal display and hides the window; it is not destroyed.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

Tfhilfe::~Tfhilfe()
{
    if (fhilfe == this)
        fhilfe = nullptr;
}
