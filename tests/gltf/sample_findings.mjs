// What `matimport export` says and writes for every bundled sample and a few crafted
// materials (data/): no finding for what glTF holds exactly, a loss with its code for each
// value the host received that the asset does not hold, and the fields that show it.
// One row per material: the gltf.* findings ("code subject", in order), JSON pointers into
// the glTF material that must be there (with a value within 1e-4 where one is given), and
// pointers that must not.
// usage: node sample_findings.mjs BIN_DIR SOURCE_DIR WORK_DIR
// Exit status: 0 passed, 1 failed, 2 usage.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [bin, source, work] = process.argv.slice(2);
if (!bin || !source || !work) {
    console.error('usage: node sample_findings.mjs BIN_DIR SOURCE_DIR WORK_DIR');
    process.exit(2);
}
const here = path.join(source, 'tests', 'gltf');
const r = 0.05;  // the preview sphere's radius, metres
// KHR_texture_transform's scale for a texture of W x H millimetres on the sphere.
const scaleFor = (w, h) => [2 * Math.PI * r / (w / 1000), Math.PI * r / (h / 1000)];

const rows = [
    // The car paint: its own clear coat over the performance material; what glTF has no
    // field for is a loss each. Its clear-coat normal repeats over the size the host
    // recorded for it (the representation's 100 mm), not the flakes' 2 mm.
    ['carpaint', 'Carmine metallic',
     ['gltf.approximated clearcoat_ior', 'gltf.unsupported btf_flakes', 'gltf.unsupported brdf_colors',
      'gltf.unsupported ct_diffuse', 'gltf.unsupported clearcoat_no_refraction'],
     { '/extensions/KHR_materials_clearcoat/clearcoatFactor': 1,
       '/extensions/KHR_materials_clearcoat/clearcoatNormalTexture/extensions/KHR_texture_transform/scale': scaleFor(100, 100) },
     []],
    // Convert left the single-texel clear-coat normal out: so does the export.
    ['layered_clearcoat_svbrdf', 'Lacquered tile', [],
     { '/extensions/KHR_materials_clearcoat/clearcoatFactor': 1 },
     ['/extensions/KHR_materials_clearcoat/clearcoatNormalTexture']],
    // A volume under a rough interface that no light crosses: opaque, its diffuse albedo.
    ['layered_rough_volume', 'Frosted jade', ['gltf.approximated subsurfaceColor'], {},
     ['/extensions/KHR_materials_transmission', '/extensions/KHR_materials_volume']],
    ['svbrdf_full', 'Anodised aluminium, brushed', ['gltf.unsupported displacement'],
     { '/extensions/KHR_materials_anisotropy/anisotropyTexture': null, '/normalTexture': null }, []],
    ['svbrdf_textured', 'Brick wall, weathered', ['gltf.unsupported displacement'],
     { '/pbrMetallicRoughness/baseColorTexture': null }, []],
    ['three_materials', 'Oiled oak', [], { '/pbrMetallicRoughness/baseColorTexture': null }, []],
    // The placeholder's marker material glows: exactly what the host received.
    ['three_materials', '', [], { '/emissiveFactor': null }, []],
    ['three_materials', 'Slate, honed', [], {}, []],
    // Optically thick scattering media: glossy (the smooth boundary of their ior), opaque.
    ['volume_rgb', 'Milky resin', ['gltf.approximated subsurfaceColor'],
     { '/pbrMetallicRoughness/roughnessFactor': 0, '/extensions/KHR_materials_ior/ior': 1.49 },
     ['/extensions/KHR_materials_transmission']],
    ['volume_spectral', 'Amber glass, spectral', ['gltf.approximated subsurfaceColor'],
     { '/pbrMetallicRoughness/roughnessFactor': 0 }, ['/extensions/KHR_materials_transmission']],
    // MDL materials without a volume: the distilled volume's white subsurface colour means
    // nothing scatters, which is no finding.
    ['brick_tile', 'mdl::brick_tile::brick_tile', [], { '/pbrMetallicRoughness/baseColorTexture': null }, []],
    ['showroom', 'mdl::showroom::red_lacquer', [], { '/extensions/KHR_materials_clearcoat/clearcoatFactor': null }, []],
    // The distiller makes a lone anisotropic lobe isotropic (roughness_u the larger, 0.3):
    // the host receives no anisotropy, so there is none to lose.
    ['showroom', 'mdl::showroom::brushed_aluminium', [],
     { '/pbrMetallicRoughness/roughnessFactor': Math.sqrt(0.3), '/pbrMetallicRoughness/metallicFactor': 1 },
     ['/extensions/KHR_materials_anisotropy']],
    // A transmitting lobe alone: glTF's Fresnel reflection is kept, not a specular factor 0.
    ['showroom', 'mdl::showroom::bottle_glass', ['gltf.approximated specular'],
     { '/extensions/KHR_materials_transmission/transmissionFactor': 1,
       '/extensions/KHR_materials_volume/attenuationDistance': 2.5 },
     ['/extensions/KHR_materials_specular']],
    // Crafted: an anisotropic lobe beside a diffuse one keeps its pair (0.3, 0.1).
    ['crafted.mdl', 'mdl::crafted::brushed_mix', [],
     { '/pbrMetallicRoughness/roughnessFactor': Math.sqrt(0.1),
       '/extensions/KHR_materials_anisotropy/anisotropyStrength': Math.sqrt(0.2 / 0.9),
       '/extensions/KHR_materials_anisotropy/anisotropyRotation': 0 }, []],
    // Crafted: a volume that scatters loses its scattering; its absorption stays: sigma_a
    // 0.2, sigma_s 0.5 per metre over the distiller's distance 1 / 0.7 m, exp(-0.2 / 0.7).
    ['crafted.mdl', 'mdl::crafted::milky_glass', ['gltf.unsupported subsurfaceColor', 'gltf.approximated specular'],
     { '/extensions/KHR_materials_volume/attenuationColor': Array(3).fill(Math.exp(-0.2 / 0.7)),
       '/extensions/KHR_materials_volume/attenuationDistance': 1 / 0.7 }, []],
    // Crafted: a medium that light crosses keeps transmission and volume, its absorption
    // alone attenuating; the scattering is the loss.
    ['crafted', 'Clear medium', ['gltf.unsupported subsurfaceColor'],
     { '/extensions/KHR_materials_transmission/transmissionFactor': 1,
       '/extensions/KHR_materials_volume/thicknessFactor': 0.1,
       '/pbrMetallicRoughness/roughnessFactor': 0 }, []],
    // Crafted: a single-texel clear-coat normal left out by convert stays out.
    ['crafted', 'Single-texel coat normal', [], { '/extensions/KHR_materials_clearcoat/clearcoatFactor': 1 },
     ['/extensions/KHR_materials_clearcoat/clearcoatNormalTexture']],
];

const at = (object, pointer) => pointer.split('/').slice(1).reduce(
    (o, key) => (o !== undefined && o !== null && Object.hasOwn(o, key) ? o[key] : undefined), object);
const near = (a, b) => (Array.isArray(b) ? Array.isArray(a) && a.length === b.length && a.every((v, i) => near(v, b[i]))
                                         : typeof a === 'number' && Math.abs(a - b) <= 1e-4);

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const inputs = {};
for (const manifest of [...fs.readdirSync(path.join(source, 'samples', 'axf')).filter((f) => f.endsWith('.json'))
                            .map((f) => path.join(source, 'samples', 'axf', f)), path.join(here, 'data', 'crafted.json')]) {
    const stem = path.basename(manifest, '.json');
    const packed = path.join(work, `${stem}.axf`);
    const pack = spawnSync(path.join(bin, 'axfpack'), [manifest, packed], { encoding: 'utf8' });
    if (pack.status !== 0) {
        console.error(`axfpack ${manifest} exited ${pack.status}:\n${pack.stderr}`);
        process.exit(1);
    }
    inputs[stem] = packed;
}
for (const f of fs.readdirSync(path.join(source, 'samples', 'mdl')).filter((f) => f.endsWith('.mdl'))) {
    inputs[path.basename(f, '.mdl')] = path.join(source, 'samples', 'mdl', f);
}
inputs['crafted.mdl'] = path.join(here, 'data', 'crafted.mdl');

// Every material of every input, exported once.
const exported = {};
for (const [key, input] of Object.entries(inputs)) {
    const folder = path.join(work, 'gltf', key);
    const run = spawnSync(path.join(bin, 'matimport'), ['export', input, '--gltf', folder, '--json', '--bake-resolution', '8'],
                          { encoding: 'utf8' });
    if (run.status > 1 || run.stdout === '') {
        console.error(`matimport export ${input} exited ${run.status}:\n${run.stderr}`);
        process.exit(1);
    }
    for (const m of JSON.parse(run.stdout).materials) {
        const asset = JSON.parse(fs.readFileSync(path.join(folder, m.gltf), 'utf8'));
        exported[`${key}|${m.name}`] = { findings: (m.report ?? []).filter((f) => f.code.startsWith('gltf.')),
                                         material: asset.materials[0] };
    }
}

let failed = 0;
const report = (holds, what) => {
    console.log(`${holds ? 'ok  ' : 'FAIL'} ${what}`);
    if (!holds) ++failed;
};
for (const [key, name, losses, has, lacks] of rows) {
    const found = exported[`${key}|${name}`];
    if (!found) {
        report(false, `${key} "${name}": not exported`);
        continue;
    }
    const said = found.findings.map((f) => `${f.code} ${f.subject}`);
    const wrongSeverity = found.findings.filter((f) => f.severity !== 'loss');
    report(JSON.stringify(said) === JSON.stringify(losses) && wrongSeverity.length === 0,
           `${key} "${name}": findings ${JSON.stringify(said)}${wrongSeverity.length ? ' (not all losses)' : ''}`);
    for (const [pointer, value] of Object.entries(has)) {
        const actual = at(found.material, pointer);
        report(actual !== undefined && (value === null || near(actual, value)),
               `${key} "${name}": ${pointer} = ${JSON.stringify(actual)}${value === null ? '' : `, expected ${JSON.stringify(value)}`}`);
    }
    for (const pointer of lacks) {
        report(at(found.material, pointer) === undefined, `${key} "${name}": no ${pointer}`);
    }
}
// Every material exported is in the table, so a new sample comes with its row.
const covered = new Set(rows.map(([key, name]) => `${key}|${name}`));
const missing = Object.keys(exported).filter((k) => !covered.has(k));
report(missing.length === 0, `every exported material has its row${missing.length ? `; not: ${missing.join(', ')}` : ''}`);
process.exit(failed === 0 ? 0 : 1);
