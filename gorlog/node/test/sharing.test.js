'use strict';
// What the engine shares, as the README's "Writing an application" section
// tells it: one engine per process for every worker (exit(), enableLogger
// and initialize reach all threads), a copy of the addon at another path is
// an engine of its own, a normal end writes what was logged and a killing
// signal loses what was buffered, the clean-up counts the folder's files
// of every prefix. Each scenario runs in a fresh node process.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { ADDON, scenario, tempFolder, filesOf, csvRows } = require('../testing/scenario');

// A configuration folder whose s.config writes every record of every
// logger into one CSV file of its own folder (synchronously unless async).
function oneSink({ async = false } = {}) {
  const cfg = tempFolder('gorlog-cfg-');
  const abs = tempFolder('gorlog-abs-');
  fs.writeFileSync(path.join(cfg, 's.config'),
    `<Gorlog><sink type="file" name="s" format="csv" async="${async}" subdir="${abs}" prefix="P"/>` +
    '<rule logger="*" sinks="s" minlevel="debug"/></Gorlog>');
  return { cfg, abs };
}

// [logger, message] of every record in the files of abs.
function records(abs) {
  const rows = [];
  for (const name of filesOf(abs)) {
    for (const row of csvRows(path.join(abs, name))) rows.push([row[3], row[1]]);
  }
  return rows;
}

const WORKER = `
const { Worker } = require('node:worker_threads');
// Starts a worker running code (which sees gorlog, workerData, parentPort);
// resolves with the worker's messages when it has ended.
function runWorker(code, data = {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(
      "const { parentPort, workerData } = require('node:worker_threads');\\n" +
      "const gorlog = require(workerData.addon);\\n" + code,
      { eval: true, workerData: { addon: GORLOG_ADDON, ...data } });
    const received = [];
    worker.on('message', (m) => received.push(m));
    worker.on('error', reject);
    worker.on('exit', () => resolve(received));
  });
}`;

describe('what the engine shares', { concurrency: true }, () => {
  it('a worker that calls exit() stops logging for the whole process; log() stays true', async () => {
    const { cfg, abs } = oneSink();
    const run = await scenario(WORKER + `
      (async () => {
        const out = { init: gorlog.initialize('1', '', ROOT, CFG), enable: gorlog.enableLogger('main', true) };
        out.before = gorlog.log(30, 'main before', 'f', 'm.js', 1);
        out.worker = await runWorker(\`
          gorlog.enableLogger('worker', true);
          parentPort.postMessage({ logged: gorlog.log(30, 'worker before exit', 'f', 'w.js', 1) });
          gorlog.exit();
          parentPort.postMessage({ after: gorlog.log(30, 'worker after exit', 'f', 'w.js', 2) });\`);
        out.after = [];
        for (let i = 0; i < 5; i++) out.after.push(gorlog.log(30, 'main after ' + i, 'f', 'm.js', 2));
        out.flushed = gorlog.flushAll();
        report(out);
      })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.init, true);
    assert.deepEqual(r.worker, [{ logged: true }, { after: true }]);
    assert.equal(r.before, true);
    assert.deepEqual(r.after, [true, true, true, true, true]);
    assert.equal(r.flushed, true);
    // Nothing after the worker's exit() reached the file: not the
    // worker's, not the main thread's.
    assert.deepEqual(records(abs), [['main', 'main before'], ['worker', 'worker before exit']]);
  });

  it('a worker pool that leaves exit() to the main thread loses nothing', async () => {
    const { cfg, abs } = oneSink({ async: true });
    const run = await scenario(WORKER + `
      (async () => {
        const out = { init: gorlog.initialize('1', '', ROOT, CFG) };
        // A worker's initialize with other folders is ignored (true): the
        // engine keeps the main thread's.
        const jobs = [];
        for (let w = 0; w < 4; w++) {
          jobs.push(runWorker(\`
            const init = gorlog.initialize('9', '', workerData.otherRoot, workerData.otherRoot);
            gorlog.enableLogger('pool', true);
            let logged = 0;
            for (let i = 0; i < 250; i++) logged += gorlog.log(30, 'job ' + workerData.w + ' ' + i, 'f', 'w.js', i);
            parentPort.postMessage({ init, logged });\`, { w, otherRoot: OTHER }));
        }
        out.workers = (await Promise.all(jobs)).flat();
        // The current logger is the process's: the workers' enableLogger
        // made 'pool' current here too.
        out.main = gorlog.log(30, 'main after the pool', 'f', 'm.js', 1);
        out.flushed = gorlog.flushAll();
        gorlog.exit();
        report(out);
      })();`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, OTHER: tempFolder('gorlog-other-') });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.init, true);
    assert.deepEqual(r.workers, Array(4).fill({ init: true, logged: 250 }));
    assert.equal(r.flushed, true);
    const rows = records(abs);
    assert.equal(rows.length, 1001);
    assert.deepEqual(rows.filter(([, m]) => m === 'main after the pool'), [['pool', 'main after the pool']]);
    for (let w = 0; w < 4; w++) {
      assert.equal(rows.filter(([, m]) => m.startsWith(`job ${w} `)).length, 250);
    }
  });

  it('a copy of the addon at another path is an engine of its own', async () => {
    const { cfg, abs } = oneSink();
    const other = oneSink();
    const copy = path.join(tempFolder('gorlog-copy-'), 'gorlog.node');
    fs.copyFileSync(fs.statSync(ADDON).isDirectory() ? path.join(ADDON, 'gorlog.node') : ADDON, copy);
    const run = await scenario(`
      const copy = require(COPY);
      const out = {
        init: gorlog.initialize('1', '', ROOT, CFG),
        initCopy: copy.initialize('1', '', ROOT, OTHER_CFG),
      };
      gorlog.enableLogger('original', true);
      copy.enableLogger('copy', true);
      gorlog.log(30, 'to the original', 'f', 'a.js', 1);
      copy.log(30, 'to the copy', 'f', 'a.js', 2);
      gorlog.exit();
      out.copyAfterExit = copy.log(30, 'the copy goes on', 'f', 'a.js', 3);
      copy.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, OTHER_CFG: other.cfg, COPY: copy });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report, { init: true, initCopy: true, copyAfterExit: true });
    assert.deepEqual(records(abs), [['original', 'to the original']]);
    assert.deepEqual(records(other.abs), [['copy', 'to the copy'], ['copy', 'the copy goes on']]);
  });

  it('a normal end writes what was logged; a killing signal loses what was buffered', async () => {
    const results = {};
    for (const ending of ['return', 'process.exit', 'SIGTERM']) {
      const sync = oneSink();
      const queued = oneSink({ async: true });
      const cfg = tempFolder('gorlog-cfg-');
      fs.writeFileSync(path.join(cfg, 's.config'), fs.readFileSync(path.join(sync.cfg, 's.config'), 'utf8')
        .replace('</Gorlog>', '') + fs.readFileSync(path.join(queued.cfg, 's.config'), 'utf8')
        .replace('<Gorlog>', '').replace('name="s"', 'name="q"').replace('sinks="s"', 'sinks="q"'));
      const run = await scenario(`
        gorlog.initialize('1', '', ROOT, CFG);
        gorlog.enableLogger('main', true);
        for (let i = 0; i < 100; i++) gorlog.log(30, 'record ' + i, 'f', 'a.js', i);
        if (ENDING === 'process.exit') process.exit(0);
        if (ENDING === 'SIGTERM') process.kill(process.pid, 'SIGTERM');`,
      { ROOT: tempFolder('gorlog-root-'), CFG: cfg, ENDING: ending });
      results[ending] = { signal: run.signal, sync: records(sync.abs).length, queued: records(queued.abs).length };
    }
    assert.deepEqual(results.return, { signal: null, sync: 100, queued: 100 });
    assert.deepEqual(results['process.exit'], { signal: null, sync: 100, queued: 100 });
    // The synchronous sink's rows were still in its buffer.
    assert.equal(results.SIGTERM.signal, 'SIGTERM');
    assert.equal(results.SIGTERM.sync, 0);
    assert.ok(results.SIGTERM.queued < 100, JSON.stringify(results.SIGTERM));
  });

  it('the clean-up counts the files of every prefix in the folder', async () => {
    const { cfg, abs } = oneSink();
    // 120 young files of another program's sinks, oldest first.
    const now = Date.now() / 1000;
    for (let i = 0; i < 120; i++) {
      const name = path.join(abs, `other_2026_1_1_0_0_${i}_Version_1.log`);
      fs.writeFileSync(name, 'x');
      fs.utimesSync(name, now - 86400 + i, now - 86400 + i);
    }
    fs.writeFileSync(path.join(abs, 'other_2026_1_1_0_0_0_Version_1_START.log'), 'x');
    fs.utimesSync(path.join(abs, 'other_2026_1_1_0_0_0_Version_1_START.log'), now - 86400 - 5, now - 86400 - 5);
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      gorlog.log(30, 'first', 'f', 'a.js', 1);
      gorlog.exit();
      report(true);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg });
    assert.equal(run.status, 0, run.stderr);
    const files = filesOf(abs);
    const others = files.filter((n) => n.startsWith('other_') && !n.includes('_START'));
    // 121 found with the _START file, 100 kept: the 21 oldest counted go,
    // the _START file among them stays on disk.
    assert.equal(others.length, 100);
    assert.ok(!others.includes('other_2026_1_1_0_0_19_Version_1.log'));
    assert.ok(others.includes('other_2026_1_1_0_0_20_Version_1.log'));
    assert.ok(files.includes('other_2026_1_1_0_0_0_Version_1_START.log'));
    assert.equal(files.filter((n) => n.startsWith('P_')).length, 1);
  });
});
