// SHA-1 of picture bytes, the name of a DOCX media part. The platform's digest is used where the
// page has one (a secure context); elsewhere the same digest is computed here.

function hex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

/** The digest in plain script, for pages without the platform's crypto. */
export function sha1HexSync(data: Uint8Array): string {
  const len = data.length;
  const words = ((len + 8) >>> 6) + 1;
  const w = new Uint32Array(words * 16);
  for (let i = 0; i < len; i++) w[i >>> 2]! |= data[i]! << (24 - (i & 3) * 8);
  w[len >>> 2]! |= 0x80 << (24 - (len & 3) * 8);
  const bits = len * 8;
  w[words * 16 - 1] = bits >>> 0;
  w[words * 16 - 2] = Math.floor(bits / 0x100000000);
  let h0 = 0x67452301, h1 = 0xefcdab89, h2 = 0x98badcfe, h3 = 0x10325476, h4 = 0xc3d2e1f0;
  const m = new Uint32Array(80);
  for (let blk = 0; blk < words * 16; blk += 16) {
    for (let i = 0; i < 16; i++) m[i] = w[blk + i]!;
    for (let i = 16; i < 80; i++) {
      const v = m[i - 3]! ^ m[i - 8]! ^ m[i - 14]! ^ m[i - 16]!;
      m[i] = (v << 1) | (v >>> 31);
    }
    let a = h0, b = h1, c = h2, d = h3, e = h4;
    for (let i = 0; i < 80; i++) {
      let f: number, k: number;
      if (i < 20) { f = (b & c) | (~b & d); k = 0x5a827999; }
      else if (i < 40) { f = b ^ c ^ d; k = 0x6ed9eba1; }
      else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8f1bbcdc; }
      else { f = b ^ c ^ d; k = 0xca62c1d6; }
      const tmp = (((a << 5) | (a >>> 27)) + f + e + k + m[i]!) >>> 0;
      e = d; d = c; c = (b << 30) | (b >>> 2); b = a; a = tmp;
    }
    h0 = (h0 + a) >>> 0; h1 = (h1 + b) >>> 0; h2 = (h2 + c) >>> 0; h3 = (h3 + d) >>> 0; h4 = (h4 + e) >>> 0;
  }
  const out = new Uint8Array(20);
  const view = new DataView(out.buffer);
  [h0, h1, h2, h3, h4].forEach((h, i) => view.setUint32(i * 4, h));
  return hex(out);
}

export async function sha1Hex(data: Uint8Array): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (subtle) {
    try {
      return hex(new Uint8Array(await subtle.digest('SHA-1', data as BufferSource)));
    } catch {
      // A platform that refuses the digest here (an insecure context) gets the script one.
    }
  }
  return sha1HexSync(data);
}
