// Reads the 8-bit RGB and RGBA PNG files the renderer writes, for the pixel checks.
import fs from 'node:fs';
import zlib from 'node:zlib';

// { width, height, pixel(x, y) -> [r, g, b] in 0..1 (sRGB-encoded, as stored) }.
export function readPng(file) {
    const bytes = fs.readFileSync(file);
    if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file} is no PNG`);
    let width = 0, height = 0, channels = 0;
    const data = [];
    for (let at = 8; at < bytes.length;) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const depth = body[8], colour = body[9], interlace = body[12];
            channels = { 2: 3, 6: 4 }[colour];
            if (depth !== 8 || channels === undefined || interlace !== 0) throw new Error(`${file}: not 8-bit RGB(A)`);
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const texels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? texels[y * stride + i - channels] : 0;
            const b = y > 0 ? texels[(y - 1) * stride + i] : 0;
            const c = i >= channels && y > 0 ? texels[(y - 1) * stride + i - channels] : 0;
            let predictor = 0;
            if (filter === 1) predictor = a;
            else if (filter === 2) predictor = b;
            else if (filter === 3) predictor = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            } else if (filter !== 0) throw new Error(`${file}: bad filter ${filter}`);
            texels[y * stride + i] = (line[i] + predictor) & 0xff;
        }
    }
    return {
        width,
        height,
        pixel(x, y) {
            const at = y * stride + x * channels;
            return [texels[at] / 255, texels[at + 1] / 255, texels[at + 2] / 255];
        },
    };
}
