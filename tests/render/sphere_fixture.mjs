// Single-parameter glTF fixtures for the render checks: a UV sphere of radius 1 with
// normals, tangents and UVs, carrying one material given as glTF JSON, all in one .gltf
// file (the buffer as a data URI).
import fs from 'node:fs';

const kSegments = 64;
const kRings = 32;

function sphere() {
    const positions = [], normals = [], tangents = [], uvs = [], indices = [];
    for (let ring = 0; ring <= kRings; ++ring) {
        const v = ring / kRings;
        const theta = v * Math.PI;
        for (let segment = 0; segment <= kSegments; ++segment) {
            const u = segment / kSegments;
            const phi = u * 2 * Math.PI;
            const n = [-Math.cos(phi) * Math.sin(theta), Math.cos(theta), Math.sin(phi) * Math.sin(theta)];
            positions.push(...n);
            normals.push(...n);
            // Along increasing u, the direction d(position)/d(phi), normalised; w = 1.
            tangents.push(Math.sin(phi), 0, Math.cos(phi), 1);
            uvs.push(u, v);
        }
    }
    const row = kSegments + 1;
    for (let ring = 0; ring < kRings; ++ring) {
        for (let segment = 0; segment < kSegments; ++segment) {
            const a = ring * row + segment, b = a + row;
            if (ring !== 0) indices.push(a, a + 1, b);
            if (ring !== kRings - 1) indices.push(a + 1, b + 1, b);
        }
    }
    return { positions, normals, tangents, uvs, indices };
}

// The glTF document of the sphere with material (a glTF material object); extensionsUsed
// is taken from the material's extensions.
export function sphereAsset(material) {
    const mesh = sphere();
    const parts = [
        { data: new Float32Array(mesh.positions), type: 'VEC3', count: mesh.positions.length / 3, target: 34962 },
        { data: new Float32Array(mesh.normals), type: 'VEC3', count: mesh.normals.length / 3, target: 34962 },
        { data: new Float32Array(mesh.tangents), type: 'VEC4', count: mesh.tangents.length / 4, target: 34962 },
        { data: new Float32Array(mesh.uvs), type: 'VEC2', count: mesh.uvs.length / 2, target: 34962 },
        { data: new Uint16Array(mesh.indices), type: 'SCALAR', count: mesh.indices.length, target: 34963 },
    ];
    const chunks = [];
    const bufferViews = [];
    const accessors = [];
    let offset = 0;
    for (const part of parts) {
        const bytes = Buffer.from(part.data.buffer);
        bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, target: part.target });
        const accessor = { bufferView: bufferViews.length - 1, componentType: part.data instanceof Float32Array ? 5126 : 5123,
                           count: part.count, type: part.type };
        if (accessors.length === 0) Object.assign(accessor, { min: [-1, -1, -1], max: [1, 1, 1] });
        accessors.push(accessor);
        chunks.push(bytes);
        offset += bytes.length;  // every part is a multiple of 4 bytes but the last
    }
    const buffer = Buffer.concat(chunks);
    return {
        asset: { version: '2.0', generator: 'matimport render-check fixture' },
        extensionsUsed: Object.keys(material.extensions ?? {}),
        scene: 0,
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0, NORMAL: 1, TANGENT: 2, TEXCOORD_0: 3 }, indices: 4, material: 0 }] }],
        materials: [material],
        accessors,
        bufferViews,
        buffers: [{ byteLength: buffer.length, uri: `data:application/octet-stream;base64,${buffer.toString('base64')}` }],
    };
}

export function writeSphereAsset(file, material) {
    fs.writeFileSync(file, JSON.stringify(sphereAsset(material)));
}
