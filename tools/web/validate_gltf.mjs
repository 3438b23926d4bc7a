// Runs the Khronos glTF validator over .gltf and .glb files (and every one of a folder) and
// prints one line per asset with its counts, then each issue of severity error, warning,
// information or hint. Exit status: 0 when no asset has an error or a warning, 1 when one
// has, 2 when the validator or a file cannot be read.
// Usage: node validate_gltf.mjs PATH...
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const severityNames = ['error', 'warning', 'info', 'hint'];

function assets(paths) {
  const found = [];
  for (const p of paths) {
    if (fs.statSync(p).isDirectory()) {
      for (const name of fs.readdirSync(p).sort()) {
        if (name.endsWith('.gltf') || name.endsWith('.glb')) found.push(path.join(p, name));
      }
    } else {
      found.push(p);
    }
  }
  return found;
}

async function validate(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  return validator.validateBytes(bytes, {
    uri: path.basename(file),
    format: file.endsWith('.glb') ? 'glb' : 'gltf',
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      Promise.resolve(new Uint8Array(fs.readFileSync(path.resolve(path.dirname(file), decodeURIComponent(uri))))),
  });
}

let status = 0;
try {
  const files = assets(process.argv.slice(2));
  if (files.length === 0) throw new Error('no .gltf file given');
  for (const file of files) {
    const report = await validate(file);
    const i = report.issues;
    console.log(`${file}: ${i.numErrors} error(s), ${i.numWarnings} warning(s), ${i.numInfos} info(s), ` +
                `${i.numHints} hint(s)`);
    for (const m of i.messages) {
      console.log(`  ${severityNames[m.severity]} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
    }
    if (i.numErrors > 0 || i.numWarnings > 0) status = Math.max(status, 1);
  }
} catch (error) {
  console.error(`validate_gltf: ${error.message ?? error}`);
  status = 2;
}
process.exit(status);
