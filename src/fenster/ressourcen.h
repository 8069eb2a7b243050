// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The images of the stored layouts live in the window library as a resource.
// Each window calls this before it builds itself: a direct call keeps the
// linker from dropping the resource from the static library.
void ressourcenLaden();
