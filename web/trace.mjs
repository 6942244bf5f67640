#!/usr/bin/env node
// web/trace.mjs FILE [OPTIONS]: the module's `pictconv trace`, run with
// Node; it prints exactly what pictconv trace prints and exits as it does.
import { readFileSync } from 'node:fs';
import { loadModule, runCommand } from './src/module.mjs';

const args = process.argv.slice(2);
const m = await loadModule();
// The named file is placed at the same path in the module's file system, so
// that messages name it as pictconv names it. Standard input ('-'), unless
// it is a terminal, is read here into a file of its own, which messages
// call '-' again.
const files = {};
const STDIN_COPY = '/tmp/standard-input';
const stdinAt = process.stdin.isTTY ? -1 : args.indexOf('-');
if (stdinAt >= 0) {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  files[STDIN_COPY] = Buffer.concat(chunks);
  args[stdinAt] = STDIN_COPY;
}
for (const a of args) {
  if (!a.startsWith('-') && !(a in files)) {
    try {
      files[a] = readFileSync(a);
    } catch {
      // Not readable here: the command says so, as pictconv does.
    }
  }
}
let pending = [];
let size = 0;
const flush = () => {
  if (pending.length) process.stdout.write(pending.join(''));
  pending = [];
  size = 0;
};
const { status, err } = runCommand(m, ['trace', ...args], files, (line) => {
  pending.push(line + '\n');
  size += line.length;
  if (size > 1 << 20) flush();
});
flush();
for (const line of err) process.stderr.write(line.replaceAll(`${STDIN_COPY}:`, '-:') + '\n');
process.exitCode = status;
