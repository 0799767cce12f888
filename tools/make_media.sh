#!/usr/bin/env bash
# Builds the install media from the 32-bit programs:
#   tools/make_media.sh --server https://download.example.jp [--data DIR] [--out DIR]
#                       [--sign-key KEY --sign-cert CERT [--sign-ca CA]]
#                       [--runtime-signer NAME] [--probe-signer NAME]
# --server  the download server's scheme and host, built into the installer
# --runtime-signer, --probe-signer  the publisher (subject CN of the signing
#           certificate) that downloaded runtime installers and probe tools must
#           be signed by; defaults "Microsoft Corporation" and "" (any publisher
#           with a trusted chain)
# --data    a folder copied to the media as Data (local media mode)
# --out     the media folder (default build/media); an existing one must be empty
#           or an earlier media folder, and is replaced
# --sign-*  Authenticode-sign both programs with osslsigncode (PEM key and
#           certificate, optionally the issuing CA's certificate); with
#           SOURCE_DATE_EPOCH set, that is the signing time
# Two builds of one commit with one server give byte-identical programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server="" data="" out="$root/build/media" key="" cert="" ca=""
runtime_signer="Microsoft Corporation" probe_signer=""
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "error: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  option=$1
  case "$option" in
    -h|--help) usage ;;
    --runtime-signer|--probe-signer)
      [ $# -ge 2 ] || fail "$option needs a value"
      if [ "$option" = --runtime-signer ]; then runtime_signer=$2; else probe_signer=$2; fi
      shift 2
      ;;
    --server|--data|--out|--sign-key|--sign-cert|--sign-ca)
      [ $# -ge 2 ] && [ -n "$2" ] || fail "$option needs a value"
      value=$2
      shift 2
      case "$option" in
        --server) server=$value ;;
        --data) data=$value ;;
        --out) out=$value ;;
        --sign-key) key=$value ;;
        --sign-cert) cert=$value ;;
        --sign-ca) ca=$value ;;
      esac
      ;;
    *) echo "unknown option: $option" >&2; usage ;;
  esac
done

[ -n "$server" ] ||
  fail "the download server's address is required: --server https://host[:port]"
[[ "$server" =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?$ ]] ||
  fail "--server must be https://host[:port] (no path), got '$server'"
if [ -n "$key$cert$ca" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
  fail "signing needs both --sign-key and --sign-cert"
fi
for file in "$key" "$cert" "$ca"; do
  [ -z "$file" ] || [ -f "$file" ] || fail "'$file' is not a file"
done
[ -z "$data" ] || [ -d "$data" ] || fail "--data '$data' is not a folder"
if [ -n "$data" ] && [ ! -f "$data/MORIVANE.ico" ]; then
  echo "warning: '$data' has no MORIVANE.ico; the installer will report it missing" >&2
fi
# Never replace a folder that is not ours.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/MoriVaneInstaller.exe" ]; then
  fail "--out '$out' is neither empty nor an earlier media folder"
fi
[ ! -e "$out" ] || [ -d "$out" ] || fail "--out '$out' is not a folder"

build="$root/build/media-win32"
log="$root/build/media-win32.log"
mkdir -p "$root/build"
echo "building the 32-bit programs for $server ($build)"
# Every setting named each time: none is left over from an earlier build.
if ! { cmake --preset win32 -B "$build" -DMORIVANE_SERVER="$server" \
         -DMORIVANE_RUNTIME_SIGNER="$runtime_signer" -DMORIVANE_PROBE_SIGNER="$probe_signer" &&
       cmake --build "$build" -j2 --target MoriVaneInstaller MoriVaneAutoRun; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "error: the build failed (whole log: $log)" >&2
  exit 1
fi

# Assembled beside the target and moved into place at the end: a failed run
# leaves no half-made media.
mkdir -p "$(dirname "$out")"
stage=$(mktemp -d "$(dirname "$out")/.media.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$build/MoriVaneInstaller.exe" "$build/MoriVaneAutoRun.exe" "$stage/"
cp "$root/media/使用許諾契約書.txt" "$stage/"
[ -z "$data" ] || cp -r "$data" "$stage/Data"

sign_time=()
[ -z "${SOURCE_DATE_EPOCH:-}" ] || sign_time=(-time "$SOURCE_DATE_EPOCH")
for exe in MoriVaneInstaller.exe MoriVaneAutoRun.exe; do
  if ! i686-w64-mingw32-objdump -f "$stage/$exe" | grep -q 'file format pei-i386'; then
    echo "error: $exe is not a 32-bit (i686) program" >&2
    exit 1
  fi
  if [ -n "$key" ]; then
    osslsigncode sign -certs "$cert" ${ca:+-ac "$ca"} -key "$key" -h sha256 "${sign_time[@]}" \
      -in "$stage/$exe" -out "$stage/$exe.signed" >/dev/null
    mv "$stage/$exe.signed" "$stage/$exe"
    # A chain to the given CA, or a self-signed certificate as its own root.
    if ! verified=$(osslsigncode verify -CAfile "${ca:-$cert}" -in "$stage/$exe" 2>&1); then
      echo "$verified" >&2
      echo "error: the signature of $exe does not verify" >&2
      exit 1
    fi
    echo "signed and verified: $exe"
  fi
done

rm -rf "$out"
mv "$stage" "$out"
chmod 755 "$out"
trap - EXIT
echo "install media: $out"
(cd "$out" && find . -type f | sort | while read -r f; do
  printf '  %s  %s\n' "$(sha256sum "$f" | cut -c1-16)" "${f#./}"
done)
