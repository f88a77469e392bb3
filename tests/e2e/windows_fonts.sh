#!/usr/bin/env bash
# orvelle.exe's fonts on Wine, in a prefix of its own that sees none of the host's fonts (Wine
# lists the host's fontconfig fonts in the registry's font list; an empty fontconfig keeps them
# out), so that only the Windows fonts this script installs exist, as on a real Windows:
#
#   cjk   Noto Sans CJK under the file names and registry names of the Windows CJK faces
#         (malgun.ttf, msgothic.ttc, msyh.ttc, msjh.ttc). The ten languages are shot first
#         without them (every CJK character drawn as the missing-glyph mark) and then with them:
#         probe.py cjk finds real glyphs where the marks were.
#   many  300 installed font files (copies of one Latin face): the installed faces are listed
#         from the registry without opening a file, and the first frame is shown before the
#         search that opens them all (for the Korean characters none of them has) ends. The
#         order of the log lines tells, not the time.
set -euo pipefail
program=$1
root=$2
prefix=$3
mode=$4
source "$root/tests/support/window_e2e.sh"

fail() {
  echo "FAIL: $1"
  [ -n "${2:-}" ] && cat "$2"
  exit 1
}

printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig></fontconfig>\n' \
  >"$work/no-fonts.conf"
export FONTCONFIG_FILE="$work/no-fonts.conf"
export ORVELLE_WINEPREFIX="$prefix"
# A fresh prefix each run, booted without the host's fonts.
rm -rf "$prefix" "$prefix.lock"
"$root/scripts/wine-exec" cmd /c exit 0
fonts_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
fonts_dir="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts_dir"
# What the registry's list still holds after the boot (Wine's own entries) goes too.
"$root/scripts/wine-exec" reg delete "$fonts_key" /va /f >/dev/null 2>&1 || true

# Installs a font file under a name in the Fonts folder and registers it as Windows does.
install_font() {
  local file=$1 name=$2 registered=$3
  ln -sf "$file" "$fonts_dir/$name"
  printf '"%s"="%s"\r\n' "$registered" "$name" >>"$work/fonts.reg"
}
register_fonts() {
  { printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
    cat "$work/fonts.reg"; } >"$work/import.reg"
  (cd "$work" && "$root/scripts/wine-exec" regedit /S import.reg)
}

run_qa() {
  local name=$1 script=$2 status=0
  mkdir -p "$work/$name/config"
  printf '{"firewall_explained": true%s}' "${3:-}" >"$work/$name/config/settings.json"
  (cd "$work/$name" && ORVELLE_WINE_DISPLAY=1 ORVELLE_CONFIG_DIR="Z:$work/$name/config" \
    timeout 300 "$root/scripts/wine-exec" "$program" --qa "$script" 2>stderr) || status=$?
  [ "$status" -eq 0 ] || fail "$name exited with $status" "$work/$name/stderr"
  if grep -E "Unhandled (page fault|exception)" "$work/$name/stderr"; then fail "$name crashed" "$work/$name/stderr"; fi
}

case "$mode" in
  cjk)
    noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    [ -f "$noto" ] || fail "no $noto (Debian's fonts-noto-cjk)"
    script=""
    for language in en ko ja zh-Hans zh-Hant de es fr it pt-BR; do
      script+="lang:$language; wait:20; shot:$language.png; "
    done
    run_qa without "$script"
    install_font "$noto" malgun.ttf "Malgun Gothic (TrueType)"
    install_font "$noto" msgothic.ttc "MS Gothic & MS UI Gothic & MS PGothic (TrueType)"
    install_font "$noto" msyh.ttc "Microsoft YaHei & Microsoft YaHei UI (TrueType)"
    install_font "$noto" msjh.ttc "Microsoft JhengHei & Microsoft JhengHei UI (TrueType)"
    register_fonts
    run_qa with "$script"
    for language in en ko ja zh-Hans zh-Hant de es fr it pt-BR; do
      probe "$work/with/$language.png" size 900 640
      probe "$work/with/$language.png" background 0d0f12
    done
    probe "$work/without" cjk "$work/with"
    echo "the ten languages draw their glyphs from the Windows CJK faces"
    ;;
  many)
    face=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    for i in $(seq -w 1 300); do install_font "$face" "copy$i.ttf" "Orvelle Copy $i (TrueType)"; done
    register_fonts
    # Korean: the waiting screen's Hangul is in none of the 300 faces, so its search reads them all.
    run_qa many "wait:180" ', "language": "Ko"'
    log="$work/many/stderr"
    listed=$(grep -n "listed 300 system font faces" "$log" | head -1 | cut -d: -f1)
    first=$(grep -n "first frame shown" "$log" | head -1 | cut -d: -f1)
    searched=$(grep -n "searched 300 of 300 system font faces" "$log" | head -1 | cut -d: -f1)
    [ -n "$listed" ] || fail "the 300 faces were not listed from the registry" "$log"
    grep -q "listed 300 system font faces .*no font file read" "$log" || fail "the listing read font files" "$log"
    [ -n "$first" ] || fail "no first frame" "$log"
    [ -n "$searched" ] || fail "no search read the 300 faces" "$log"
    [ "$listed" -lt "$first" ] && [ "$first" -lt "$searched" ] ||
      fail "the first frame waited for the search (lines: listed $listed, first frame $first, searched $searched)" "$log"
    echo "the first frame came before the search through 300 font files ended"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
