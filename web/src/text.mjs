// Text for the canvas painter: the CSS families a Macintosh font name is
// painted with, and the characters of a run as a JavaScript string.

// Mac OS Roman from 0x80 up, as glibc's iconv ("MACINTOSH") converts it.
const MAC_ROMAN_HIGH = [
  0xc4, 0xc5, 0xc7, 0xc9, 0xd1, 0xd6, 0xdc, 0xe1, 0xe0, 0xe2, 0xe4, 0xe3, 0xe5, 0xe7, 0xe9, 0xe8, 0xea, 0xeb, 0xed,
  0xec, 0xee, 0xef, 0xf1, 0xf3, 0xf2, 0xf4, 0xf6, 0xf5, 0xfa, 0xf9, 0xfb, 0xfc, 0x2020, 0xb0, 0xa2, 0xa3, 0xa7,
  0x2022, 0xb6, 0xdf, 0xae, 0xa9, 0x2122, 0xb4, 0xa8, 0x2260, 0xc6, 0xd8, 0x221e, 0xb1, 0x2264, 0x2265, 0xa5, 0xb5,
  0x2202, 0x2211, 0x220f, 0x3c0, 0x222b, 0xaa, 0xba, 0x3a9, 0xe6, 0xf8, 0xbf, 0xa1, 0xac, 0x221a, 0x192, 0x2248,
  0x394, 0xab, 0xbb, 0x2026, 0xa0, 0xc0, 0xc3, 0xd5, 0x152, 0x153, 0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019,
  0xf7, 0x25ca, 0xff, 0x178, 0x2044, 0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02, 0x2021, 0xb7, 0x201a, 0x201e, 0x2030,
  0xc2, 0xca, 0xc1, 0xcb, 0xc8, 0xcd, 0xce, 0xcf, 0xcc, 0xd3, 0xd4, 0xe01e, 0xd2, 0xda, 0xdb, 0xd9, 0x131, 0x2c6,
  0x2dc, 0xaf, 0x2d8, 0x2d9, 0x2da, 0xb8, 0x2dd, 0x2db, 0x2c7,
];

function macRoman(byte) {
  return String.fromCodePoint(byte < 0x80 ? byte : MAC_ROMAN_HIGH[byte - 0x80]);
}

// The decoders of the Windows code pages the filter names in a run's
// character set (bits 16..27), by the labels the browser knows them by.
const CODE_PAGE_LABELS = { 874: 'windows-874', 932: 'shift_jis', 936: 'gbk', 949: 'euc-kr', 950: 'big5' };
const decoders = new Map();
function decoderFor(codePage) {
  if (!decoders.has(codePage)) {
    let d = null;
    const label = CODE_PAGE_LABELS[codePage] ?? (codePage >= 1250 && codePage <= 1258 ? `windows-${codePage}` : null);
    try {
      if (label) d = new TextDecoder(label, { fatal: true });
    } catch {
      d = null;
    }
    decoders.set(codePage, d);
  }
  return decoders.get(codePage);
}

// One character of a run: codes up to 255 are Mac OS Roman, larger ones
// two bytes of the code page of `charSet`. Empty when it has no character.
export function characterText(code, charSet) {
  code >>>= 0;
  if (code > 0xffff) return '';
  if (code <= 0xff) return macRoman(code);
  const codePage = (charSet >>> 16) & 0xfff;
  if (codePage === 0) return macRoman(code >> 8) + macRoman(code & 0xff);
  const d = decoderFor(codePage);
  if (!d) return macRoman(code >> 8) + macRoman(code & 0xff);
  try {
    return d.decode(new Uint8Array([code >> 8, code & 0xff]));
  } catch {
    return '';
  }
}

// The printer fonts and the faces that are metric-compatible with them.
const FACES = {
  helvetica: ['Helvetica', 'Nimbus Sans', 'Nimbus Sans L', 'Liberation Sans', 'Arial'],
  arial: ['Arial', 'Liberation Sans', 'Nimbus Sans', 'Helvetica'],
  times: ['Times', 'Nimbus Roman', 'Nimbus Roman No9 L', 'Liberation Serif', 'Times New Roman'],
  'times new roman': ['Times New Roman', 'Liberation Serif', 'Nimbus Roman', 'Times'],
  courier: ['Courier', 'Nimbus Mono PS', 'Nimbus Mono L', 'Liberation Mono', 'Courier New'],
  'courier new': ['Courier New', 'Liberation Mono', 'Nimbus Mono PS', 'Courier'],
  palatino: ['Palatino', 'P052', 'Palatino Linotype', 'URW Palladio L'],
  symbol: ['Symbol', 'Standard Symbols PS', 'Standard Symbols L'],
  'zapf dingbats': ['Zapf Dingbats', 'D050000L', 'Dingbats'],
  bookman: ['Bookman', 'URW Bookman', 'URW Bookman L'],
  'avant garde': ['Avant Garde', 'URW Gothic', 'URW Gothic L'],
  'new century schoolbook': ['New Century Schoolbook', 'C059', 'Century Schoolbook L'],
  'zapf chancery': ['Zapf Chancery', 'Z003', 'URW Chancery L'],
};

// The screen fonts without a face of their own, and the printer font of
// about their measure; also the short names of printer fonts in menus.
const STAND_INS = {
  geneva: 'helvetica', chicago: 'helvetica', charcoal: 'helvetica', applfont: 'helvetica',
  'san francisco': 'helvetica', 'los angeles': 'helvetica', 'lucida grande': 'helvetica', monaco: 'courier',
  'new york': 'times', newyork: 'times', toronto: 'times', athens: 'times', london: 'times',
  venice: 'zapf chancery', cairo: 'zapf dingbats', mobile: 'zapf dingbats',
  'new century schlbk': 'new century schoolbook', newcenturyschlbk: 'new century schoolbook',
  zapfdingbats: 'zapf dingbats',
};

// The generic family for a name, by the words in it.
export function genericFamily(name) {
  const n = name.toLowerCase();
  const has = (w) => n.includes(w);
  if (has('symbol') || has('dingbat') || has('wingding') || n === 'cairo' || n === 'mobile') return 'symbol';
  if (has('courier') || has('monaco') || has('mono') || has('consol') || has('typewriter')) return 'monospace';
  const serif = ['times', 'new york', 'roman', 'serif', 'garamond', 'palatino', 'bookman', 'century', 'georgia',
    'toronto', 'athens', 'london', 'venice', 'baskerville', 'minion'];
  if (serif.some(has) || n === 'newyork') return has('sans') ? 'sans-serif' : 'serif';
  return 'sans-serif';
}

// The CSS font-family list for a Macintosh font name: the name itself, the
// faces that stand for it, and a generic family.
export function cssFamilies(name) {
  const lowered = name.toLowerCase();
  const key = FACES[lowered] ? lowered : STAND_INS[lowered];
  const names = [name, ...(key ? FACES[key] : [])].filter((n) => n.length > 0);
  let generic = genericFamily(key ?? name);
  if (generic === 'symbol') {
    names.push(...FACES.symbol);
    generic = 'serif';
  }
  const quoted = [...new Set(names.map((n) => n.replace(/["\\\n\r]/g, '')))].map((n) => `"${n}"`);
  return [...quoted, generic].join(', ');
}
