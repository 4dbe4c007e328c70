'use strict';
// gorlog.node under hostile input and a hostile machine: logger patterns
// and names that a recursive search could not survive, and a full disk.
// Each scenario runs in a fresh node process.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { ADDON, scenario, tempFolder, filesOf } = require('../testing/scenario');

const isRoot = process.getuid && process.getuid() === 0;
const AS_NOBODY = ['--reuid=65534', '--regid=65534', '--clear-groups', '--'];

// A configuration folder whose s.config sends every record of the loggers
// the patterns accept into one synchronous CSV sink.
function patternConfig(patterns) {
  const cfg = tempFolder('gorlog-cfg-');
  const abs = tempFolder('gorlog-abs-');
  const xml = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  fs.writeFileSync(path.join(cfg, 's.config'),
    `<Gorlog><sink type="file" name="s1" format="csv" async="false" subdir="${abs}" prefix="P"/>` +
    patterns.map((p) => `<rule logger="${xml(p)}" sinks="s1" minlevel="debug"/>`).join('') +
    '</Gorlog>');
  return { cfg, abs };
}

describe('gorlog module under hostile input', { concurrency: true }, () => {
  it('survives every pattern and logger name: initialize, main thread and worker thread', async () => {
    const nested = '('.repeat(20000) + 'a' + ')'.repeat(20000);
    const { cfg, abs } = patternConfig([nested, '(a|b)*c', '[a-z]+x$']);
    const run = await scenario(`
      const { Worker } = require('node:worker_threads');
      const out = { init: gorlog.initialize('1', '', ROOT, CFG) };
      // Main thread: a name the alternation gives up on, and one a
      // million characters long.
      out.enable = gorlog.enableLogger('a'.repeat(20000), true);
      out.logLong = gorlog.log(30, 'long', 'fn', 'a.js', 1);
      out.error = gorlog.getLastError();
      gorlog.enableLogger('b'.repeat(1000000) + 'x', true);
      out.logMillion = gorlog.log(30, 'million', 'fn', 'a.js', 2);
      // A worker thread, with its smaller stack.
      const worker = new Worker(\`
        const { parentPort, workerData } = require('node:worker_threads');
        const gorlog = require(workerData.addon);
        gorlog.enableLogger('a'.repeat(20000), true);
        const logged = gorlog.log(30, 'worker', 'fn', 'w.js', 3);
        gorlog.enableLogger('c'.repeat(20000) + 'x', true);
        parentPort.postMessage({ logged, second: gorlog.log(30, 'worker x', 'fn', 'w.js', 4) });
      \`, { eval: true, workerData: { addon: ADDON_PATH } });
      worker.on('message', (m) => {
        out.worker = m;
        out.flushed = gorlog.flushAll();
        gorlog.exit();
        report(out);
      });`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, ADDON_PATH: require.resolve(
      path.join(require('../testing/scenario').ADDON)) });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.init, true);
    assert.equal(r.enable, true);
    assert.equal(r.logLong, true);
    assert.match(r.error, /logger pattern "\(a\|b\)\*c" was not searched in a logger name of 20000 bytes/);
    assert.equal(r.logMillion, true);
    assert.deepEqual(r.worker, { logged: true, second: true });
    assert.equal(r.flushed, true);
    // Only the names ending in x pass a rule: the one a million long and
    // the worker's second.
    const files = filesOf(abs);
    assert.equal(files.length, 1, String(files));
    const text = fs.readFileSync(path.join(abs, files[0]), 'utf8');
    assert.ok(text.includes('"million"'));
    assert.ok(text.includes('"worker x"'));
    assert.ok(!text.includes('"long"'));
  });

  it('on a full disk writes only whole rows and flushAll tells how many records were lost', {
    skip: isRoot ? false : 'mounting a small file system needs root',
  }, async () => {
    const disk = tempFolder('gorlog-disk-');
    const cfg = tempFolder('gorlog-cfg-');
    fs.writeFileSync(path.join(cfg, 's.config'),
      `<Gorlog><sink type="file" name="s" format="csv" async="false" subdir="${disk}/sync" prefix="S"/>` +
      `<sink type="file" name="a" format="csv" async="true" subdir="${disk}/async" prefix="A"/>` +
      '<rule sinks="s,a" minlevel="debug"/></Gorlog>');
    // The scenario runs in a private mount namespace over a 64 KiB file
    // system, and reads its files before that namespace ends.
    const run = await scenario(`
      const out = { init: gorlog.initialize('1', '', ROOT, CFG) };
      gorlog.enableLogger('main', true);
      const padding = 'p'.repeat(100);
      let refused = 0;
      for (let i = 0; i < 3000; i++) {
        if (!gorlog.log(30, 'record ' + i + ' ' + padding, 'fn', 'a.js', i)) refused++;
      }
      out.refused = refused;
      out.flushed = gorlog.flushAll();
      out.error = gorlog.getLastError();
      out.flushedAgain = gorlog.flushAll();
      gorlog.exit();
      out.files = {};
      for (const sub of ['sync', 'async']) {
        const folder = path.join(DISK, sub);
        for (const name of fs.readdirSync(folder)) {
          out.files[sub + '/' + name] = fs.readFileSync(path.join(folder, name), 'utf8');
        }
      }
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, DISK: disk }, {
      command: ['unshare', '-m', '--', 'sh', '-c',
        `mount --make-rprivate / && mount -t tmpfs -o size=64k tmpfs '${disk}' && exec "$@"`, 'sh'],
    });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.init, true);
    assert.equal(r.flushed, false);
    const lost = /^(\d+) log records were lost: .*No space left on device/.exec(r.error);
    assert.ok(lost, r.error);
    assert.equal(r.flushedAgain, true, 'each loss is told once');
    let rows = 0;
    for (const [name, text] of Object.entries(r.files)) {
      // A file opened when the disk was full already holds nothing at all.
      if (text === '') continue;
      const lines = text.split('\n');
      assert.equal(lines.pop(), '', `${name} ends with a whole row`);
      const start = lines.findIndex((l) => l.startsWith('datetime,'));
      assert.ok(start >= 0, `${name} has its header`);
      for (const line of lines.slice(start + 1)) {
        assert.match(line, /^"[^"]*","record \d+ p{100}",/, `${name}: ${line.slice(0, 80)}`);
        rows++;
      }
    }
    assert.ok(rows > 0);
    // 3000 records into each of two sinks: each is in its file or counted.
    assert.equal(rows + Number(lost[1]), 6000, r.error);
  });
  it('under a task limit, log() is false for every record no writer thread can take', {
    skip: isRoot ? false : 'running a node process as another user and limiting it needs root',
  }, async (t) => {
    // Everything the child reads or writes lies in one folder open to it,
    // the addon included: the checkout may lie below a folder closed to
    // other users.
    const shared = tempFolder('gorlog-tasks-');
    const folders = {};
    for (const name of ['cfg', 'abs', 'root', 'scenario']) {
      folders[name] = path.join(shared, name);
      fs.mkdirSync(folders[name]);
    }
    // The child's own: log folders that others may write to are refused.
    for (const folder of [shared, ...Object.values(folders)]) {
      fs.chownSync(folder, 65534, 65534);
      fs.chmodSync(folder, 0o755);
    }
    const addon = path.join(shared, 'gorlog.node');
    fs.copyFileSync(fs.statSync(ADDON).isDirectory() ? path.join(ADDON, 'gorlog.node') : ADDON, addon);
    fs.chmodSync(addon, 0o755);
    try {
      execFileSync('setpriv', [...AS_NOBODY, process.execPath, '-e', `require(${JSON.stringify(addon)})`],
        { stdio: 'pipe' });
    } catch (e) {
      t.skip(`node cannot load the addon as user 65534: ${String(e.stderr || e.message).trim()}`);
      return;
    }
    const SINKS = 20;
    const sinks = Array.from({ length: SINKS }, (_, i) =>
      `<sink type="file" name="s${i}" format="csv" async="true" subdir="${folders.abs}" prefix="P${i}"/>`);
    fs.writeFileSync(path.join(folders.cfg, 's.config'), `<Gorlog>${sinks.join('')}` +
      `<rule sinks="${sinks.map((_, i) => 's' + i).join(',')}"/></Gorlog>`);
    const marker = (name) => path.join(shared, name);
    // Ends as soon as the child has: a child that died never writes its
    // marker (and scenario() ends a child that hangs).
    let ended;
    const waitFor = async (name) => {
      while (!fs.existsSync(marker(name))) {
        if (ended) assert.fail(`the child ended (status ${ended.status}) before its ${name} marker: ${ended.stderr}`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    };
    const running = scenario(`
      const waitFor = (name) => {
        const pause = new Int32Array(new SharedArrayBuffer(4));
        while (!fs.existsSync(path.join(SHARED, name))) Atomics.wait(pause, 0, 0, 10);
      };
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      // Renamed into place, so that the marker never shows without its pid.
      fs.writeFileSync(path.join(SHARED, 'pid'), String(process.pid));
      fs.renameSync(path.join(SHARED, 'pid'), path.join(SHARED, 'ready'));
      waitFor('limited');
      const out = { limited: [], lifted: [] };
      for (let i = 0; i < 3; i++) out.limited.push(gorlog.log(30, 'limited ' + i, 'fn', 'a.js', i));
      out.error = gorlog.getLastError();
      fs.writeFileSync(path.join(SHARED, 'logged'), '');
      waitFor('lifted');
      for (let i = 0; i < 3; i++) out.lifted.push(gorlog.log(30, 'lifted ' + i, 'fn', 'a.js', i));
      out.flushed = gorlog.flushAll();
      out.flushError = gorlog.getLastError();
      gorlog.exit();
      report(out);`, { SHARED: shared, CFG: folders.cfg, ROOT: folders.root }, {
      folder: folders.scenario,
      command: ['setpriv', ...AS_NOBODY],
      addon,
    });
    running.then((run) => { ended = run; }, (e) => { ended = { status: 'none', stderr: String(e) }; });
    await waitFor('ready');
    const pid = fs.readFileSync(marker('ready'), 'utf8');
    // Limits are set by the same user: root may lack the capability to set
    // them for another user's process.
    const prlimit = (...args) => execFileSync('setpriv', [...AS_NOBODY, 'prlimit', '--pid', pid, ...args],
      { encoding: 'utf8' });
    const soft = prlimit('--nproc', '--raw', '--noheadings', '--output=SOFT').trim();
    // No task to spare: the process has more threads than one already.
    prlimit('--nproc=1:');
    fs.writeFileSync(marker('limited'), '');
    await waitFor('logged');
    prlimit(`--nproc=${soft}:`);
    fs.writeFileSync(marker('lifted'), '');
    const run = await running;
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.deepEqual(r.limited, [false, false, false]);
    assert.match(r.error, /^20 log records were lost: no writer thread could be started/);
    assert.deepEqual(r.lifted, [true, true, true]);
    assert.equal(r.flushed, false, 'the records lost before are told');
    assert.match(r.flushError, /^60 log records were lost: no writer thread could be started/);
    const files = filesOf(folders.abs);
    assert.equal(files.length, SINKS, String(files));
    for (const name of files) {
      const text = fs.readFileSync(path.join(folders.abs, name), 'utf8');
      assert.ok(!text.includes('"limited '), name);
      for (let i = 0; i < 3; i++) assert.ok(text.includes(`"lifted ${i}"`), `${name}: lifted ${i}`);
    }
  });

  it('a link or folder of another user at the log root redirects nothing, planted before or swapped during a run', {
    skip: isRoot ? false : 'acting as another user needs root',
  }, async () => {
    // A folder open to all and sticky, as /tmp is, on a file system of a
    // private mount namespace; the second user (65534) prepares it.
    const shared = tempFolder('gorlog-shared-');
    fs.chmodSync(shared, 0o755);
    const target = tempFolder('gorlog-target-');  // root's own, 0700
    const cfg = tempFolder('gorlog-cfg-');
    fs.writeFileSync(path.join(cfg, 's.config'),
      `<Gorlog><sink type="file" name="s" format="csv" async="false" subdir="${shared}/theirs/logs" prefix="P"/>` +
      '<sink type="file" name="root" format="csv" prefix="Q"/>' +
      '<rule logger="swap" sinks="s"/><rule logger="planted" sinks="root"/></Gorlog>');
    const run = await scenario(`
      const { execFileSync } = require('node:child_process');
      const asNobody = (...command) => execFileSync('setpriv', [...AS_NOBODY, ...command]);
      const out = {};
      // Planted before the run: the quick start's folder name, a link to a
      // folder of root's; the sink "root" writes into the log root.
      asNobody('ln', '-s', TARGET, SHARED + '/quickstart-logs');
      asNobody('mkdir', '-p', SHARED + '/theirs/logs');
      out.init = gorlog.initialize('1', '', SHARED + '/quickstart-logs', CFG);
      gorlog.enableLogger('planted', true);
      out.planted = gorlog.log(30, 'planted', 'f', 'a.js', 1);
      out.plantedFlush = gorlog.flushAll();
      out.plantedError = gorlog.getLastError();
      // Swapped during the run: the configured folder lies in a folder of
      // the other user's, who replaces it by a link between two records.
      gorlog.enableLogger('swap', true);
      out.swapBefore = gorlog.log(30, 'before the swap', 'f', 'a.js', 2);
      asNobody('mv', SHARED + '/theirs/logs', SHARED + '/theirs/old');
      asNobody('ln', '-s', TARGET, SHARED + '/theirs/logs');
      out.swapAfter = gorlog.log(30, 'after the swap', 'f', 'a.js', 3);
      out.swapError = gorlog.getLastError();
      gorlog.exit();
      out.target = fs.readdirSync(TARGET);
      out.old = fs.readdirSync(SHARED + '/theirs/old');
      report(out);`, { SHARED: shared, TARGET: target, CFG: cfg, AS_NOBODY }, {
      command: ['unshare', '-m', '--', 'sh', '-c',
        `mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs '${shared}' && exec "$@"`, 'sh'],
    });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.init, true);
    assert.deepEqual(r.target, []);
    assert.deepEqual(r.old, []);
    assert.equal(r.planted, true, 'the sink "root" writes asynchronously');
    assert.equal(r.plantedFlush, false);
    assert.equal(r.plantedError, `1 log record was lost: log folder ${shared}/quickstart-logs is refused: ` +
      `${shared}/quickstart-logs is a link`);
    assert.equal(r.swapBefore, false);
    assert.equal(r.swapAfter, false);
    assert.match(r.swapError, new RegExp(`^1 log record was lost: log folder ${shared}/theirs/logs is refused: ` +
      `${shared}/theirs is owned by another user \\(uid 65534\\)$`));
  });
});
