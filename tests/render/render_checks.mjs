// Render checks on pixels: single-parameter sphere fixtures rendered by tools/web/render.mjs
// in headless Chromium, each check a row of one table (the materials it renders, what it
// measures, what must hold).
// usage: node render_checks.mjs WEB_DIR WORK_DIR
// Exit status: 0 passed, 1 failed, 77 no Chromium or no npm packages (skipped).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { readPng } from './png.mjs';
import { writeSphereAsset } from './sphere_fixture.mjs';
import { centreColour, chromiumOrSkip, contrast, highlightColour, maxDifference, peakLuminance } from './measure.mjs';

const [webDir, work] = process.argv.slice(2);
if (!webDir || !work) {
    console.error('usage: node render_checks.mjs WEB_DIR WORK_DIR');
    process.exit(2);
}
const chromium = chromiumOrSkip(webDir);

const pbr = (baseColorFactor, metallicFactor, roughnessFactor, extensions) => ({
    pbrMetallicRoughness: { baseColorFactor, metallicFactor, roughnessFactor },
    ...(extensions ? { extensions } : {}),
});
const kRed = [1, 0, 0, 1];
const kGrey = [0.18, 0.18, 0.18, 1];
const kBlue = [0, 0, 1, 1];
const kWhite = [1, 1, 1, 1];

const materials = {
    red_diffuse: pbr(kRed, 0, 1),
    red_diffuse_again: pbr(kRed, 0, 1),
    grey_roughness_005: pbr(kGrey, 0, 0.05),
    grey_roughness_08: pbr(kGrey, 0, 0.8),
    blue_metal: pbr(kBlue, 1, 0.5),
    blue_dielectric: pbr(kBlue, 0, 0.5),
    // Without a specular reflection the room's reflection does not hide what comes through.
    glass: pbr(kWhite, 0, 0, { KHR_materials_transmission: { transmissionFactor: 1 },
                               KHR_materials_specular: { specularFactor: 0 } }),
    white_opaque: pbr(kWhite, 0, 0, { KHR_materials_specular: { specularFactor: 0 } }),
    rough_base: pbr(kGrey, 0, 0.9),
    rough_base_clearcoat: pbr(kGrey, 0, 0.9, { KHR_materials_clearcoat: { clearcoatFactor: 1, clearcoatRoughnessFactor: 0.05 } }),
};

const fmt = (v) => (Array.isArray(v) ? `[${v.map((x) => x.toFixed(3)).join(', ')}]` : v.toFixed(3));

// Each row: what it shows, and a function of the renders (by material name) that returns
// [holds, what was measured].
const checks = [
    ['a constant red diffuse material renders red at the sphere centre', (r) => {
        const [red, green, blue] = centreColour(r.red_diffuse);
        return [red > 0.4 && green < 0.3 * red && blue < 0.3 * red, `centre ${fmt([red, green, blue])}`];
    }],
    ['two renders of one material agree within 2/255 on every pixel', (r) => {
        const d = maxDifference(r.red_diffuse, r.red_diffuse_again);
        return [d <= 2 / 255, `largest difference ${fmt(d)}`];
    }],
    ['roughness 0.05 shows a sharper highlight (higher peak luminance) than roughness 0.8', (r) => {
        const smooth = peakLuminance(r.grey_roughness_005), rough = peakLuminance(r.grey_roughness_08);
        return [smooth > rough + 0.1, `peak ${fmt(smooth)} against ${fmt(rough)}`];
    }],
    ['metallic 1 tints the reflection with the base colour; a dielectric reflects white', (r) => {
        // The highlight of the metal keeps the blue of its base colour where the tone
        // mapping leaves any; the dielectric's is the room's white over its blue diffuse.
        const metal = highlightColour(r.blue_metal), dielectric = highlightColour(r.blue_dielectric);
        const tint = (c) => c[2] - Math.max(c[0], c[1]);
        return [tint(metal) > tint(dielectric) + 0.1,
                `highlight of the metal ${fmt(metal)}, of the dielectric ${fmt(dielectric)}`];
    }],
    ['a transmissive material lets the checker show through (contrast inside the silhouette)', (r) => {
        const glass = contrast(r.glass), opaque = contrast(r.white_opaque);
        return [glass > 0.15 && glass > 2 * opaque, `contrast ${fmt(glass)} against ${fmt(opaque)} opaque`];
    }],
    ['a clear coat adds a highlight over a rough base', (r) => {
        const coated = peakLuminance(r.rough_base_clearcoat), bare = peakLuminance(r.rough_base);
        return [coated > bare + 0.1, `peak ${fmt(coated)} against ${fmt(bare)} without the coat`];
    }],
];

fs.rmSync(work, { recursive: true, force: true });
const assets = path.join(work, 'assets');
const out = path.join(work, 'renders');
fs.mkdirSync(assets, { recursive: true });
const files = Object.entries(materials).map(([name, material]) => {
    const file = path.join(assets, `${name}.gltf`);
    writeSphereAsset(file, { name, ...material });
    return file;
});
const run = spawnSync(process.execPath, [path.join(webDir, 'render.mjs'), '--chromium', chromium, '--out', out, ...files],
                      { encoding: 'utf8' });
if (run.status !== 0) {
    console.error(`render.mjs exited ${run.status}:\n${run.stderr}`);
    process.exit(1);
}
const renders = Object.fromEntries(Object.keys(materials).map((name) => [name, readPng(path.join(out, `${name}.png`))]));

// The viewer, opened from the file system as a user would (with the flag it needs),
// shows the asset it is asked for on the same stage: red at the centre.
async function viewerCentre(asset) {
    const { launchChromium } = await import(pathToFileURL(path.join(path.resolve(webDir), 'chromium.mjs')));
    const { browser, close } = await launchChromium(chromium, ['--allow-file-access-from-files']);
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await page.setViewport({ width: 300, height: 300 });
        await page.goto(`${pathToFileURL(path.join(out, 'viewer.html'))}?asset=${encodeURIComponent(asset)}`);
        await page.waitForFunction(() => document.getElementById('message').textContent === '' &&
                                         document.getElementById('assets').value !== '', { timeout: 30000 });
        const centre = await page.evaluate(() => {
            const canvas = document.getElementById('view');
            const probe = document.createElement('canvas');
            probe.width = canvas.width;
            probe.height = canvas.height;
            const context = probe.getContext('2d');
            context.drawImage(canvas, 0, 0);
            return Array.from(context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data.slice(0, 3));
        });
        return [centre.map((v) => v / 255), errors];
    } finally {
        await close();
    }
}

let failed = 0;
{
    const asset = '../assets/red_diffuse.gltf';
    const [[red, green, blue], errors] = await viewerCentre(asset).catch((e) => [[0, 0, 0], [e.message.split('\n')[0]]]);
    const holds = errors.length === 0 && red > 0.4 && green < 0.3 * red && blue < 0.3 * red;
    console.log(`${holds ? 'ok  ' : 'FAIL'} viewer.html?asset=${asset} shows it: centre ${fmt([red, green, blue])}` +
                (errors.length > 0 ? `; page errors: ${errors.join('; ')}` : ''));
    if (!holds) ++failed;
}
for (const [what, check] of checks) {
    const [holds, measured] = check(renders);
    console.log(`${holds ? 'ok  ' : 'FAIL'} ${what}: ${measured}`);
    if (!holds) ++failed;
}
for (const [name, picture] of Object.entries(renders)) {
    if (picture.width !== 512 || picture.height !== 512) {
        console.log(`FAIL ${name}.png is ${picture.width}x${picture.height}, not 512x512`);
        ++failed;
    }
}
process.exit(failed === 0 ? 0 : 1);
