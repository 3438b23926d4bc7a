// Render checks on pixels, each a row of one table (what it shows, what it measures, what
// must hold), over two sets of renders: the materials of data/ through the whole road
// (`matimport preview`: the MDL module distilled and baked, the AxF manifest packed and
// converted; exported, rendered), and
// single-parameter sphere fixtures rendered by tools/web/render.mjs, for what that road
// cannot isolate. Then what preview leaves beside the renders: the sheet, the viewer and
// the contact sheet's cards.
// usage: node render_checks.mjs WEB_DIR WORK_DIR BIN_DIR (where matimport and axfpack are)
// Exit status: 0 passed, 1 failed, 77 no Chromium or no npm packages (skipped).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { readPng, writePng } from './png.mjs';
import { writeSphereAsset } from './sphere_fixture.mjs';
import { brightShareIn, centreColour, chromiumOrSkip, colourAt, contrast, highlightColour, highlightElongation, maxDifference,
         meanLuminance, peakLuminance } from './measure.mjs';

const [webDir, work, bin] = process.argv.slice(2);
if (!webDir || !work || !bin) {
    console.error('usage: node render_checks.mjs WEB_DIR WORK_DIR BIN_DIR');
    process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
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
    // A brushed metal: rougher along the tangent, round the sphere.
    metal_isotropic: pbr(kWhite, 1, 0.2),
    metal_anisotropic: pbr(kWhite, 1, 0.2, { KHR_materials_anisotropy: { anisotropyStrength: 0.8, anisotropyRotation: 0 } }),
};

// Red where the tone mapping leaves it: red well above green and blue.
const isRed = ([red, green, blue]) => red > 0.5 && green < 0.5 * red && blue < 0.5 * red;

// How much bluer than red and green a highlight is.
const tint = (c) => c[2] - Math.max(c[0], c[1]);

const fmt = (v) => (Array.isArray(v) ? `[${v.map((x) => x.toFixed(3)).join(', ')}]` : v.toFixed(3));

// Each row: what it shows, and a function of the renders (p: the pipeline's by material
// name, r: the fixtures' by name) that returns [holds, what was measured].
const checks = [
    ['through the whole road, a constant red diffuse MDL material renders red at the sphere centre', (p) => {
        const centre = centreColour(p.red_diffuse);
        return [isRed(centre), `centre ${fmt(centre)}`];
    }],
    ['through the whole road, MDL roughness 0.05 shows a sharper highlight (higher peak luminance) than 0.8', (p) => {
        const smooth = peakLuminance(p.grey_smooth), rough = peakLuminance(p.grey_rough);
        return [smooth > rough + 0.1, `peak ${fmt(smooth)} against ${fmt(rough)}`];
    }],
    ['through the whole road, an MDL metal (metallic 1) tints the reflection with the base colour; a dielectric reflects white', (p) => {
        const metal = highlightColour(p.blue_metal), dielectric = highlightColour(p.blue_plastic);
        const host = (name) => document.materials.find((m) => m.name === `${kPrefix}${name}`)
            .material.performance_material.parameters.metallic?.value;
        return [tint(metal) > tint(dielectric) + 0.1 && host('blue_metal') === 1 && !host('blue_plastic'),
                `highlight of the metal ${fmt(metal)} (metallic ${host('blue_metal')}), of the dielectric ` +
                `${fmt(dielectric)} (metallic ${host('blue_plastic')})`];
    }],
    ['through the whole road, an AxF clear coat adds a highlight over a rough base', (p) => {
        const coated = peakLuminance(p['Rough base, clear coat']), bare = peakLuminance(p['Rough base']);
        return [coated > bare + 0.1, `peak ${fmt(coated)} against ${fmt(bare)} without the coat`];
    }],
    ['through the whole road, an AxF scattering volume that no light crosses shows its diffuse albedo, glossy: light, yellow where blue is absorbed, under white highlights', (p) => {
        // Below the centre, clear of the room's reflections; a matte sphere's brightest
        // pixels would be its body's colour.
        const body = colourAt(p['Scattering resin'], 0, -0.2), highlight = highlightColour(p['Scattering resin']);
        const whiteness = (c) => c[2] / c[0];
        return [Math.min(body[0], body[1]) > 0.4 && body[2] < 0.8 * body[0] && whiteness(highlight) > whiteness(body) + 0.05,
                `body ${fmt(body)}, highlight ${fmt(highlight)}`];
    }],
    ['through the whole road, clear MDL glass lets the checker show through; white diffuse shows none', (p) => {
        const glass = contrast(p.clear_glass), white = contrast(p.white_diffuse);
        return [glass > 0.15 && white < 0.05, `contrast ${fmt(glass)} against ${fmt(white)}`];
    }],
    ['through the whole road, a brushed MDL metal has an elongated highlight; a polished one a round one', (p) => {
        const brushed = highlightElongation(p.brushed_metal), polished = highlightElongation(p.polished_metal);
        return [brushed > 2 && brushed > 1.5 * polished, `elongation ${fmt(brushed)} against ${fmt(polished)} polished`];
    }],
    ['through the whole road, clear MDL glass without a specular layer still reflects the room over the dark checker behind it', (p) => {
        // The sphere's upper left shows a black square of the board, refracted; only the
        // room's reflection lights part of it (without one, 0.1% of it is above 0.4).
        const reflected = brightShareIn(p.clear_glass, 0.17, 0.2, 0.43, 0.43, 0.4);
        return [reflected > 0.02, `share of the dark square lit above 0.4 ${fmt(reflected)}`];
    }],
    ...['AxF', 'MDL'].flatMap((kind) => [
        [`through the whole road, an ${kind} quadrant image lands on the sphere's front the right way up and unmirrored`, (p) => {
            // Red marks the image's top, green its left half (kQuadrants).
            const [ul, ur, ll, lr] = [[-1, 1], [1, 1], [-1, -1], [1, -1]].map(([x, y]) => colourAt(p[`${kind} quadrants`], 0.2 * x, 0.2 * y));
            const holds = Math.min(ul[0], ur[0]) > Math.max(ll[0], lr[0]) + 0.3 &&
                          Math.min(ul[1], ll[1]) > Math.max(ur[1], lr[1]) + 0.3;
            return [holds, `upper left ${fmt(ul)}, upper right ${fmt(ur)}, lower left ${fmt(ll)}, lower right ${fmt(lr)}`];
        }],
        [`through the whole road, an ${kind} normal map tilted to the image's top shades like a surface turned up to the light`, (p) => {
            // The room is lit from above (the plain sphere's upper half is the brighter):
            // normals turned towards the top of the image, north on the sphere, catch more.
            const plain = p[`${kind} plain`];
            const above = colourAt(plain, 0, 0.25), below = colourAt(plain, 0, -0.25);
            const lum = (c) => 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            const up = meanLuminance(p[`${kind} tilted up`]), down = meanLuminance(p[`${kind} tilted down`]);
            return [lum(above) > lum(below) + 0.05 && up > down + 0.05,
                    `plain above ${fmt(lum(above))}, below ${fmt(lum(below))}; tilted up ${fmt(up)}, down ${fmt(down)}`];
        }],
    ]),
    ['a constant red diffuse material renders red at the sphere centre', (p, r) => {
        const centre = centreColour(r.red_diffuse);
        return [isRed(centre), `centre ${fmt(centre)}`];
    }],
    ['two renders of one material agree within 2/255 on every pixel', (p, r) => {
        const d = maxDifference(r.red_diffuse, r.red_diffuse_again);
        return [d <= 2 / 255, `largest difference ${fmt(d)}`];
    }],
    ['roughness 0.05 shows a sharper highlight (higher peak luminance) than roughness 0.8', (p, r) => {
        const smooth = peakLuminance(r.grey_roughness_005), rough = peakLuminance(r.grey_roughness_08);
        return [smooth > rough + 0.1, `peak ${fmt(smooth)} against ${fmt(rough)}`];
    }],
    ['metallic 1 tints the reflection with the base colour; a dielectric reflects white', (p, r) => {
        // The highlight of the metal keeps the blue of its base colour where the tone
        // mapping leaves any; the dielectric's is the room's white over its blue diffuse.
        const metal = highlightColour(r.blue_metal), dielectric = highlightColour(r.blue_dielectric);
        return [tint(metal) > tint(dielectric) + 0.1,
                `highlight of the metal ${fmt(metal)}, of the dielectric ${fmt(dielectric)}`];
    }],
    ['a transmissive material lets the checker show through (contrast inside the silhouette)', (p, r) => {
        const glass = contrast(r.glass), opaque = contrast(r.white_opaque);
        return [glass > 0.15 && glass > 2 * opaque, `contrast ${fmt(glass)} against ${fmt(opaque)} opaque`];
    }],
    ['an anisotropic metal has an elongated highlight; an isotropic one a round one', (p, r) => {
        const brushed = highlightElongation(r.metal_anisotropic), round = highlightElongation(r.metal_isotropic);
        return [brushed > 2 && brushed > 1.5 * round, `elongation ${fmt(brushed)} against ${fmt(round)} isotropic`];
    }],
    ['a clear coat adds a highlight over a rough base', (p, r) => {
        const coated = peakLuminance(r.rough_base_clearcoat), bare = peakLuminance(r.rough_base);
        return [coated > bare + 0.1, `peak ${fmt(coated)} against ${fmt(bare)} without the coat`];
    }],
];

fs.rmSync(work, { recursive: true, force: true });

// The fixtures, rendered by render.mjs alone.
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

// The materials of data/ through matimport preview, with the Chromium found here: the
// document of the run, and the renders by material name (an MDL name without its module).
// --lenient: a clear coat's IOR is a loss of the AxF conversion, not of the render.
function preview(input, folder, more = []) {
    const run = spawnSync(path.join(bin, 'matimport'), ['preview', input, '--out', folder, '--json', '--lenient', ...more],
                          { encoding: 'utf8', env: { ...process.env, MATIMPORT_CHROMIUM: chromium } });
    if (run.status !== 0) {
        console.error(`matimport preview ${input} exited ${run.status}:\n${run.stderr}`);
        process.exit(1);
    }
    const document = JSON.parse(run.stdout);
    const renders = document.materials.map((m) => [m.name.replace(/^mdl::[a-z_]+::/, ''), readPng(path.join(folder, m.render))]);
    return { document, renders };
}
const previewDir = path.join(work, 'preview');
const { document, renders: mdlRenders } = preview(path.join(here, 'data', 'render_checks.mdl'), previewDir,
                                                  ['--bake-resolution', '16']);
// An AxF manifest of data/ packed and previewed.
function previewAxf(manifest) {
    const stem = path.basename(manifest);
    const packed = path.join(work, `${stem}.axf`);
    const pack = spawnSync(path.join(bin, 'axfpack'), [path.resolve(here, 'data', `${manifest}.json`), packed], { encoding: 'utf8' });
    if (pack.status !== 0) {
        console.error(`axfpack exited ${pack.status}:\n${pack.stderr}`);
        process.exit(1);
    }
    return preview(packed, path.join(work, `preview_${stem}`));
}
const previewAxfDir = path.join(work, 'preview_clear_coat');
const { renders: axfRenders } = previewAxf('clear_coat');
const { renders: volumeRenders } = previewAxf('scattering_volume');

// Which way images run, through both imports: a quadrant image (red over the top quarter,
// which is the northern half of the sphere at the texture scale of an MDL material, green
// over the left half) and a normal map tilted 40 degrees towards the image's top or bottom,
// with a plain sphere to show where the light comes from.
const kQuadrants = (x, y, size) => [y < size / 4 ? 0.9 : 0.05, x < size / 2 ? 0.9 : 0.05, 0.05];
const kTilt = [0, Math.sin(40 * Math.PI / 180), Math.cos(40 * Math.PI / 180)];
const kImageSize = 16;
const orientation = path.join(work, 'orientation');
fs.mkdirSync(orientation, { recursive: true });
writePng(path.join(orientation, 'quadrants.png'), kImageSize, kImageSize, (x, y) => kQuadrants(x, y, kImageSize));
for (const [name, sign] of [['tilt_up', 1], ['tilt_down', -1]]) {
    writePng(path.join(orientation, `${name}.png`), 2, 2, () => [0.5, 0.5 + 0.5 * sign * kTilt[1], 0.5 + 0.5 * kTilt[2]]);
}
const grey = () => 'df::diffuse_reflection_bsdf(tint: color(0.5))';
const normalOf = (file) => `base::tangent_space_normal_texture(texture: texture_2d("./${file}", tex::gamma_linear))`;
fs.writeFileSync(path.join(orientation, 'orientation.mdl'), `mdl 1.6;
import ::df::*;
import ::base::*;
import ::tex::*;
export material quadrants() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::file_texture(texture: texture_2d("./quadrants.png", tex::gamma_linear)).tint)));
export material plain() = material(surface: material_surface(scattering: ${grey()}));
export material tilted_up() = material(surface: material_surface(scattering: ${grey()}), geometry: material_geometry(normal: ${normalOf('tilt_up.png')}));
export material tilted_down() = material(surface: material_surface(scattering: ${grey()}), geometry: material_geometry(normal: ${normalOf('tilt_down.png')}));
`);
// The AxF ones, 314.16 mm square: the texture scale of an MDL material, (1, 0.5), on the
// preview sphere of radius 50 mm.
const svbrdf = (name, textures) => ({
    name,
    representations: [{
        class: 'EnergyPreservingSVBRDF',
        profile: { name: 'AxFEPSvbrdfGGX', version: 1 },
        size_mm: [100 * Math.PI, 100 * Math.PI],
        preview: { width: 2, height: 2, channels: 3, fill: [0.5, 0.5, 0.5] },
        textures: [
            { name: 'SpecularColor', width: 1, height: 1, channels: 3, fill: [0.02, 0.02, 0.02] },
            { name: 'SpecularLobe', width: 1, height: 1, channels: 2, fill: [0.81, 0.81] },
            ...textures,
        ],
    }],
});
const greyTexture = { name: 'DiffuseColor', width: 1, height: 1, channels: 3, fill: [0.5, 0.5, 0.5] };
const tilted = (sign) => ({ name: 'Normal', width: 2, height: 2, channels: 3, fill: [0, sign * kTilt[1], kTilt[2]] });
const quadrantData = [];
for (let y = 0; y < kImageSize; ++y) for (let x = 0; x < kImageSize; ++x) quadrantData.push(...kQuadrants(x, y, kImageSize));
fs.writeFileSync(path.join(work, 'orientation_axf.json'), JSON.stringify({ materials: [
    svbrdf('AxF quadrants', [{ name: 'DiffuseColor', width: kImageSize, height: kImageSize, channels: 3, data: quadrantData }]),
    svbrdf('AxF plain', [greyTexture]),
    svbrdf('AxF tilted up', [greyTexture, tilted(1)]),
    svbrdf('AxF tilted down', [greyTexture, tilted(-1)]),
] }));
const { renders: orientationMdl } = preview(path.join(orientation, 'orientation.mdl'), path.join(work, 'preview_orientation_mdl'),
                                            ['--bake-resolution', '16']);
const { renders: orientationAxf } = previewAxf(path.join(work, 'orientation_axf'));
const pipeline = Object.fromEntries([...mdlRenders, ...axfRenders, ...volumeRenders, ...orientationAxf,
                                     ...orientationMdl.map(([name, picture]) => [`MDL ${name.replace('_', ' ')}`, picture])]);
const kPrefix = 'mdl::render_checks::';

// The viewer, opened from the file system as a user would (with the flag it needs),
// shows the asset it is asked for: its centre pixel.
async function viewerCentre(folder, asset) {
    const { launchChromium } = await import(pathToFileURL(path.join(path.resolve(webDir), 'chromium.mjs')));
    const { browser, close } = await launchChromium(chromium, ['--allow-file-access-from-files']);
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await page.setViewport({ width: 300, height: 300 });
        await page.goto(`${pathToFileURL(path.join(folder, 'viewer.html'))}?asset=${encodeURIComponent(asset)}`);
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
        return { centre: centre.map((v) => v / 255), errors };
    } finally {
        await close();
    }
}

// The sheet's layout (render.html): tiles of 256 pixels, up to 4 columns, a gap of 8 around
// and a caption of 22 under each.
const kTile = 256, kColumns = 4, kGap = 8, kCaption = 22;
function sheetTileCentre(sheet, k, columns) {
    const x = kGap + (k % columns) * (kTile + kGap) + kTile / 2;
    const y = kGap + Math.floor(k / columns) * (kTile + kCaption + kGap) + kTile / 2;
    return sheet.pixel(x, y);
}

let failed = 0;
const report = (holds, what) => {
    console.log(`${holds ? 'ok  ' : 'FAIL'} ${what}`);
    if (!holds) ++failed;
};
for (const [what, check] of checks) {
    const [holds, measured] = check(pipeline, renders);
    report(holds, `${what}: ${measured}`);
}
{
    const wrong = [...Object.entries(renders), ...Object.entries(pipeline)]
        .filter(([, picture]) => picture.width !== 512 || picture.height !== 512)
        .map(([name, picture]) => `${name} ${picture.width}x${picture.height}`);
    report(wrong.length === 0, `every render is 512x512${wrong.length ? `; not: ${wrong.join(', ')}` : ''}`);
}
{
    // Each tile of previews.png shows its material: the centre of the tile is the centre of
    // the render, give or take the scaling.
    const sheet = readPng(path.join(previewDir, 'previews.png'));
    const columns = Math.min(kColumns, document.materials.length);
    const rows = Math.ceil(document.materials.length / columns);
    const sized = sheet.width === kGap + columns * (kTile + kGap) && sheet.height === kGap + rows * (kTile + kCaption + kGap);
    const worst = Math.max(...document.materials.map((m, k) => {
        const tile = sheetTileCentre(sheet, k, columns), render = centreColour(pipeline[m.name.slice(kPrefix.length)]);
        return Math.max(...tile.map((v, c) => Math.abs(v - render[c])));
    }));
    report(sized && worst < 0.1, `previews.png has a tile per material, in list order (${sheet.width}x${sheet.height}, ` +
                                 `largest difference from a render's centre ${fmt(worst)})`);
}
{
    const html = fs.readFileSync(path.join(previewDir, 'index.html'), 'utf8');
    const missing = document.materials.filter((m) => !html.includes(`<img class="render" src="${m.render}"`));
    report(missing.length === 0, `every card of index.html shows its render${missing.length ? `; not: ${missing.map((m) => m.name)}` : ''}`);
}
{
    // The contact sheets of preview are contact sheets like those of convert --out (the AxF
    // records with their previews under thumbs/): the sheet's own check (tests/sheet/)
    // holds each against its material.json, in Chromium.
    const check = spawnSync('python3', [path.join(here, '..', 'sheet', 'check_contact_sheet.py'), previewDir, previewAxfDir],
                            { encoding: 'utf8' });
    report(check.status === 0, `the contact sheets pass check_contact_sheet.py: ${(check.stdout + check.stderr).trim()}`);
}
{
    const asset = document.materials.find((m) => m.name === `${kPrefix}red_diffuse`).gltf;
    const { centre, errors } = await viewerCentre(previewDir, asset).catch((e) => ({ centre: [0, 0, 0], errors: [e.message.split('\n')[0]] }));
    report(errors.length === 0 && isRed(centre), `viewer.html?asset=${asset} shows it: centre ${fmt(centre)}` +
                                                 (errors.length > 0 ? `; page errors: ${errors.join('; ')}` : ''));
}
{
    // An asset that cannot be loaded is named on standard error and fails the run with 1;
    // the others are rendered all the same, and the sheet holds a tile for each.
    const broken = path.join(assets, 'missing.gltf');
    const partial = path.join(work, 'partial');
    const run = spawnSync(process.execPath, [path.join(webDir, 'render.mjs'), '--chromium', chromium, '--out', partial,
                                             '--no-viewer', files[0], broken], { encoding: 'utf8' });
    const named = run.stderr.includes(`render.mjs: ${broken}: not rendered: `);
    const written = fs.existsSync(path.join(partial, 'red_diffuse.png')) && !fs.existsSync(path.join(partial, 'missing.png'));
    const sheet = fs.existsSync(path.join(partial, 'previews.png')) ? readPng(path.join(partial, 'previews.png')) : null;
    report(run.status === 1 && named && written && sheet?.width === kGap + 2 * (kTile + kGap),
           `an asset that cannot be loaded fails the run with 1 and the others are rendered (exit ${run.status}, ` +
           `${run.stderr.trim()})`);
}
process.exit(failed === 0 ? 0 : 1);
