#!/bin/sh
# Signs an installer for the updater.  The maker runs this once per release:
#
#   sh scripts/sign_installer.sh INSTALLER PUBLISHER_CERT.pem PUBLISHER_KEY.pem SIGNED_OUTPUT
#
# The output is the installer followed by a detached CMS (PKCS#7) signature in
# DER, the signature's length as 4 big-endian bytes and the 8 bytes
# "QMCMSSIG".  The updater starts a downloaded installer only when this
# signature verifies with the publisher certificate it was built with, so the
# certificate given here must be that one (the QM_PUBLISHER_CERT build
# setting).  The output keeps the installer's executable bit.
set -eu

if [ $# -ne 4 ]; then
    echo "usage: $0 INSTALLER PUBLISHER_CERT.pem PUBLISHER_KEY.pem SIGNED_OUTPUT" >&2
    exit 2
fi
installer=$1
cert=$2
key=$3
output=$4

if [ ! -s "$installer" ]; then
    echo "$0: the installer '$installer' is missing or empty" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

openssl cms -sign -binary -outform DER -md sha256 \
    -in "$installer" -signer "$cert" -inkey "$key" -out "$work/signature"

size=$(wc -c < "$work/signature" | tr -d ' ')
# The length as four bytes, most significant first, written as octal escapes.
length=$(printf '\\%03o\\%03o\\%03o\\%03o' \
    $(( (size >> 24) & 255 )) $(( (size >> 16) & 255 )) $(( (size >> 8) & 255 )) $(( size & 255 )))

cat "$installer" "$work/signature" > "$work/signed"
printf "$length" >> "$work/signed"
printf 'QMCMSSIG' >> "$work/signed"

# Check the result the way the updater will before handing it out.
openssl cms -verify -binary -inform DER -in "$work/signature" -content "$installer" \
    -certfile "$cert" -nointern -noverify -out /dev/null 2>/dev/null || {
    echo "$0: the signature does not verify with '$cert'" >&2
    exit 1
}

if [ -x "$installer" ]; then
    chmod 755 "$work/signed"
else
    chmod 644 "$work/signed"
fi
mv "$work/signed" "$output"
echo "signed: $output"
