// The Terms of Service, the Privacy Policy and the open-source notices, shown by the
// first-launch gate and the agreement panel: in traditional or simplified Chinese for a Chinese
// interface, else in English.

export interface AgreementParagraph {
  text: string;
  bold?: boolean;
}

export interface AgreementSection {
  title: string;
  paragraphs: AgreementParagraph[];
}

export type AgreementTab = 'terms' | 'privacy' | 'licenses';

export const AGREEMENT_VERSION = '2026-09-12';

const p = (text: string, bold = false): AgreementParagraph => (bold ? { text, bold } : { text });

const termsEn: AgreementSection[] = [
  { title: '1. Scope', paragraphs: [
    p('These terms govern your use of Quillmark, a desktop program that turns evidence recordings into evidence documents. By choosing “Get started” you accept them.'),
  ] },
  { title: '2. Your data stays with you', paragraphs: [
    p('Cases, videos, screenshots and exported documents are stored only in the folders you choose on this computer. The program does not upload case content anywhere.', true),
    p('You are responsible for keeping backups of your case folders and for the lawful handling of the material you import.'),
  ] },
  { title: '3. Licence to use', paragraphs: [
    p('You may install and use the program for your own professional work. You may not resell it, remove its notices, or present its output as having been produced or certified by anyone other than you.'),
  ] },
  { title: '4. Evidence and verification', paragraphs: [
    p('The program organises and presents evidence. It does not replace notarisation, forensic examination or the judgement of a court. Hash values prove only that a file is unchanged since it was hashed.', true),
    p('Trust credentials come from external tools; the program records them as you enter them and does not verify them.'),
  ] },
  { title: '5. No warranty', paragraphs: [
    p('The program is provided “as is”. To the extent the law allows, the maker is not liable for lost data, lost profits or indirect damage arising from its use. Check every exported document before you file it.'),
  ] },
  { title: '6. Changes', paragraphs: [
    p('These terms may be updated with new versions of the program. A changed version is announced in the program, and continuing to use it means accepting the change.'),
  ] },
];

const termsZh: AgreementSection[] = [
  { title: '一、适用范围', paragraphs: [
    p('本协议约束您对 Stillmaker（把证据录像整理为证据文书的桌面软件）的使用。点击「开始使用」即表示您同意本协议。'),
  ] },
  { title: '二、数据归您所有', paragraphs: [
    p('案件、视频、截图与导出文档只保存在您在本机选定的目录中，软件不会把任何案件内容上传到任何地方。', true),
    p('请自行备份案件目录，并依法处理您导入的材料。'),
  ] },
  { title: '三、使用许可', paragraphs: [
    p('您可以为自己的执业工作安装和使用本软件；不得转售本软件、删除其中的声明，或把软件生成的结果表述为由他人制作或认证。'),
  ] },
  { title: '四、证据与核验', paragraphs: [
    p('软件负责整理与呈现证据，不替代公证、司法鉴定或法院的判断。哈希值只能证明文件自计算之后未被改动。', true),
    p('可信标识由外部工具给出，软件只按您的填写登记，不对其真实性作核验。'),
  ] },
  { title: '五、免责', paragraphs: [
    p('本软件按「现状」提供。在法律允许的范围内，对因使用本软件造成的数据丢失、利润损失或间接损失，开发者不承担责任。提交前请逐一核对导出的文书。'),
  ] },
  { title: '六、协议变更', paragraphs: [
    p('本协议可能随新版本更新，变更将在软件内提示；继续使用即视为接受变更后的协议。'),
  ] },
];

const termsHant: AgreementSection[] = [
  { title: '一、適用範圍', paragraphs: [
    p('本協議約束您對 Stillmaker（把證據錄影整理為證據文書的桌面軟體）的使用。點選「開始使用」即表示您同意本協議。'),
  ] },
  { title: '二、資料歸您所有', paragraphs: [
    p('案件、影片、截圖與匯出文件只儲存在您在本機選定的資料夾中，軟體不會把任何案件內容上傳到任何地方。', true),
    p('請自行備份案件資料夾，並依法處理您匯入的材料。'),
  ] },
  { title: '三、使用許可', paragraphs: [
    p('您可以為自己的執業工作安裝和使用本軟體；不得轉售本軟體、刪除其中的聲明，或把軟體產生的結果表述為由他人製作或認證。'),
  ] },
  { title: '四、證據與核驗', paragraphs: [
    p('軟體負責整理與呈現證據，不替代公證、司法鑑定或法院的判斷。雜湊值只能證明檔案自計算之後未被改動。', true),
    p('可信標識由外部工具給出，軟體只按您的填寫登記，不對其真實性作核驗。'),
  ] },
  { title: '五、免責', paragraphs: [
    p('本軟體按「現狀」提供。在法律允許的範圍內，對因使用本軟體造成的資料遺失、利潤損失或間接損失，開發者不承擔責任。提交前請逐一核對匯出的文書。'),
  ] },
  { title: '六、協議變更', paragraphs: [
    p('本協議可能隨新版本更新，變更將在軟體內提示；繼續使用即視為接受變更後的協議。'),
  ] },
];

const privacyEn: AgreementSection[] = [
  { title: '1. What stays on this computer', paragraphs: [
    p('All case data (case records, videos, screenshots, notes, tags and documents) is kept in encrypted case databases and folders on this computer. It is never sent to us.', true),
  ] },
  { title: '2. Diagnostics, only with your consent', paragraphs: [
    p('If you allow it, the program sends a short diagnostic report when it fails to start or shows a blank window: an error code, the program version, the operating system, the processor, the memory size, the device model and the web view’s version.'),
    p('Reports never contain case names, file names, file contents or screenshots. You can change your choice at any time in Settings → Privacy.', true),
    p('Whether or not you consent, a one-line record of each diagnostic is written to a log file on this computer so that you can send it to support yourself.'),
  ] },
  { title: '3. Update check', paragraphs: [
    p('When an update server is configured for your installation, the program asks it for the latest version number and the support contact details. The request carries no personal data or case data.'),
  ] },
  { title: '4. Your rights', paragraphs: [
    p('Because case data never leaves your computer, you control it fully: deleting a case folder deletes the case. For questions about diagnostics you have sent, contact support.'),
  ] },
];

const privacyZh: AgreementSection[] = [
  { title: '一、留在本机的数据', paragraphs: [
    p('所有案件数据（案件信息、视频、截图、备注、分类与文书）都保存在本机加密的案件库与案件目录中，从不发送给我们。', true),
  ] },
  { title: '二、诊断信息（需您同意）', paragraphs: [
    p('如您同意，软件在启动失败或窗口白屏时发送一条简短的诊断报告：错误码、软件版本、操作系统、处理器、内存大小、设备型号与网页视图版本。'),
    p('诊断报告不包含案名、文件名、文件内容或截图。您可随时在「软件设置 → 隐私」中更改选择。', true),
    p('无论是否同意，每条诊断都会在本机日志文件中记录一行，方便您自行发给技术支持。'),
  ] },
  { title: '三、版本检查', paragraphs: [
    p('如您的安装配置了更新服务器，软件会向其查询最新版本号与联系方式；该请求不携带任何个人数据或案件数据。'),
  ] },
  { title: '四、您的权利', paragraphs: [
    p('案件数据从不离开您的电脑，完全由您掌控：删除案件目录即删除该案件。关于已发送的诊断信息，请联系技术支持。'),
  ] },
];

const privacyHant: AgreementSection[] = [
  { title: '一、留在本機的資料', paragraphs: [
    p('所有案件資料（案件資訊、影片、截圖、備註、分類與文書）都儲存在本機加密的案件庫與案件資料夾中，從不傳送給我們。', true),
  ] },
  { title: '二、診斷資訊（需您同意）', paragraphs: [
    p('如您同意，軟體在啟動失敗或視窗白屏時傳送一則簡短的診斷報告：錯誤碼、軟體版本、作業系統、處理器、記憶體大小、裝置型號與網頁檢視版本。'),
    p('診斷報告不包含案名、檔名、檔案內容或截圖。您可隨時在「軟體設定 → 隱私」中變更選擇。', true),
    p('無論是否同意，每則診斷都會在本機記錄檔中記下一行，方便您自行發給技術支援。'),
  ] },
  { title: '三、版本檢查', paragraphs: [
    p('如您的安裝設定了更新伺服器，軟體會向其查詢最新版本號與聯絡方式；該請求不攜帶任何個人資料或案件資料。'),
  ] },
  { title: '四、您的權利', paragraphs: [
    p('案件資料從不離開您的電腦，完全由您掌控：刪除案件資料夾即刪除該案件。關於已傳送的診斷資訊，請聯絡技術支援。'),
  ] },
];

export interface LicenseEntry {
  name: string;
  version: string;
  license: string;
  holder: string;
}

export interface LicenseSection {
  title: string;
  entries: LicenseEntry[];
  text?: string;
}

const MIT_KONVA = `MIT License

Original work Copyright (C) 2011 - 2013 by Eric Rowell (KineticJS)
Modified work Copyright (C) 2014 - present by Anton Lavrenov (Konva)

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.`;

function licenseSections(lang: AgreementLanguage): LicenseSection[] {
  const pick = (texts: Record<AgreementLanguage, string>) => texts[lang];
  return [
    {
      title: pick({ en: '1. Canvas and annotation', zh: '一、画布与标注', hant: '一、畫布與標註' }),
      entries: [
        { name: 'konva', version: '10', license: 'MIT', holder: 'Anton Lavrenov' },
        { name: 'react-konva', version: '19', license: 'MIT', holder: 'Anton Lavrenov' },
      ],
      text: MIT_KONVA,
    },
    {
      title: pick({ en: '2. Interface rendering', zh: '二、界面渲染', hant: '二、介面繪製' }),
      entries: [
        { name: 'react', version: '19', license: 'MIT', holder: 'Meta Platforms, Inc. and affiliates' },
        { name: 'react-dom', version: '19', license: 'MIT', holder: 'Meta Platforms, Inc. and affiliates' },
        { name: 'scheduler', version: '0.28', license: 'MIT', holder: 'Meta Platforms, Inc. and affiliates' },
      ],
    },
    {
      title: pick({ en: '3. Other components', zh: '三、其他组件', hant: '三、其他元件' }),
      entries: [
        { name: 'lucide-react', version: '1', license: 'ISC', holder: 'Lucide Contributors' },
        { name: 'docx', version: '9', license: 'MIT', holder: 'Dolan Miu' },
        { name: 'pdf-lib', version: '1', license: 'MIT', holder: 'Andrew Dillon' },
        { name: 'fflate', version: '0.8', license: 'MIT', holder: 'Arjun Barrett' },
        { name: 'GTK', version: '3', license: 'LGPL-2.1-or-later', holder: 'The GTK Team' },
        { name: 'WebKitGTK', version: '2', license: 'LGPL-2.1-or-later / BSD-2-Clause', holder: 'The WebKitGTK Team' },
        { name: 'SQLCipher', version: '4', license: 'BSD-3-Clause', holder: 'Zetetic LLC' },
        { name: 'FFmpeg', version: '5', license: 'LGPL-2.1-or-later / GPL-2.0-or-later', holder: 'The FFmpeg developers' },
      ],
    },
    {
      title: pick({ en: '4. Notes', zh: '四、说明', hant: '四、說明' }),
      entries: [],
      text: pick({
        en: 'The open-source components of the interface are under permissive licences (MIT or ISC) and their licence notices are unchanged. GTK and WebKitGTK are used unmodified as shared system libraries; FFmpeg is run unmodified as a separate program. The complete licence texts are in “THIRD-PARTY-NOTICES.md” in the installation folder, or on request.',
        zh: '界面所用的开源组件均采用宽松许可证（MIT 或 ISC），其许可声明保持原样。GTK、WebKitGTK 作为系统共享库原样使用；FFmpeg 作为独立程序调用，未经修改。完整的许可证文本见安装目录中的 “THIRD-PARTY-NOTICES.md”，亦可向我们索取。',
        hant: '介面所用的開源元件均採用寬鬆授權條款（MIT 或 ISC），其授權聲明保持原樣。GTK、WebKitGTK 作為系統共用程式庫原樣使用；FFmpeg 作為獨立程式呼叫，未經修改。完整的授權條款文字見安裝資料夾中的 “THIRD-PARTY-NOTICES.md”，亦可向我們索取。',
      }),
    },
  ];
}

/** Which text an interface language reads: traditional Chinese, simplified Chinese, else English. */
export type AgreementLanguage = 'en' | 'zh' | 'hant';

export function agreementLanguage(locale: string): AgreementLanguage {
  if (locale === 'zh-Hant') return 'hant';
  return locale.startsWith('zh') ? 'zh' : 'en';
}

/** The agreement documents in the language of the interface. */
export function agreementDocument(tab: 'terms' | 'privacy', locale: string): AgreementSection[] {
  const documents = {
    terms: { en: termsEn, zh: termsZh, hant: termsHant },
    privacy: { en: privacyEn, zh: privacyZh, hant: privacyHant },
  };
  return documents[tab][agreementLanguage(locale)];
}

export function licenseDocument(locale: string): LicenseSection[] {
  return licenseSections(agreementLanguage(locale));
}
