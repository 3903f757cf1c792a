// The browser build played in the machine's chromium (headless, WebGL2 on
// SwiftShader), driven by playwright-core: the page loads, a seeded game is
// played frame by frame (the mouse aims, the keys turn, a held button charges
// and a release throws) and its frames are held to references of their own
// (SwiftShader draws unlike llvmpipe), the console stays free of errors, and
// the player's files outlive a reload.
//   node --test tests/web/web_test.mjs      (BRAKKA_WEB_BUILD: the page, build-web/)
//   BRAKKA_UPDATE_FRAMES=1 ...               stores the frames as the new references
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { servePage } from '../../web/serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageFolder = resolve(process.env.BRAKKA_WEB_BUILD ?? join(here, '../../build-web'));
const references = join(here, 'frames');
const leftFrames = join(pageFolder, 'test-frames');
const update = process.env.BRAKKA_UPDATE_FRAMES === '1';

let server;
let browser;
let address;

before(async () => {
  server = await servePage(pageFolder, 0);
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: process.env.BRAKKA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A page of its own (its own storage), with what its console says kept.
async function openPage(context, query = '?seed=7') {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(address + 'index.html' + query);
  await page.waitForSelector('#play', { state: 'visible', timeout: 120_000 });
  await page.click('#play');
  return { page, problems };
}

// Runs `count` frames of a seeded game and waits for them.
function runFrames(page, count) {
  return page.evaluate((n) => new Promise((done) => {
    Module.onFramesRun = done;
    Module._brakka_run_frames(n);
  }), count);
}

// How far two PNG pictures of the same size differ: the share of pixels with
// any channel off by more than 24, and the largest channel difference.
async function compare(page, a, b) {
  return page.evaluate(async ([a, b]) => {
    const pixels = async (base64) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + base64;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const g = canvas.getContext('2d');
      g.drawImage(image, 0, 0);
      return g.getImageData(0, 0, image.width, image.height);
    };
    const [x, y] = await Promise.all([pixels(a), pixels(b)]);
    if (x.width !== y.width || x.height !== y.height) return { off: 1, largest: 255 };
    let off = 0;
    let largest = 0;
    for (let i = 0; i < x.data.length; i += 4) {
      let worst = 0;
      for (let k = 0; k < 3; ++k) worst = Math.max(worst, Math.abs(x.data[i + k] - y.data[i + k]));
      largest = Math.max(largest, worst);
      if (worst > 24) ++off;
    }
    return { off: off / (x.width * x.height), largest };
  }, [a.toString('base64'), b.toString('base64')]);
}

// The canvas as the player sees it, held to its reference.
async function expectFrame(page, name) {
  const shot = await page.locator('#canvas').screenshot();
  const reference = join(references, name + '.png');
  if (update || !existsSync(reference)) {
    mkdirSync(references, { recursive: true });
    writeFileSync(reference, shot);
    if (!update) assert.fail(`no reference ${name}.png: stored this frame as one, look at it`);
    return;
  }
  const { off, largest } = await compare(page, shot, readFileSync(reference));
  if (off > 0.002) {
    mkdirSync(leftFrames, { recursive: true });
    writeFileSync(join(leftFrames, name + '.png'), shot);
  }
  assert.ok(off <= 0.002,
            `frame ${name}: ${(off * 100).toFixed(2)} % of its pixels differ (by up to ${largest}); ` +
            `the frame drawn is in ${leftFrames}`);
}

test('a seeded game plays in the page: aim, turn, charge, throw', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const { page, problems } = await openPage(context);
  const box = await page.locator('#canvas').boundingBox();
  await runFrames(page, 90);
  await expectFrame(page, 'orbit');

  // The aim: the mouse moves the look, the arrow keys turn it.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await runFrames(page, 2);
  await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 - 30, { steps: 4 });
  await runFrames(page, 10);
  await page.keyboard.down('ArrowLeft');
  await runFrames(page, 20);
  await page.keyboard.up('ArrowLeft');
  await runFrames(page, 2);
  await expectFrame(page, 'aimed');

  // Held, the button charges; let go, the projectile flies.
  await page.mouse.down();
  await runFrames(page, 45);
  await page.mouse.up();
  await runFrames(page, 40);
  await expectFrame(page, 'flight');
  await runFrames(page, 400);
  await expectFrame(page, 'after');

  const log = await page.evaluate(() => new TextDecoder().decode(FS.readFile('/save/debug.log')));
  assert.match(log, /Som iniciado com sucesso/);
  assert.deepEqual(problems, [], 'the console had errors');
  await context.close();
});

test("the player's files outlive a reload", async () => {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const first = await openPage(context);
  await runFrames(first.page, 30);
  // M turns the sound off, as the options screen would: the settings are written.
  await first.page.keyboard.down('m');
  await runFrames(first.page, 2);
  await first.page.keyboard.up('m');
  await runFrames(first.page, 5);
  const written = await first.page.evaluate(
      () => new TextDecoder().decode(FS.readFile('/save/brakka3d.ini')));
  assert.match(written, /mute\s*=\s*(1|true|on|yes)/i);
  // Kept (the page keeps them every few seconds), and read back by the next visit.
  await first.page.waitForTimeout(3500);
  await first.page.reload();
  await first.page.waitForSelector('#play', { state: 'visible', timeout: 120_000 });
  await first.page.click('#play');
  await runFrames(first.page, 5);
  const kept = await first.page.evaluate(
      () => new TextDecoder().decode(FS.readFile('/save/brakka3d.ini')));
  assert.equal(kept, written);
  const log = await first.page.evaluate(
      () => new TextDecoder().decode(FS.readFile('/save/debug.log')));
  assert.doesNotMatch(log, /ERRO/);
  assert.deepEqual(first.problems, [], 'the console had errors');
  await context.close();
});

// What a player waits for and gets: the download (raw and gzip-compressed),
// the time from the address to the first frame, and the frame rate at
// 1280 x 720. Reported, not held to a figure: the machine decides them.
test('the page, measured', async () => {
  const { gzipSync } = await import('node:zlib');
  for (const name of ['brakka3d.wasm', 'brakka3d.js', 'brakka3d.data', 'index.html']) {
    const bytes = readFileSync(join(pageFolder, name));
    console.log(`measure: ${name} ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const started = Date.now();
  const { page } = await openPage(context);
  await runFrames(page, 1);
  console.log(`measure: first frame ${Date.now() - started} ms after the address was opened`);
  const counted = 300;
  const before = Date.now();
  await runFrames(page, counted);
  const seconds = (Date.now() - before) / 1000;
  console.log(`measure: ${(counted / seconds).toFixed(1)} frames a second at 1280 x 720`);
  await context.close();
});

// A free port of the loopback for a server of the test's own.
async function freePort(kind) {
  if (kind === 'udp') {
    const { createSocket } = await import('node:dgram');
    const socket = createSocket('udp4');
    await new Promise((done) => socket.bind(0, '127.0.0.1', done));
    const { port } = socket.address();
    socket.close();
    return port;
  }
  const { createServer } = await import('node:net');
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Lines a process writes, and a wait for the first that matches.
function watchLines(child) {
  const lines = [];
  let waiting = [];
  let rest = '';
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
    for (const w of waiting) w();
  });
  return {
    lines,
    async first(pattern, seconds) {
      const deadline = Date.now() + seconds * 1000;
      for (;;) {
        const found = lines.find((line) => pattern.test(line));
        if (found) return found;
        if (Date.now() > deadline || child.exitCode !== null) return null;
        await new Promise((done) => { waiting.push(done); setTimeout(done, 200); });
        waiting = [];
      }
    },
  };
}

// The desktop game (brakka3d-run, the native build) creates a room on a lobby
// server of the test's own, on the loopback; the page enters it through the
// server's WebSocket side; two Hard computers play the match, and both games
// see the same winner.
test('a page and a desktop game play a match through the lobby server', async (t) => {
  const { spawn } = await import('node:child_process');
  const { mkdtempSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const bin = resolve(process.env.BRAKKA_NATIVE_BIN ?? join(here, '../../build/bin'));
  const work = mkdtempSync(join(tmpdir(), 'brakka3d-web-lobby-'));
  const enetPort = await freePort('udp');
  const wsPort = await freePort('tcp');
  writeFileSync(join(work, 'server.ini'),
                `[server]\naddress = 127.0.0.1\nport = ${enetPort}\nwebsocket_port = ${wsPort}\n`);
  const env = { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' };
  const server = spawn(join(bin, 'brakka3d-server'), ['--config', 'server.ini'],
                       { cwd: work, env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => server.kill('SIGTERM'));
  const serverLines = watchLines(server);
  assert.ok(await serverLines.first(/Servidor: pronto/, 20), 'the lobby server did not start');

  writeFileSync(join(work, 'host.txt'),
                'option player1.control hard\noption player2.control hard\n' +
                'option rules.mode match\noption rules.wins 1\n' +
                `net create 127.0.0.1:${enetPort}\nawait room 5000\nstats\n` +
                'await connected 60000\nstats\nawait over 400000\nstats\nawait alone 60000\n');
  const host = spawn(join(bin, 'brakka3d-run'),
                     ['--seed', '7', '--frame-time', String(1 / 60), '--fps', '60', 'host.txt'],
                     { cwd: work, env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => host.kill('SIGTERM'));
  const hostLines = watchLines(host);
  const roomLine = await hostLines.first(/ room=[A-Z0-9-]{4,}/, 30);
  assert.ok(roomLine, 'the desktop game made no room');
  const code = / room=(\S+)/.exec(roomLine)[1];

  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const { page, problems } = await openPage(context);
  await runFrames(page, 2);
  const entered = await page.evaluate(([port, code]) => {
    return Module.ccall('brakka_option', 'number', ['string', 'string', 'string'],
                        ['player2', 'control', 'hard']) &&
           Module.ccall('brakka_option', 'number', ['string', 'string', 'string'],
                        ['player1', 'control', 'hard']) &&
           Module.ccall('brakka_enter_room', 'number', ['string', 'number', 'string'],
                        ['127.0.0.1', port, code]);
  }, [wsPort, code]);
  assert.equal(entered, 1, 'the page could not enter the room');
  const status = () => page.evaluate(() => Module.ccall('brakka_status', 'string', [], []));
  let pageStatus = '';
  // Bounded: a match of two Hard computers to one round takes a few thousand frames.
  for (let round = 0; round < 400; ++round) {
    await runFrames(page, 60);
    pageStatus = await status();
    if (/phase=3/.test(pageStatus)) break;
  }
  const hostOver = await hostLines.first(/phase=3 winner=\d/, 120);
  assert.ok(hostOver, 'the desktop game did not finish its match');
  const hostWinner = / winner=(-?\d+)/.exec(hostOver)[1];
  assert.match(pageStatus, /phase=3/, `the page's match did not end: ${pageStatus}`);
  assert.equal(/ ?winner=(-?\d+)/.exec(pageStatus)[1], hostWinner,
               'the page and the desktop game saw different winners');
  console.log(`lobby: the page saw ${pageStatus}; the desktop game:${hostOver}`);
  assert.deepEqual(problems, [], 'the console had errors');
  await context.close();
});
