# SPDX-License-Identifier: GPL-3.0-or-later
# Turns apt's "deb" sources into "deb-src" sources in deb822 form.
# Input: one-line .list files and deb822 .sources files, in any order.
# Each file is read as one-line format when its name ends in .list.
FNR == 1 { flush(); list = (FILENAME ~ /\.list$/) }
function flush() {
  if (para != "" && istyp && !aus) printf "%s\n", para
  para = ""; istyp = 0; aus = 0
}
list {
  sub(/#.*/, "")
  if ($1 != "deb") next
  opts = ""; i = 2
  if ($2 ~ /^\[/) {
    while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
  }
  uri = $i; suite = $(i + 1); comps = ""
  for (j = i + 2; j <= NF; j++) comps = comps " " $j
  printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", uri, suite, comps
  gsub(/[][]/, "", opts)
  n = split(opts, o, " ")
  for (k = 1; k <= n; k++) {
    split(o[k], kv, "=")
    if (kv[1] == "signed-by") printf "Signed-By: %s\n", kv[2]
  }
  printf "\n"
  next
}
/^[ \t]*#/ { next }
/^[ \t]*$/ { flush(); next }
{
  if (tolower($1) == "types:") {
    istyp = 0
    for (k = 2; k <= NF; k++) if ($k == "deb") istyp = 1
    para = para "Types: deb-src\n"
  } else if (tolower($1) == "enabled:" && tolower($2) == "no") {
    aus = 1
  } else para = para $0 "\n"
}
END { flush() }
