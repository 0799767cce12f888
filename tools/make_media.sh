#!/usr/bin/env bash
# Builds the install media from the 32-bit programs:
#   tools/make_media.sh --server https://download.example.jp [--data DIR] [--out DIR]
#                       [--sign-key KEY --sign-cert CERT [--sign-ca CA]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server="" data="" out="$root/build/media" key="" cert="" ca=""
usage() { sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=${2:-}; shift 2 ;;
    --data) data=${2:-}; shift 2 ;;
    --out) out=${2:-}; shift 2 ;;
    --sign-key) key=${2:-}; shift 2 ;;
    --sign-cert) cert=${2:-}; shift 2 ;;
    --sign-ca) ca=${2:-}; shift 2 ;;
    -h|--help) usage ;;
    *) echo "unknown option: $1" >&2; usage ;;
  esac
done
if [ -z "$server" ]; then
  echo "error: the download server's address is required: --server https://host[:port]" >&2
  exit 2
fi
if [[ ! "$server" =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?$ ]]; then
  echo "error: --server must be https://host[:port] (no path), got '$server'" >&2
  exit 2
fi
if [ -n "$key$cert" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
  echo "error: signing needs both --sign-key and --sign-cert" >&2
  exit 2
fi
if [ -n "$data" ] && [ ! -d "$data" ]; then
  echo "error: --data '$data' is not a folder" >&2
  exit 2
fi

build="$root/build/media-win32"
cmake --preset win32 -B "$build" -DMORIVANE_SERVER="$server" >/dev/null
cmake --build "$build" -j2 --target MoriVaneInstaller MoriVaneAutoRun

rm -rf "$out"
mkdir -p "$out"
cp "$build/MoriVaneInstaller.exe" "$build/MoriVaneAutoRun.exe" "$out/"
cp "$root/media/使用許諾契約書.txt" "$out/"
if [ -n "$data" ]; then
  cp -r "$data" "$out/Data"
fi

for exe in MoriVaneInstaller.exe MoriVaneAutoRun.exe; do
  if ! i686-w64-mingw32-objdump -f "$out/$exe" | grep -q 'file format pei-i386'; then
    echo "error: $exe is not a 32-bit (i686) program" >&2
    exit 1
  fi
  if [ -n "$key" ]; then
    osslsigncode sign -certs "$cert" ${ca:+-ac "$ca"} -key "$key" -h sha256 \
      -in "$out/$exe" -out "$out/$exe.signed" >/dev/null
    mv "$out/$exe.signed" "$out/$exe"
    # A chain to the given CA, or a self-signed certificate as its own root.
    osslsigncode verify -CAfile "${ca:-$cert}" -in "$out/$exe" >/dev/null
    echo "signed and verified: $exe"
  fi
done

echo "install media: $out"
(cd "$out" && find . -type f | sort | while read -r f; do
  printf '  %s  %s\n' "$(sha256sum "$f" | cut -c1-16)" "${f#./}"
done)
