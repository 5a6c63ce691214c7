#!/usr/bin/env bash
# The packages users download, checked as a user meets them.
#
#   bash tests/package/test_packages.sh deb BUILD_DIR
#     Builds the .deb of a native Linux build (its package target), checks
#     its control fields and contents, installs it with dpkg -i, runs
#     dotweave, inlayer and man as installed, removes it with dpkg -r and
#     checks that nothing of it is left.  Needs root, on a machine where
#     pcltools is not installed and none of its files exist; the package is
#     removed again whatever happens, so the system is left as it was.
#
#   bash tests/package/test_packages.sh zip BUILD_DIR [NATIVE_BUILD_DIR]
#     Builds the ZIP: the package target of a Windows build, or `cpack -G
#     ZIP` in a Linux build (the same layout with the Linux programs).
#     Checks its contents, unpacks it and runs its programs on the sample
#     (a Windows build's under wine): the bitmaps and the rewritten print
#     file must be byte for byte those of the native programs of
#     NATIVE_BUILD_DIR (default: BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=pcltools
sample=$root/examples/sample.pcl

fail() { echo "FAILED: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# The version the project declares: project(pcltools VERSION x.y.z ...).
project_version() {
  sed -n 's/^project(pcltools VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

expect_same_file() {  # WHAT EXPECTED ACTUAL
  cmp -s "$2" "$3" || fail "$1: $3 differs from $2"
}

# Converts the sample with the given programs (started through RUNNER, if
# any) in a fresh folder DIR: sample.msp, sample.pcx, and plot.pcl, the
# sample rewritten by inlayer; the console output goes to dotweave.err and
# inlayer.out.  Every run must succeed.
convert_sample() {  # DIR DOTWEAVE INLAYER [RUNNER...]
  local dir=$1 dotweave=$2 inlayer=$3
  shift 3
  mkdir -p "$dir"
  cp "$sample" "$dir/sample.pcl"
  cp "$sample" "$dir/plot.pcl"
  (
    cd "$dir"
    "$@" "$dotweave" sample.pcl sample.msp 2>dotweave.err \
      || fail "$dotweave exited with $?: $(cat dotweave.err)"
    "$@" "$dotweave" -q -op sample.pcl sample 2>>dotweave.err \
      || fail "$dotweave -op exited with $?: $(cat dotweave.err)"
    "$@" "$inlayer" plot.pcl >inlayer.out 2>&1 \
      || fail "$inlayer exited with $?: $(cat inlayer.out)"
  )
}

expect_same_conversions() {  # WHAT REFERENCE_DIR DIR
  local name
  for name in sample.msp sample.pcx plot.pcl; do
    expect_same_file "$1: $name" "$2/$name" "$3/$name"
  done
  # (grep -q in a pipe could stop its writer with SIGPIPE: the checks
  # read whole texts.)
  [[ $(tr -d '\r' <"$3/dotweave.err" | sed -n 1p) =~ ^dotweave\ [0-9.]+\ --\  ]] \
    || fail "$1: dotweave printed no banner: $(cat "$3/dotweave.err")"
  tr -d '\r' <"$3/inlayer.out" | grep -x 'Konvertierung beendet.' >/dev/null \
    || fail "$1: inlayer did not report success: $(cat "$3/inlayer.out")"
}

# --- the .deb -------------------------------------------------------------

deb_status() {
  dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null || true
}

# The package that holds a file.  Since the /usr merge the dpkg database
# holds some libraries under /lib while the loader reports them under /usr
# (or the other way round): both names are asked.
package_of() {  # PATH
  local path candidate
  path=$(readlink -f "$1")
  for candidate in "$1" "$path" "${path#/usr}"; do
    if dpkg -S "$candidate" >/dev/null 2>&1; then
      dpkg -S "$candidate" | sed -n '1s/:.*//p'
      return
    fi
  done
}

# dpkg forgets a removed package that had no configuration files.
deb_absent() {
  case $(deb_status) in ""|not-installed) return 0 ;; *) return 1 ;; esac
}

deb_cleanup() {
  if ! deb_absent; then
    echo "-- removing $package again (it was left $(deb_status))"
    dpkg --purge "$package" >/dev/null || echo "WARNING: dpkg --purge $package failed; remove it by hand" >&2
  fi
  rm -rf "$deb_work"
}

test_deb() {
  local build=$1
  [ "$(id -u)" = 0 ] || fail "the .deb test installs a package: run it as root"
  local version arch deb
  version=$(project_version)
  arch=$(dpkg --print-architecture)
  deb=$build/${package}_${version}_${arch}.deb
  [ -n "$version" ] || fail "no version in the project() line of CMakeLists.txt"

  note "building $deb"
  rm -f "$deb"
  cmake --build "$build" --target package >"$build/package.log" 2>&1 \
    || { tail -n 30 "$build/package.log"; fail "the package target failed"; }
  [ -f "$deb" ] || fail "the package target made no $deb"

  note "control fields"
  local field expected
  for field in Package Version Architecture Section; do
    case $field in
      Package) expected=$package ;;
      Version) expected=$version ;;
      Architecture) expected=$arch ;;
      Section) expected=graphics ;;
    esac
    [ "$(dpkg-deb -f "$deb" "$field")" = "$expected" ] \
      || fail "$field is '$(dpkg-deb -f "$deb" "$field")', not '$expected'"
  done
  local name_and_address='^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
  [[ $(dpkg-deb -f "$deb" Maintainer) =~ $name_and_address ]] \
    || fail "Maintainer is not 'name <address>': $(dpkg-deb -f "$deb" Maintainer)"
  [[ $(dpkg-deb -f "$deb" Description) == *dotweave*inlayer* ]] || fail "the description does not name the programs"

  # Contents: exactly these files, root's, with these modes; every folder
  # 0755.  Folders are listed with a trailing slash.
  note "contents"
  local listing files
  listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
  files=$(grep -v '/$' <<<"$listing" | sort)
  [ "$files" = "$(sort <<'EOF'
-rwxr-xr-x root/root ./usr/bin/dotweave
-rwxr-xr-x root/root ./usr/bin/inlayer
-rw-r--r-- root/root ./usr/share/man/man1/dotweave.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/inlayer.1.gz
-rw-r--r-- root/root ./usr/share/doc/pcltools/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/pcltools/examples/sample.pcl
EOF
)" ] || fail "the package holds other files than expected:
$files"
  if grep '/$' <<<"$listing" | grep -v '^drwxr-xr-x root/root '; then
    fail "the folders above are not drwxr-xr-x root/root"
  fi

  deb_work=$(mktemp -d "${TMPDIR:-/tmp}/pcltools-deb.XXXXXX")
  trap deb_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  dpkg-deb -x "$deb" "$deb_work/tree"
  local tree=$deb_work/tree page
  for page in dotweave inlayer; do
    if readelf -S "$tree/usr/bin/$page" | grep '\.symtab' >/dev/null; then fail "usr/bin/$page is not stripped"; fi
    # gzip -9n: no file name and no time stamp in the header, so that the
    # same page always gives the same bytes.
    [ "$(od -An -tx1 -j3 -N5 "$tree/usr/share/man/man1/$page.1.gz" | tr -d ' ')" = 0000000000 ] \
      || fail "$page.1.gz holds a file name or a time stamp"
    zcat "$tree/usr/share/man/man1/$page.1.gz" | cmp -s - "$root/man/$page.1" \
      || fail "$page.1.gz is not man/$page.1"
  done
  zcat "$tree/usr/share/doc/pcltools/README.md.gz" | cmp -s - "$root/README.md" \
    || fail "README.md.gz is not the README"
  expect_same_file "the sample in the package" "$sample" "$tree/usr/share/doc/pcltools/examples/sample.pcl"

  # Depends (from dpkg-shlibdeps) names, with a minimal version, the
  # package of every shared library that the programs load.
  note "dependencies: $(dpkg-deb -f "$deb" Depends)"
  local depends library owner
  depends=$(dpkg-deb -f "$deb" Depends)
  for page in dotweave inlayer; do
    for library in $(ldd "$tree/usr/bin/$page" | awk '$3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
      owner=$(package_of "$library")
      [ -n "$owner" ] || fail "no package owns $library, which $page loads"
      [[ ", $depends" == *", $owner (>= "* ]] \
        || fail "Depends ($depends) does not name $owner with a version, the package of $library"
    done
  done

  # Nothing of the package may be on the system yet: dpkg would silently
  # overwrite such files, and dpkg -r would then delete them.
  local path
  for path in $(grep -v '/$' <<<"$listing" | awk '{ print substr($3, 2) }'); do
    [ ! -e "$path" ] || fail "$path exists already; the test would overwrite it (remove it, or run the test elsewhere)"
  done
  deb_absent || fail "$package is installed already ($(deb_status)); remove it with dpkg -r $package first"
  local new_folders=()
  for path in $(grep '/$' <<<"$listing" | awk '{ print substr($3, 2) }'); do
    [ -d "$path" ] || new_folders+=("$path")
  done

  note "dpkg -i"
  local include=()
  # Minimal images tell dpkg to leave out manual pages and documents
  # (path-exclude); the check is of this package, so they are let in.
  if grep -qs '^path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    include=(--path-include='/usr/share/man/man1/*' --path-include='/usr/share/doc/pcltools/*')
  fi
  dpkg "${include[@]}" -i "$deb" >"$deb_work/dpkg-i.log" 2>&1 \
    || { cat "$deb_work/dpkg-i.log"; fail "dpkg -i failed"; }
  [ "$(deb_status)" = installed ] || fail "after dpkg -i the package is $(deb_status)"
  [ "$(dpkg -L "$package" | sort | while read -r p; do [ -d "$p" ] || echo "$p"; done)" = \
    "$(grep -v '/$' <<<"$listing" | awk '{ print substr($3, 2) }' | sort)" ] \
    || fail "dpkg -L lists other files than the package holds"

  note "dotweave and inlayer as installed"
  local system_path=/usr/bin:/bin
  [ "$(PATH=$system_path command -v dotweave)" = /usr/bin/dotweave ] || fail "dotweave is not /usr/bin/dotweave"
  convert_sample "$deb_work/reference" "$build/converter/dotweave" "$build/relativizer/inlayer"
  PATH=$system_path convert_sample "$deb_work/installed" dotweave inlayer
  expect_same_conversions "the installed programs" "$deb_work/reference" "$deb_work/installed"

  note "man dotweave, man inlayer"
  for page in dotweave inlayer; do
    [ "$(env -u MANPATH PATH=$system_path man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] \
      || fail "man -w $page finds $(env -u MANPATH PATH=$system_path man -w "$page" 2>&1)"
    env -u MANPATH PATH=$system_path LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" \
      >"$deb_work/$page.man" 2>"$deb_work/$page.man-err" || fail "man $page exited with $?"
    [ ! -s "$deb_work/$page.man-err" ] || fail "man $page warned: $(cat "$deb_work/$page.man-err")"
    grep -q "^${page^^}(1)" "$deb_work/$page.man" || fail "man $page did not show the page"
  done
  grep -q 'Übernahme' "$deb_work/inlayer.man" || fail "man inlayer does not show the German quotations"

  note "dpkg -r"
  dpkg -r "$package" >"$deb_work/dpkg-r.log" 2>&1 || { cat "$deb_work/dpkg-r.log"; fail "dpkg -r failed"; }
  deb_absent || fail "after dpkg -r the package is $(deb_status)"
  for path in $(grep -v '/$' <<<"$listing" | awk '{ print substr($3, 2) }') "${new_folders[@]}"; do
    [ ! -e "$path" ] || fail "dpkg -r left $path behind"
  done
  if compgen -G "/var/lib/dpkg/info/$package.*" >/dev/null; then
    fail "dpkg -r left /var/lib/dpkg/info/$package.* behind"
  fi
  note "the .deb installs, works and leaves nothing behind"
}

# --- the ZIP --------------------------------------------------------------

test_zip() {
  local build=$1 native=${2:-$1}
  local config=$build/CPackConfig.cmake
  [ -f "$config" ] || fail "$config is missing: configure $build first"
  local name exe="" runner=() zip out=$build/package-test
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$config")
  rm -rf "$out"
  mkdir -p "$out"
  if grep -q '^set(CPACK_GENERATOR "ZIP")$' "$config"; then
    # A Windows build: its own package target makes the ZIP.
    exe=.exe
    runner=(wine)
    export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
    [ "$name" = "$package-$(project_version)-win64" ] || fail "the ZIP is called $name"
    note "building $build/$name.zip"
    rm -f "$build/$name.zip"
    cmake --build "$build" --target package >"$out/package.log" 2>&1 \
      || { tail -n 30 "$out/package.log"; fail "the package target failed"; }
    zip=$build/$name.zip
  else
    note "building the ZIP's layout from this build's programs (cpack -G ZIP)"
    { cmake --build "$build" --target manual_text && cpack --config "$config" -G ZIP -B "$out"; } \
      >"$out/package.log" 2>&1 || { tail -n 30 "$out/package.log"; fail "cpack -G ZIP failed"; }
    zip=$out/$name.zip
  fi
  [ -f "$zip" ] || fail "no $zip"

  note "contents of $(basename "$zip")"
  local files
  files=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  [ "$files" = "$(sort <<EOF
$name/dotweave$exe
$name/inlayer$exe
$name/README.md
$name/dotweave.txt
$name/inlayer.txt
$name/examples/sample.pcl
EOF
)" ] || fail "the ZIP holds other files than expected:
$files"
  unzip -q "$zip" -d "$out/unpacked"
  local top=$out/unpacked/$name page heading
  expect_same_file "the README in the ZIP" "$root/README.md" "$top/README.md"
  expect_same_file "the sample in the ZIP" "$sample" "$top/examples/sample.pcl"

  # The pages as text: UTF-8 with a byte-order mark, CRLF line ends, no
  # terminal escapes or overstriking, every section of the page.
  for page in dotweave inlayer; do
    local text=$top/$page.txt
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null || fail "$page.txt is not UTF-8"
    [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "$page.txt has lines without CRLF"
    if grep -q $'[\x08\x1b]' "$text"; then fail "$page.txt holds backspaces or escapes"; fi
    [[ $(sed -n 1p "$text") == $'\xef\xbb\xbf'"${page^^}(1) "* ]] \
      || fail "$page.txt does not start with a byte-order mark and the page header"
    while read -r heading; do
      grep -qx "$heading"$'\r' "$text" || fail "$page.txt lacks the section $heading"
    done < <(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$root/man/$page.1")
  done
  grep -q 'Konvertierung einer HP-Laser-Jet PCL-Datei zur Übernahme in Textsysteme' "$top/inlayer.txt" \
    || fail "inlayer.txt does not show the German texts"

  note "the ZIP's programs on the sample${runner:+ (through ${runner[*]})}"
  convert_sample "$out/reference" "$native/converter/dotweave" "$native/relativizer/inlayer"
  convert_sample "$out/zip-run" "$top/dotweave$exe" "$top/inlayer$exe" "${runner[@]}"
  expect_same_conversions "the ZIP's programs" "$out/reference" "$out/zip-run"
  if [ "$native" = "$build" ]; then
    note "the ZIP holds what it should, and its programs write the bytes of the build's own programs"
  else
    note "the ZIP holds what it should, and its programs write the bytes of the native build's programs"
  fi
}

case ${1:-} in
  deb) [ $# = 2 ] || fail "usage: $0 deb BUILD_DIR"; test_deb "$(cd "$2" && pwd)" ;;
  zip) [ $# = 2 ] || [ $# = 3 ] || fail "usage: $0 zip BUILD_DIR [NATIVE_BUILD_DIR]"
       test_zip "$(cd "$2" && pwd)" "$(cd "${3:-$2}" && pwd)" ;;
  *) fail "usage: $0 deb BUILD_DIR | zip BUILD_DIR [NATIVE_BUILD_DIR]" ;;
esac
