'use strict';
// gorlog.node in worker threads as applications use it: pools of workers
// loading it one after the other while the main thread never does, and
// workers terminated in the middle of a call or of loading the addon. Each
// scenario runs in a fresh node process, which must go on running and
// logging.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { scenario, tempFolder, filesOf, csvRows } = require('../testing/scenario');

// A configuration folder whose s.config writes every record synchronously
// into one CSV file of a folder of its own.
function syncConfig() {
  const cfg = tempFolder('gorlog-cfg-');
  const abs = tempFolder('gorlog-abs-');
  fs.writeFileSync(path.join(cfg, 's.config'),
    `<Gorlog><sink type="file" name="s1" format="csv" async="false" subdir="${abs}" prefix="P"/>` +
    '<rule logger="*" sinks="s1" minlevel="debug"/></Gorlog>');
  return { cfg, abs };
}

// The messages of the records in the one log file of abs.
function messages(abs) {
  const files = filesOf(abs);
  assert.equal(files.length, 1, `log files: ${files}`);
  return csvRows(path.join(abs, files[0])).map((row) => row[1]);
}

// Scenario code: runs one worker from `code` (which sees workerData and
// parentPort) and resolves with its messages once it has ended; `onMessage`
// may act on each message as it arrives.
const RUN_WORKER = `
const { Worker } = require('node:worker_threads');
function runWorker(code, data, onMessage = () => {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(
      "const { parentPort, workerData } = require('node:worker_threads');\\n" + code,
      { eval: true, workerData: { addon: GORLOG_ADDON, ...data } });
    const received = [];
    worker.on('message', (m) => { received.push(m); onMessage(m, worker); });
    worker.on('error', reject);
    worker.on('exit', () => resolve(received));
  });
}
// A last worker that logs one record and reports every result.
const LOG_ONE = \`
  const gorlog = require(workerData.addon);
  parentPort.postMessage({
    init: gorlog.initialize('1', '', workerData.root, workerData.cfg),
    enable: gorlog.enableLogger(workerData.logger, true),
    log: gorlog.log(30, workerData.message, 'run', 'w.js', workerData.line),
    flush: gorlog.flushAll(),
  });\`;
`;

describe('gorlog module in worker threads', { concurrency: true }, () => {
  it('loads and logs in ten pool workers in a row, the main thread never holding it', async () => {
    // Then the main thread loads it too, and one more worker.
    const { cfg, abs } = syncConfig();
    const run = await scenario(`${RUN_WORKER}
      (async () => {
        const results = [];
        const logInWorker = async (message) => {
          try {
            const [m] = await runWorker(LOG_ONE,
              { root: ROOT, cfg: CFG, logger: 'pool', message, line: 1 });
            results.push(m);
          } catch (e) {
            results.push(String(e));
          }
        };
        for (let i = 0; i < 10; i++) await logInWorker('worker ' + i);
        const gorlog = require(GORLOG_ADDON);
        results.push(gorlog.log(30, 'main', 'run', 'main.js', 1) && gorlog.flushAll());
        await logInWorker('worker beside the main thread');
        report(results);
      })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg }, { loadAddon: false });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    const logged = { init: true, enable: true, log: true, flush: true };
    assert.deepEqual(run.report, [...Array(10).fill(logged), true, logged]);
    assert.deepEqual(messages(abs), [...Array.from({ length: 10 }, (_, i) => `worker ${i}`),
      'main', 'worker beside the main thread']);
  });

  // A worker terminated while it is inside the addon: the call's TypeError
  // can no longer be thrown, and a load can no longer set its exports.
  const terminations = [
    {
      what: 'during calls given a wrong-typed argument',
      cycles: 50,
      code: `
        const gorlog = require(workerData.addon);
        gorlog.initialize('1', '', workerData.root, workerData.cfg);
        gorlog.enableLogger('terminated', true);
        parentPort.postMessage('calling');
        for (;;) {
          try { gorlog.log(30, 'never written', 'run', 'w.js', 'not a line'); } catch {}
        }`,
    },
    {
      // The first load is require's; then the worker loads the library
      // again and again, so that termination lands inside the module's init.
      what: 'while loading the addon',
      cycles: 300,
      code: `
        const file = require.resolve(workerData.addon);
        parentPort.postMessage('loading');
        require(workerData.addon);
        for (;;) process.dlopen({ exports: {} }, file);`,
    },
  ];
  for (const { what, cycles, code } of terminations) {
    it(`goes on running and logging after ${cycles} workers terminated ${what}`, async () => {
      const { cfg, abs } = syncConfig();
      const run = await scenario(`${RUN_WORKER}
        (async () => {
          const data = { root: ROOT, cfg: CFG };
          for (let i = 0; i < CYCLES; i++) {
            await runWorker(CODE, data, (m, worker) => { worker.terminate(); });
          }
          const [last] = await runWorker(LOG_ONE,
            { ...data, logger: 'after', message: 'after the terminations', line: 1 });
          report(last);
        })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, CYCLES: cycles, CODE: code },
      { loadAddon: false, timeoutMs: 240000 });
      assert.equal(run.signal, null, run.stderr);
      assert.equal(run.status, 0, run.stderr);
      assert.deepEqual(run.report, { init: true, enable: true, log: true, flush: true });
      assert.deepEqual(messages(abs), ['after the terminations']);
    });
  }
  it('stamps each worker\'s records with its own thread, workers ending while others log', async () => {
    // Two waves of four workers: each logs, waits until its whole wave has
    // logged, then half of it logs on while the other half ends.
    const { cfg, abs } = syncConfig();
    const run = await scenario(`${RUN_WORKER}
      const CODE = \`
        const gorlog = require(workerData.addon);
        gorlog.initialize('1', '', workerData.root, workerData.cfg);
        gorlog.enableLogger('wave', true);
        for (let i = 0; i < 200; i++) gorlog.log(30, workerData.name + ' ' + i, 'run', 'w.js', 1);
        parentPort.postMessage('logged');
        parentPort.once('message', () => {
          if (workerData.more) {
            for (let i = 200; i < 400; i++) gorlog.log(30, workerData.name + ' ' + i, 'run', 'w.js', 1);
          }
          gorlog.flushAll();
          process.exit(0);
        });\`;
      (async () => {
        for (const wave of [0, 1]) {
          const workers = [];
          let logged = 0;
          const all = [];
          await new Promise((resolve) => {
            for (let k = 0; k < 4; k++) {
              all.push(runWorker(CODE,
                { root: ROOT, cfg: CFG, name: 'w' + wave + '-' + k, more: k % 2 === 0 },
                (m, worker) => {
                  workers.push(worker);
                  if (++logged === 4) resolve();
                }));
            }
          });
          for (const worker of workers) worker.postMessage('go');
          await Promise.all(all);
        }
        const gorlog = require(GORLOG_ADDON);
        report(gorlog.log(30, 'main', 'run', 'main.js', 1) && gorlog.flushAll());
      })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg }, { loadAddon: false });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report, true);
    const files = filesOf(abs);
    assert.equal(files.length, 1, `log files: ${files}`);
    const rows = csvRows(path.join(abs, files[0]));
    const threadsOf = new Map();
    const counts = new Map();
    for (const row of rows) {
      const name = row[1] === 'main' ? 'main' : row[1].split(' ')[0];
      counts.set(name, (counts.get(name) || 0) + 1);
      (threadsOf.get(name) || threadsOf.set(name, new Set()).get(name)).add(row[7]);
    }
    for (const wave of [0, 1]) {
      const tids = [];
      for (let k = 0; k < 4; k++) {
        const name = `w${wave}-${k}`;
        assert.equal(counts.get(name), k % 2 === 0 ? 400 : 200, name);
        assert.equal(threadsOf.get(name).size, 1, `${name}: ${[...threadsOf.get(name)]}`);
        tids.push([...threadsOf.get(name)][0]);
      }
      // Alive together, so each on a thread of its own, none the main one.
      assert.equal(new Set(tids).size, 4, `wave ${wave}: ${tids}`);
      assert.ok(!tids.includes([...threadsOf.get('main')][0]), `wave ${wave}: ${tids}`);
    }
    assert.equal(counts.get('main'), 1);
  });

  it('cycles initialize and exit on the main thread while workers log and are terminated', async () => {
    // The main thread's exit() and initialize() free nothing a worker's
    // log() is still in: freed memory is poisoned, and the sanitizer build
    // runs this too.
    const { cfg, abs } = syncConfig();
    fs.writeFileSync(path.join(cfg, 'a.config'),
      `<Gorlog><sink type="file" name="a1" format="csv" async="true" subdir="${abs}" prefix="A"/>` +
      '<rule logger="*" sinks="a1" minlevel="debug"/></Gorlog>');
    const run = await scenario(`
      const { Worker } = require('node:worker_threads');
      const LOGGING = \`
        const { workerData } = require('node:worker_threads');
        const gorlog = require(workerData.addon);
        gorlog.enableLogger('w' + workerData.id, true);
        for (let i = 0; ; i++) gorlog.log(30, 'worker ' + workerData.id + ' ' + i, 'run', 'w.js', i);\`;
      const start = (id) => new Worker(LOGGING, { eval: true, workerData: { addon: GORLOG_ADDON, id } });
      (async () => {
        gorlog.initialize('1', '', ROOT, CFG);
        const workers = Array.from({ length: 6 }, (_, id) => start(id));
        let cycles = 0;
        for (let cycle = 0; cycle < 60; cycle++) {
          gorlog.initialize('1', '', ROOT, CFG);
          gorlog.enableLogger('main', true);
          gorlog.log(30, 'main ' + cycle, 'run', 'main.js', cycle);
          gorlog.flushAll();
          gorlog.exit();
          // Every fifth cycle a worker ends in the middle of its calls and
          // another takes its place.
          if (cycle % 5 === 0) {
            const id = cycle % workers.length;
            await workers[id].terminate();
            workers[id] = start(id);
          }
          await new Promise((resolve) => setImmediate(resolve));
          cycles++;
        }
        await Promise.all(workers.map((worker) => worker.terminate()));
        report({ cycles });
      })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg },
    { env: { GLIBC_TUNABLES: 'glibc.malloc.perturb=165' } });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report, { cycles: 60 });
  });
});
