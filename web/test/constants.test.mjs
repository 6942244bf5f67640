// The canvas player's constants are the C++ headers' own: the committed
// web/src/list-constants.mjs is what the generator makes of them now, and
// the generator reads every form of constant the headers use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { constants, generate, OUTPUT } from '../tools/list-constants.mjs';
import { sourceDir } from './common.mjs';

test('list-constants.mjs matches the headers it is generated from', () => {
  assert.equal(readFileSync(path.join(sourceDir, OUTPUT), 'utf8'), generate(),
    'run node web/tools/list-constants.mjs after changing render/core/display_list.h or render/browser/list_layout.h');
});

test('the generator reads scoped and plain enums and constexpr flags, and refuses what it cannot read', () => {
  const source = `
    // enum class Ignored : uint8_t { Commented = 9 };
    enum class Kind : uint8_t {
      A = 0, // the first
      B = 5,
      C,
    };
    enum Field { F_X, F_Y = 4, F_Z, F_FIELDS };
    constexpr uint8_t kFlag = 0x10;
    constexpr uint32_t kMask = 7u;`;
  assert.deepEqual(constants(source), [
    'export const Kind = Object.freeze({ A: 0, B: 5, C: 6 });',
    'export const F_X = 0;', 'export const F_Y = 4;', 'export const F_Z = 5;', 'export const F_FIELDS = 6;',
    'export const kFlag = 16;', 'export const kMask = 7;',
  ]);
  assert.throws(() => constants('enum E { A = B + 1 };'), /E::A is not a plain number/);
});
