'use strict';
// Slow: the real 15-second configuration reload of gorlog.node, each
// scenario in a fresh node process (all at once; the two-step rewrite waits
// for two searches, about 32 s in all).

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { scenario, tempFolder, filesOf, csvRows } = require('../testing/scenario');

function configText(folder, async) {
  return `<Gorlog><sink type="file" name="s1" format="csv" async="${async}" subdir="${folder}" prefix="P"/>` +
    '<rule sinks="s1" minlevel="debug"/></Gorlog>';
}

describe('[slow] configuration reload', { concurrency: true }, () => {
  it('puts a configuration file added after initialize in force within 17 s', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const abs = tempFolder('gorlog-abs-');
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      // Added once the reload thread's first search (right at its start) is
      // over, so that the periodic search has to find it.
      let added;
      setTimeout(() => {
        added = Date.now();
        fs.writeFileSync(path.join(CFG, 's.config'), TEXT);
      }, 1000);
      let i = 0;
      const timer = setInterval(() => {
        if (added === undefined) return;
        gorlog.log(30, 'tick ' + i++, 'fn', 'a.js', 1);
        gorlog.flushAll();
        const inForce = fs.readdirSync(ABS).length > 0;
        if (inForce || Date.now() - added > 20000) {
          clearInterval(timer);
          gorlog.exit();
          report({ inForce, seconds: (Date.now() - added) / 1000 });
        }
      }, 100);`, {
      ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS: abs, TEXT: configText(abs, false),
    }, { timeoutMs: 40000 });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report.inForce, true, `not in force after ${run.report.seconds} s`);
    assert.ok(run.report.seconds <= 17, `${run.report.seconds} s`);
  });

  it('loses no record while a newer file replaces the one in force', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const absA = tempFolder('gorlog-abs-a-');
    const absB = tempFolder('gorlog-abs-b-');
    const old = new Date(Date.now() - 60000);
    fs.writeFileSync(path.join(cfg, 'a.config'), configText(absA, true));
    fs.utimesSync(path.join(cfg, 'a.config'), old, old);
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      // Written while records flow, after the reload thread's first search.
      setTimeout(() => fs.writeFileSync(path.join(CFG, 'b.config'), TEXT_B), 1000);
      const started = Date.now();
      let n = 0;
      let tail = -1;
      const timer = setInterval(() => {
        for (let k = 0; k < 50; k++) gorlog.log(30, 'record ' + n++, 'fn', 'a.js', 1);
        if (tail < 0 && fs.readdirSync(ABS_B).length > 0) tail = 20;
        if (tail > 0) tail--;
        if (tail === 0 || Date.now() - started > 25000) {
          clearInterval(timer);
          gorlog.exit();
          report({ logged: n, replaced: tail === 0 });
        }
      }, 5);`, {
      ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS_B: absB, TEXT_B: configText(absB, true),
    }, { timeoutMs: 45000 });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report.replaced, true);
    const messages = [absA, absB].flatMap((folder) => {
      const files = filesOf(folder);
      assert.equal(files.length, 1, `${folder}: ${files}`);
      return csvRows(path.join(folder, files[0])).map((row) => row[1]);
    });
    assert.ok(messages.length > 0);
    assert.deepEqual(messages, Array.from({ length: run.report.logged }, (_, i) => 'record ' + i));
  });
  it('a newer file replaces even a persistent configuration, and its sinks start new _START files', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const abs = tempFolder('gorlog-abs-');
    const old = new Date(Date.now() - 60000);
    fs.writeFileSync(path.join(cfg, 'a.config'),
      configText(abs, false).replace('<Gorlog>', '<Gorlog><config persistent="true"/>'));
    fs.utimesSync(path.join(cfg, 'a.config'), old, old);
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      gorlog.log(30, 'before', 'fn', 'a.js', 1);
      gorlog.flushAll();
      // The same folder and prefix, not persistent.
      setTimeout(() => fs.writeFileSync(path.join(CFG, 'b.config'), TEXT), 1000);
      const started = Date.now();
      const timer = setInterval(() => {
        gorlog.log(30, 'tick', 'fn', 'a.js', 2);
        gorlog.flushAll();
        if (fs.readdirSync(ABS).length > 1 || Date.now() - started > 25000) {
          clearInterval(timer);
          gorlog.exit();
          report(true);
        }
      }, 100);`, {
      ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS: abs, TEXT: configText(abs, false),
    }, { timeoutMs: 45000 });
    assert.equal(run.status, 0, run.stderr);
    const files = filesOf(abs);
    assert.equal(files.length, 2, String(files));
    for (const name of files) assert.match(name, /_START\.log$/);
    const rows = files.map((name) => csvRows(path.join(abs, name)).map((row) => row[1]));
    const [first, second] = rows[0][0] === 'before' ? rows : [rows[1], rows[0]];
    assert.equal(first[0], 'before');
    assert.ok(second.length > 0 && second.every((m) => m === 'tick'), String(second));
  });

  it('keeps logging while the file in force is rewritten in two steps within one second', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const absA = tempFolder('gorlog-abs-a-');
    const absB = tempFolder('gorlog-abs-b-');
    const file = path.join(cfg, 'a.config');
    const old = new Date(Date.now() - 60000);
    fs.writeFileSync(file, configText(absA, false));
    fs.utimesSync(file, old, old);
    const whole = configText(absB, false);
    const run = await scenario(`
      // The threads the engine starts (the reload thread; the sinks here
      // write synchronously), and the bytes they have read from files:
      // the kernel counts them per thread, whatever the mount's atime.
      const tasks = () => fs.readdirSync('/proc/self/task');
      const before = new Set(tasks());
      gorlog.initialize('1', '', ROOT, CFG);
      const engineThreads = tasks().filter((tid) => !before.has(tid));
      const engineRead = () => engineThreads.reduce((sum, tid) => {
        try {
          const io = fs.readFileSync('/proc/self/task/' + tid + '/io', 'utf8');
          return sum + Number(/^rchar: (\\d+)$/m.exec(io)[1]);
        } catch {
          return sum;  // a thread that has ended
        }
      }, 0);
      gorlog.enableLogger('main', true);
      let n = 0;
      let refused = 0;
      let written;
      let readBefore;
      const half = WHOLE.slice(0, WHOLE.indexOf('<rule'));
      let phase = 'start';
      const started = Date.now();
      // After the reload thread's first search: the sinks alone, no rule,
      // no end tag.
      setTimeout(() => {
        readBefore = engineRead();
        fs.writeFileSync(FILE, half);
        written = new Date();
        fs.utimesSync(FILE, OLD, written);
        phase = 'half';
      }, 1000);
      const timer = setInterval(() => {
        for (let k = 0; k < 5; k++) if (!gorlog.log(30, 'record ' + n++, 'fn', 'a.js', 1)) refused++;
        if (phase === 'half' && engineRead() >= readBefore + Buffer.byteLength(half)) {
          // The search has read the half-written file: the rest follows,
          // in the same second.
          fs.writeFileSync(FILE, WHOLE);
          fs.utimesSync(FILE, OLD, written);
          phase = 'whole';
        }
        const replaced = phase === 'whole' && fs.readdirSync(ABS_B).length > 0;
        if (replaced || Date.now() - started > 45000) {
          clearInterval(timer);
          gorlog.exit();
          report({ logged: n, refused, phase, replaced, engineThreads: engineThreads.length });
        }
      }, 20);`, {
      ROOT: tempFolder('gorlog-root-'), CFG: cfg, FILE: file, WHOLE: whole, OLD: old.getTime() / 1000,
      ABS_B: absB,
    }, { timeoutMs: 60000 });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report.replaced, true, JSON.stringify(run.report));
    assert.equal(run.report.refused, 0);
    const messages = [absA, absB].flatMap((folder) => filesOf(folder).flatMap(
      (name) => csvRows(path.join(folder, name)).map((row) => row[1])));
    assert.deepEqual(messages, Array.from({ length: run.report.logged }, (_, i) => 'record ' + i));
  });

  it('a reloaded pattern never ends the process, whatever logger is registered', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const absA = tempFolder('gorlog-abs-a-');
    const absB = tempFolder('gorlog-abs-b-');
    const old = new Date(Date.now() - 60000);
    fs.writeFileSync(path.join(cfg, 'a.config'), configText(absA, false));
    fs.utimesSync(path.join(cfg, 'a.config'), old, old);
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('a'.repeat(300000), true);
      // Found by the reload thread's next search, which matches the
      // registered logger against every pattern.
      setTimeout(() => fs.writeFileSync(path.join(CFG, 'b.config'), TEXT_B), 1000);
      const started = Date.now();
      const timer = setInterval(() => {
        gorlog.log(30, 'tick', 'fn', 'a.js', 1);
        const inForce = fs.readdirSync(ABS_B).length > 0;
        if (inForce || Date.now() - started > 25000) {
          clearInterval(timer);
          const error = gorlog.getLastError();
          gorlog.exit();
          report({ inForce, error });
        }
      }, 100);`, {
      ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS_B: absB,
      TEXT_B: `<Gorlog><sink type="file" name="s1" format="csv" async="false" subdir="${absB}" prefix="P"/>` +
        '<rule logger="(a|b)*c" sinks="s1"/><rule logger="^a+$" sinks="s1"/></Gorlog>',
    }, { timeoutMs: 45000 });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report.inForce, true);
    assert.match(run.report.error, /was not searched in a logger name of 300000 bytes/);
  });
});
