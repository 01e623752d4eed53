// Byte counts as the page writes them. Each caller keeps the units its texts have always had:
// the evidence list counts in powers of 1000, archives, the toolbox and the generated document
// in powers of 1024; all label them "KB", "MB" and "GB".

/** The units of a byte text from bytes up (B, KB, MB, GB), each with its decimals; null for a unit left out. */
export interface ByteUnits {
  base: 1000 | 1024;
  units: readonly (readonly [label: string, decimals: number] | null)[];
}

/** Powers of 1000 from bytes to GB: "999 B", "1.5 KB", "3 MB", "1.23 GB" (the evidence list). */
export const decimalUnits: ByteUnits = { base: 1000, units: [['B', 0], ['KB', 1], ['MB', 0], ['GB', 2]] };

/** Powers of 1024, "x.y KB" below one MiB, else "x.y MB" (archives and the toolbox). */
export const binaryUnits: ByteUnits = { base: 1024, units: [null, ['KB', 1], ['MB', 1]] };

/** Powers of 1024 in MB only, "x.y MB" (the generated document). */
export const megabyteUnits: ByteUnits = { base: 1024, units: [null, null, ['MB', 1]] };

/** A byte count in the largest unit it reaches, or the smallest unit the units keep. */
export function formatByteSize(bytes: number, { base, units }: ByteUnits): string {
  let step = units.findIndex((u) => u !== null);
  for (let i = units.length - 1; i > step; i -= 1) {
    if (units[i] && bytes >= base ** i) {
      step = i;
      break;
    }
  }
  const [label, decimals] = units[step]!;
  return `${(bytes / base ** step).toFixed(decimals)} ${label}`;
}
