#!/usr/bin/env node
'use strict';
// How gorlog's cost grows with the work, curve by curve, by hand:
//
//   node bench/log-curves.js [--curves threads,oldfiles,loggers,reload,sizes] [--runs N]
//                            [--cpus list] [--records N]
//
// Every point runs in a fresh node pinned to the same processors
// (`taskset -c`; by default every processor this shell may use for the
// threads curve and the first two for the others, `--cpus ''` for any),
// `--runs` times (default 3) in a rotated order, and the median is printed
// beside the ratio each curve is judged by:
//
//   threads   1, 2, 4, 8 worker threads, each logging --records records
//             (default 200000) into an asynchronous CSV sink of its own
//             (one engine, one rule per worker by its message's mark),
//             beside pino with one buffered destination (minLength 4096)
//             per worker: total records per second, gorlog's as a multiple
//             of pino's, and each as a multiple of its own one-thread rate;
//             records lost (missing from the files or "Gorlogger FULL!"),
//             and a last line with the 8-thread ratio to pino and the
//             records lost at 1-8 threads in all runs.
//   oldfiles  an asynchronous sink starting in a folder of 10, 100, 1000
//             and 10000 engine log files 10 days old: records lost of a
//             300000-record burst and the burst's time against the 10-file
//             one; then a synchronous sink in the same kind of folder: the
//             longest log() call among the first 20000.
//   loggers   500, 1000, 2000 and 4000 loggers under 100 rules, each rule
//             a pattern that applies to one logger in 100: the cost of each
//             logger's first record (making it current and logging), then
//             of a second record, per logger, each as a multiple of the
//             500-logger case.
//   reload    1000 and 10000 loggers under 100 rules (one logger in 100
//             each, as above) while a worker thread makes each logger
//             current and logs through it, round and round, and the
//             configuration file is replaced by one of as many rules into
//             another folder: the engine's reload thread puts it in force at
//             its next search (the engine's own 15-second period, so about
//             17 s a point). The longest gap between two consecutive calls,
//             from about 3 s before that search until every logger has
//             logged once after the new configuration was seen in force,
//             against the 1000-logger case.
//   sizes     messages of 16 B to 128 KiB into a synchronous and an
//             asynchronous sink and through the floor (bench/log_floor):
//             MiB per second, each against its own 64 KiB rate, and gorlog's
//             time per record against the floor's.
//
// GORLOG_ADDON and GORLOG_FLOOR name the addons as for log-throughput.js.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { REPO, ADDON, FLOOR_ADDON, median, allowedCpus } = require('./log-common');


// ---- children: one point of one curve each ----

// Initialises the engine with one configuration file, dated `written` when
// given; returns the file's path.
function configure(gorlog, folder, sinks, rules, written = null) {
  const cfg = path.join(folder, 'cfg');
  const file = path.join(cfg, 'bench.config');
  fs.mkdirSync(cfg, { recursive: true });
  fs.writeFileSync(file, `<Gorlog>${sinks}${rules}</Gorlog>`);
  if (written) fs.utimesSync(file, written, written);
  if (!gorlog.initialize('1.0', '', folder, cfg)) throw new Error(gorlog.getLastError());
  return file;
}

function sinkXml(name, logs, async, extra = '') {
  return `<sink type="file" name="${name}" format="csv" async="${async}" subdir="${logs}" prefix="bench"${extra}/>`;
}

function filesOf(folder) {
  return fs.existsSync(folder) ? fs.readdirSync(folder).map((f) => path.join(folder, f)) : [];
}

// Distinct "<mark>message number <i>" lines and "Gorlogger FULL!" rows.
function countRecords(files) {
  const seen = new Set();
  let full = 0;
  for (const file of files) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const m = /(w\d+\|)?message number (\d+)/.exec(line);
      if (m) seen.add((m[1] || '') + m[2]);
      if (line.includes('Gorlogger FULL!')) full++;
    }
  }
  return { distinct: seen.size, full };
}

async function threadsChild(p, folder) {
  const { Worker } = require('node:worker_threads');
  const logs = path.join(folder, 'logs');
  let gorlog = null;
  if (p.logger === 'gorlog') {
    gorlog = require(ADDON);
    let sinks = '';
    let rules = '';
    for (let w = 0; w < p.threads; w++) {
      sinks += sinkXml(`s${w}`, path.join(logs, `w${w}`), true);
      rules += `<rule sinks="s${w}" minlevel="info" messagefilter="w${w}|" last="true"/>`;
    }
    configure(gorlog, folder, sinks, rules);
    gorlog.enableLogger('bench', true);
  }
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const p = workerData;
    let call;
    let end;
    if (p.logger === 'gorlog') {
      const gorlog = require(p.addon);
      const mark = 'w' + p.worker + '|';
      call = (i) => gorlog.log(30, mark + 'message number ' + i, 'run', 'bench.js', 1);
      end = () => {};
    } else {
      const pino = require(p.pino);
      const destination = pino.destination({ dest: p.file, sync: true, minLength: 4096 });
      const logger = pino({ base: null }, destination);
      call = (i) => logger.info('w' + p.worker + '|message number ' + i);
      end = () => destination.flushSync();
    }
    parentPort.once('message', () => {
      for (let i = 0; i < p.records; i++) call(i);
      end();
      parentPort.postMessage('done');
    });
    parentPort.postMessage('ready');`;
  const workers = [];
  for (let w = 0; w < p.threads; w++) {
    workers.push(new Worker(source, { eval: true, workerData: {
      logger: p.logger, worker: w, records: p.records, addon: ADDON,
      pino: require.resolve('pino', { paths: [REPO] }), file: path.join(folder, `pino${w}.log`) } }));
  }
  const once = (w, what) => new Promise((resolve, reject) => {
    w.once('error', reject);
    w.once('message', (m) => (m === what ? resolve() : reject(new Error(m))));
  });
  await Promise.all(workers.map((w) => once(w, 'ready')));
  const start = process.hrtime.bigint();
  const done = workers.map((w) => once(w, 'done'));
  for (const w of workers) w.postMessage('go');
  await Promise.all(done);
  if (gorlog && !gorlog.flushAll()) process.stderr.write(gorlog.getLastError() + '\n');
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  await Promise.all(workers.map((w) => w.terminate()));
  if (gorlog) gorlog.exit();
  const files = gorlog
    ? [...Array(p.threads).keys()].flatMap((w) => filesOf(path.join(logs, `w${w}`)))
    : [...Array(p.threads).keys()].map((w) => path.join(folder, `pino${w}.log`));
  const counted = countRecords(files);
  return { seconds, rate: (p.threads * p.records) / seconds,
    lost: p.threads * p.records - counted.distinct + counted.full };
}

// Files of the engine's form, modified `days` ago.
function fillOldFiles(logs, count, days) {
  fs.mkdirSync(logs, { recursive: true });
  const when = new Date(Date.now() - days * 86400e3);
  for (let i = 0; i < count; i++) {
    const file = path.join(logs, `old_2020_1_1_0_0_0_Version_${i}.log`);
    fs.writeFileSync(file, 'x');
    fs.utimesSync(file, when, when);
  }
}

function oldFilesChild(p, folder) {
  const gorlog = require(ADDON);
  const logs = path.join(folder, 'logs');
  fillOldFiles(logs, p.files, 10);
  configure(gorlog, folder, sinkXml('s', logs, p.async), '<rule sinks="s" minlevel="info"/>');
  gorlog.enableLogger('bench', true);
  let longest = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < p.records; i++) {
    const before = process.hrtime.bigint();
    gorlog.log(30, 'message number ' + i, 'run', 'bench.js', 1);
    const took = Number(process.hrtime.bigint() - before);
    if (took > longest) longest = took;
  }
  gorlog.flushAll();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  gorlog.exit();
  const counted = countRecords(filesOf(logs).filter((f) => path.basename(f).startsWith('bench')));
  return { seconds, longestMs: longest / 1e6, lost: p.records - counted.distinct + counted.full };
}

function loggersChild(p, folder) {
  const gorlog = require(ADDON);
  const logs = path.join(folder, 'logs');
  let rules = '';
  for (let r = 0; r < p.rules; r++) rules += `<rule sinks="s" logger="^svc${r}\\.(part|x)" minlevel="info"/>`;
  configure(gorlog, folder, sinkXml('s', logs, false), rules);
  // The sink's first file is opened outside the clock.
  gorlog.enableLogger('svc0.x', true);
  gorlog.log(30, 'warm', 'run', 'bench.js', 1);
  const names = [];
  for (let i = 0; i < p.loggers; i++) names.push(`svc${i % p.rules}.part${i}`);
  const made = process.hrtime.bigint();
  for (const name of names) gorlog.enableLogger(name, true);
  const enableSeconds = Number(process.hrtime.bigint() - made) / 1e9;
  // First records: each logger made current and logging its first record.
  let start = process.hrtime.bigint();
  for (const name of names) {
    gorlog.enableLogger(name, false);
    gorlog.log(30, 'first', 'run', 'bench.js', 1);
  }
  const first = Number(process.hrtime.bigint() - start) / 1e9;
  start = process.hrtime.bigint();
  for (const name of names) {
    gorlog.enableLogger(name, false);
    gorlog.log(30, 'second', 'run', 'bench.js', 1);
  }
  const second = Number(process.hrtime.bigint() - start) / 1e9;
  gorlog.flushAll();
  gorlog.exit();
  return { firstUs: (first * 1e6) / p.loggers, secondUs: (second * 1e6) / p.loggers,
    enableUs: (enableSeconds * 1e6) / p.loggers };
}

// The reload thread searches the configuration folder as it starts and
// then every 15 s; the worker calls at full speed only from this long after
// initialize() (well before the second search), so that little is written.
const RELOAD_BUSY_AFTER_MS = 12000;
// A worker not calling by then might miss the search: the point fails.
const RELOAD_BUSY_LATEST_MS = 14000;
// A point whose new configuration is not in force this long after the file
// was replaced fails.
const RELOAD_GIVE_UP_MS = 60000;

async function reloadChild(p, folder) {
  const { Worker } = require('node:worker_threads');
  const gorlog = require(ADDON);
  const rulesInto = (sink) => {
    let rules = '';
    for (let r = 0; r < p.rules; r++) rules += `<rule sinks="${sink}" logger="^svc${r}\\.(part|x)" minlevel="info"/>`;
    return rules;
  };
  const before = path.join(folder, 'before');
  const after = path.join(folder, 'after');
  // The first file a minute old, so that its replacement is newer in the
  // search's eyes however soon it comes. The reload thread starts within
  // initialize(), so its second search comes 15 s after `started` or later.
  const started = Date.now();
  const file = configure(gorlog, folder, sinkXml('a', before, false), rulesInto('a'),
    new Date(started - 60000));
  const names = [];
  for (let i = 0; i < p.loggers; i++) names.push(`svc${i % p.rules}.part${i}`);
  for (const name of names) gorlog.enableLogger(name, true);

  // state[0]: 0 wait, 1 call round and round, 2 finish one more round.
  const state = new Int32Array(new SharedArrayBuffer(4));
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { performance } = require('node:perf_hooks');
    const gorlog = require(workerData.addon);
    const { names, state } = workerData;
    // One message for every call: the loop makes no garbage, so no
    // collection of the worker's heap stands among the gaps.
    const call = (name) => {
      gorlog.enableLogger(name, false);
      return gorlog.log(30, 'message', 'run', 'bench.js', 1);
    };
    // Every logger's first record, outside the clock.
    let lost = 0;
    for (const name of names) if (!call(name)) lost++;
    parentPort.postMessage('ready');
    Atomics.wait(state, 0, 0);
    let calls = 0;
    let longest = 0;
    let longestAt = 0;
    let previous = performance.now();
    let left = -1;
    for (let k = 0; left !== 0; k = (k + 1) % names.length) {
      const now = performance.now();
      if (now - previous > longest) {
        longest = now - previous;
        longestAt = performance.timeOrigin + previous;
      }
      previous = now;
      if (!call(names[k])) lost++;
      calls++;
      if (left > 0) left--;
      else if (left < 0 && Atomics.load(state, 0) === 2) left = names.length;
    }
    parentPort.postMessage({ longest, longestAt, calls, lost });`;
  const worker = new Worker(source, { eval: true, workerData: { addon: ADDON, names, state } });
  const message = () => new Promise((resolve, reject) => {
    worker.once('error', reject);
    worker.once('message', resolve);
  });
  await message();
  const sleepUntil = (when) => new Promise((resolve) => setTimeout(resolve, Math.max(0, when - Date.now())));
  // Past the reload thread's first search.
  await sleepUntil(started + 1000);
  const next = path.join(path.dirname(file), 'bench.next');
  fs.writeFileSync(next, `<Gorlog>${sinkXml('b', after, false)}${rulesInto('b')}</Gorlog>`);
  fs.renameSync(next, file);
  const replaced = Date.now();
  await sleepUntil(started + RELOAD_BUSY_AFTER_MS);
  if (Date.now() > started + RELOAD_BUSY_LATEST_MS) {
    await worker.terminate();
    throw new Error('the worker was not ready before the reload thread\'s second search');
  }
  const result = message();
  const busyFrom = Date.now();
  Atomics.store(state, 0, 1);
  Atomics.notify(state, 0);
  // In force once a record has reached the new configuration's sink.
  while (filesOf(after).length === 0) {
    if (Date.now() - replaced > RELOAD_GIVE_UP_MS) {
      await worker.terminate();
      throw new Error(`the new configuration was not in force ${RELOAD_GIVE_UP_MS} ms after the file was replaced`);
    }
    await sleepUntil(Date.now() + 5);
  }
  const seen = Date.now();
  const inForceAfter = (seen - replaced) / 1000;
  Atomics.store(state, 0, 2);
  const { longest, longestAt, calls, lost } = await result;
  await worker.terminate();
  // Seen at once: put in force by the first search, before the worker began.
  if (seen - busyFrom < 500) throw new Error('the new configuration was in force before the worker began');
  if (!gorlog.flushAll()) process.stderr.write(gorlog.getLastError() + '\n');
  gorlog.exit();
  return { longestMs: longest, longestFromSeenMs: longestAt - seen, inForceAfter, calls, lost };
}

function sizesChild(p, folder) {
  const message = 'm'.repeat(p.size);
  const logs = path.join(folder, 'logs');
  let call;
  let end;
  if (p.logger === 'floor') {
    const floor = require(FLOOR_ADDON);
    fs.mkdirSync(logs);
    floor.open(path.join(logs, 'floor.log'));
    call = () => floor.locked(30, message, 'run', 'bench.js', 1);
    end = () => floor.close();
  } else {
    const gorlog = require(ADDON);
    configure(gorlog, folder, sinkXml('s', logs, p.logger === 'gorlog-async'),
      '<rule sinks="s" minlevel="info"/>');
    gorlog.enableLogger('bench', true);
    call = () => gorlog.log(30, message, 'run', 'bench.js', 1);
    end = () => { gorlog.flushAll(); gorlog.exit(); };
  }
  // A first call outside the clock, as the buffers grow once.
  call();
  const start = process.hrtime.bigint();
  for (let i = 0; i < p.records; i++) call();
  end();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, mibPerSecond: (p.records * p.size) / seconds / 1048576,
    nsPerRecord: (seconds * 1e9) / p.records };
}

const CHILDREN = { threads: threadsChild, oldfiles: oldFilesChild, loggers: loggersChild, reload: reloadChild,
  sizes: sizesChild };

// ---- the curves ----



function runPoint(curve, params, cpus) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `log-curves-${curve}-`));
  try {
    const command = [process.execPath, __filename, '--child', curve, JSON.stringify(params), folder];
    if (cpus) command.unshift('taskset', '-c', cpus);
    const run = spawnSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (run.status !== 0) throw new Error(`${curve} ${JSON.stringify(params)} failed: ${run.stderr}`);
    return JSON.parse(run.stdout.trim().split('\n').pop());
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Every point once per run, the order rotated; per point the median of
// each number (and the sum of `lost`), and in `most` the largest.
function measure(curve, points, runs, cpus) {
  const all = points.map(() => []);
  for (let run = 0; run < runs; run++) {
    for (let k = 0; k < points.length; k++) {
      const at = (k + run) % points.length;
      all[at].push(runPoint(curve, points[at], cpus));
    }
  }
  return all.map((list) => {
    const out = { most: {} };
    for (const key of Object.keys(list[0])) {
      out[key] = key === 'lost' ? list.reduce((n, x) => n + x[key], 0) : median(list.map((x) => x[key]));
      out.most[key] = Math.max(...list.map((x) => x[key]));
    }
    return out;
  });
}

const x = (v) => `${v.toFixed(2)}x`;

function threadsCurve(runs, cpus, records) {
  const counts = [1, 2, 4, 8];
  const points = [];
  for (const threads of counts) {
    for (const logger of ['gorlog', 'pino']) points.push({ threads, logger, records });
  }
  const r = measure('threads', points, runs, cpus);
  const at = (threads, logger) => r[points.findIndex((p) => p.threads === threads && p.logger === logger)];
  console.log(`threads: ${records} records per worker, an asynchronous sink each / a buffered pino destination each`);
  for (const threads of counts) {
    const g = at(threads, 'gorlog');
    const p = at(threads, 'pino');
    console.log(`  ${String(threads).padStart(2)} threads  gorlog ${Math.round(g.rate).toString().padStart(9)} records/s` +
      ` (${x(g.rate / at(1, 'gorlog').rate)} its 1-thread rate, lost ${g.lost})` +
      `  pino ${Math.round(p.rate).toString().padStart(9)} records/s (${x(p.rate / at(1, 'pino').rate)})` +
      `  gorlog / pino ${x(g.rate / p.rate)}`);
  }
  const lost = counts.reduce((n, threads) => n + at(threads, 'gorlog').lost, 0);
  console.log(`  8 threads gorlog / pino: ${x(at(8, 'gorlog').rate / at(8, 'pino').rate)} (bar: at least 2.5x);` +
    ` gorlog records lost at 1-8 threads in all ${runs} runs: ${lost} (bar: 0)`);
}

function oldFilesCurve(runs, cpus) {
  const counts = [10, 100, 1000, 10000];
  const points = [];
  for (const files of counts) {
    points.push({ files, async: true, records: 300000 });
    points.push({ files, async: false, records: 20000 });
  }
  const r = measure('oldfiles', points, runs, cpus);
  const at = (files, async) => r[points.findIndex((p) => p.files === files && p.async === async)];
  console.log('oldfiles: a sink starting among old files (10 days old)');
  for (const files of counts) {
    const a = at(files, true);
    const s = at(files, false);
    console.log(`  ${String(files).padStart(5)} files  async burst of 300000: lost ${a.lost},` +
      ` ${a.seconds.toFixed(3)} s (${x(a.seconds / at(10, true).seconds)} the 10-file burst),` +
      ` longest log() ${a.longestMs.toFixed(1)} ms;  sync: longest log() ${s.longestMs.toFixed(1)} ms` +
      ` of 20000, lost ${s.lost}`);
  }
}

function loggersCurve(runs, cpus) {
  const counts = [500, 1000, 2000, 4000];
  const points = counts.map((loggers) => ({ loggers, rules: 100 }));
  const r = measure('loggers', points, runs, cpus);
  console.log('loggers: 100 rules, each applying to one logger in 100');
  for (let k = 0; k < counts.length; k++) {
    console.log(`  ${String(counts[k]).padStart(5)} loggers  first record ${r[k].firstUs.toFixed(2)} us` +
      ` (${x(r[k].firstUs / r[0].firstUs)} the 500-logger cost),` +
      ` second ${r[k].secondUs.toFixed(2)} us (${x(r[k].secondUs / r[0].secondUs)}),` +
      ` enableLogger ${r[k].enableUs.toFixed(2)} us`);
  }
  const at = (n) => r[counts.indexOf(n)];
  console.log(`  first record at 2000 loggers / at 1000: ${x(at(2000).firstUs / at(1000).firstUs)} (bar: at most 2x)`);
}

function reloadCurve(runs, cpus) {
  const counts = [1000, 10000];
  const points = counts.map((loggers) => ({ loggers, rules: 100 }));
  const r = measure('reload', points, runs, cpus);
  console.log('reload: 100 rules, each applying to one logger in 100; a worker makes each logger current and logs');
  for (let k = 0; k < counts.length; k++) {
    console.log(`  ${String(counts[k]).padStart(5)} loggers  longest gap between two calls across the reload` +
      ` ${r[k].longestMs.toFixed(1)} ms (${x(r[k].longestMs / r[0].longestMs)} the 1000-logger gap;` +
      ` longest of the runs ${r[k].most.longestMs.toFixed(1)} ms), which began ${(-r[k].longestFromSeenMs).toFixed(0)} ms` +
      ` before the new configuration was seen in force, ${r[k].inForceAfter.toFixed(1)} s after the file was` +
      ` replaced; ${Math.round(r[k].calls)} calls, lost ${r[k].lost}`);
  }
  console.log(`  longest gap at 10000 loggers x 100 rules: ${r[1].longestMs.toFixed(1)} ms` +
    ` (longest of the runs ${r[1].most.longestMs.toFixed(1)} ms; bar: at most 100 ms)`);
}

function sizesCurve(runs, cpus) {
  const sizes = [16, 256, 4096, 65536, 131072];
  const loggers = ['gorlog-sync', 'gorlog-async', 'floor'];
  const points = [];
  for (const size of sizes) {
    // About 64 MiB of messages, at least 2000 and at most 500000 records.
    const records = Math.max(2000, Math.min(500000, Math.floor((64 * 1048576) / size)));
    for (const logger of loggers) points.push({ size, logger, records });
  }
  const r = measure('sizes', points, runs, cpus);
  const at = (size, logger) => r[points.findIndex((p) => p.size === size && p.logger === logger)];
  console.log('sizes: MiB of messages per second');
  for (const size of sizes) {
    const parts = loggers.map((l) => `${l} ${at(size, l).mibPerSecond.toFixed(1).padStart(7)}` +
      ` (${x(at(size, l).mibPerSecond / at(65536, l).mibPerSecond)} at 64 KiB)`);
    const overFloor = loggers.slice(0, 2).map((l) => `${l} ${x(at(size, l).nsPerRecord / at(size, 'floor').nsPerRecord)}`);
    console.log(`  ${String(size).padStart(6)} B  ${parts.join('  ')}  time / floor: ${overFloor.join(', ')}`);
  }
  console.log(`  synchronous 128 KiB / 64 KiB MiB/s: ${x(at(131072, 'gorlog-sync').mibPerSecond / at(65536, 'gorlog-sync').mibPerSecond)} (bar: at least 0.7x)`);
}

function main() {
  const args = process.argv.slice(2);
  let curves = ['threads', 'oldfiles', 'loggers', 'reload', 'sizes'];
  let runs = 3;
  let cpus = null;
  let records = 200000;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--curves') curves = args[++i].split(',');
    else if (args[i] === '--runs') runs = Number(args[++i]);
    else if (args[i] === '--cpus') cpus = args[++i];
    else if (args[i] === '--records') records = Number(args[++i]);
    else throw new Error(`unknown argument ${args[i]}`);
  }
  for (const curve of curves) {
    // The threads curve gets every processor allowed (up to 8), the others two.
    const pinned = cpus !== null ? cpus : allowedCpus(curve === 'threads' ? 8 : 2);
    console.log(`${curve}: on processors ${pinned || 'any'} (taskset -c), median of ${runs} runs`);
    if (curve === 'threads') threadsCurve(runs, pinned, records);
    else if (curve === 'oldfiles') oldFilesCurve(runs, pinned);
    else if (curve === 'loggers') loggersCurve(runs, pinned);
    else if (curve === 'reload') reloadCurve(runs, pinned);
    else if (curve === 'sizes') sizesCurve(runs, pinned);
    else throw new Error(`unknown curve ${curve}`);
  }
}

if (process.argv[2] === '--child') {
  Promise.resolve(CHILDREN[process.argv[3]](JSON.parse(process.argv[4]), process.argv[5])).then((result) => {
    process.stdout.write(JSON.stringify(result) + '\n');
  }).catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  main();
}
