#!/usr/bin/env bash
# The demo: the reference case service with the demo work type DEMO on
# 127.0.0.1, a batch of scanned pages for the folder scanner source (divider
# sheets with case numbers, forms of several documents, a page on its side, a
# blank back side, a page without a barcode, two loan cases for the case check),
# and the control in mode NSCAN.
#
#   tools/demo/run-demo.sh                   the window (headless run without a display)
#   tools/demo/run-demo.sh --headless        new scan, tree and the check of two loan cases
#   tools/demo/run-demo.sh --screenshot F    a new scan in the window under Xvfb, saved to F (PNG)
#   tools/demo/run-demo.sh --round-trip      headless: the first case scanned and uploaded, opened
#                                            again in ESCAN, a supplement page added and uploaded
#
# Press the new-scan button (the first button of the toolbar) in the window:
# the cases appear in the tree, built from the barcodes of the pages. The
# second case keeps a page without a barcode under "未歸類": select it and
# classify it from the thumbnail's menu ("歸類"). The tree's menu imports
# build/demo/files/import.tif; the panel "PDF檔" attaches the PDF beside it.
# Everything lives below one folder (QS_DEMO_DIR, default build/demo), which
# is emptied at each start; the user's own case store is not touched.
#
# Installed (package qorvascan-demo) it runs as `qorvascan-demo` with the
# installed programs (QS_BIN) and demo data (QS_DEMO_DATA), in
# ~/.cache/qorvascan-demo.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${QS_BIN:-$ROOT/build/bin}"
DEMO="${QS_DEMO_DIR:-$ROOT/build/demo}"
DATA="${QS_DEMO_DATA:-$ROOT/tools/case-service/demo}"
NAME="${QS_DEMO_NAME:-tools/demo/run-demo.sh}"

usage() {
    cat <<USAGE
Usage: $NAME [--headless | --round-trip | --screenshot FILE]
The demo of the capture control: the reference case service with the demo
work type DEMO on 127.0.0.1, a batch of scanned pages for the folder scanner
source and the control in mode NSCAN. Its files live in one folder
($DEMO, or QS_DEMO_DIR), emptied at each start.

  (no option)          the window (the headless run without a display)
  --headless           new scan, tree and the check of two loan cases
  --screenshot FILE    a new scan in the window under Xvfb, saved to FILE (PNG)
  --round-trip         headless: the first case scanned and uploaded, opened
                       again in ESCAN, a supplement page added and uploaded
  --help               this text
  --version            the version of the demo
USAGE
}

mode=window
shot=""
case "${1:-}" in
    --headless) mode=headless ;;
    --round-trip) mode=roundtrip ;;
    --screenshot) mode=screenshot; shot="$(realpath -m "${2:?--screenshot needs a file}")" ;;
    --help|-h) usage; exit 0 ;;
    --version) "$BIN/qorvascan-tool" --version | sed "s|^qorvascan-tool|$(basename "$NAME")|"; exit 0 ;;
    "") ;;
    *) usage >&2; exit 2 ;;
esac
if [[ "$mode" == window && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "demo: no display; running the headless runner instead of the window" >&2
    mode=headless
fi
for tool in qorva-case-service qorvascan-tool; do
    [[ -x "$BIN/$tool" ]] || { echo "demo: $BIN/$tool is missing: build first (./run build)" >&2; exit 1; }
done
if [[ ( "$mode" == window || "$mode" == screenshot ) && ! -x "$BIN/qorvascan" ]]; then
    echo "demo: $BIN/qorvascan is missing (Qt 6 not found at build time?); running headless" >&2
    mode=headless
fi

# The folder is emptied only when it is empty or an earlier demo's (it has
# the demo's mark or properties): a mistyped QS_DEMO_DIR must not wipe other
# files.
if [[ -e "$DEMO" && ! -e "$DEMO/.qorvascan-demo" && ! -e "$DEMO/demo.props" &&
      -n "$(ls -A "$DEMO" 2>/dev/null)" ]]; then
    echo "demo: $DEMO is not a demo folder and not empty; set QS_DEMO_DIR to another folder" >&2
    exit 1
fi
rm -rf "$DEMO"
mkdir -p "$DEMO"
touch "$DEMO/.qorvascan-demo"
cp -r "$DATA" "$DEMO/data"
chmod -R u+w "$DEMO/data"
if [[ "$mode" == roundtrip ]]; then
    # The first demo case alone would fail the demo's check rules and mark
    # templates; the round trip is about the pages, so the demo copy has none.
    head -n 1 "$DEMO/data/tables/4.txt" >"$DEMO/data/rules.txt" && mv "$DEMO/data/rules.txt" "$DEMO/data/tables/4.txt"
    rm -f "$DEMO/data/settings/OMRSet/DEMO/"*.xml
fi

# The service on a free port of 127.0.0.1; stopped by its PID when the demo ends.
"$BIN/qorva-case-service" --port 0 --data "$DEMO/data" >"$DEMO/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 1 100); do
    url="$(sed -n 's/.*listening on \(http[s]*:\/\/[^ ]*\).*/\1/p' "$DEMO/service.log" | head -n 1)"
    [[ -n "$url" ]] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$DEMO/service.log" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$url" ]] || { echo "demo: the case service did not start" >&2; cat "$DEMO/service.log" >&2; exit 1; }
echo "demo: case service at $url (log: $DEMO/service.log)"

"$BIN/qorvascan-tool" scanpages "$DEMO/pages" >/dev/null
echo "demo: $(ls "$DEMO/pages" | wc -l) scanned pages in $DEMO/pages"
# Files to import (tree menu "從檔案加入影像(File)") and to attach (panel "PDF檔").
"$BIN/qorvascan-tool" demofiles "$DEMO/files" >/dev/null
echo "demo: a multi-page TIFF to import and a PDF to attach in $DEMO/files"

# The page's properties. The demo service checks no credentials, so data and
# verify stay empty; a real page puts them here or sends them over the
# native-messaging channel, never on the command line.
cat >"$DEMO/demo.props" <<PROPS
url=$url/
mode=NSCAN
modename=新件
work_no=DEMO
userid=demo
username=示範使用者
userunit=DEMO01
casenolength=16
data=
verify=
PROPS
chmod 600 "$DEMO/demo.props"
# The per-user data folder (language file, log, case store) of the demo.
export XDG_DATA_HOME="$DEMO/xdg"
export LANG="${LANG:-C.UTF-8}"

case "$mode" in
    headless)
        # The case check on the two loan cases: the first passes, the second
        # fails with the reason its unmarked loan type gives.
        "$BIN/qorvascan-tool" run --props "$DEMO/demo.props" --source "folder:$DEMO/pages" --yes newscan tree \
            check DEMO000000000003 check DEMO000000000004
        # The page without a barcode is classified, the TIFF imported on the
        # root (a new case) and the PDF attached to the first case.
        "$BIN/qorvascan-tool" run --props "$DEMO/demo.props" --yes \
            select DEMO000000000002/S_Attach pick 1 classify OTHR00010100001 \
            select DEMO000000000001 attach "$DEMO/files/申請 附件.pdf" tree
        "$BIN/qorvascan-tool" run --props "$DEMO/demo.props" --yes select / import "$DEMO/files/import.tif" tree
        ;;
    roundtrip)
        mkdir -p "$DEMO/first" "$DEMO/more"
        cp "$DEMO/pages/page00"[1-5].tif "$DEMO/first/"
        cp "$DEMO/pages/page006.tif" "$DEMO/more/"
        echo "demo: NSCAN: the first case scanned and uploaded"
        "$BIN/qorvascan-tool" run --props "$DEMO/demo.props" --source "folder:$DEMO/first" --yes newscan tree upload
        sed -e 's/^mode=.*/mode=ESCAN/' -e 's/^modename=.*/modename=補件掃描/' "$DEMO/demo.props" >"$DEMO/escan.props"
        echo "caseid=DEMO000000000001" >>"$DEMO/escan.props"
        echo "WH_CATEGORY=N" >>"$DEMO/escan.props"
        echo "demo: ESCAN: the case downloaded, an ID card's back added, uploaded again"
        "$BIN/qorvascan-tool" run --props "$DEMO/escan.props" --source "folder:$DEMO/more" --yes tree \
            newscan tree upload
        echo "demo: the service holds: $(cd "$DEMO/data" && ls -d received/*/upload-* | tr '\n' ' ')"
        ;;
    window)
        "$BIN/qorvascan" --props "$DEMO/demo.props" --source "folder:$DEMO/pages"
        ;;
    screenshot)
        command -v xvfb-run >/dev/null || { echo "demo: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
        xvfb-run -a -s "-screen 0 1024x700x24" "$BIN/qorvascan" --props "$DEMO/demo.props" \
            --source "folder:$DEMO/pages" --then newscan --then select:DEMO000000000001 --then thumb:2 \
            --then "screenshot:$shot" --then quit
        echo "demo: screenshot in $shot"
        ;;
esac
