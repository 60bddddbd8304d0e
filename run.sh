#!/usr/bin/env bash
# Installs what is missing, builds, and shows Quillery's demo data.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdb
qvdb="$build/bin/qvdb"

demo=demo-data
mkdir -p "$demo"
if [ ! -f "$demo/mastcomb.dbf" ]; then
  "$qvdb" create "$demo/mastcomb.dbf" "ccode, C, 7, 0" "surname, C, 30, 0" "crisname, C, 30, 0" \
    "address, C, 40, 0" "date_in, D, 8, 0" "balance, N, 12, 2" "active, L, 1, 0"
  "$qvdb" import "$demo/mastcomb.dbf" - >/dev/null <<'CSV'
ccode,surname,crisname,address,date_in,balance,active
A0001,Ashworth,Eleanor,12 Chancery Lane,20190314,1250.00,T
B0002,Brennan,Patrick,4 Mill Street,20200102,0.00,T
C0003,Castellano,Lucía,"Flat 3, The Maltings",20211130,-75.50,T
D0004,Dübner,Jürgen,Am Markt 7,20180607,310.25,F
E0005,Ellery,Margaret,The Old Rectory,20230919,42.00,T
CSV
  "$qvdb" index "$demo/mastcomb.dbf" mastcomb.ndx CCODE >/dev/null
  "$qvdb" index "$demo/mastcomb.dbf" byname.ndx "SURNAME + CRISNAME" >/dev/null
fi
echo "Quillery demo table $demo/mastcomb.dbf:"
"$qvdb" info "$demo/mastcomb.dbf"
echo
echo "Its clients by name (index byname.ndx):"
"$qvdb" dump "$demo/mastcomb.dbf" --index byname.ndx
