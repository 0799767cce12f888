#!/usr/bin/env bash
# Builds the install media from the 32-bit programs: a folder and its image.
#   tools/make_media.sh --server https://download.example.jp [--data DIR] [--out DIR]
#                       [--iso FILE] [--build DIR]
#                       [--sign-key KEY --sign-cert CERT [--sign-ca CA]]
#                       [--runtime-signer NAME] --probe-signer NAME
# --server  the download server's scheme and host, built into the installer
# --runtime-signer, --probe-signer  the publisher (subject CN of the signing
#           certificate) that downloaded runtime installers and probe tools must
#           be signed by; the runtime's defaults to "Microsoft Corporation", the
#           probe's is required (ANY-TRUSTED-PUBLISHER: any publisher with a
#           trusted chain)
# --data    a folder copied to the media as Data (local media mode)
# --out     the media folder (default build/media); an existing one must be empty
#           or an earlier media folder, and is replaced
# --iso     the image of the media folder (default build/MoriVane.iso): ISO 9660
#           with Joliet names, volume MORIVANE; FILE.sha256 is written beside it
# --build   the programs' build folder (default build/media-win32)
# --sign-*  Authenticode-sign both programs with osslsigncode (PEM key and
#           certificate, optionally the issuing CA's certificate); with
#           SOURCE_DATE_EPOCH set, that is the signing time
# Two builds of one commit with one server give byte-identical programs, and
# with one SOURCE_DATE_EPOCH (default: the time of the last commit) identical
# images. The folder holds autorun.inf (AutoPlay starts the launcher) and
# SHA256SUMS, both on the image too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server="" data="" out="$root/build/media" iso="$root/build/MoriVane.iso" key="" cert="" ca=""
build="$root/build/media-win32"
runtime_signer="Microsoft Corporation" probe_signer=""
usage() { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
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
    --server|--data|--out|--iso|--build|--sign-key|--sign-cert|--sign-ca)
      [ $# -ge 2 ] && [ -n "$2" ] || fail "$option needs a value"
      value=$2
      shift 2
      case "$option" in
        --server) server=$value ;;
        --data) data=$value ;;
        --out) out=$value ;;
        --iso) iso=$value ;;
        --build) build=$value ;;
        --sign-key) key=$value ;;
        --sign-cert) cert=$value ;;
        --sign-ca) ca=$value ;;
      esac
      ;;
    *) echo "unknown option: $option" >&2; usage ;;
  esac
done

# Named from here on by absolute paths: the build runs in the source folder.
out=$(realpath -m -- "$out")
iso=$(realpath -m -- "$iso")
build=$(realpath -m -- "$build")
for name in data key cert ca; do
  [ -z "${!name}" ] || printf -v "$name" '%s' "$(realpath -m -- "${!name}")"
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
# Nor a file that is not an image (the ISO 9660 volume descriptor's mark).
is_image() { [ -f "$1" ] && [ "$(dd if="$1" bs=1 skip=32769 count=5 2>/dev/null)" = CD001 ]; }
[ ! -e "$iso" ] || is_image "$iso" || fail "--iso '$iso' exists and is not an ISO 9660 image"
case "$iso/" in
  "$out"/*) fail "--iso '$iso' lies inside the media folder '$out'" ;;
esac
# The image's dates: one commit and one SOURCE_DATE_EPOCH give one image.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH must be seconds since 1970, got '$epoch'"

[ -n "$probe_signer" ] ||
  fail "the probe tool's publisher is required: --probe-signer NAME (MORIVANE_PROBE_SIGNER," \
    "the subject CN of its signing certificate), or --probe-signer ANY-TRUSTED-PUBLISHER"
[ -n "$runtime_signer" ] ||
  fail "--runtime-signer must not be empty (or ANY-TRUSTED-PUBLISHER)"

log="$build.log"
mkdir -p "$(dirname "$build")"
echo "building the 32-bit programs for $server ($build)"
# Every setting named each time: none is left over from an earlier build.
if ! { cd "$root" && cmake --preset win32 -B "$build" -DMORIVANE_SERVER="$server" \
         -DMORIVANE_RUNTIME_SIGNER="$runtime_signer" -DMORIVANE_PROBE_SIGNER="$probe_signer" &&
       cmake --build "$build" -j2 --target MoriVaneInstaller MoriVaneAutoRun; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "error: the build failed (whole log: $log)" >&2
  exit 1
fi

# Assembled beside the target and moved into place at the end: a failed run
# leaves no half-made media.
mkdir -p "$(dirname "$out")"
mkdir -p "$(dirname "$iso")"
stage=$(mktemp -d "$(dirname "$out")/.media.XXXXXX")
image=$(mktemp "$(dirname "$iso")/.image.XXXXXX")
trap 'rm -rf "$stage" "$image"' EXIT
cp "$build/MoriVaneInstaller.exe" "$build/MoriVaneAutoRun.exe" "$stage/"
cp "$root/media/使用許諾契約書.txt" "$stage/"
# Links become the files they name: Joliet holds none.
[ -z "$data" ] || cp -rL "$data" "$stage/Data"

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

# AutoPlay reads autorun.inf with Windows' INI file reader: a file that
# begins with the UTF-16LE byte-order mark is read as Unicode, any other in
# the ANSI code page, which is 932 only on a Japanese Windows.
{
  printf '\xff\xfe'
  printf '%s\r\n' '[AutoRun]' 'open=MoriVaneAutoRun.exe' 'icon=MoriVaneAutoRun.exe,0' \
    'label=工事台帳作成システム【MORIVane】' | iconv -f UTF-8 -t UTF-16LE
} >"$stage/autorun.inf"

# Joliet keeps names of up to 64 characters; xorriso would cut longer ones
# without a word.
while IFS= read -r -d '' name; do
  [ "$(printf '%s' "$name" | iconv -f UTF-8 -t UTF-16LE | wc -c)" -le 128 ] ||
    fail "'${name}' is longer than the 64 characters of a Joliet name"
done < <(find "$stage" -mindepth 1 -printf '%f\0')

# Every file of the media but the list itself, in a fixed order.
(cd "$stage" && find . -type f ! -path ./SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 sha256sum --) >"$stage/SHA256SUMS"

# ISO 9660 with Joliet names (what Windows shows); no Rock Ridge, which would
# carry the build machine's owners and modes. Directory entries are sorted by
# name; every date is the epoch's, not the build's.
if ! result=$(SOURCE_DATE_EPOCH=$epoch xorriso -no_rc -report_about SORRY -return_with SORRY 32 \
       -local_charset UTF-8 -outdev "stdio:$image" -volid MORIVANE -joliet on -rockridge off \
       -volume_date all_file_dates "=$epoch" -iso_nowtime "=$epoch" -map "$stage" / 2>&1); then
  echo "$result" >&2
  echo "error: xorriso could not write the image" >&2
  exit 1
fi

rm -rf "$out"
mv "$stage" "$out"
chmod 755 "$out"
chmod 644 "$image"
mv "$image" "$iso"
trap - EXIT
(cd "$(dirname "$iso")" && sha256sum -- "$(basename "$iso")") >"$iso.sha256"
echo "install media: $out"
(cd "$out" && find . -type f | sort | while read -r f; do
  printf '  %s  %s\n' "$(sha256sum "$f" | cut -c1-16)" "${f#./}"
done)
echo "image: $iso ($(stat -c %s "$iso") bytes), checksum in $iso.sha256"
