'use strict';
// Helpers the log benchmarks share (log-throughput.js, log-curves.js).

const fs = require('node:fs');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..');
// GORLOG_ADDON names the addon, GORLOG_FLOOR the floor addon.
const ADDON = path.resolve(process.env.GORLOG_ADDON || path.join(REPO, 'build', 'gorlog', 'node'));
const FLOOR_ADDON = path.resolve(process.env.GORLOG_FLOOR ||
  path.join(REPO, 'build', 'bench', 'log_floor', 'log_floor.node'));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The first `most` processors this process may use, as taskset's list;
// '' when they cannot be read.
function allowedCpus(most) {
  try {
    const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n')
      .find((l) => l.startsWith('Cpus_allowed_list:'));
    const cpus = [];
    for (const part of line.split(':')[1].trim().split(',')) {
      const [from, to] = part.split('-').map(Number);
      for (let cpu = from; cpu <= (to === undefined ? from : to) && cpus.length < most; cpu++) cpus.push(cpu);
    }
    return cpus.join(',');
  } catch {
    return '';
  }
}

module.exports = { REPO, ADDON, FLOOR_ADDON, median, allowedCpus };
