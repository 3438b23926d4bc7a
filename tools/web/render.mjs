// Renders glTF assets with three.js in headless Chromium: OUT/<stem>.png for each asset,
// OUT/previews.png with all of them, and OUT/viewer.html (with three.js and the assets it
// needs under OUT/viewer/, as scripts a page opened from the file system may run) to turn
// any of them by hand.
//
// usage: node render.mjs --chromium PATH --out DIR [--size N] [--tile N] [--columns N]
//                        [--no-sheet] [--no-viewer] [--print0]
//                        [[--caption TEXT] [--failed WHY] --asset ASSET.gltf]... [--] [ASSET.gltf...]
//   --size: the renders' width and height (512); --tile, --columns: the sheet's tiles
//   (256 pixels, 4 a row); --print0: each render's path on standard output ends with a NUL
//   instead of a newline (for a program that reads them back: a path may hold a newline);
//   --caption: the next asset's caption on the sheet (else its file's stem); --failed: the
//   next asset's material failed to convert (the asset holds a placeholder): its picture
//   is a card that says so and why, never the placeholder rendered as a material.
//
// The page gets every file through request interception from a made-up origin, so no web
// server runs and no port is opened: /web/ is this folder, /three/ the three package of
// node_modules, /asset/K/ the folder of the K-th asset. Chromium is driven through a pipe.
//
// Exit status: 0 every asset rendered; 1 an asset could not be loaded or rendered (the
// others are still written; a line on standard error says which and why); 2 a usage error,
// the packages or Chromium missing, or an output that cannot be written.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium } from './chromium.mjs';

const kOrigin = 'http://matimport.invalid';
const kExitFailed = 1;
const kExitUsage = 2;

const webDir = path.dirname(fileURLToPath(import.meta.url));
const threeDir = path.join(webDir, 'node_modules', 'three');

// What the viewer needs of three.js, as paths in the package: these and every module they
// import by a relative path.
const kViewerThreeFiles = [
    'build/three.module.js',
    'examples/jsm/loaders/GLTFLoader.js',
    'examples/jsm/controls/OrbitControls.js',
    'examples/jsm/environments/RoomEnvironment.js',
];

const kContentTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.gltf': 'model/gltf+json',
    '.glb': 'model/gltf-binary',
    '.bin': 'application/octet-stream',
    '.png': 'image/png',
    '.jpg': 'image/jpeg',
    '.jpeg': 'image/jpeg',
    '.webp': 'image/webp',
    '.ktx2': 'image/ktx2',
};

class UsageError extends Error {}

// Text for a terminal: C0 controls, DEL, C1 controls and the bidirectional formatting
// characters as visible escapes (\x1b, \u202e), as matimport shows names; a path or a
// page's message may carry them.
function terminalSafe(text) {
    return text.replace(/[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]/g, (c) => {
        const code = c.codePointAt(0);
        return code < 0x80 ? `\\x${code.toString(16).padStart(2, '0')}` : `\\u${code.toString(16).padStart(4, '0')}`;
    });
}

function parseArguments(argv) {
    const options = { chromium: null, out: null, size: 512, tile: 256, columns: 4, sheet: true, viewer: true, print0: false, assets: [] };
    let caption = null;
    let failed = null;
    const asset = (file) => {
        options.assets.push({ file, caption, failed });
        caption = failed = null;
    };
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
            return argv[++i];
        };
        if (arg === '--chromium') options.chromium = value();
        else if (arg === '--out') options.out = value();
        else if (arg === '--size') options.size = Number(value());
        else if (arg === '--tile') options.tile = Number(value());
        else if (arg === '--columns') options.columns = Number(value());
        else if (arg === '--no-sheet') options.sheet = false;
        else if (arg === '--no-viewer') options.viewer = false;
        else if (arg === '--print0') options.print0 = true;
        else if (arg === '--caption') caption = value();
        else if (arg === '--failed') failed = value();
        else if (arg === '--asset') asset(value());
        else if (arg === '--') argv.slice(i + 1).forEach(asset), (i = argv.length);
        else if (arg.startsWith('--')) throw new UsageError(`unknown option ${arg}`);
        else asset(arg);
    }
    if (!options.chromium) throw new UsageError('--chromium PATH is required');
    if (!options.out) throw new UsageError('--out DIR is required');
    for (const [name, low, high] of [['size', 16, 4096], ['tile', 16, 4096], ['columns', 1, 64]]) {
        const v = options[name];
        if (!Number.isInteger(v) || v < low || v > high) throw new UsageError(`--${name} takes a whole number from ${low} to ${high}`);
    }
    return options;
}

// The file a request of the page names, or null for anything outside the three roots.
function fileOfRequest(url, assetDirs) {
    if (!url.startsWith(kOrigin + '/')) return null;
    const segments = new URL(url).pathname.split('/').slice(1).map(decodeURIComponent);
    if (segments.some((s) => s === '..' || s.includes('/') || s.includes('\0'))) return null;
    const [root, ...rest] = segments;
    if (root === 'web') return path.join(webDir, ...rest);
    if (root === 'three') return path.join(threeDir, ...rest);
    if (root === 'asset' && rest.length >= 2 && assetDirs.has(rest[0])) return path.join(assetDirs.get(rest[0]), ...rest.slice(1));
    return null;
}

async function answerRequest(request, assetDirs) {
    const file = fileOfRequest(request.url(), assetDirs);
    if (file === null) return request.abort('accessdenied');
    let body;
    try {
        body = await fs.promises.readFile(file);
    } catch {
        return request.respond({ status: 404, contentType: 'text/plain', body: `not found: ${file}` });
    }
    const contentType = kContentTypes[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
    return request.respond({ status: 200, contentType, body });
}

function writePng(file, dataUrl) {
    const prefix = 'data:image/png;base64,';
    if (!dataUrl.startsWith(prefix)) throw new Error(`the page gave no PNG for ${file}`);
    fs.writeFileSync(file, Buffer.from(dataUrl.slice(prefix.length), 'base64'));
}

// A module's import of another by a relative path.
const kRelativeImport = /((?:from|import)\s*['"])(\.{1,2}\/[^'"]+)(['"])/g;

// The specifier the viewer's import map gives a module of the three package.
function viewerSpecifier(file) {
    if (file === 'build/three.module.js') return 'three';
    if (file.startsWith('examples/jsm/')) return `three/addons/${file.slice('examples/jsm/'.length)}`;
    return `matimport-three/${file}`;
}

const dataUrl = (type, bytes) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;

// The glTF asset as JSON with every file it names (images, buffers) in it as a data URL,
// so that a page opened from the file system, which may not read files, can load it.
function embeddedAsset(asset) {
    const gltf = JSON.parse(fs.readFileSync(asset, 'utf8'));
    for (const entry of [...(gltf.images ?? []), ...(gltf.buffers ?? [])]) {
        if (typeof entry.uri !== 'string' || /^[a-z][a-z0-9+.-]*:/i.test(entry.uri)) continue;
        const file = path.join(path.dirname(asset), decodeURIComponent(entry.uri));
        const type = kContentTypes[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
        entry.uri = dataUrl(type, fs.readFileSync(file));
    }
    return gltf;
}

// OUT/viewer.html and its files under OUT/viewer/. A page opened from the file system may
// run classic scripts beside it but may not fetch files, module scripts included: so
// viewer/modules.js carries three.js and the stage as data URLs for the page's import map
// (their relative imports rewritten to the map's names), and viewer/assets/K.js each asset
// with its images and buffers in it, loaded as a script when it is chosen. The list of
// assets is written into the page, since such a page cannot list its folder.
function writeViewer(out, assets, failures) {
    const target = path.join(out, 'viewer');
    fs.mkdirSync(path.join(target, 'assets'), { recursive: true });
    const modules = new Map();
    const pending = [...kViewerThreeFiles];
    while (pending.length > 0) {
        const file = pending.pop();
        if (modules.has(file)) continue;
        const text = fs.readFileSync(path.join(threeDir, file), 'utf8').replace(kRelativeImport, (match, head, relative, tail) => {
            const imported = path.posix.normalize(path.posix.join(path.posix.dirname(file), relative));
            pending.push(imported);
            return head + viewerSpecifier(imported) + tail;
        });
        modules.set(file, text);
    }
    const imports = {};
    for (const [file, text] of modules) imports[viewerSpecifier(file)] = dataUrl('text/javascript', text);
    imports['matimport-viewer/scene.mjs'] = dataUrl('text/javascript', fs.readFileSync(path.join(webDir, 'scene.mjs')));
    fs.writeFileSync(path.join(target, 'modules.js'),
                     `// three.js (MIT licence: viewer/three/LICENSE) and the stage of matimport's viewer, for its import map.\n` +
                     `window.matimportViewerImports = ${JSON.stringify(imports)};\n`);
    fs.mkdirSync(path.join(target, 'three'), { recursive: true });
    fs.copyFileSync(path.join(threeDir, 'LICENSE'), path.join(target, 'three', 'LICENSE'));

    const list = [];
    assets.forEach((asset, k) => {
        const script = `viewer/assets/${k}.js`;
        let call;
        try {
            call = `window.matimportViewerAsset(${k}, ${JSON.stringify(embeddedAsset(asset))}, null);`;
        } catch (e) {
            call = `window.matimportViewerAsset(${k}, null, ${JSON.stringify(e.message.split('\n')[0])});`;
        }
        fs.writeFileSync(path.join(out, script), call + '\n');
        list.push({ name: path.relative(out, asset).split(path.sep).join('/'), key: k, script, failed: failures[k] ?? null });
    });
    // The list goes into a script element: no "<" may close it early.
    const json = JSON.stringify(list).replace(/</g, '\\u003c');
    const page = fs.readFileSync(path.join(webDir, 'viewer.html'), 'utf8').replace('"@ASSETS@"', () => json);
    fs.writeFileSync(path.join(out, 'viewer.html'), page);
}

async function main() {
    let options;
    try {
        options = parseArguments(process.argv.slice(2));
    } catch (e) {
        if (!(e instanceof UsageError)) throw e;
        console.error(terminalSafe(`render.mjs: ${e.message}`));
        return kExitUsage;
    }
    if (!fs.existsSync(path.join(threeDir, 'build', 'three.module.js'))) {
        console.error(terminalSafe(`render.mjs: three.js is not installed in ${path.dirname(threeDir)} (bash scripts/setup.sh web)`));
        return kExitUsage;
    }
    if (!fs.existsSync(path.join(webDir, 'node_modules', 'puppeteer-core', 'package.json'))) {
        console.error(terminalSafe(`render.mjs: puppeteer-core is not installed in ${path.dirname(threeDir)} (bash scripts/setup.sh web)`));
        return kExitUsage;
    }
    try {
        fs.accessSync(options.chromium, fs.constants.X_OK);
    } catch {
        console.error(terminalSafe(`render.mjs: no Chromium at ${options.chromium}`));
        return kExitUsage;
    }
    fs.mkdirSync(options.out, { recursive: true });

    const assets = options.assets.map((a) => path.resolve(a.file));
    const assetDirs = new Map(assets.map((a, k) => [String(k), path.dirname(a)]));
    let status = 0;
    let chromium;
    try {
        chromium = await launchChromium(options.chromium);
        const page = await chromium.browser.newPage();
        const pageErrors = [];
        page.on('pageerror', (e) => pageErrors.push(e.message));
        page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
        await page.setRequestInterception(true);
        page.on('request', (request) => answerRequest(request, assetDirs).catch(() => {}));
        await page.setViewport({ width: options.size, height: options.size });
        await page.goto(`${kOrigin}/web/render.html`);
        await page.waitForFunction('window.rendererReady === true', { timeout: 60000 });

        const entries = [];
        for (let k = 0; k < assets.length; ++k) {
            const asset = assets[k];
            const stem = path.basename(asset, path.extname(asset));
            const caption = options.assets[k].caption ?? stem;
            const failed = options.assets[k].failed;
            const url = `${kOrigin}/asset/${k}/${encodeURIComponent(path.basename(asset))}`;
            pageErrors.length = 0;
            let png;
            try {
                // A failed material's asset holds a placeholder: it is shown failed, not rendered.
                png = failed !== null
                    ? await page.evaluate((s, c, f) => window.failureCard(s, c, f), options.size, caption, failed)
                    : (await page.evaluate((u, s) => window.renderAsset(u, s), url, options.size)).png;
            } catch (e) {
                const why = (pageErrors.length > 0 ? pageErrors.join('; ') : e.message).split('\n')[0];
                console.error(terminalSafe(`render.mjs: ${asset}: not rendered: ${why}`));
                entries.push({ png: null, caption, failed: 'not rendered' });
                status = kExitFailed;
                continue;
            }
            // A write that fails ends the run (exit status 2), as any output that cannot be written.
            const written = path.join(options.out, `${stem}.png`);
            writePng(written, png);
            entries.push({ png, caption, failed });
            process.stdout.write(options.print0 ? `${written}\0` : `${terminalSafe(written)}\n`);
        }
        if (options.sheet && entries.length > 0) {
            const sheet = await page.evaluate((e, t, c) => window.composeSheet(e, t, c), entries, options.tile, options.columns);
            writePng(path.join(options.out, 'previews.png'), sheet);
        }
        if (options.viewer) writeViewer(options.out, assets, options.assets.map((a) => a.failed));
    } catch (e) {
        console.error(terminalSafe(`render.mjs: ${e.message.split('\n')[0]}`));
        status = kExitUsage;
    } finally {
        await chromium?.close();
    }
    return status;
}

process.exitCode = await main();
