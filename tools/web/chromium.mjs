// Headless Chromium as matimport's renders use it: the system's own Chromium driven by
// puppeteer-core through a pipe (no debugging port), WebGL on the CPU (SwiftShader),
// nothing fetched or synced in the background, and a fresh profile removed on close.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The browser, and close() that ends it and removes its profile. extraArgs: more flags.
export async function launchChromium(executablePath, extraArgs = []) {
    const puppeteer = (await import('puppeteer-core')).default;
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'matimport-chromium-'));
    const args = [
        '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader',
        '--disable-gpu-sandbox',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        `--user-data-dir=${userDataDir}`,
        ...extraArgs,
    ];
    // Chromium refuses to start its sandbox as root.
    if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
    let browser;
    try {
        // 'shell' passes the plain --headless flag.
        browser = await puppeteer.launch({ executablePath, headless: 'shell', pipe: true, args });
    } catch (e) {
        fs.rmSync(userDataDir, { recursive: true, force: true });
        throw e;
    }
    const close = async () => {
        await browser.close().catch(() => {});
        fs.rmSync(userDataDir, { recursive: true, force: true });
    };
    return { browser, close };
}
