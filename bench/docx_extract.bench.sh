#!/usr/bin/env bash
# DOCX picture extraction through the program beside unzip in one run: a package of a few
# megabytes whose 8 pictures (each in a table cell with its caption) inflate to 400 MB each,
# written to a folder by extract_docx_images_to and by `unzip`. Prints both times, the ratio,
# and the peak memory of each: the program's resident peak over the call (its peak is reset
# just before), unzip's largest resident size. The two commands that answer the pictures as
# Base64 are called too: they refuse such a package, and their peak is printed beside.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${EXTRACT_BENCH_RUNS:-3}
PICS=8
PIC_MB=400

# Fixture, made once: each picture a 4 x 3 PNG followed by 400 MB of zero bytes, deflated.
make_set() {
  /usr/bin/python3 - "$1/big.docx" "$PICS" "$PIC_MB" <<'PY'
import struct, sys, zipfile, zlib

out, pics, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 3, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(b'\x00' + b'\x80' * 12 * 3)) + chunk(b'IEND', b''))
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def cell(k):
    return (f'<w:tc><w:p><w:r><w:drawing><wp:inline><wp:docPr id="{k}" name="p{k}"/><a:graphic><a:graphicData>'
            f'<pic:pic><pic:blipFill><a:blip r:embed="rId{k + 1}"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>'
            f'</wp:inline></w:drawing></w:r></w:p><w:p><w:r><w:t>Exhibit {k}</w:t></w:r></w:p></w:tc>')
doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="{W}" xmlns:r="{R}" '
       'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
       'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:tbl><w:tr>'
       + ''.join(cell(k) for k in range(1, pics + 1)) + '</w:tr></w:tbl></w:body></w:document>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + ''.join(f'<Relationship Id="rId{k + 1}" Type="{R}/image" Target="media/p{k}.png"/>' for k in range(1, pics + 1))
        + '</Relationships>')
types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
root = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="word/document.xml"/></Relationships>')
zeros = bytes(16 << 20)
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr('[Content_Types].xml', types)
    z.writestr('_rels/.rels', root)
    z.writestr('word/document.xml', doc)
    z.writestr('word/_rels/document.xml.rels', rels)
    for k in range(1, pics + 1):
        with z.open(f'word/media/p{k}.png', 'w', force_zip64=True) as f:
            f.write(png)
            for _ in range(mb * (1 << 20) // len(zeros)):
                f.write(zeros)
PY
}
set_dir="$BENCH_OUT/docx-extract-set"
made_once "$set_dir" make_set
bench_work extract
src="$set_dir/big.docx"
src_mb=$(($(stat -c %s "$src") / 1000000))

start_headless
pid=${pids[0]}
call() {  # command args-json -> the answer
  curl -sf -X POST -H 'Content-Type: application/json' --data-binary "$2" "$ipc/$1"
}
# The program's resident peak over one call, in MB: the peak is reset before it.
peak_of_call() {
  echo 5 >"/proc/$pid/clear_refs"
  call "$1" "$2" >"$work/answer.json" || true
  echo $(($(sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' "/proc/$pid/status") / 1024))
}
args=$(printf '{"path":"%s","out_dir":"%s"}' "$src" "$work/ours")
ours_peak=$(peak_of_call extract_docx_images_to "$args")
grep -q '"ok"' "$work/answer.json" || { echo "extract_docx_images_to failed: $(head -c 300 "$work/answer.json")"; exit 1; }
[ "$(ls "$work/ours" | wc -l)" = "$PICS" ] || { echo "extracted $(ls "$work/ours" | wc -l) pictures"; exit 1; }
[ "$(stat -c %s "$work/ours/Exhibit 1.png")" -gt $((PIC_MB << 20)) ] || { echo "a picture is short"; exit 1; }
b64_peak=$(peak_of_call extract_docx_images "$(printf '{"path":"%s"}' "$src")")
b64_answer=$(head -c 200 "$work/answer.json")
named_peak=$(peak_of_call extract_docx_images_named "$(printf '{"path":"%s"}' "$src")")
unzip_kb=$( { /usr/bin/time -f %M unzip -o -q "$src" 'word/media/*' -d "$work/unzip" 2>&1 >/dev/null; } | tail -1)

cat >"$work/ours.sh" <<SH
curl -sf -X POST -H 'Content-Type: application/json' --data-binary '$args' $ipc/extract_docx_images_to | grep -q '"ok"'
SH
hyperfine --style basic --runs "$RUNS" --export-json "$work/times.json" \
  -n quillmark "bash $work/ours.sh" -n unzip "unzip -o -q $src 'word/media/*' -d $work/unzip" >"$work/hyperfine.txt"
node -e '
  const r = require(process.argv[1]).results;
  const [ours, ref] = [r[0].mean, r[1].mean];
  const [pics, mb, src, oursPeak, unzipKb, b64Peak, namedPeak, b64] = process.argv.slice(2);
  const gb = (pics * mb * 1.048576) / 1000;
  console.log(`docx picture extraction, a package of ${src} MB with ${pics} pictures of ${mb} MiB (${gb.toFixed(1)} GB written)`);
  console.log(`  quillmark extract_docx_images_to  ${ours.toFixed(2)} s  peak ${oursPeak} MB`);
  console.log(`  unzip                             ${ref.toFixed(2)} s  peak ${(unzipKb / 1024).toFixed(0)} MB`);
  console.log(`  ratio unzip/ours (speed) ${(ref / ours).toFixed(2)}x`);
  console.log(`  extract_docx_images (Base64 answer)        peak ${b64Peak} MB: ${b64.includes("128 MiB") ? "refused past 128 MiB" : b64}`);
  console.log(`  extract_docx_images_named (Base64 answer)  peak ${namedPeak} MB`);' \
  "$work/times.json" "$PICS" "$PIC_MB" "$src_mb" "$ours_peak" "$unzip_kb" "$b64_peak" "$named_peak" "$b64_answer" |
  tee "$BENCH_OUT/docx_extract.txt"
