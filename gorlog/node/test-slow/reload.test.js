'use strict';
// Slow: the real 15-second configuration reload of gorlog.node, each
// scenario in a fresh node process (both at once, about 17 s in all).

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
});
