// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Labels and buttons as wide as their text needs under the platform's own
// font engine. The stored layout's widths fit the text as FreeType sets it;
// GDI rounds every glyph's advance to whole pixels and sets the same text
// wider, so a label of the stored width would lose its last characters.

class QWidget;

// Widens every label and push button of `fenster` whose text needs more
// than its stored width. Position, height, font and colour stay.
void beschriftungenEinpassen(QWidget* fenster);
