// The side-by-side check: the same glTF files drawn by the app (headless, its 3D viewer, the
// automation driver's screenshot) and by model-viewer in Chromium (SwiftShader), from the same
// camera, and the CIEDE2000 difference over the model's pixels for each pair.
//
// Columns of every pair: the app as it draws today (its own studio, built into its renderer);
// model-viewer under that same studio, written as an HDR file by the app's velmoro-studio-hdr
// (or under the file given with --environment); model-viewer under its own "neutral"
// environment. Both viewers tone-map with Khronos PBR Neutral at exposure 1. Run by run.sh,
// which builds the app and fetches the npm packages; see the README there.
import child_process from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {deltaE2000, lab} from './colour.mjs';
import {blank, paste, readPng, writePng} from './png.mjs';
import {SCENES} from './scenes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {watches: '1,2,3', out: 'build/compare', validate: false};
for (let i = 2; i < process.argv.length; ++i) {
  const arg = process.argv[i];
  if (arg === '--validate') options.validate = true;
  else if (arg.startsWith('--')) options[arg.slice(2)] = process.argv[++i];
}
for (const needed of ['app', 'catalogue', 'modules', 'chromium']) {
  if (!options[needed]) {
    console.error(`compare.mjs: --${needed} is missing (run.sh passes it)`);
    process.exit(2);
  }
}
const requireModule = createRequire(path.join(path.resolve(options.modules), 'node_modules') + path.sep);
const out = path.resolve(options.out);
for (const folder of ['inputs', 'shots', 'pairs']) fs.mkdirSync(path.join(out, folder), {recursive: true});

// The app's 3D viewer: its camera's vertical field of view (scene/ViewerPage.cpp) and its
// background (the page sections' grey).
const APP_FOV = 26;
const BACKGROUND = [245, 245, 245];

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(url, seconds) {
  for (let i = 0; i < seconds * 10; ++i) {
    try {
      const answer = await fetch(url);
      if (answer.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${url} did not answer in ${seconds} s`);
}

// --- The environment of the middle row. ---
// By default the app's own studio, written by velmoro-studio-hdr from the renderer's code, for
// each input turned as the app's viewer had turned the model when it took its picture (the
// reference viewer is placed in the model's frame); with --environment, the file given, as it is.
const environments = path.join(out, 'environments');
fs.mkdirSync(environments, {recursive: true});
let environmentName, environmentLabel;
if (options.environment) {
  environmentName = `${path.basename(options.environment)} (given with --environment)`;
  environmentLabel = path.basename(options.environment);
} else if (options['studio-hdr']) {
  environmentName = "the app's studio (velmoro-studio-hdr, turned with the model)";
  environmentLabel = "the app's studio";
} else {
  console.error('compare.mjs: --studio-hdr (the tool, run.sh passes it) or --environment FILE.hdr is needed');
  process.exit(2);
}
function environmentFor(name, turned) {
  const file = path.join(environments, `${name}.hdr`);
  if (options.environment) {
    fs.copyFileSync(options.environment, file);
  } else {
    const run = child_process.spawnSync(options['studio-hdr'], ['--width', '1024', '--turn', String(turned), '--', file],
                                        {encoding: 'utf8'});
    if (run.status !== 0) throw new Error(`velmoro-studio-hdr failed: ${run.stderr}`);
  }
  return file;
}

// --- Inputs: the script's own scenes, then the service's watches. ---
const inputs = [];
for (const [name, scene] of Object.entries(SCENES)) {
  fs.writeFileSync(path.join(out, 'inputs', `${name}.glb`), scene.make());
  inputs.push({name, grid: !!scene.grid});
}

const validator = requireModule('gltf-validator');
async function validate(bytes) {
  const report = await validator.validateBytes(new Uint8Array(bytes), {maxIssues: 50});
  return report.issues;
}

{
  const port = await freePort();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'velmoro-compare-data-'));
  const catalogue = child_process.spawn(options.catalogue, ['--data', data, '--port', String(port)], {
    env: {...process.env, VELMORO_DEMO_PASSWORD: 'compare-demo-password'}, stdio: 'ignore'});
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(`${base}/api/categories`, 60);
    for (const id of options.watches.split(',').map(Number)) {
      const watch = (await (await fetch(`${base}/api/watches/${id}`)).json()).watch;
      const bundle = new URL(watch.android_bundle);
      const bytes = Buffer.from(await (await fetch(`${base}${bundle.pathname}`)).arrayBuffer());
      fs.writeFileSync(path.join(out, 'inputs', `watch-${id}.glb`), bytes);
      inputs.push({name: `watch-${id}`, watch: true, title: watch.name});
    }
    if (options.validate) {
      // Every model of the demo catalogue, through the Khronos validator.
      let models = 0, errors = 0, warnings = 0, largest = 0;
      for (let id = 1; ; ++id) {
        const answer = await fetch(`${base}/media/models/${id}.glb`);
        if (answer.status === 404) break;
        const bytes = Buffer.from(await answer.arrayBuffer());
        const issues = await validate(bytes);
        models += 1;
        largest = Math.max(largest, bytes.length);
        errors += issues.numErrors;
        warnings += issues.numWarnings;
        for (const m of issues.messages.filter((m) => m.severity === 0))
          console.log(`  model ${id}: ${m.code} ${m.pointer || ''} ${m.message}`);
      }
      console.log(`Khronos glTF validator: ${models} service models, ${errors} errors, ${warnings} warnings; ` +
                  `largest file ${(largest / 1e6).toFixed(2)} MB`);
      if (errors > 0) process.exitCode = 1;
    }
  } finally {
    catalogue.kill('SIGTERM');
  }
}
for (const input of inputs) {
  const issues = await validate(fs.readFileSync(path.join(out, 'inputs', `${input.name}.glb`)));
  if (issues.numErrors > 0) console.log(`validator: ${input.name}.glb has ${issues.numErrors} errors`);
}

// --- A catalogue of the inputs for the app, and the files for model-viewer. ---
const modulesRoot = path.join(path.resolve(options.modules), 'node_modules');
const stub = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const json = (body) => {
    response.writeHead(200, {'Content-Type': 'application/json'});
    response.end(JSON.stringify(body));
  };
  const file = (name, type) => {
    if (!fs.existsSync(name)) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, {'Content-Type': type, 'Access-Control-Allow-Origin': '*'});
    response.end(fs.readFileSync(name));
  };
  const list = url.pathname.match(/^\/api\/(recommendations|categories|shops|brands|watches)$/);
  const one = url.pathname.match(/^\/api\/watches\/(\d+)$/);
  if (list) return json({error: false, [list[1]]: [], next_page_id: 0});
  if (one) {
    const input = inputs[Number(one[1]) - 1];
    if (!input) return json({error: true, message: 'no such watch'});
    return json({error: false, watch: {id: Number(one[1]), name: input.title || input.name, price: '',
                                       android_bundle: `http://127.0.0.1:${stub.address().port}/files/${input.name}.glb`}});
  }
  const glb = url.pathname.match(/^\/files\/([\w-]+)\.glb$/);
  if (glb) return file(path.join(out, 'inputs', `${glb[1]}.glb`), 'model/gltf-binary');
  const hdr = url.pathname.match(/^\/environments\/([\w-]+)\.hdr$/);
  if (hdr) return file(path.join(environments, `${hdr[1]}.hdr`), 'application/octet-stream');
  if (url.pathname === '/viewer.html') return file(path.join(here, 'viewer.html'), 'text/html');
  if (url.pathname.startsWith('/node_modules/')) {
    const target = path.resolve(modulesRoot, '.' + decodeURIComponent(url.pathname.slice('/node_modules'.length)));
    if (target.startsWith(modulesRoot + path.sep)) return file(target, 'text/javascript');
  }
  response.writeHead(404);
  response.end();
});
await new Promise((resolve) => stub.listen(0, '127.0.0.1', resolve));
const stubBase = `http://127.0.0.1:${stub.address().port}`;

// --- The app: open the input as a watch, go to the 3D view, stop the spin, take the picture. ---
async function runApp(index, name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmoro-compare-home-'));
  const shot = path.join(out, 'shots', `${name}-app.png`), dump = path.join(out, 'shots', `${name}-app.json`);
  const script = [
    'wait-for Canvas/settingsPanel/helpSkipButton', 'tap Canvas/settingsPanel/helpSkipButton', 'wait 5',
    `link velmoro://watch/${index + 1}`, 'wait-for Canvas/WatchPage/Buttons/WatchTryButton', 'wait 240',
    'tap Canvas/WatchPage/Buttons/WatchTryButton', 'wait 20', 'tap Canvas/AR3DPage/ScanMarker/ThreeD',
    // A press on the viewer stops the spin where it is; the dump says where that is.
    'tap Canvas/AR3DPage/TouchArea', 'wait 30', `dump ${dump}`, `screenshot ${shot}`, 'quit'].join('\n') + '\n';
  const env = {...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
               XDG_STATE_HOME: path.join(home, 'state'), XDG_CONFIG_HOME: path.join(home, 'config'),
               XDG_RUNTIME_DIR: home, VELMORO_NETWORK: 'any'};
  // Run beside this process's servers, which must keep answering it.
  const run = await new Promise((resolve) => {
    const child = child_process.spawn(options.app, ['--headless', '--service', stubBase, '--script', '-'], {env});
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 300000);
    child.on('close', (status) => { clearTimeout(timer); resolve({status, stdout, stderr}); });
    child.stdin.end(script);
  });
  fs.rmSync(home, {recursive: true, force: true});
  if (run.status !== 0 || !fs.existsSync(shot))
    throw new Error(`the app did not draw ${name}: ${(run.stdout || '').trim().split('\n').pop()} ${(run.stderr || '').slice(-400)}`);
  return {picture: readPng(fs.readFileSync(shot)), dump: JSON.parse(fs.readFileSync(dump, 'utf8'))};
}

// Where the app's camera is, seen from the model: model-viewer's orbit and target.
function cameraOf(dump) {
  const find = (p) => dump.objects.find((o) => o.path === p);
  const holder = find('World3D/ARObjectParentIn3D').transform;
  const camera = find('World3D/Camera3D').transform;
  const deg = Math.PI / 180;
  // The camera looks along -Z turned by its pitch (x) and then its heading (y).
  const pitch = camera.rotation[0] * deg, yaw = camera.rotation[1] * deg;
  const forward = [-Math.sin(yaw) * Math.cos(pitch), Math.sin(pitch), -Math.cos(yaw) * Math.cos(pitch)];
  const eye = camera.position;
  // The point it looks at: where its line passes nearest to the holder.
  const toHolder = holder.position.map((c, i) => c - eye[i]);
  const along = toHolder.reduce((s, c, i) => s + c * forward[i], 0);
  const target = eye.map((c, i) => c + forward[i] * along);
  // Into the model's frame: undo the holder's place and turn (about +Y; the model sits at
  // the holder's origin with no pose of its own).
  const turn = -holder.rotation[1] * deg;
  const local = (p) => {
    const d = p.map((c, i) => c - holder.position[i]);
    return [d[0] * Math.cos(turn) + d[2] * Math.sin(turn), d[1], -d[0] * Math.sin(turn) + d[2] * Math.cos(turn)];
  };
  const e = local(eye), t = local(target);
  const d = e.map((c, i) => c - t[i]);
  const radius = Math.hypot(...d);
  const theta = Math.atan2(d[0], d[2]) / deg, phi = Math.acos(d[1] / radius) / deg;
  return {orbit: `${theta}deg ${phi}deg ${radius}m`, target: `${t[0]}m ${t[1]}m ${t[2]}m`, turned: holder.rotation[1]};
}

// The screen rectangles of the viewer's controls, which cover the model in the app's picture.
function controlsOf(dump) {
  const {width, height} = dump.screen;
  return dump.objects.filter((o) => o.visible && o.rect && o.path.startsWith('Canvas/') &&
                                    o.rect[2] * o.rect[3] < 0.5 * width * height && !o.path.endsWith('/TouchArea'))
      .map((o) => o.rect);
}

const playwright = requireModule('playwright-core');
const browser = await playwright.chromium.launch({
  executablePath: options.chromium,
  args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--no-sandbox'],
});

async function anchor(name, camera, size, env) {
  const page = await browser.newPage({viewport: size, deviceScaleFactor: 1});
  // A first guess: model-viewer takes its field of view across the model's wider side within
  // the frame, often the frame's narrow side; the page then turns it until the vertical one is
  // the app's.
  const narrow = Math.min(1, size.width / size.height);
  const fov = (2 * Math.atan(Math.tan((APP_FOV / 2) * Math.PI / 180) * narrow) * 180) / Math.PI;
  const query = new URLSearchParams({src: `${stubBase}/files/${name}.glb`, env, orbit: camera.orbit, target: camera.target,
                                     fov: `${fov}deg`, vfov: APP_FOV, width: size.width, height: size.height});
  await page.goto(`${stubBase}/viewer.html?${query}`);
  await page.waitForFunction(() => window.rendered || window.failed, null, {timeout: 180000});
  const failed = await page.evaluate(() => window.failed);
  if (failed) throw new Error(`model-viewer could not show ${name}: ${failed}`);
  const drawnWith = await page.evaluate(() => window.fieldOfView);
  if (Math.abs(drawnWith - APP_FOV) > 0.05) console.log(`${name}: model-viewer kept a field of view of ${drawnWith}°`);
  const picture = readPng(await page.screenshot({omitBackground: true}));
  await page.close();
  return picture;
}

// Mean CIEDE2000 over the pixels the anchor draws on (glass, which lets the background through,
// included: the anchor is seen over the app's background there) and no control of the app
// hides, and for watches the share of those pixels near black in the app where the anchor is
// mid-tone.
function compare(app, reference, controls) {
  let sum = 0, count = 0, dark = 0;
  for (let y = 0; y < app.height; ++y) {
    for (let x = 0; x < app.width; ++x) {
      const i = (y * app.width + x) * 4;
      const alpha = reference.rgba[i + 3] / 255;
      if (alpha < 0.03) continue;
      if (controls.some(([l, t, w, h]) => x >= l && x < l + w && y >= t && y < t + h)) continue;
      const seen = [0, 1, 2].map((c) => reference.rgba[i + c] * alpha + BACKGROUND[c] * (1 - alpha));
      const a = lab(app.rgba[i], app.rgba[i + 1], app.rgba[i + 2]);
      const b = lab(seen[0], seen[1], seen[2]);
      sum += deltaE2000(a, b);
      count += 1;
      if (a[0] < 15 && b[0] > 35 && b[0] < 75) dark += 1;
    }
  }
  return {deltaE: count ? sum / count : NaN, pixels: count, darkShare: count ? dark / count : 0};
}

const rows = [];
const only = options.only ? new Set(options.only.split(',')) : null;
for (const [index, input] of inputs.entries()) {
  if (only && !only.has(input.name)) continue;
  const {picture: app, dump} = await runApp(index, input.name);
  const camera = cameraOf(dump);
  const size = {width: app.width, height: app.height};
  environmentFor(input.name, camera.turned);
  const ours = await anchor(input.name, camera, size, `${stubBase}/environments/${input.name}.hdr`);
  const neutral = await anchor(input.name, camera, size, 'neutral');
  fs.writeFileSync(path.join(out, 'shots', `${input.name}-model-viewer-ours.png`), writePng(ours));
  fs.writeFileSync(path.join(out, 'shots', `${input.name}-model-viewer-neutral.png`), writePng(neutral));
  const controls = controlsOf(dump);
  const withOurs = compare(app, ours, controls), withNeutral = compare(app, neutral, controls);
  // The pair: the app, then model-viewer under our environment, then under its neutral one.
  const gap = 8;
  const sheet = blank(app.width * 3 + gap * 2, app.height, [255, 255, 255]);
  paste(sheet, app, 0, 0, BACKGROUND);
  paste(sheet, ours, app.width + gap, 0, BACKGROUND);
  paste(sheet, neutral, 2 * (app.width + gap), 0, BACKGROUND);
  fs.writeFileSync(path.join(out, 'pairs', `${input.name}.png`), writePng(sheet));
  rows.push({input, withOurs, withNeutral, turned: camera.turned});
  console.log(`${input.name.padEnd(16)} ΔE2000 against model-viewer: ${withOurs.deltaE.toFixed(2)} (${environmentLabel}), ` +
              `${withNeutral.deltaE.toFixed(2)} (its neutral one) over ${withOurs.pixels} pixels` +
              (input.watch ? `; near black where it is mid-tone: ${(100 * withOurs.darkShare).toFixed(1)}% / ` +
                             `${(100 * withNeutral.darkShare).toFixed(1)}%` : ''));
}
await browser.close();
stub.close();

const grid = rows.filter((r) => r.input.grid);
const gridMean = grid.reduce((s, r) => s + r.withOurs.deltaE, 0) / Math.max(grid.length, 1);
const table = [
  `Columns of each pair: the app (its own built-in studio); model-viewer under ${environmentName}; ` +
      'model-viewer under its "neutral" environment. Tone mapping: Khronos PBR Neutral on both sides ' +
      '(the app\'s own; model-viewer tone-mapping="neutral"), exposure 1 on both (the app has no exposure ' +
      'control; model-viewer exposure="1"), no shadow in model-viewer (shadow-intensity="0").', '',
  '| Input | ΔE2000, our environment | ΔE2000, neutral | near black where mid-tone |', '|---|---|---|---|',
  ...rows.map((r) => `| ${r.input.title ? `${r.input.name} (${r.input.title})` : r.input.name} | ` +
                     `${r.withOurs.deltaE.toFixed(2)} | ${r.withNeutral.deltaE.toFixed(2)} | ` +
                     `${r.input.watch ? (100 * r.withOurs.darkShare).toFixed(1) + '%' : ''} |`),
  ...(grid.length ? ['', `Sphere grids, mean ΔE2000 under our environment: ${gridMean.toFixed(2)} (goal: at most 5).`] : [])];
fs.writeFileSync(path.join(out, 'figures.md'), table.join('\n') + '\n');
console.log('\n' + table.join('\n'));
console.log(`\nPairs in ${path.join(out, 'pairs')}, single pictures in ${path.join(out, 'shots')}.`);
