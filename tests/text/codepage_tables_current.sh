#!/bin/sh
# The code page tables of tests/fixtures/text/ are what make_codepage_table
# ($1) writes now; a table unpacked from .gz is compared unpacked.
set -u
make_table=$1 fixtures=$2
status=0
for fixture in "$fixtures"/*.table "$fixtures"/*.table.gz; do
  name=$(basename "$fixture")
  name=${name%.gz}
  page=${name%.table}
  case "$fixture" in
    *.gz) current=$(gzip -dc "$fixture") ;;
    *) current=$(cat "$fixture") ;;
  esac
  if [ "$("$make_table" "$page")" != "$current" ]; then
    echo "FAIL: $fixture is not what make_codepage_table $page writes now (see tests/fixtures/text/README.md)"
    status=1
  fi
done
exit $status
