'use strict';
// The README's gorlog quick start: its example program and configuration
// are the files in gorlog/examples, the program runs as written and writes
// the records it shows; and format="json" sinks write lines JSON.parse reads.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { REPO, scenario, tempFolder, filesOf, csvRows } = require('../testing/scenario');

const EXAMPLES = path.join(REPO, 'gorlog', 'examples');
const PROGRAM = path.join(EXAMPLES, 'quickstart.js');
const CONFIG = path.join(EXAMPLES, 'config', 'quickstart.config');
const POOL = path.join(EXAMPLES, 'worker-pool.js');

// The lines of a JSON-lines file, each parsed.
function jsonLines(file) {
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.endsWith('\n'), `${file} ends with a whole line`);
  return text.slice(0, -1).split('\n').map((line) => JSON.parse(line));
}

describe('gorlog examples', { concurrency: true }, () => {
  it('the README shows the example program and configuration as they are in the repository', () => {
    const readme = fs.readFileSync(path.join(REPO, 'README.md'), 'utf8');
    assert.ok(readme.includes('```js\n' + fs.readFileSync(PROGRAM, 'utf8') + '```\n'),
      'README.md holds gorlog/examples/quickstart.js as written');
    assert.ok(readme.includes('```xml\n' + fs.readFileSync(CONFIG, 'utf8') + '```\n'),
      'README.md holds gorlog/examples/config/quickstart.config as written');
    assert.ok(readme.includes('```js\n' + fs.readFileSync(POOL, 'utf8') + '```\n'),
      'README.md holds gorlog/examples/worker-pool.js as written');
  });

  it('the example program runs as written and writes its records as CSV and as JSON lines', () => {
    const logRoot = path.join(tempFolder('gorlog-example-'), 'logs');
    const out = execFileSync(process.execPath, [PROGRAM, logRoot], { cwd: REPO, encoding: 'utf8' });
    const files = filesOf(logRoot);
    assert.equal(files.length, 2, String(files));
    const jsonFile = files.find((name) => name.startsWith('quickstart-json_'));
    const csvFile = files.find((name) => name.startsWith('quickstart_'));
    assert.ok(jsonFile && csvFile, String(files));
    for (const name of files) {
      assert.match(name, /_Version_1\.0\.0_SessionId_[0-9a-f-]{36}_START(_\d+)?\.log$/);
      assert.ok(out.includes('==> ' + name + '\n'), out);
    }

    const rows = csvRows(path.join(logRoot, csvFile));
    assert.deepEqual(rows.map((r) => [r[1], r[2], r[3], r[4], r[5], r[6]]), [
      ['service started', 'Info', 'quickstart', 'quickstart.js', 'main', '20'],
      ['disk "data" is 91% full', 'Warn', 'quickstart', 'quickstart.js', 'checkDisk', '21'],
    ]);
    const records = jsonLines(path.join(logRoot, jsonFile));
    for (const record of records) {
      assert.deepEqual(Object.keys(record),
        ['datetime', 'level', 'logger', 'message', 'callermethod', 'callerline']);
      assert.match(record.datetime, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d\.\d{3}$/);
    }
    assert.deepEqual(records.map(({ datetime, ...rest }) => rest), [
      { level: 'Info', logger: 'quickstart', message: 'service started', callermethod: 'main', callerline: 20 },
      { level: 'Warn', logger: 'quickstart', message: 'disk "data" is 91% full', callermethod: 'checkDisk',
        callerline: 21 },
    ]);
  });

  it('the worker pool example logs the records of every job and the last one of the main thread', () => {
    const logRoot = path.join(tempFolder('gorlog-example-'), 'logs');
    const out = execFileSync(process.execPath, [POOL, logRoot], { cwd: REPO, encoding: 'utf8' });
    assert.equal(out, 'logged into ' + logRoot + '\n');
    const csvFile = filesOf(logRoot).find((name) => name.startsWith('quickstart_'));
    const rows = csvRows(path.join(logRoot, csvFile));
    assert.equal(rows.length, 401);
    for (const job of [1, 2, 3, 4]) {
      assert.equal(rows.filter((r) => r[1].startsWith(`job ${job} step `) && r[3] === 'pool').length, 100);
    }
    assert.equal(rows[400][1], 'all jobs done: job 1: 100 records, job 2: 100 records, ' +
      'job 3: 100 records, job 4: 100 records');
  });

  it('format="json" writes one object per record that JSON.parse reads back, whatever the text', async () => {
    const cfg = tempFolder('gorlog-cfg-');
    const abs = tempFolder('gorlog-abs-');
    fs.writeFileSync(path.join(cfg, 's.config'),
      `<Gorlog><sink type="file" name="j" format="JSON" detaillevel="verbose" subdir="${abs}" prefix="J"/>` +
      '<rule sinks="j" minlevel="debug"/></Gorlog>');
    // [what is logged, what the record holds]
    const messages = [
      ['plain', 'plain'],
      ['say "hi"\\now', 'say "hi"\\now'],
      ['two\nlines\r\n\ttabbed', 'two\nlines\r\n\ttabbed'],
      ['controls \u0001\u001f\u007f', 'controls \u0001\u001f\u007f'],
      ['accents é ü, euro €, smile 😀, line sep \u2028', 'accents é ü, euro €, smile 😀, line sep \u2028'],
      ['next line \u0085 paragraph sep \u2029 end', 'next line \u0085 paragraph sep \u2029 end'],
      ['lone surrogate \ud800 end', 'lone surrogate \ufffd end'],
      ['cut at NUL\u0000 unseen', 'cut at NUL'],
      ['', ''],
      ['{"not":"nested"}', '{"not":"nested"}'],
    ];
    const run = await scenario(`
      const out = { init: gorlog.initialize('2.0', '', ROOT, CFG) };
      gorlog.enableLogger('web "front"', true);
      out.logged = MESSAGES.map(([text], i) => gorlog.log(i % 2 ? 40 : 30, text, 'fn\\\\x', 'a "b".js', i));
      out.flushed = gorlog.flushAll();
      gorlog.exit();
      report(out);`, { ROOT: tempFolder('gorlog-root-'), CFG: cfg, MESSAGES: messages });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.report.init, true);
    assert.deepEqual(run.report.logged, messages.map(() => true));
    assert.equal(run.report.flushed, true);
    const files = filesOf(abs);
    assert.equal(files.length, 1, String(files));
    assert.match(files[0], /\.log$/);
    const records = jsonLines(path.join(abs, files[0]));
    assert.equal(records.length, messages.length);
    // A reader that splits lines as Python's splitlines() does still finds
    // one whole record per line.
    const text = fs.readFileSync(path.join(abs, files[0]), 'utf8');
    const lines = text.slice(0, -1).split(/\r\n|[\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029]/);
    assert.deepEqual(lines.map((line) => JSON.parse(line)), records);
    records.forEach((record, i) => {
      assert.deepEqual(Object.keys(record), ['datetime', 'hostname', 'logger', 'logsequence', 'pid', 'tid',
        'level', 'message', 'callermethod', 'callerfile', 'callerline']);
      assert.equal(record.message, messages[i][1]);
      assert.equal(record.level, i % 2 ? 'Warn' : 'Info');
      assert.equal(record.logger, 'web "front"');
      assert.equal(record.callermethod, 'fn\\x');
      assert.equal(record.callerfile, 'a "b".js');
      assert.equal(record.callerline, i);
      for (const number of ['logsequence', 'pid', 'tid']) assert.equal(typeof record[number], 'number');
    });
  });
});
