#!/usr/bin/env bash
# Packs a built program as an update package (scripts/package builds the
# release and then runs this; the tests run it on a small program):
#   pack-release.sh --program FILE --version V --out DIR --secret-key FILE
#                   --public-key FILE --url URL [--notes TEXT]
# writes into DIR, for the machine M of `uname -m`:
#   kartonix-V-linux-M.tar.gz          the program, stripped, as "kartonix" at
#                                      the archive's top (one regular file, mode 0755)
#   kartonix-V-linux-M.tar.gz.minisig  its minisign signature
#   kartonix-V-linux-M.debug           the program's debug information (the
#                                      stripped program names it by its debug link)
#   manifest.json                      what the updater reads: version, notes,
#                                      pub_date and the platform's package address
#                                      (URL/kartonix-V-linux-M.tar.gz) with the
#                                      Base64 of the .minisig text
# The signature is checked with the public key before the manifest is
# written: a key pair that does not belong together fails here, not in every
# user's program. minisign asks for the secret key's password, if it has one.
set -euo pipefail

program="" version="" out="" secret_key="" public_key="" url="" notes=""
usage() {
  echo "usage: pack-release.sh --program FILE --version V --out DIR --secret-key FILE --public-key FILE --url URL [--notes TEXT]" >&2
  exit 2
}
while (($#)); do
  (($# >= 2)) || usage
  case "$1" in
    --program) program="$2" ;;
    --version) version="$2" ;;
    --out) out="$2" ;;
    --secret-key) secret_key="$2" ;;
    --public-key) public_key="$2" ;;
    --url) url="$2" ;;
    --notes) notes="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n "$program" && -n "$version" && -n "$out" && -n "$secret_key" && -n "$public_key" && -n "$url" ]] || usage
fail() {
  echo "pack-release: $*" >&2
  exit 1
}
[[ -f "$program" && -x "$program" ]] || fail "no program at $program"
program="$(readlink -f "$program")"
[[ "$version" =~ ^[0-9]+(\.[0-9]+)*([-+][A-Za-z0-9.-]+)?$ ]] || fail "not a version: $version"
[[ "$url" =~ ^https?:// ]] || fail "the package address must be http(s): $url"
for tool in minisign objcopy tar gzip base64 node; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done

machine="$(uname -m)"
name="kartonix-$version-linux-$machine"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# Everything is made in a scratch folder and moved into DIR once whole, so a
# failed run leaves no package that could be published by mistake.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/program"

# The debug information goes beside the package; the program keeps only the
# debug link (the debug file's name and checksum) to find it again.
objcopy --only-keep-debug "$program" "$work/$name.debug"
chmod 0644 "$work/$name.debug"
(cd "$work" && objcopy --strip-all --add-gnu-debuglink="$name.debug" "$program" "$work/program/kartonix")
chmod 0755 "$work/program/kartonix"

# One regular file named at the top: no folder entries, no links; owner and
# time fixed so that the same program packs to the same bytes.
package="$work/$name.tar.gz"
tar --create --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@"${SOURCE_DATE_EPOCH:-0}" \
  --directory="$work/program" kartonix | gzip -9 -n >"$package"

minisign -S -s "$secret_key" -m "$package" -x "$package.minisig" >/dev/null
minisign -V -q -p "$public_key" -m "$package" -x "$package.minisig" ||
  fail "the signature does not verify with $public_key: the public key is not the secret key's"

signature="$(base64 -w0 "$package.minisig")"
address="${url%/}/$name.tar.gz"
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
KX_VERSION="$version" KX_NOTES="$notes" KX_DATE="$pub_date" KX_PLATFORM="linux-$machine" KX_URL="$address" \
  KX_SIGNATURE="$signature" node -e '
    const e = process.env;
    const manifest = { version: e.KX_VERSION, notes: e.KX_NOTES, pub_date: e.KX_DATE,
                       platforms: { [e.KX_PLATFORM]: { url: e.KX_URL, signature: e.KX_SIGNATURE } } };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");' >"$work/manifest.json"

mv -f "$work/$name.debug" "$package" "$package.minisig" "$work/manifest.json" "$out/"
