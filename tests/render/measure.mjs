// What the render checks measure on a rendered sphere (readPng pictures), and the
// prerequisites they skip without.
import fs from 'node:fs';
import path from 'node:path';

// The sphere fills 0.8 of the picture's height around its centre (scene.mjs); the disc of
// this fraction of the width around the centre lies inside its silhouette.
const kInnerDisc = 0.3;
const kSkip = 77;

const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

function innerDisc(picture) {
    const pixels = [];
    const cx = (picture.width - 1) / 2, cy = (picture.height - 1) / 2, radius = kInnerDisc * picture.width;
    for (let y = 0; y < picture.height; ++y) {
        for (let x = 0; x < picture.width; ++x) {
            if ((x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2) pixels.push(picture.pixel(x, y));
        }
    }
    return pixels;
}

const mean = (pixels) => [0, 1, 2].map((c) => pixels.reduce((s, p) => s + p[c], 0) / pixels.length);

// The mean colour of the 9 x 9 pixels at the centre.
export function centreColour(picture) {
    const pixels = [];
    const cx = Math.floor(picture.width / 2), cy = Math.floor(picture.height / 2);
    for (let y = cy - 4; y <= cy + 4; ++y) for (let x = cx - 4; x <= cx + 4; ++x) pixels.push(picture.pixel(x, y));
    return mean(pixels);
}

export function peakLuminance(picture) {
    return Math.max(...innerDisc(picture).map(luminance));
}

// The mean colour of the brightest 5% of the inner disc.
export function highlightColour(picture) {
    const pixels = innerDisc(picture).sort((a, b) => luminance(b) - luminance(a));
    return mean(pixels.slice(0, Math.max(1, Math.floor(pixels.length / 20))));
}

// The standard deviation of luminance over the inner disc.
export function contrast(picture) {
    const values = innerDisc(picture).map(luminance);
    const m = values.reduce((s, v) => s + v, 0) / values.length;
    return Math.sqrt(values.reduce((s, v) => s + (v - m) ** 2, 0) / values.length);
}

export function maxDifference(a, b) {
    if (a.width !== b.width || a.height !== b.height) return Infinity;
    let largest = 0;
    for (let y = 0; y < a.height; ++y) {
        for (let x = 0; x < a.width; ++x) {
            const p = a.pixel(x, y), q = b.pixel(x, y);
            for (let c = 0; c < 3; ++c) largest = Math.max(largest, Math.abs(p[c] - q[c]));
        }
    }
    return largest;
}

function onPath(name) {
    for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
        const file = path.join(dir || '.', name);
        try {
            fs.accessSync(file, fs.constants.X_OK);
            return file;
        } catch {}
    }
    return null;
}

// The Chromium the checks use, as matimport finds it (MATIMPORT_CHROMIUM, else chromium on
// PATH); exits with the skip status when it or the npm packages of webDir are missing.
export function chromiumOrSkip(webDir) {
    for (const p of ['three', 'puppeteer-core']) {
        if (!fs.existsSync(path.join(webDir, 'node_modules', p, 'package.json'))) {
            console.log(`skipped: the npm package ${p} is not installed in ${webDir} (bash scripts/setup.sh web)`);
            process.exit(kSkip);
        }
    }
    const chromium = process.env.MATIMPORT_CHROMIUM || onPath('chromium');
    if (!chromium) {
        console.log('skipped: no Chromium (MATIMPORT_CHROMIUM, or chromium on PATH)');
        process.exit(kSkip);
    }
    return chromium;
}
