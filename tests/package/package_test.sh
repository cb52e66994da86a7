#!/usr/bin/env bash
# The Debian packages of this build installed on the machine and removed
# again:
#   1. cpack makes qorvascan_<version>_amd64.deb and qorvascan-demo_<version>_amd64.deb
#      from the build (stripped), checked for the files they must hold;
#   2. `apt-get install` of both; the installed programs print the build's
#      version and link nothing from the build tree (no RPATH/RUNPATH);
#   3. the installed demo launcher runs a headless new scan of the demo batch
#      against the installed case service with the installed demo data;
#   4. the system-wide native-messaging manifests name the installed host
#      and the id of the installed extension's key;
#   5. `apt-get purge` of both leaves none of their files on disk.
# It changes the machine's package set, so it needs root and apt, and skips
# (exit 77) without them or when either package is installed already (an
# installation of the machine's own is never replaced or purged).
#
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
BUILD="$(realpath "${1:?usage: package_test.sh BUILD_DIR}")"
WORK="$BUILD/package-test"
PACKAGES=(qorvascan qorvascan-demo)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $* ($(date +%T))"; }

[[ $(id -u) -eq 0 ]] || skip "the package test installs packages on this machine: run it as root"
for tool in apt-get dpkg dpkg-deb dpkg-query cpack readelf sha256sum base64; do
    command -v "$tool" >/dev/null || skip "$tool is missing (the package test needs apt and dpkg)"
done
for p in "${PACKAGES[@]}"; do
    # Abbreviated status: the second letter is "n" when nothing of it is on the machine.
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)"
    [[ -z "$status" || "${status:1:1}" == "n" ]] ||
        skip "$p is installed on this machine already (status \"$status\"); the test leaves it alone"
done
version="$(head -n 1 "$BUILD/generated/version.txt")"
[[ -n "$version" ]] || fail "no version in $BUILD/generated/version.txt (build first)"

installed=0
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${PACKAGES[@]}" >"$WORK/purge.log" 2>&1
}
cleanup() {
    local rc=$?
    if ((installed)); then
        purge || cat "$WORK/purge.log" >&2
    fi
    exit $rc
}
trap cleanup EXIT

rm -rf "$WORK"
mkdir -p "$WORK"

step "cpack: the packages of version $version"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/debs" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
main_deb="$WORK/debs/qorvascan_${version}_amd64.deb"
demo_deb="$WORK/debs/qorvascan-demo_${version}_amd64.deb"
for deb in "$main_deb" "$demo_deb"; do
    [[ -f "$deb" ]] || { ls "$WORK/debs" >&2; fail "$(basename "$deb") was not made"; }
done

# The control files: dependencies computed by dpkg-shlibdeps (libc at
# least), the demo tied to the same version of the main package, the host
# manifests kept as configuration files.
main_depends="$(dpkg-deb -f "$main_deb" Depends)"
[[ "$main_depends" == *libc6* && "$main_depends" == *libqt6widgets6* ]] ||
    fail "qorvascan's Depends lacks the shared libraries: $main_depends"
[[ "$(dpkg-deb -f "$demo_deb" Depends)" == *"qorvascan (= $version)"* ]] ||
    fail "qorvascan-demo does not depend on qorvascan (= $version): $(dpkg-deb -f "$demo_deb" Depends)"
dpkg-deb --ctrl-tarfile "$main_deb" | tar -xO ./conffiles >"$WORK/conffiles"
for f in /etc/chromium/native-messaging-hosts/com.qorva.scan.json \
         /etc/opt/chrome/native-messaging-hosts/com.qorva.scan.json; do
    grep -qxF "$f" "$WORK/conffiles" || fail "$f is not a conffile of qorvascan"
done

step "apt-get install"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$main_deb" "$demo_deb" \
    >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; fail "apt-get install failed"; }
dpkg-query -L "${PACKAGES[@]}" | sort -u >"$WORK/files"

expected=(
    /usr/bin/qorvascan /usr/bin/qorvascan-tool /usr/bin/qorva-case-service /usr/bin/qorvascan-demo
    /usr/share/applications/qorvascan.desktop
    /usr/share/icons/hicolor/scalable/apps/qorvascan.svg
    /usr/share/man/man1/qorvascan.1.gz /usr/share/man/man1/qorvascan-tool.1.gz
    /usr/share/man/man1/qorva-case-service.1.gz /usr/share/man/man1/qorvascan-demo.1.gz
    /usr/share/qorvascan/extension/manifest.json /usr/share/qorvascan/extension/qorvascan-page.js
    /usr/share/qorvascan/extension/content.js /usr/share/qorvascan/extension/service-worker.js
    /usr/share/doc/qorvascan/copyright /usr/share/doc/qorvascan/changelog.gz
    /usr/share/doc/qorvascan-demo/copyright /usr/share/doc/qorvascan-demo/changelog.gz
    /usr/share/qorvascan-demo/data/service.ini /usr/share/qorvascan-demo/run-demo.sh
)
for f in "${expected[@]}"; do
    [[ -f "$f" ]] || fail "$f is not installed"
    grep -qxF "$f" "$WORK/files" || fail "$f is not a file of the packages"
done
zcat /usr/share/doc/qorvascan/changelog.gz | head -n 1 | grep -qF "qorvascan ($version)" ||
    fail "the changelog's first entry is not version $version"
zcat /usr/share/man/man1/qorvascan-tool.1.gz | grep -qF "$version" || fail "the man page of qorvascan-tool lacks the version"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/qorvascan.desktop || fail "the desktop entry is not valid"
fi

step "the installed programs"
for program in qorvascan qorvascan-tool qorva-case-service qorvascan-demo; do
    got="$("/usr/bin/$program" --version)" || fail "$program --version failed"
    [[ "$got" == "$program $version" ]] || fail "$program --version printed \"$got\", not \"$program $version\""
    if [[ "$program" != qorvascan-demo ]]; then
        # Stripped, and no library search path at all (the build tree's or another).
        readelf -d "/usr/bin/$program" | grep -E 'RPATH|RUNPATH' && fail "/usr/bin/$program has a library search path"
        readelf -S "/usr/bin/$program" | grep -q '\.debug_info' && fail "/usr/bin/$program is not stripped"
    fi
done

step "the demo: a headless new scan with the installed service and data"
mkdir -p "$WORK/home"
HOME="$WORK/home" QS_DEMO_DIR="$WORK/demo" LANG=C.UTF-8 /usr/bin/qorvascan-demo --headless \
    >"$WORK/demo.log" 2>&1 || { cat "$WORK/demo.log" >&2; fail "the headless demo failed"; }
grep -q "^demo: case service at http://127.0.0.1:" "$WORK/demo.log" || { cat "$WORK/demo.log" >&2; fail "no case service"; }
grep -q "^newscan: last case DEMO000000000004" "$WORK/demo.log" || { cat "$WORK/demo.log" >&2; fail "the new scan did not end at the last demo case"; }
for c in DEMO000000000001 DEMO000000000002 DEMO000000000003 DEMO000000000004; do
    grep -q "^  $c-" "$WORK/demo.log" || { cat "$WORK/demo.log" >&2; fail "case $c is not in the new scan's tree"; }
done
# The control loaded the work type's tables from the installed service.
grep -q "^GET /service/qorvac/QORVAC01/tables 200" "$WORK/demo/service.log" ||
    { cat "$WORK/demo/service.log" >&2; fail "the service did not serve the demo's tables"; }

step "the native-messaging manifests"
# The id Chromium gives the installed extension: SHA-256 of its key (DER),
# the first 32 hex digits written a-p.
key="$(grep -o '"key": *"[^"]*"' /usr/share/qorvascan/extension/manifest.json | sed 's/.*"\([^"]*\)"$/\1/')"
[[ -n "$key" ]] || fail "the installed extension has no key"
id="$(printf '%s' "$key" | base64 -d | sha256sum | cut -c1-32 | tr '0-9a-f' 'a-p')"
for f in /etc/chromium/native-messaging-hosts/com.qorva.scan.json \
         /etc/opt/chrome/native-messaging-hosts/com.qorva.scan.json; do
    [[ -f "$f" ]] || fail "$f is not installed"
    compact="$(tr -d ' \n' <"$f")"
    [[ "$compact" == *'"name":"com.qorva.scan"'* && "$compact" == *'"path":"/usr/bin/qorvascan"'* &&
       "$compact" == *'"type":"stdio"'* &&
       "$compact" == *"\"allowed_origins\":[\"chrome-extension://$id/\"]"* ]] ||
        fail "$f does not name /usr/bin/qorvascan for the extension $id: $(cat "$f")"
done

step "apt-get purge"
purge || { cat "$WORK/purge.log" >&2; fail "apt-get purge failed"; }
installed=0
for p in "${PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)"
    [[ -z "$status" || "${status:1:1}" == "n" ]] || fail "$p is still known to dpkg after the purge: $status"
done
left=()
while read -r f; do
    [[ -e "$f" || -L "$f" ]] || continue
    # A folder stays when another package has files in it (/usr/bin, ...).
    [[ -d "$f" && ! -L "$f" ]] && dpkg-query -S "$f" >/dev/null 2>&1 && continue
    left+=("$f")
done <"$WORK/files"
((${#left[@]} == 0)) || fail "left on disk after the purge: ${left[*]}"
step "done"
