// The side-by-side of each asset's preview render and its Cycles render: compare.png (two
// pairs to a row, the preview's on the left of each) and compare.html (with the names).
// usage: node scripts/compare_sheet.mjs OUT_DIR NAME=PREVIEW_PNG=CYCLES_PNG...
import fs from 'node:fs';
import path from 'node:path';

import { readPng, writePng } from '../tests/render/png.mjs';

const [out, ...pairs] = process.argv.slice(2);
if (!out || pairs.length === 0) {
    console.error('usage: node compare_sheet.mjs OUT_DIR NAME=PREVIEW_PNG=CYCLES_PNG...');
    process.exit(2);
}
const kTile = 256, kGap = 8, kPairsPerRow = 2;
const rows = pairs.map((pair) => {
    const [name, preview, cycles] = pair.split('=');
    return { name, preview, cycles, pictures: [readPng(preview), readPng(cycles)] };
});
// Two pairs to a row, each pair the preview's render then Cycles'; the pairs apart by a
// wider gap. Each picture scaled to the tile by the nearest pixel; the gaps white.
const kPairWidth = 2 * kTile + kGap;
const columns = Math.min(kPairsPerRow, rows.length), lines = Math.ceil(rows.length / kPairsPerRow);
const width = 4 * kGap + columns * (kPairWidth + 4 * kGap), height = kGap + lines * (kTile + kGap);
writePng(path.join(out, 'compare.png'), width, height, (x, y) => {
    const line = Math.floor((y - kGap) / (kTile + kGap)), ty = y - kGap - line * (kTile + kGap);
    const pair = Math.floor((x - 4 * kGap) / (kPairWidth + 4 * kGap)), px = x - 4 * kGap - pair * (kPairWidth + 4 * kGap);
    const k = line * kPairsPerRow + pair, side = px < kTile ? 0 : 1, tx = side === 0 ? px : px - kTile - kGap;
    if (line < 0 || k >= rows.length || pair < 0 || pair >= columns || ty >= kTile || px < 0 || px >= kPairWidth ||
        tx < 0 || tx >= kTile) {
        return [1, 1, 1];
    }
    const picture = rows[k].pictures[side];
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
