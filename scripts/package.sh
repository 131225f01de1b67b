#!/usr/bin/env bash
# Builds the Debian package build/lirvena_<version>_amd64.deb from the Release build in
# build/ and checks it: lintian, desktop-file-validate, appstreamcli validate.
# Installs the packaging tools it needs, only when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program's own packages and the packaging tools.
scripts/deps.sh dpkg-dev fakeroot file lintian desktop-file-utils appstream librsvg2-bin
scripts/build.sh

VERSION=$(sed -n 's/^project(Lirvena VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
STAGE=build/pkgdata
rm -rf "$STAGE"
mkdir -p "$STAGE"
SRC=packaging
DATE_R=$(date -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}" \
         +%Y-%m-%d)
DATE_CH=$(date -u -R -d "$DATE_R")

# Desktop entry and AppStream data.
install -Dm644 "$SRC/ru.lirvena.Lirvena.desktop" \
  "$STAGE/share/applications/ru.lirvena.Lirvena.desktop"
sed -e "s/@LIRVENA_VERSION@/$VERSION/" -e "s/@RELEASE_DATE@/$DATE_R/" \
  "$SRC/ru.lirvena.Lirvena.metainfo.xml" > "$STAGE/metainfo.xml"
install -Dm644 "$STAGE/metainfo.xml" "$STAGE/share/metainfo/ru.lirvena.Lirvena.metainfo.xml"
rm "$STAGE/metainfo.xml"

# Icons: the SVG and PNGs rendered from it.
install -Dm644 "$SRC/lirvena.svg" "$STAGE/share/icons/hicolor/scalable/apps/lirvena.svg"
for size in 16 22 24 32 48 64 128 256; do
  dir="$STAGE/share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$SRC/lirvena.svg" -o "$dir/lirvena.png"
  chmod 644 "$dir/lirvena.png"
done

# Manual pages in Russian, made from each program's own --help.
man_page() { # name section summary helptext
  local name=$1 section=$2 summary=$3 help=$4
  local upper
  upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
  {
    printf '.TH %s %s "%s" "lirvena %s" "Вердина"\n' "$upper" "$section" "$DATE_R" "$VERSION"
    printf '.SH НАЗВАНИЕ\n%s \\- %s\n' "$name" "$summary"
    printf '.SH ОПИСАНИЕ\n.nf\n'
    # Lines starting with a dot or a quote would be taken for requests; backslashes escaped.
    printf '%s\n' "$help" | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n'
  } > "$STAGE/$name.$section"
  mkdir -p "$STAGE/share/man/ru/man$section"
  gzip -9n -c "$STAGE/$name.$section" > "$STAGE/share/man/ru/man$section/$name.$section.gz"
  chmod 644 "$STAGE/share/man/ru/man$section/$name.$section.gz"
  rm "$STAGE/$name.$section"
}
man_page lirvena 1 "учёт сетевого маркетинга" "$(build/lirvena --help)"
man_page lirvena-cli 1 "операции программы «Вердина» из командной строки" \
  "$(build/lirvena-cli --help)"
man_page kondens 1 "сжатие базы данных программы «Вердина»" "$(build/kondens --help)"

# Copyright and changelog.
install -Dm644 "$SRC/copyright" "$STAGE/share/doc/lirvena/copyright"
sed -e "s/@LIRVENA_VERSION@/$VERSION/" -e "s/@CHANGELOG_DATE@/$DATE_CH/" "$SRC/changelog" \
  | gzip -9n > "$STAGE/share/doc/lirvena/changelog.gz"
chmod 644 "$STAGE/share/doc/lirvena/changelog.gz"
install -Dm644 "$SRC/lintian-overrides" "$STAGE/share/lintian/overrides/lirvena"

rm -f build/lirvena_*.deb
(cd build && cpack -G DEB >/dev/null)
DEB="build/lirvena_${VERSION}_amd64.deb"
[ -f "$DEB" ] || { echo "package.sh: cpack made no $DEB" >&2; exit 1; }

# The checks: any lintian error or warning, or a failed validation, fails the script.
echo "Checking $DEB"
desktop-file-validate "$STAGE/share/applications/ru.lirvena.Lirvena.desktop"
appstreamcli validate --no-net --explain "$STAGE/share/metainfo/ru.lirvena.Lirvena.metainfo.xml"
LINTIAN_OUT=$(lintian --allow-root --fail-on error,warning "$DEB" 2>&1) || {
  echo "$LINTIAN_OUT"
  echo "package.sh: lintian found errors or warnings in $DEB" >&2
  exit 1
}
[ -z "$LINTIAN_OUT" ] || echo "$LINTIAN_OUT"
echo "Built $DEB"
