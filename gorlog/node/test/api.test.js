'use strict';
// The JavaScript API of gorlog.node, each scenario in a fresh node process.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it } = require('node:test');
const {
  ADDON, TZ_OFFSET_MS, scenario, tempFolder, filesOf, csvRows,
} = require('../testing/scenario');

// The application name the engine takes from the program file (node).
const APP = path.basename(process.execPath).replace(/\.[^.]*$/, '');
const esc = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A configuration folder holding s.config: one synchronous CSV file sink
// writing P_*.log into a folder of its own, for every level from debug.
function syncConfig(extra = '') {
  const cfg = tempFolder('gorlog-cfg-');
  const abs = tempFolder('gorlog-abs-');
  fs.writeFileSync(path.join(cfg, 's.config'),
    `<Gorlog><sink type="file" name="s1" format="csv" async="false" subdir="${abs}" prefix="P"${extra}/>` +
    '<rule sinks="s1" minlevel="debug"/></Gorlog>');
  return { cfg, abs };
}

function onlyFile(folder) {
  const files = filesOf(folder);
  assert.equal(files.length, 1, `one file in ${folder}: ${files}`);
  return path.join(folder, files[0]);
}

describe('gorlog module', { concurrency: true }, () => {
  it('exports the six functions, in order, and starts with no error text', async () => {
    const run = await scenario(`report({ keys: Object.keys(gorlog), error: gorlog.getLastError(),
      types: Object.values(gorlog).map((f) => typeof f) });`);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report.keys,
      ['initialize', 'enableLogger', 'log', 'flushAll', 'exit', 'getLastError']);
    assert.deepEqual(run.report.types, Array(6).fill('function'));
    assert.equal(run.report.error, '');
  });

  it('requires the same addon through its folder and through the file', async () => {
    const file = fs.statSync(ADDON).isDirectory() ? path.join(ADDON, 'gorlog.node') : ADDON;
    const run = await scenario(`
      const direct = require(FILE);
      report({ keys: Object.keys(direct), same: direct.log === gorlog.log });`, { FILE: file });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report.keys,
      ['initialize', 'enableLogger', 'log', 'flushAll', 'exit', 'getLastError']);
    assert.equal(run.report.same, true);
  });

  it('refuses work before initialize and reports failed initialisations', async () => {
    const root = tempFolder('gorlog-root-');
    const run = await scenario(`
      const out = {};
      out.enable = gorlog.enableLogger('a', true);
      out.enableError = gorlog.getLastError();
      out.log = gorlog.log(30, 'm', 'f', 'a.js', 1);
      out.flush = gorlog.flushAll();
      out.exit = gorlog.exit();
      out.errorAfterExit = gorlog.getLastError();
      out.emptyRoot = gorlog.initialize('1', '', '', ROOT);
      out.emptyRootError = gorlog.getLastError();
      out.lineFeed = gorlog.initialize('1', '', '/tmp/a\\nb', ROOT);
      out.lineFeedError = gorlog.getLastError();
      // Neither failure initialised the engine, and a successful call
      // clears no error text.
      out.enableStill = gorlog.enableLogger('a', true);
      out.retry = gorlog.initialize('1', '', ROOT, ROOT);
      out.errorKept = gorlog.getLastError();
      out.enableNow = gorlog.enableLogger('a', true);
      out.files = fs.readdirSync(process.cwd()).filter((f) => f !== 'scenario.js');
      report(out);`, { ROOT: root });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.equal(r.enable, false);
    assert.equal(r.enableError, 'Please intialize log manager using initialize');
    assert.equal(r.log, true);
    assert.equal(r.flush, true);
    assert.equal(r.exit, undefined);
    assert.equal(r.errorAfterExit, 'Please intialize log manager using initialize');
    assert.equal(r.emptyRoot, false);
    assert.equal(r.emptyRootError, 'Failed to intialize logger, logRootFolder path was empty');
    assert.equal(r.lineFeed, false);
    assert.equal(r.lineFeedError,
      'Exception in LogManager.initialize(), Exception - paths may not contain any of the ' +
      'following: \\r\\n\\b\\0: in path string "/tmp/a\nb"');
    assert.equal(r.enableStill, false);
    assert.equal(r.retry, true);
    assert.equal(r.errorKept, 'Please intialize log manager using initialize');
    assert.equal(r.enableNow, true);
    assert.deepEqual(r.files, []);
    assert.deepEqual(filesOf(root), [], 'nothing logged, so no file');
  });

  it('writes the default configuration\'s CSV file, complete when exit returns', async () => {
    const root = tempFolder('gorlog-root-');
    const cfg = tempFolder('gorlog-cfg-');
    const run = await scenario(`
      const before = Date.now();
      const init = gorlog.initialize('1.2.0', '', ROOT, CFG);
      const enable = gorlog.enableLogger('main', true);
      const logged = gorlog.log(30, 'hello', 'fn', 'a.js', 7);
      const after = Date.now();
      gorlog.exit();
      const files = fs.readdirSync(ROOT);
      report({ init, enable, logged, before, after, files,
        text: files.length === 1 ? fs.readFileSync(path.join(ROOT, files[0]), 'utf8') : null });`,
    { ROOT: root, CFG: cfg });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.deepEqual([r.init, r.enable, r.logged], [true, true, true]);
    assert.equal(r.files.length, 1, `${r.files}`);
    assert.match(r.files[0],
      new RegExp(`^${esc(APP)}_\\d{4}(_\\d{1,2}){5}_Version_1\\.2\\.0_START_1\\.log$`));
    const lines = r.text.split('\n');
    assert.equal(lines.pop(), '', 'every line ends in LF');
    const pid = lines[1].split(',')[0];
    assert.deepEqual(lines.slice(0, 4), [
      'pid,appName,appVersion,hostname,osFamily',
      `${pid},${APP},1.2.0,${os.hostname()},Linux`,
      '',
      'datetime,message,level,logger,callerfile,callermethod,callerline,tid',
    ]);
    assert.equal(lines.length, 5, r.text);
    const m = /^"(\d{4})\/(\d\d)\/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})","hello","Info","main","a\.js","fn","7","(\d+)"$/
      .exec(lines[4]);
    assert.ok(m, lines[4]);
    assert.equal(m[8], pid, 'the record\'s thread is the JavaScript (main) thread');
    // Local time in the pinned zone, between the times around the call
    // (give or take the millisecond that rounding may add).
    const local = Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6], +m[7]) - TZ_OFFSET_MS;
    assert.ok(local >= r.before - 1 && local <= r.after + 1,
      `${lines[4]} within [${r.before}, ${r.after}]`);
  });

  it('keeps the low 8 bits of the level; the default rule passes Info to Fatal', async () => {
    const root = tempFolder('gorlog-root-');
    const run = await scenario(`
      gorlog.initialize('1', '', ROOT, ROOT);
      gorlog.enableLogger('main', true);
      for (const level of [20, 30, 35, 40, 50, 60, 70, 71, 255, 286]) {
        gorlog.log(level, 'level ' + level, 'fn', 'a.js', 1);
      }
      gorlog.exit();`, { ROOT: root });
    assert.equal(run.status, 0, run.stderr);
    const rows = csvRows(onlyFile(root));
    assert.deepEqual(rows.map((r) => [r[1], r[2]]), [
      ['level 30', 'Info'], ['level 35', '35'], ['level 40', 'Warn'], ['level 50', 'Error'],
      ['level 60', 'Exception'], ['level 70', 'Fatal'], ['level 286', 'Info'],
    ]);
  });

  it('flushes a synchronous sink at once; a bad argument throws and calls nothing', async () => {
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const out = {};
      out.init = gorlog.initialize('1', '', ROOT, CFG);
      out.enable = gorlog.enableLogger('main', true);
      gorlog.log(20, 'debug row', 'fn', 'a.js', 3);
      out.flush = gorlog.flushAll();
      const read = () => fs.readdirSync(ABS).map((f) => [f, fs.readFileSync(path.join(ABS, f), 'utf8')]);
      out.afterFlush = read();
      gorlog.initialize('1', '', '', CFG);        // fails: leaves an error text
      out.errorBefore = gorlog.getLastError();
      try { gorlog.enableLogger('zzz', 5); out.thrown = null; } catch (e) { out.thrown = e.name; }
      out.errorAfter = gorlog.getLastError();
      for (const call of [() => gorlog.log('30', 'not logged', 'fn', 'a.js', 4),
                          () => gorlog.log(30, 'not logged', 'fn', 'a.js'),
                          () => gorlog.log(30, 12, 'fn', 'a.js', 4)]) {
        try { call(); out.logThrew = false; } catch (e) { out.logThrew = e.name; }
      }
      gorlog.log(40, 'still main', 'fn', 'a.js', 5);
      gorlog.log(30, 'cut\\u0000here', 'fn', 'a.js', 6);
      gorlog.flushAll();
      out.after = read();
      gorlog.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS: abs });
    assert.equal(run.status, 0, run.stderr);
    const r = run.report;
    assert.deepEqual([r.init, r.enable, r.flush], [true, true, true]);
    assert.equal(r.afterFlush.length, 1);
    assert.match(r.afterFlush[0][0], /^P_\d{4}(_\d{1,2}){5}_Version_1_START\.log$/);
    assert.match(r.afterFlush[0][1], /\n"[^"]+","debug row","Debug","main","a\.js","fn","3","\d+"\n$/);
    assert.equal(r.thrown, 'TypeError');
    assert.equal(r.logThrew, 'TypeError');
    assert.equal(r.errorAfter, r.errorBefore);
    const rows = csvRows(path.join(abs, r.after[0][0]));
    assert.deepEqual(rows.map((row) => [row[1], row[2], row[3]]), [
      ['debug row', 'Debug', 'main'], ['still main', 'Warn', 'main'], ['cut', 'Info', 'main'],
    ]);
  });

  it('writes every text whole, whatever its length and characters, call after call', async () => {
    // Texts are converted into buffers each thread keeps: long after short,
    // short after long, and multi-byte characters where a buffer ends.
    const texts = [];
    for (let n = 0; n <= 40; n++) {
      texts.push('a'.repeat(n), `${'b'.repeat(n)}\u00e9`, `${'c'.repeat(n)}\u20ac`,
        `${'d'.repeat(n)}\u{1F600}`, `${'e'.repeat(n)}\u{1F600}f`);
    }
    texts.push('x'.repeat(70000), 'short', `${'\u20ac'.repeat(30000)}end`, 'y');
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const out = { logged: [] };
      gorlog.initialize('1', '', ROOT, CFG);
      gorlog.enableLogger('main', true);
      const n = TEXTS.length;
      for (const [i, text] of TEXTS.entries()) {
        out.logged.push(gorlog.log(30, text, TEXTS[(i + 1) % n], TEXTS[(i + 2) % n], i));
      }
      gorlog.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, ABS: abs, TEXTS: texts });
    assert.equal(run.status, 0, run.stderr);
    assert.ok(run.report.logged.every((ok) => ok === true));
    const rows = csvRows(onlyFile(abs));
    assert.equal(rows.length, texts.length);
    const n = texts.length;
    rows.forEach((row, i) => {
      assert.deepEqual([row[1], row[5], row[4], row[6]],
        [texts[i], texts[(i + 1) % n], texts[(i + 2) % n], String(i)], `record ${i}`);
    });
  });

  it('puts the session GUID, lower-cased, into file names; a text that is none adds nothing', async () => {
    const cases = [
      ['ABCDEF01-2345-6789-ABCD-EF0123456789', '_SessionId_abcdef01-2345-6789-abcd-ef0123456789_START'],
      ['xyz', '_START'],
      ['', '_START'],
    ];
    await Promise.all(cases.map(async ([session, tail]) => {
      const { cfg, abs } = syncConfig();
      const run = await scenario(`
        gorlog.initialize('2.0', SESSION, ROOT, CFG);
        gorlog.enableLogger('main', true);
        gorlog.log(30, 'x', 'fn', 'a.js', 1);
        gorlog.exit();`, { SESSION: session, ROOT: tempFolder('gorlog-root-'), CFG: cfg });
      assert.equal(run.status, 0, run.stderr);
      assert.match(path.basename(onlyFile(abs)),
        new RegExp(`^P_\\d{4}(_\\d{1,2}){5}_Version_2\\.0${esc(tail)}\\.log$`), session);
    }));
  });

  it('reads the configuration from the working directory when the folder is ""', async () => {
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const out = { init: gorlog.initialize('1', '', ROOT, ''), enable: gorlog.enableLogger('main', true) };
      gorlog.log(30, 'from the working directory', 'fn', 'a.js', 1);
      gorlog.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-') }, { cwd: cfg });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report, { init: true, enable: true });
    assert.equal(csvRows(onlyFile(abs))[0][1], 'from the working directory');
  });

  it('names the function and the argument in each TypeError, and writes nothing for it', async () => {
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const out = { init: gorlog.initialize('1', '', ROOT, CFG), enable: gorlog.enableLogger('main', true) };
      const calls = [
        () => gorlog.initialize(1, '', ROOT, CFG),
        () => gorlog.initialize('1', '', ROOT),
        () => gorlog.enableLogger(Symbol('name'), true),
        () => gorlog.enableLogger('main', 1),
        () => gorlog.log('30', 'm', 'fn', 'a.js', 1),
        () => gorlog.log(30, null, 'fn', 'a.js', 1),
        () => gorlog.log(30, 'm', 7n, 'a.js', 1),
        () => gorlog.log(30, 'm', 'fn', {}, 1),
        () => gorlog.log(30, 'm', 'fn', 'a.js', '1'),
        () => gorlog.log(30, 'm', 'fn', 'a.js'),
      ];
      out.errors = calls.map((call) => {
        try { return call(); } catch (e) { return e.name + ': ' + e.message; }
      });
      out.lastError = gorlog.getLastError();
      gorlog.log(30, 'the only row', 'fn', 'a.js', 2);
      gorlog.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report, {
      init: true,
      enable: true,
      errors: [
        'TypeError: initialize: argument 1 (appVersion) must be a string',
        'TypeError: initialize: argument 4 (configFolder) must be a string',
        'TypeError: enableLogger: argument 1 (name) must be a string',
        'TypeError: enableLogger: argument 2 (enable) must be a boolean',
        'TypeError: log: argument 1 (level) must be a number',
        'TypeError: log: argument 2 (message) must be a string',
        'TypeError: log: argument 3 (method) must be a string',
        'TypeError: log: argument 4 (file) must be a string',
        'TypeError: log: argument 5 (line) must be a number',
        'TypeError: log: argument 5 (line) must be a number',
      ],
      lastError: '',
    });
    assert.deepEqual(csvRows(onlyFile(abs)).map((row) => row[1]), ['the only row']);
  });

  it('an argument that cannot be converted makes initialize call nothing; the retry works', async () => {
    const root = tempFolder('gorlog-root-');
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const out = {};
      try { gorlog.initialize('1', '', ROOT); } catch (e) { out.threw = e.name; }
      out.enableAfterThrow = gorlog.enableLogger('main', true);
      out.retry = gorlog.initialize('1', '', ROOT, CFG);
      out.enable = gorlog.enableLogger('main', true);
      gorlog.log(30, 'through the file configuration', 'fn', 'a.js', 1);
      gorlog.exit();
      report(out);`, { ROOT: root, CFG: cfg });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report,
      { threw: 'TypeError', enableAfterThrow: false, retry: true, enable: true });
    assert.equal(csvRows(onlyFile(abs))[0][1], 'through the file configuration');
    assert.deepEqual(filesOf(root), []);
  });

  it('ignores a second initialize; after exit, initialize starts again with new arguments', async () => {
    const first = tempFolder('gorlog-root-');
    const second = tempFolder('gorlog-root-');
    const ignored = tempFolder('gorlog-root-');
    const run = await scenario(`
      const out = [];
      out.push(gorlog.initialize('1', '', FIRST, FIRST));
      out.push(gorlog.initialize('9', '', IGNORED, IGNORED));
      out.push(gorlog.enableLogger('main', true));
      gorlog.log(30, 'one', 'fn', 'a.js', 1);
      gorlog.exit();
      gorlog.log(30, 'after exit', 'fn', 'a.js', 2);
      out.push(gorlog.initialize('2', '', SECOND, SECOND));
      // The current logger is kept across exit and still writes.
      gorlog.log(30, 'two', 'fn', 'a.js', 3);
      gorlog.exit();
      report(out);`, { FIRST: first, SECOND: second, IGNORED: ignored });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.report, [true, true, true, true]);
    assert.deepEqual(filesOf(ignored), []);
    assert.deepEqual(csvRows(onlyFile(first)).map((r) => r[1]), ['one']);
    const secondFile = onlyFile(second);
    assert.match(path.basename(secondFile), /_Version_2_START_1\.log$/);
    assert.deepEqual(csvRows(secondFile).map((r) => r[1]), ['two']);
  });

  it('writes every record of an asynchronous sink: at exit, at the end without exit, at process.exit', async () => {
    const ends = [
      ['exit()', 5000, 'gorlog.exit(); report(countRows());'],
      ['returning', 3000, ''],
      ['process.exit()', 3000, 'process.exit(0);'],
    ];
    await Promise.all(ends.map(async ([how, count, ending]) => {
      const root = tempFolder('gorlog-root-');
      const run = await scenario(`
        function countRows() {
          const files = fs.readdirSync(ROOT);
          return files.length === 1 ? fs.readFileSync(path.join(ROOT, files[0]), 'utf8')
            .split('\\n').filter((l) => l.startsWith('"')).length : -files.length;
        }
        gorlog.initialize('1', '', ROOT, ROOT);
        gorlog.enableLogger('main', true);
        for (let i = 0; i < COUNT; i++) gorlog.log(30, 'message number ' + i, 'fn', 'a.js', i);
        ${ending}`, { ROOT: root, COUNT: count });
      assert.equal(run.status, 0, `${how}: ${run.stderr}`);
      if (run.report !== undefined) assert.equal(run.report, count, `${how}: rows when exit returns`);
      const rows = csvRows(onlyFile(root));
      assert.equal(rows.length, count, how);
      rows.forEach((row, i) => assert.equal(row[1], 'message number ' + i, how));
    }));
  });

  it('shares one engine between worker threads', async () => {
    const { cfg, abs } = syncConfig();
    const run = await scenario(`
      const { Worker } = require('node:worker_threads');
      gorlog.initialize('1', '', ROOT, CFG);
      const code = \`
        const { workerData, parentPort } = require('node:worker_threads');
        const g = require(workerData.addon);
        const out = { second: g.initialize('7', '', '/nonexistent', '') };
        out.enable = g.enableLogger('w' + workerData.n, true);
        for (let i = 0; i < 2000; i++) g.log(30, 'w' + workerData.n + ' ' + i, 'fn', 'w.js', i);
        out.flush = g.flushAll();
        parentPort.postMessage(out);\`;
      const workers = [1, 2, 3].map((n) => new Promise((resolve, reject) => {
        const w = new Worker(code, { eval: true, workerData: { addon: ADDON, n } });
        w.on('message', resolve);
        w.on('error', reject);
      }));
      Promise.all(workers).then((answers) => {
        gorlog.exit();
        report(answers);
      });`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, ADDON });
    assert.equal(run.status, 0, run.stderr);
    for (const answer of run.report) assert.deepEqual(answer, { second: true, enable: true, flush: true });
    const rows = csvRows(onlyFile(abs));
    assert.equal(rows.length, 6000);
    // One current logger for the process: the one enabled last; each
    // thread's records stay whole and in its order.
    for (const n of [1, 2, 3]) {
      const mine = rows.filter((r) => r[1].startsWith(`w${n} `)).map((r) => r[1]);
      assert.deepEqual(mine, Array.from({ length: 2000 }, (_, i) => `w${n} ${i}`));
    }
  });
});
