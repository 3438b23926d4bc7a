// The side-by-side of each asset's preview render and its Cycles render: compare.png (rows
// of pairs, the preview's on the left) and compare.html (the same with the names).
// usage: node scripts/compare_sheet.mjs OUT_DIR NAME=PREVIEW_PNG=CYCLES_PNG...
import fs from 'node:fs';
import path from 'node:path';

import { readPng, writePng } from '../tests/render/png.mjs';

const [out, ...pairs] = process.argv.slice(2);
if (!out || pairs.length === 0) {
    console.error('usage: node compare_sheet.mjs OUT_DIR NAME=PREVIEW_PNG=CYCLES_PNG...');
    process.exit(2);
}
const kTile = 256, kGap = 8;
const rows = pairs.map((pair) => {
    const [name, preview, cycles] = pair.split('=');
    return { name, preview, cycles, pictures: [readPng(preview), readPng(cycles)] };
});
const width = kGap + 2 * (kTile + kGap), height = kGap + rows.length * (kTile + kGap);
// Each picture scaled to the tile by the nearest pixel; the gaps white.
writePng(path.join(out, 'compare.png'), width, height, (x, y) => {
    const row = Math.floor((y - kGap) / (kTile + kGap)), column = Math.floor((x - kGap) / (kTile + kGap));
    const tx = x - kGap - column * (kTile + kGap), ty = y - kGap - row * (kTile + kGap);
    if (row < 0 || row >= rows.length || column < 0 || column > 1 || tx >= kTile || ty >= kTile) return [1, 1, 1];
    const picture = rows[row].pictures[column];
    return picture.pixel(Math.floor(tx * picture.width / kTile), Math.floor(ty * picture.height / kTile));
});
const escape = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
const relative = (file) => escape(path.relative(out, file).split(path.sep).join('/'));
fs.writeFileSync(path.join(out, 'compare.html'), `<!doctype html>
<meta charset="utf-8">
<title>Preview and Cycles</title>
<style>body{font:14px sans-serif;background:#eee}figure{display:inline-block;margin:8px}img{width:256px;height:256px}</style>
<h1>The preview's render (three.js) beside Blender's Cycles render of the same glTF asset</h1>
${rows.map((r) => `<section><h2>${escape(r.name)}</h2>
<figure><img src="${relative(r.preview)}"><figcaption>preview</figcaption></figure>
<figure><img src="${relative(r.cycles)}"><figcaption>Cycles</figcaption></figure></section>`).join('\n')}
`);
console.log(`${path.join(out, 'compare.html')}, ${path.join(out, 'compare.png')}: ${rows.length} asset(s)`);
