#!/usr/bin/env node
// The npm package's command: runs subseqgen.wasm, which lies beside this
// file, through Node's WASI (preview 1) with the process's arguments,
// standard streams and exit status. It prints nothing of its own and never
// touches process.stdout or process.stderr: Node would make a pipe behind
// them non-blocking, which the caller shares.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');

// The locale whose numbers the user reads: the first of LC_ALL, LC_NUMERIC
// and LANG that is set and not empty, as the C library takes them ('C' for
// the C locale, by any of its names). When none is set, the C locale, as the
// C library gives it, except on Windows, where the environment names no
// locale: there undefined, for the user's default locale. (Node's default
// elsewhere would follow LC_MESSAGES, which names no locale of numbers.)
function numericLocale(environment) {
  for (const variable of ['LC_ALL', 'LC_NUMERIC', 'LANG']) {
    const value = environment[variable];
    if (value) return value;
  }
  return process.platform === 'win32' ? undefined : 'C';
}

// The decimal mark of the locale named `name` (a POSIX name such as
// de_DE.UTF-8, or undefined for the user's default), from the runtime's own
// locale data; '.' for the C locale and for a locale the data does not know.
function decimalMark(name) {
  let tag;
  if (name !== undefined) {
    if (name === 'C' || name === 'POSIX' || name.startsWith('C.')) return '.';
    // language_TERRITORY.codeset@modifier: the language and territory name it.
    tag = name.replace(/[.@].*$/, '').replace(/_/g, '-');
    try {
      if (Intl.NumberFormat.supportedLocalesOf([tag]).length === 0) return '.';
    } catch {
      return '.';
    }
  }
  const decimal = new Intl.NumberFormat(tag).formatToParts(0.5).find((part) => part.type === 'decimal');
  return decimal === undefined ? '.' : decimal.value;
}

const wasi = new WASI({
  version: 'preview1',
  args: ['subseqgen', ...process.argv.slice(2)],
  // The program reads nothing from its environment but the decimal mark.
  env: { SUBSEQGEN_DECIMAL_MARK: decimalMark(numericLocale(process.env)) },
  returnOnExit: true,
});
const program = new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'subseqgen.wasm')));
// The import object by its module's name, which every Node with WASI
// preview 1 takes (getImportObject() came after Node 18).
const status = wasi.start(new WebAssembly.Instance(program, { wasi_snapshot_preview1: wasi.wasiImport }));
// Node announces WASI as experimental on standard error from its next tick;
// the run never yields one, and this exit ends Node before any.
process.exit(status);
