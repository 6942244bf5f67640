// Text in the browser: the characters of a run as the module's paint core
// converts them (without glibc's iconv), and the CSS families a Macintosh
// font name is painted with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cssFamilies } from '../src/text.mjs';
import { loadModule } from '../src/module.mjs';
import { missing } from './common.mjs';

const skip = missing({ corpus: false, tool: false }) ?? false;

test('characters convert as Mac OS Roman, or from the run\'s code page', { skip }, async () => {
  const m = await loadModule();
  const characterText = (code, charSet) => {
    const n = m._pw_character(code, charSet);
    return new TextDecoder().decode(m.HEAPU8.subarray(m._pw_character_text(), m._pw_character_text() + n));
  };
  const cases = [
    [0x41, 0, 'A'],
    [0x80, 0, 'Ä'],
    [0xa5, 0, '•'],
    [0xd2, 0, '“'],
    [0xdb, 0, '€'],
    [0xff, 0, 'ˇ'],
    // Codes up to 255 are Mac OS Roman whatever the character set.
    [0xe9, 932 << 16, 'È'],
    [0x82a0, 932 << 16, 'あ'],
    [0xa4a4, 950 << 16, '中'],
    [0x80, 1252 << 16, 'Ä'],
    // A character its code page does not have is none.
    [0x817f, 932 << 16, ''],
    // Two bytes with no code page: each one as Mac OS Roman.
    [0x4142, 0, 'AB'],
    [0x10000, 0, ''],
  ];
  for (const [code, charSet, want] of cases) assert.equal(characterText(code, charSet), want, code.toString(16));
});

test('font names map to their faces, stand-ins and a generic family', () => {
  const cases = [
    ['Helvetica', ['"Helvetica"', '"Nimbus Sans"'], 'sans-serif'],
    ['Geneva', ['"Geneva"', '"Helvetica"', '"Nimbus Sans"'], 'sans-serif'],
    ['Monaco', ['"Monaco"', '"Courier"', '"Nimbus Mono PS"'], 'monospace'],
    ['New York', ['"New York"', '"Times"', '"Nimbus Roman"'], 'serif'],
    ['Symbol', ['"Symbol"', '"Standard Symbols PS"'], 'serif'],
    ['Garamond', ['"Garamond"'], 'serif'],
    ['Gill Sans', ['"Gill Sans"'], 'sans-serif'],
    ['Bad"Name\\', ['"BadName"'], 'sans-serif'],
    ['', [], 'sans-serif'],
  ];
  for (const [name, faces, generic] of cases) {
    const list = cssFamilies(name).split(', ');
    assert.deepEqual(list.slice(0, faces.length), faces, name);
    assert.equal(list[list.length - 1], generic, name);
  }
});
