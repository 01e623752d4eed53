#pragma once
// Inside src/image only: one decoder per format and the step they all share.
#include <expected>
#include <span>

#include "image/decode.h"
#include "image/header.h"

namespace qm::image::detail {

//! Checks the picture against the limit and starts the sink. Every decoder calls it once it
//! knows the size and layout of its output, before it allocates any pixel buffer.
[[nodiscard]] std::expected<void, Error> start(RowSink& sink, const Info& info, const DecodeLimits& limits);

using Decoder = std::expected<Info, Error> (*)(std::span<const uint8_t>, RowSink&, const DecodeLimits&);

[[nodiscard]] std::expected<Info, Error> decode_png(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);
//! PNG through libpng alone, without the quick way decode_png tries first (for tests).
[[nodiscard]] std::expected<Info, Error> decode_png_libpng(std::span<const uint8_t> bytes, RowSink& sink,
                                                           const DecodeLimits& limits);
[[nodiscard]] std::expected<Info, Error> decode_jpeg(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);
[[nodiscard]] std::expected<Info, Error> decode_webp(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);
[[nodiscard]] std::expected<Info, Error> decode_gif(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);
[[nodiscard]] std::expected<Info, Error> decode_bmp(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);
[[nodiscard]] std::expected<Info, Error> decode_tiff(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits);

//! The size in a TIFF header (first directory).
[[nodiscard]] std::expected<ImageSize, std::string> tiff_header_size(std::span<const uint8_t> bytes);

}  // namespace qm::image::detail
