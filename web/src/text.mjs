// Text for the canvas player: the CSS families a Macintosh font name is
// painted with (the paint core gives the characters as UTF-8).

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
