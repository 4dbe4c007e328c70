#!/usr/bin/env node
'use strict';
// Throughput of gorlog.node beside two common JavaScript loggers, by hand:
//
//   node bench/log-throughput.js [records] [--runs N] [--loggers a,b,...] [--cpus list]
//                  (default 1000000 records, 5 runs, the first two processors)
//
// Each logger runs in a fresh node and writes "message number i" for every
// i, one call per line, into a file of its own: gorlog through a
// synchronous and through an asynchronous CSV file sink, pino to its
// synchronous file destination and to its fastest one (buffered up to
// minLength 4096 bytes before each write), winston through its file
// transport. The clock stops when every line is on disk (gorlog:
// flushAll(); pino: flushSync; winston: its finish event). Printed per
// logger: records per second, the lines found in the file, and for the
// asynchronous gorlog sink the p50 and p99 latency of one log() call,
// taken after the clock has stopped in a second pass of as many calls
// ("latency number i", every 8th call timed from just before the call to
// just after it), so that no clock reading is charged to the rate; then
// each gorlog rate as a multiple of each pino rate; the bar is held
// against the faster pino.
//
// The floor of log()'s own work runs in the same run, step by step
// (bench/log_floor: the empty Node-API call with log()'s five arguments;
// + type checks; + the three strings copied; + time stamp and CSV row;
// + write(2) per 64 KiB; + one lock), and each gorlog sink's time per
// record is printed as a multiple of the whole floor's. Every logger runs
// once per run, in an order rotated from run to run, and the median of
// the runs is what is printed and held against the bars.
//
// The bars: each gorlog sink at least 4x the faster pino's rate and at
// most 1.3x the floor's time per record, the asynchronous sink's log() at
// most 2 us at the 99th percentile, and no record lost: a record missing
// from the file, and a "Gorlogger FULL!" row (the 10000-record queue
// overflowed), are each a miss.
// GORLOG_ADDON names the addon (default build/gorlog/node), GORLOG_FLOOR
// the floor addon (default build/bench/log_floor/log_floor.node).
//
//   node bench/log-throughput.js --instructions [records]   (default 100000)
//
// counts instructions instead (valgrind's callgrind, whole program): each
// gorlog sink and the whole floor run once with the records and once with
// a tenth of them, and the difference per record is printed with its ratio
// to the floor's (an asynchronous sink's count holds its writer thread's
// work).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ADDON, FLOOR_ADDON, median, allowedCpus } = require('./log-common');

const FLOOR_STEPS = ['empty', 'typed', 'copied', 'row', 'written', 'locked'];
const FLOORS = FLOOR_STEPS.map((step) => `floor-${step}`);
// The whole floor: every step.
const FLOOR = 'floor-locked';
const GORLOGS = ['gorlog-sync', 'gorlog-async'];
const PINOS = ['pino', 'pino-buffered'];
const LOGGERS = [...GORLOGS, ...PINOS, 'winston', ...FLOORS];
// The bars: each gorlog sink at least RATE_BAR times the faster pino's
// records per second and at most FLOOR_BAR times the floor's time per
// record, and the asynchronous sink's log() call at most P99_BAR_US at the
// 99th percentile.
const RATE_BAR = 4;
const FLOOR_BAR = 1.3;
const P99_BAR_US = 2;

// ---- one logger, in its own process ----

function gorlogRun(folder, count, async) {
  const gorlog = require(ADDON);
  const logs = path.join(folder, 'logs');
  const cfg = path.join(folder, 'cfg');
  fs.mkdirSync(cfg);
  fs.writeFileSync(path.join(cfg, 'bench.config'),
    `<Gorlog><sink type="file" name="s" format="csv" async="${async}" subdir="${logs}" prefix="bench"/>` +
    '<rule sinks="s" minlevel="info"/></Gorlog>');
  if (!gorlog.initialize('1.0', '', folder, cfg)) throw new Error(gorlog.getLastError());
  gorlog.enableLogger('bench', true);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) gorlog.log(30, 'message number ' + i, 'run', 'bench.js', 1);
  // Every line on disk (an asynchronous sink's writer has written its
  // queue out).
  if (!gorlog.flushAll()) throw new Error(gorlog.getLastError());
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  let latencies = null;
  if (async && !process.env.LOG_THROUGHPUT_NO_LATENCY) {
    // The latency of one call, in a pass of its own after the clock has
    // stopped: reading a clock costs as much as a fair part of a call,
    // and the floor and the other loggers pay for none. The same number
    // of calls, every SAMPLE-th one timed, with records of their own.
    const SAMPLE = 8;
    latencies = new Float64Array(Math.ceil(count / SAMPLE));
    for (let i = 0; i < count; i++) {
      if (i % SAMPLE !== 0) {
        gorlog.log(30, 'latency number ' + i, 'run', 'bench.js', 1);
        continue;
      }
      // The clock times the call alone, not the making of its message.
      const message = 'latency number ' + i;
      const before = process.hrtime.bigint();
      gorlog.log(30, message, 'run', 'bench.js', 1);
      latencies[i / SAMPLE] = Number(process.hrtime.bigint() - before);
    }
  }
  gorlog.exit();
  const result = { seconds, latencyRecords: latencies ? count : 0,
    files: fs.readdirSync(logs).map((f) => path.join(logs, f)) };
  if (latencies) {
    latencies.sort();
    result.p50 = latencies[Math.floor(latencies.length * 0.5)];
    result.p99 = latencies[Math.floor(latencies.length * 0.99)];
  }
  return result;
}

// pino to its synchronous file destination; `buffered`: its fastest one,
// lines gathered until 4096 bytes and each batch written synchronously
// (faster here than the asynchronous destination with the same minLength,
// whose buffer only drains once the loop yields).
function pinoRun(folder, count, buffered) {
  const pino = require('pino');
  const file = path.join(folder, 'pino.log');
  const destination = pino.destination({ dest: file, sync: true, minLength: buffered ? 4096 : 0 });
  const logger = pino({ base: null }, destination);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) logger.info('message number ' + i);
  destination.flushSync();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, files: [file] };
}

// One step of the floor: the same calls into the floor addon, the writing
// steps into a file of their own.
function floorRun(folder, count, step) {
  const floor = require(FLOOR_ADDON);
  const call = floor[step];
  const file = path.join(folder, 'floor.log');
  floor.open(file);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) call(30, 'message number ' + i, 'run', 'bench.js', 1);
  floor.close();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, files: step === 'written' || step === 'locked' ? [file] : [] };
}

function winstonRun(folder, count) {
  const winston = require('winston');
  const file = path.join(folder, 'winston.log');
  const logger = winston.createLogger({ transports: [new winston.transports.File({ filename: file })] });
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) logger.info('message number ' + i);
  return new Promise((resolve) => {
    logger.on('finish', () => {
      // The transport's stream may still be closing: wait for its file.
      setTimeout(() => resolve({ seconds: Number(process.hrtime.bigint() - start) / 1e9, files: [file] }), 0);
    });
    logger.end();
  });
}

async function child(which, folder, count) {
  let result;
  if (which === 'gorlog-sync') result = gorlogRun(folder, count, false);
  else if (which === 'gorlog-async') result = gorlogRun(folder, count, true);
  else if (which === 'pino') result = pinoRun(folder, count, false);
  else if (which === 'pino-buffered') result = pinoRun(folder, count, true);
  else if (which.startsWith('floor-')) result = floorRun(folder, count, which.slice('floor-'.length));
  else result = await winstonRun(folder, count);
  process.stdout.write(JSON.stringify(result) + '\n');
}

// ---- the comparison ----

// Lines holding "message number", distinct numbers among them, distinct
// numbers of the latency pass ("latency number"), and overflow markers,
// over the files.
function countLines(files) {
  let lines = 0;
  let full = 0;
  const seen = new Set();
  const timed = new Set();
  for (const file of files) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const m = /(message|latency) number (\d+)/.exec(line);
      if (m && m[1] === 'message') { lines++; seen.add(m[2]); }
      if (m && m[1] === 'latency') timed.add(m[2]);
      if (line.includes('Gorlogger FULL!')) full++;
    }
  }
  return { lines, distinct: seen.size, latencyDistinct: timed.size, full };
}


// The processors every logger runs on: the first two this process may use
// (the caller and an asynchronous sink's writer each get one), unless
// --cpus names others ('' runs them anywhere). The processors of a virtual
// machine can differ in speed by half, and a logger would otherwise be
// timed on whichever it happened to land.
function defaultCpus() {
  return allowedCpus(2);
}

function runOne(which, count, cpus) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `log-throughput-${which}-`));
  try {
    const command = [process.execPath, __filename, '--child', which, folder, String(count)];
    if (cpus) command.unshift('taskset', '-c', cpus);
    const run = spawnSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (run.status !== 0) throw new Error(`${which} failed: ${run.stderr}`);
    const result = JSON.parse(run.stdout.trim().split('\n').pop());
    Object.assign(result, countLines(result.files));
    return result;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Instructions of one logger's whole run of count records (callgrind).
function instructionsOf(which, count) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `log-instructions-${which}-`));
  try {
    const run = spawnSync('valgrind', ['--tool=callgrind', `--callgrind-out-file=${path.join(folder, 'out')}`,
      process.execPath, __filename, '--child', which, folder, String(count)],
    { encoding: 'utf8', maxBuffer: 1 << 24, env: { ...process.env, LOG_THROUGHPUT_NO_LATENCY: '1' } });
    const m = /Collected : (\d+)/.exec(run.stderr || '');
    if (run.status !== 0 || !m) throw new Error(`${which} under callgrind failed: ${run.stderr}`);
    return Number(m[1]);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

function instructionsMain(count) {
  const perRecord = {};
  for (const which of [...GORLOGS, FLOOR]) {
    const few = Math.floor(count / 10);
    perRecord[which] = (instructionsOf(which, count) - instructionsOf(which, few)) / (count - few);
  }
  for (const which of [...GORLOGS, FLOOR]) {
    console.log(`${which.padEnd(14)} ${Math.round(perRecord[which]).toString().padStart(6)} instructions/record` +
      `  ${(perRecord[which] / perRecord[FLOOR]).toFixed(3)}x the floor's`);
  }
}

function main() {
  const args = process.argv.slice(2);
  if (args[0] === '--instructions') {
    instructionsMain(args[1] ? Number(args[1]) : 100000);
    return;
  }
  let count = 1000000;
  let runs = 5;
  let loggers = LOGGERS;
  let cpus = defaultCpus();
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--runs') runs = Number(args[++i]);
    else if (args[i] === '--loggers') loggers = args[++i].split(',');
    else if (args[i] === '--cpus') cpus = args[++i];
    else count = Number(args[i]);
  }
  console.log(`every logger on processors ${cpus || 'any'} (taskset -c)`);
  // Every run, every logger once, the order rotated from run to run.
  const all = {};
  for (let run = 0; run < runs; run++) {
    for (let k = 0; k < loggers.length; k++) {
      const which = loggers[(k + run) % loggers.length];
      (all[which] = all[which] || []).push(runOne(which, count, cpus));
    }
  }
  const results = {};
  for (const which of loggers) {
    const list = all[which];
    const writes = !which.startsWith('floor-') || list.some((x) => x.files.length);
    const r = {
      seconds: median(list.map((x) => x.seconds)),
      rates: list.map((x) => count / x.seconds),
      lines: Math.min(...list.map((x) => x.lines)),
      distinct: Math.min(...list.map((x) => x.distinct)),
      full: list.reduce((n, x) => n + x.full, 0),
      // Records missing from the files, or lost to a full queue, over all
      // runs, in either pass: a logger that writes files and left none lost
      // every record (only the floors' first steps write nothing).
      lost: list.reduce((n, x) => n + (writes ? count - x.distinct : 0) +
        (x.latencyRecords || 0) - x.latencyDistinct + x.full, 0),
    };
    r.rate = count / r.seconds;
    r.nsPerRecord = (r.seconds * 1e9) / count;
    if (list[0].p50 !== undefined) {
      r.p50 = median(list.map((x) => x.p50));
      r.p99 = median(list.map((x) => x.p99));
    }
    results[which] = r;
    const latency = r.p50 !== undefined
      ? `  call p50 ${(r.p50 / 1000).toFixed(2)} us, p99 ${(r.p99 / 1000).toFixed(2)} us` : '';
    const written = writes
      ? `  lines ${r.lines} (distinct ${r.distinct})` + (r.full ? `  FULL markers ${r.full}` : '') : '';
    console.log(`${which.padEnd(14)} ${Math.round(r.rate).toString().padStart(9)} records/s` +
      `  ${r.nsPerRecord.toFixed(0).padStart(5)} ns/record` + written + latency);
  }
  const failures = [];
  const have = (names) => names.every((n) => results[n]);
  for (const which of PINOS.filter((p) => results[p])) {
    const r = results[which];
    if (r.lines !== count || r.distinct !== count) failures.push(`${which} wrote ${r.lines} of ${count} lines`);
  }
  const fastestPino = have(PINOS) ? PINOS.reduce((a, b) => (results[b].rate > results[a].rate ? b : a)) : null;
  for (const which of GORLOGS.filter((g) => results[g])) {
    const r = results[which];
    const parts = [];
    if (fastestPino) {
      parts.push(...PINOS.map((p) => `${(r.rate / results[p].rate).toFixed(2)}x ${p}'s rate`));
      const ratio = r.rate / results[fastestPino].rate;
      if (ratio < RATE_BAR) failures.push(`${which} below ${RATE_BAR}x ${fastestPino} (${ratio.toFixed(2)}x)`);
    }
    if (results[FLOOR]) {
      const overFloor = r.nsPerRecord / results[FLOOR].nsPerRecord;
      parts.push(`${overFloor.toFixed(2)}x the floor's time per record`);
      if (overFloor > FLOOR_BAR) failures.push(`${which} above ${FLOOR_BAR}x the floor (${overFloor.toFixed(2)}x)`);
    }
    console.log(`${which.padEnd(14)} ${parts.join(', ')}`);
    if (r.lost) failures.push(`${which} lost ${r.lost} records over ${runs} runs`);
  }
  if (results['gorlog-async']) {
    const p99 = results['gorlog-async'].p99 / 1000;
    if (p99 > P99_BAR_US) failures.push(`gorlog-async log() p99 ${p99.toFixed(2)} us above ${P99_BAR_US} us`);
  }
  console.log(failures.length ? `bar missed: ${failures.join('; ')}` :
    `bar met: both gorlog rates at least ${RATE_BAR}x the faster pino's and at most ${FLOOR_BAR}x ` +
    `the floor's time per record, async log() p99 at most ${P99_BAR_US} us, every record in its file`);
  process.exitCode = failures.length ? 1 : 0;
}

if (process.argv[2] === '--child') {
  child(process.argv[3], process.argv[4], Number(process.argv[5])).catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  main();
}
