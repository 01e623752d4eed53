// Text bound for WordprocessingML. XML 1.0 forbids the control characters U+0000 to U+001F other
// than tab, line feed and carriage return, and word processors refuse a file that holds one, so
// every text from a case loses them before it enters a DOCX part.

// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;

/** The text without the control characters an XML part may not hold. */
export function stripXmlControlChars(text: string): string {
  return text.replace(FORBIDDEN, '');
}
