export function ImagesTool() {
  return null;
}
