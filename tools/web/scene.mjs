// The stage a matimport preview stands on, shared by the renderer (render.html) and the
// viewer (viewer.html): one glTF asset framed by a fixed camera, lit only by RoomEnvironment
// through PMREM, on a neutral background, with a checker board behind it when the material
// lets light through. Nothing moves and nothing is random, so a render is the same each time.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';

// sRGB-encoded; a mid grey that neither a white nor a black material disappears into.
export const kBackground = 0x808080;
// The camera looks at the asset's centre from this direction (slightly above), with this
// vertical field of view in degrees, from a distance at which the bounding sphere fills
// kFill of the picture's height.
const kViewDirection = new THREE.Vector3(0, 0.25, 1).normalize();
const kFieldOfView = 30;
const kFill = 0.8;
// The checker board: kCheckerCells squares a side, kCheckerSize bounding radii wide, this
// many radii behind the asset's centre.
const kCheckerCells = 12;
const kCheckerSize = 10;
const kCheckerDistance = 2.5;

// A WebGL renderer on canvas that keeps its pixels after drawing (the renderer reads them
// back), with the tone mapping that keeps a material's colour where it is not too bright.
export function createRenderer(canvas, width, height) {
    const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(1);
    renderer.setSize(width, height, false);
    renderer.outputColorSpace = THREE.SRGBColorSpace;
    renderer.toneMapping = THREE.NeutralToneMapping;
    renderer.toneMappingExposure = 1;
    return renderer;
}

// The environment map of RoomEnvironment, made once per renderer: it is the only light.
const environments = new WeakMap();
function environmentOf(renderer) {
    let texture = environments.get(renderer);
    if (texture === undefined) {
        const pmrem = new THREE.PMREMGenerator(renderer);
        texture = pmrem.fromScene(new RoomEnvironment(), 0.04).texture;
        pmrem.dispose();
        environments.set(renderer, texture);
    }
    return texture;
}

export function loadAsset(url) {
    return new GLTFLoader().loadAsync(url);
}

// Whether anything of the asset shows what is behind it: transmission, or alpha blending
// or a cut-out.
export function letsLightThrough(object) {
    let through = false;
    object.traverse((node) => {
        for (const material of [node.material ?? []].flat()) {
            if ((material.transmission ?? 0) > 0 || material.transparent || material.alphaTest > 0) through = true;
        }
    });
    return through;
}

function checkerBoard(radius) {
    const cells = kCheckerCells;
    const texels = new Uint8Array(cells * cells * 4);
    for (let y = 0; y < cells; ++y) {
        for (let x = 0; x < cells; ++x) {
            const v = (x + y) % 2 === 0 ? 235 : 30;
            texels.set([v, v, v, 255], (y * cells + x) * 4);
        }
    }
    const texture = new THREE.DataTexture(texels, cells, cells, THREE.RGBAFormat);
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.magFilter = THREE.NearestFilter;
    texture.minFilter = THREE.NearestFilter;
    texture.needsUpdate = true;
    const size = kCheckerSize * radius;
    // Unlit, so the board reads the same whatever the environment does.
    const board = new THREE.Mesh(new THREE.PlaneGeometry(size, size), new THREE.MeshBasicMaterial({ map: texture }));
    board.name = 'checker';
    return board;
}

// The sphere around every mesh of object, from the meshes' own bounding spheres (a box
// around a sphere would frame it loosely by a factor of up to the square root of three).
function boundingSphere(object) {
    object.updateMatrixWorld(true);
    let bounds = null;
    object.traverse((node) => {
        if (!node.isMesh) return;
        node.geometry.computeBoundingSphere();
        const sphere = node.geometry.boundingSphere.clone().applyMatrix4(node.matrixWorld);
        if (bounds === null) bounds = sphere;
        else bounds.union(sphere);
    });
    return bounds ?? new THREE.Sphere(new THREE.Vector3(), 1);
}

// The scene and camera of one loaded asset (the result of loadAsset). The camera's aspect
// is width / height of the picture.
export function stageAsset(renderer, gltf, aspect = 1) {
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(kBackground);
    scene.environment = environmentOf(renderer);
    const asset = gltf.scene;
    scene.add(asset);

    const bounds = boundingSphere(asset);
    const radius = bounds.radius > 0 ? bounds.radius : 1;
    const halfAngle = THREE.MathUtils.degToRad(kFieldOfView / 2);
    const distance = radius / (Math.tan(halfAngle) * kFill);
    const camera = new THREE.PerspectiveCamera(kFieldOfView, aspect, distance / 100, distance * 100);
    camera.position.copy(bounds.center).addScaledVector(kViewDirection, distance);
    camera.lookAt(bounds.center);

    const transmissive = letsLightThrough(asset);
    if (transmissive) {
        const board = checkerBoard(radius);
        board.position.copy(bounds.center).addScaledVector(kViewDirection, -kCheckerDistance * radius);
        board.lookAt(camera.position);
        scene.add(board);
    }
    return { scene, camera, center: bounds.center, radius, transmissive };
}
