// Contact and support addresses of this build. They are settings of the build, given when the
// page is built (QUILLMARK_SUPPORT_SITE, QUILLMARK_SUPPORT_EMAIL, QUILLMARK_WEBSITE,
// QUILLMARK_SUPPORT_QR); a build without them shows no support links. The contact details of
// the remote software configuration take precedence when it has them.
declare const __QM_BRAND__: { supportSite: string; supportEmail: string; website: string; supportQr: string };

const built = typeof __QM_BRAND__ === 'undefined' ? undefined : __QM_BRAND__;

export const brand = {
  supportSite: built?.supportSite ?? '',
  supportEmail: built?.supportEmail ?? '',
  website: built?.website ?? '',
  supportQr: built?.supportQr ?? '',
} as const;
