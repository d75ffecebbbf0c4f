// The comparison's own inputs, written as binary glTF: two grids of spheres (metallic 0, 0.5, 1
// across, roughness 0, 0.5, 1 from front to back), one gold and one steel; a clear-coated
// sphere; a transmissive sphere before an opaque one; a brushed metal disc. All lie on the
// ground plane, sized like a watch, so the app's viewer frames them as it frames a watch.

class Glb {
  constructor() {
    this.json = {asset: {version: '2.0', generator: 'velmoro compare'}, scene: 0, scenes: [{nodes: [0]}],
                 nodes: [{name: 'Scene', children: []}], meshes: [], materials: [], accessors: [], bufferViews: [],
                 buffers: [{byteLength: 0}]};
    this.chunks = [];
    this.length = 0;
    this.used = new Set();
  }
  view(typed, target) {
    while (this.length % 4) { this.chunks.push(Buffer.alloc(1)); this.length += 1; }
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    this.json.bufferViews.push({buffer: 0, byteOffset: this.length, byteLength: bytes.length, target});
    this.chunks.push(bytes);
    this.length += bytes.length;
    return this.json.bufferViews.length - 1;
  }
  accessor(typed, type, componentType, target, extra = {}) {
    const size = {SCALAR: 1, VEC2: 2, VEC3: 3}[type];
    this.json.accessors.push({bufferView: this.view(typed, target), componentType, count: typed.length / size, type,
                              ...extra});
    return this.json.accessors.length - 1;
  }
  material(material) {
    for (const name of Object.keys(material.extensions || {})) this.used.add(name);
    this.json.materials.push(material);
    return this.json.materials.length - 1;
  }
  mesh(name, {positions, normals, uvs, indices}, material, translation) {
    const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < positions.length; ++i) {
      lo[i % 3] = Math.min(lo[i % 3], positions[i]);
      hi[i % 3] = Math.max(hi[i % 3], positions[i]);
    }
    const attributes = {
      POSITION: this.accessor(new Float32Array(positions), 'VEC3', 5126, 34962, {min: lo, max: hi}),
      NORMAL: this.accessor(new Float32Array(normals), 'VEC3', 5126, 34962),
      TEXCOORD_0: this.accessor(new Float32Array(uvs), 'VEC2', 5126, 34962),
    };
    this.json.meshes.push({name, primitives: [{attributes, indices: this.accessor(new Uint32Array(indices), 'SCALAR', 5125, 34963), material}]});
    this.json.nodes.push({name, mesh: this.json.meshes.length - 1, translation});
    this.json.nodes[0].children.push(this.json.nodes.length - 1);
  }
  bytes() {
    if (this.used.size) this.json.extensionsUsed = [...this.used];
    while (this.length % 4) { this.chunks.push(Buffer.alloc(1)); this.length += 1; }
    this.json.buffers[0].byteLength = this.length;
    let text = JSON.stringify(this.json);
    while (text.length % 4) text += ' ';
    const json = Buffer.from(text), bin = Buffer.concat(this.chunks);
    const header = Buffer.alloc(12);
    header.writeUInt32LE(0x46546c67, 0);
    header.writeUInt32LE(2, 4);
    header.writeUInt32LE(12 + 8 + json.length + 8 + bin.length, 8);
    const jsonHead = Buffer.alloc(8), binHead = Buffer.alloc(8);
    jsonHead.writeUInt32LE(json.length, 0);
    jsonHead.writeUInt32LE(0x4e4f534a, 4);
    binHead.writeUInt32LE(bin.length, 0);
    binHead.writeUInt32LE(0x004e4942, 4);
    return Buffer.concat([header, jsonHead, json, binHead, bin]);
  }
}

function sphere(radius, rings = 48, segments = 96) {
  const positions = [], normals = [], uvs = [], indices = [];
  for (let j = 0; j <= rings; ++j) {
    const v = j / rings, theta = v * Math.PI;
    for (let i = 0; i <= segments; ++i) {
      const u = i / segments, phi = u * 2 * Math.PI;
      const n = [Math.sin(theta) * Math.sin(phi), Math.cos(theta), Math.sin(theta) * Math.cos(phi)];
      positions.push(...n.map((c) => c * radius));
      normals.push(...n);
      uvs.push(u, v);
    }
  }
  for (let j = 0; j < rings; ++j) {
    for (let i = 0; i < segments; ++i) {
      const a = j * (segments + 1) + i, b = a + segments + 1;
      if (j > 0) indices.push(a, b, a + 1);
      if (j < rings - 1) indices.push(a + 1, b, b + 1);
    }
  }
  return {positions, normals, uvs, indices};
}

// A flat disc facing up, its texture's s running along +X (the brushing's direction).
function disc(radius, segments = 128) {
  const positions = [0, 0, 0], normals = [0, 1, 0], uvs = [0.5, 0.5], indices = [];
  for (let i = 0; i <= segments; ++i) {
    const a = (i / segments) * 2 * Math.PI, x = Math.cos(a) * radius, z = Math.sin(a) * radius;
    positions.push(x, 0, z);
    normals.push(0, 1, 0);
    uvs.push(0.5 + x / (2 * radius), 0.5 + z / (2 * radius));
    if (i > 0) indices.push(0, i + 1, i);
  }
  return {positions, normals, uvs, indices};
}

const GOLD = [1.0, 0.766, 0.336, 1];
const STEEL = [0.56, 0.57, 0.58, 1];
const R = 0.011; // a sphere's radius, metres
const STEP = 0.03;

function grid(colour) {
  const glb = new Glb();
  for (const [row, roughness] of [0, 0.5, 1].entries()) {
    for (const [column, metallic] of [0, 0.5, 1].entries()) {
      const material = glb.material({name: `m${metallic}-r${roughness}`,
                                     pbrMetallicRoughness: {baseColorFactor: colour, metallicFactor: metallic, roughnessFactor: roughness}});
      glb.mesh(`Sphere m${metallic} r${roughness}`, sphere(R), material, [(column - 1) * STEP, R, (1 - row) * STEP]);
    }
  }
  return glb.bytes();
}

function clearcoat() {
  const glb = new Glb();
  const material = glb.material({name: 'Coated red', pbrMetallicRoughness: {baseColorFactor: [0.6, 0.05, 0.04, 1], metallicFactor: 0, roughnessFactor: 0.6},
                                 extensions: {KHR_materials_clearcoat: {clearcoatFactor: 1, clearcoatRoughnessFactor: 0.03}}});
  glb.mesh('Clear-coated sphere', sphere(1.6 * R), material, [0, 1.6 * R, 0]);
  return glb.bytes();
}

function transmission() {
  const glb = new Glb();
  const glass = glb.material({name: 'Glass', pbrMetallicRoughness: {baseColorFactor: [1, 1, 1, 1], metallicFactor: 0, roughnessFactor: 0},
                              extensions: {KHR_materials_transmission: {transmissionFactor: 1}, KHR_materials_ior: {ior: 1.5},
                                           KHR_materials_volume: {thicknessFactor: 3.2 * R}}});
  const blue = glb.material({name: 'Blue', pbrMetallicRoughness: {baseColorFactor: [0.05, 0.15, 0.6, 1], metallicFactor: 0, roughnessFactor: 0.5}});
  glb.mesh('Opaque sphere', sphere(R), blue, [0.012, R, -0.035]);
  glb.mesh('Transmissive sphere', sphere(1.6 * R), glass, [0, 1.6 * R, 0]);
  return glb.bytes();
}

function brushed() {
  const glb = new Glb();
  const material = glb.material({name: 'Brushed steel', pbrMetallicRoughness: {baseColorFactor: STEEL, metallicFactor: 1, roughnessFactor: 0.35},
                                 extensions: {KHR_materials_anisotropy: {anisotropyStrength: 0.8, anisotropyRotation: 0}}});
  glb.mesh('Brushed disc', disc(0.035), material, [0, 0.001, 0]);
  return glb.bytes();
}

export const SCENES = {
  'spheres-gold': {grid: true, make: () => grid(GOLD)},
  'spheres-steel': {grid: true, make: () => grid(STEEL)},
  clearcoat: {make: clearcoat},
  transmission: {make: transmission},
  'brushed-disc': {make: brushed},
};
