// Serves the page (build-web/) on the loopback, and nowhere else: the files of
// one folder, by exact name, with the types the browser needs (WebAssembly's
// streaming compile wants application/wasm) and no caching, so that a rebuild
// is what the next reload gets.
//   node web/serve.mjs FOLDER [PORT]      (PORT 0: any free one)
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { basename, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.png': 'image/png',
};

// Starts serving `folder`; resolves to the server once it listens.
export function servePage(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    // Only the folder's own files: a bare name, nothing with a path in it.
    const wanted = decodeURIComponent(new URL(request.url, 'http://page').pathname).slice(1) ||
                   'index.html';
    if (request.method !== 'GET' || wanted !== basename(wanted) || wanted.startsWith('.') ||
        !(extname(wanted) in TYPES)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(root, wanted));
      response.writeHead(200, {
        'Content-Type': TYPES[extname(wanted)],
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolvePromise(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node web/serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const server = await servePage(folder, Number(port ?? 8080));
  console.log(`ZOR Brakka 3D: http://127.0.0.1:${server.address().port}/`);
}
