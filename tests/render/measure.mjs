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
    return colourAt(picture, 0, 0);
}

// The mean colour of the 9 x 9 pixels at (dx, dy) picture widths right of and above the
// centre.
export function colourAt(picture, dx, dy) {
    const pixels = [];
    const cx = Math.floor(picture.width * (0.5 + dx)), cy = Math.floor(picture.height * (0.5 - dy));
    for (let y = cy - 4; y <= cy + 4; ++y) for (let x = cx - 4; x <= cx + 4; ++x) pixels.push(picture.pixel(x, y));
    return mean(pixels);
}

// The mean luminance of the inner disc.
export function meanLuminance(picture) {
    const values = innerDisc(picture).map(luminance);
    return values.reduce((s, v) => s + v, 0) / values.length;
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

// How elongated the highlight is: over the brightest 2% of the inner disc, the ratio of
// the larger to the smaller spread (standard deviation along the principal axes of their
// positions). A round highlight is near 1.
export function highlightElongation(picture) {
    const r = kInnerDisc * picture.width, cx = (picture.width - 1) / 2, cy = (picture.height - 1) / 2;
    const spots = [];
    for (let y = 0; y < picture.height; ++y) {
        for (let x = 0; x < picture.width; ++x) {
            if ((x - cx) ** 2 + (y - cy) ** 2 <= r * r) spots.push([x, y, luminance(picture.pixel(x, y))]);
        }
    }
    spots.sort((a, b) => b[2] - a[2]);
    const top = spots.slice(0, Math.max(3, Math.floor(spots.length / 50)));
    const mx = top.reduce((s, p) => s + p[0], 0) / top.length, my = top.reduce((s, p) => s + p[1], 0) / top.length;
    let sxx = 0, syy = 0, sxy = 0;
    for (const [x, y] of top) {
        sxx += (x - mx) ** 2;
        syy += (y - my) ** 2;
        sxy += (x - mx) * (y - my);
    }
    const half = (sxx + syy) / 2, root = Math.sqrt(((sxx - syy) / 2) ** 2 + sxy ** 2);
    return Math.sqrt((half + root) / Math.max(half - root, 1e-9));
}

// The share of the pixels within the box from (x0, y0) to (x1, y1), in picture widths
// from the top left, whose luminance exceeds `threshold`.
export function brightShareIn(picture, x0, y0, x1, y1, threshold) {
    let bright = 0, all = 0;
    for (let y = Math.floor(y0 * picture.height); y < Math.ceil(y1 * picture.height); ++y) {
        for (let x = Math.floor(x0 * picture.width); x < Math.ceil(x1 * picture.width); ++x) {
            ++all;
            if (luminance(picture.pixel(x, y)) > threshold) ++bright;
        }
    }
    return bright / all;
}
