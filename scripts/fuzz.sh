#!/usr/bin/env bash
# Fuzzes the package readers, the text routines of the DOCX tools and each picture decoder
# with libFuzzer.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 600). Crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
# libFuzzer comes with clang; clang 19 reads the C++23 library of g++ 12.
need=()
command -v clang++-19 >/dev/null || need+=(clang-19)
[ -e /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a ] || need+=(libclang-rt-19-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
out=build-fuzz
mkdir -p "$out"
srcs=(src/zip/zip_reader.cpp src/zip/entry_name.cpp src/commands/docx/docx_text.cpp src/commands/docx/docx_package.cpp
      src/commands/docx/merge_parts.cpp
      src/commands/docx/xml_rewrite.cpp src/commands/docx/package_names.cpp src/commands/docx/jpeg_quality.cpp
      src/commands/files/pdf_pages.cpp src/zip/zip_output.cpp src/zip/zip_writer.cpp src/platform/fs.cpp
      src/platform/paths.cpp src/platform/random.cpp src/platform/dirs.cpp src/lib/text.cpp src/lib/app_error.cpp)
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc
       -DASIO_STANDALONE)
libs=(-lzip -ldeflate -lz -lpthread)
image_srcs=(src/image/bmp.cpp src/image/convert.cpp src/image/decode.cpp src/image/format.cpp src/image/gif.cpp
            src/image/header.cpp src/image/image.cpp src/image/jpeg.cpp src/image/png.cpp src/image/tiff.cpp
            src/image/traits.cpp src/image/webp.cpp src/platform/fs.cpp src/platform/paths.cpp src/platform/random.cpp
            src/platform/dirs.cpp src/lib/text.cpp)
image_libs=(-ljpeg -lpng16 -lwebp -lwebpdemux -lgif -ltiff -lstb -lz -lpthread)
# The package target starts from small real packages; random bytes seldom form a ZIP.
seeds="$out/corpus-fuzz_package"
mkdir -p "$seeds"
if [ -z "$(ls -A "$seeds")" ]; then
  node --input-type=module -e '
    import * as F from "./tests/fixtures/docx_fixtures.mjs";
    import { writeFileSync } from "node:fs";
    const dir = process.argv[1];
    const rels = [{ id: "rId1", type: F.T.styles, target: "styles.xml" }, { id: "rId2", type: F.T.image, target: "media/a.png" }];
    const body = "<w:tbl><w:tr><w:tc>" + F.picPara("rId2") + F.para("A &amp; B") + "</w:tc></w:tr></w:tbl>" + F.sectPr();
    writeFileSync(dir + "/grid.docx", F.docx({ body, rels, media: { "a.png": F.png(2, 2) }, folders: true }));
    writeFileSync(dir + "/plain.docx", F.docx({ body: F.para("x") }));
    writeFileSync(dir + "/stored.docx", F.zip([{ name: "word/document.xml", data: F.documentXml(body), store: true }]));' "$seeds"
fi
status=0
for target in fuzz_package fuzz_text; do
  clang++-19 "${flags[@]}" "tests/fuzz/$target.cpp" "${srcs[@]}" "${libs[@]}" -o "$out/$target"
  mkdir -p "$out/corpus-$target"
  echo "== $target for ${secs}s"
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$secs" -rss_limit_mb=4096 \
      -max_len=1048576 -print_final_stats=1 "corpus-$target" 2>&1 | tail -n 25) || status=1
done
# One target per decoder, each seeded with small pictures of its format made by ffmpeg.
for fmt in png jpeg webp gif bmp tiff; do
  target="fuzz_image_$fmt"
  seeds="$out/corpus-$target"
  mkdir -p "$seeds"
  if [ -z "$(ls -A "$seeds")" ]; then
    for size in 1x1 7x5 33x17; do
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size" -frames:v 1 "$seeds/seed-$size.$fmt" || true
    done
  fi
  Fmt="$(tr a-z A-Z <<<"${fmt:0:1}")${fmt:1}"
  clang++-19 "${flags[@]}" -I/usr/include/stb -I/usr/include/libpng16 -DFUZZ_FORMAT="$Fmt" tests/fuzz/fuzz_image.cpp \
    "${image_srcs[@]}" "${image_libs[@]}" -o "$out/$target"
  echo "== $target for ${secs}s"
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$secs" -rss_limit_mb=4096 \
      -max_len=262144 -print_final_stats=1 "corpus-$target" 2>&1 | tail -n 25) || status=1
done
exit $status
