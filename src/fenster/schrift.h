// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's fonts, the platform's own, drawn whole. Qt's GDI font
// engine draws a grey glyph into an image of exactly the box that
// GetGlyphOutline reports for it. Wine's GDI measures a glyph as hinted
// for grey but draws it hinted for black and white where the font's gasp
// table asks for that (Arial, that is Liberation Sans, and Tahoma at 11
// px), a pixel or more beside the box: Qt then loses part of it, a capital
// I or "!" altogether. A glyph drawn for ClearType gets a margin of two
// pixels around its box, as on Windows, where ClearType is the default.
// So under Wine every font of the application asks for ClearType; family
// and size stay the system's. On Windows, whose GDI draws a glyph where it
// measures it, and elsewhere nothing changes.

// Before the windows are built; a second call changes nothing.
void schriftenEinrichten();
