#!/bin/sh
# Lists every file of the built web interface in a GResource description.
# usage: gresource-xml.sh <dist folder> <output xml>
set -eu
dist=$1
out=$2
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<gresources>'
  echo '  <gresource prefix="/de/kovarin/desktop/ui">'
  (cd "$dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r f; do
    echo "    <file compressed=\"true\">$f</file>"
  done
  echo '  </gresource>'
  echo '</gresources>'
} > "$out.tmp"
mv "$out.tmp" "$out"
