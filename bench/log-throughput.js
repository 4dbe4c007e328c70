#!/usr/bin/env node
'use strict';
// Throughput of gorlog.node beside two common JavaScript loggers, by hand:
//
//   node bench/log-throughput.js [records]        (default 1000000)
//
// Each logger runs in a fresh node and writes "message number i" for every
// i, one call per line, into a file of its own: gorlog through a
// synchronous and through an asynchronous CSV file sink, pino to its
// synchronous file destination and to its fastest one (buffered up to
// minLength 4096 bytes before each write), winston through its file
// transport. The clock stops when every line is on disk (gorlog: exit();
// pino: flushSync; winston: its finish event). Printed per logger: records per second, the
// lines found in the file, and for the asynchronous gorlog sink the p50 and
// p99 latency of one log() call (every 8th call timed, from just before the
// call to just after it), then each gorlog rate as a multiple of each pino
// rate; the bar is held against the faster pino.
// Also checked: no "Gorlogger FULL!" row (the writer kept pace, so the
// 10000-record queue never overflowed).
// GORLOG_ADDON names the addon (default build/gorlog/node).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..');
const ADDON = path.resolve(process.env.GORLOG_ADDON || path.join(REPO, 'build', 'gorlog', 'node'));
const LOGGERS = ['gorlog-sync', 'gorlog-async', 'pino', 'pino-buffered', 'winston'];
const PINOS = ['pino', 'pino-buffered'];
// The bar: each gorlog sink at least this many times the faster pino's
// records per second, and the asynchronous sink's log() call at most this long at the
// 99th percentile.
const RATE_BAR = 1.5;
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
  // The latency of every SAMPLE-th call, so that reading the clock costs
  // the rate little.
  const SAMPLE = 8;
  const latencies = async ? new Float64Array(Math.ceil(count / SAMPLE)) : null;
  const start = process.hrtime.bigint();
  if (async) {
    for (let i = 0; i < count; i++) {
      if (i % SAMPLE !== 0) {
        gorlog.log(30, 'message number ' + i, 'run', 'bench.js', 1);
        continue;
      }
      // The clock times the call alone, not the making of its message.
      const message = 'message number ' + i;
      const before = process.hrtime.bigint();
      gorlog.log(30, message, 'run', 'bench.js', 1);
      latencies[i / SAMPLE] = Number(process.hrtime.bigint() - before);
    }
  } else {
    for (let i = 0; i < count; i++) gorlog.log(30, 'message number ' + i, 'run', 'bench.js', 1);
  }
  gorlog.exit();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const result = { seconds, files: fs.readdirSync(logs).map((f) => path.join(logs, f)) };
  if (async) {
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
  else result = await winstonRun(folder, count);
  process.stdout.write(JSON.stringify(result) + '\n');
}

// ---- the comparison ----

// Lines holding "message number", distinct numbers among them, and
// overflow markers, over the files.
function countLines(files) {
  let lines = 0;
  let full = 0;
  const seen = new Set();
  for (const file of files) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const m = /message number (\d+)/.exec(line);
      if (m) { lines++; seen.add(m[1]); }
      if (line.includes('Gorlogger FULL!')) full++;
    }
  }
  return { lines, distinct: seen.size, full };
}

function main() {
  const count = Number(process.argv[2] || 1000000);
  const results = {};
  for (const which of LOGGERS) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), `log-throughput-${which}-`));
    try {
      const run = spawnSync(process.execPath, [__filename, '--child', which, folder, String(count)],
        { encoding: 'utf8', maxBuffer: 1 << 20 });
      if (run.status !== 0) throw new Error(`${which} failed: ${run.stderr}`);
      const result = JSON.parse(run.stdout.trim().split('\n').pop());
      Object.assign(result, countLines(result.files));
      result.rate = count / result.seconds;
      results[which] = result;
      const latency = result.p50 !== undefined
        ? `  call p50 ${(result.p50 / 1000).toFixed(2)} us, p99 ${(result.p99 / 1000).toFixed(2)} us` : '';
      console.log(`${which.padEnd(13)} ${Math.round(result.rate).toString().padStart(9)} records/s` +
        `  ${result.seconds.toFixed(2)} s  lines ${result.lines} (distinct ${result.distinct})` +
        (result.full ? `  FULL markers ${result.full}` : '') + latency);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
  const failures = [];
  for (const which of PINOS) {
    const r = results[which];
    if (r.lines !== count || r.distinct !== count) failures.push(`${which} wrote ${r.lines} of ${count} lines`);
  }
  const fastestPino = PINOS.reduce((a, b) => (results[b].rate > results[a].rate ? b : a));
  for (const which of ['gorlog-sync', 'gorlog-async']) {
    const r = results[which];
    console.log(`${which.padEnd(13)} ` +
      PINOS.map((p) => `${(r.rate / results[p].rate).toFixed(2)}x ${p}'s rate`).join(', '));
    const ratio = r.rate / results[fastestPino].rate;
    if (ratio < RATE_BAR) failures.push(`${which} below ${RATE_BAR}x ${fastestPino} (${ratio.toFixed(2)}x)`);
    if (r.lines !== count || r.distinct !== count) failures.push(`${which} wrote ${r.lines} of ${count} lines`);
    if (r.full) failures.push(`${which} overflowed its queue`);
  }
  const p99 = results['gorlog-async'].p99 / 1000;
  if (p99 > P99_BAR_US) failures.push(`gorlog-async log() p99 ${p99.toFixed(2)} us above ${P99_BAR_US} us`);
  console.log(failures.length ? `bar missed: ${failures.join('; ')}` :
    `bar met: both gorlog rates at least ${RATE_BAR}x ${fastestPino}'s, async log() p99 at most ${P99_BAR_US} us, ` +
    'every record in its file, no overflow');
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
