// Brand values of this build: where the support pages live and how to reach support. The
// contact details of the remote software configuration take precedence when it has them.
export const brand = {
  supportSite: 'https://quillmark.app/docs',
  supportEmail: 'support@quillmark.app',
  website: 'https://quillmark.app',
  supportQr: 'https://quillmark.app/support-qr.png',
} as const;
