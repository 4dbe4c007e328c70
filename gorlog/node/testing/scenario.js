'use strict';
// Runs one scenario in a fresh `node` process (the engine is process-wide),
// with the time zone pinned, and hands back what the scenario reported.
//
//   const { scenario, tempFolder } = require('../testing/scenario');
//   const run = await scenario(`
//     report({ ok: gorlog.initialize('1', '', ROOT, '') });
//   `, { ROOT: '/tmp/x' });
//   run.status;   // exit status
//   run.report;   // the value passed to report() (the last call wins)
//
// options.command, when given, is the program and its first arguments that
// run node (for instance a private mount namespace): node and the script
// follow them. options.addon, when given, is the addon the scenario
// requires in place of the build's (a copy another user can read).
//
// options.loadAddon false leaves the addon unloaded on the main thread
// (GORLOG_ADDON names it for workers).
//
// Inside the scenario: `gorlog` is the addon (unless not loaded), `GORLOG_ADDON`
// its path, `report(value)` prints the
// value for the test, `fs` and `path` are Node's modules, and each named
// value given to scenario() is a constant.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..', '..');
// The built addon: a folder holding package.json and gorlog.node, or the
// file itself.
const ADDON = path.resolve(process.env.GORLOG_ADDON || path.join(REPO, 'build', 'gorlog', 'node'));
// A fixed zone half an hour off UTC, so that local and UTC times differ in
// both hours and minutes; POSIX form, no zone database needed.
const TZ = 'XST-05:30';
const TZ_OFFSET_MS = (5 * 60 + 30) * 60 * 1000;
const REPORT_MARK = '@@report@@';

// Temporary folders of this test process, removed when it ends.
const made = [];
process.on('exit', () => {
  for (const folder of made) fs.rmSync(folder, { recursive: true, force: true });
});

function tempFolder(name = 'gorlog-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), name));
  made.push(folder);
  return folder;
}

function scenario(body, constants = {}, options = {}) {
  const folder = options.folder || tempFolder('gorlog-scenario-');
  const script = path.join(folder, options.scriptName || 'scenario.js');
  const lines = [
    "'use strict';",
    "const fs = require('node:fs');",
    "const path = require('node:path');",
    `const GORLOG_ADDON = ${JSON.stringify(options.addon || ADDON)};`,
    options.loadAddon === false ? '' : 'const gorlog = require(GORLOG_ADDON);',
    `function report(value) { process.stdout.write(${JSON.stringify(REPORT_MARK)} + JSON.stringify(value) + '\\n'); }`,
  ];
  for (const [name, value] of Object.entries(constants)) {
    lines.push(`const ${name} = ${JSON.stringify(value)};`);
  }
  lines.push(body);
  fs.writeFileSync(script, lines.join('\n') + '\n');
  return new Promise((resolve, reject) => {
    const command = options.command || [];
    const program = command.length > 0 ? command[0] : process.execPath;
    const args = command.length > 0 ? [...command.slice(1), process.execPath, script] : [script];
    const child = spawn(program, args, {
      cwd: options.cwd || folder,
      env: { ...process.env, TZ, ...(options.env || {}) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), options.timeoutMs || 240000);
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      let report;
      for (const line of stdout.split('\n')) {
        if (line.startsWith(REPORT_MARK)) report = JSON.parse(line.slice(REPORT_MARK.length));
      }
      resolve({ status, signal, stdout, stderr, report });
    });
  });
}

// The files of a folder (names), sorted.
function filesOf(folder) {
  return fs.existsSync(folder) ? fs.readdirSync(folder).sort() : [];
}

// The CSV rows of a log file after its header block (the field-name line
// and what follows), each row split into its quoted values.
function csvRows(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const start = lines.findIndex((l) => l.startsWith('datetime,'));
  return lines.slice(start + 1).filter((l) => l !== '').map(splitCsv);
}

function splitCsv(line) {
  const values = [];
  let i = 0;
  while (i < line.length) {
    if (line[i] === '"') {
      let value = '';
      i++;
      for (;;) {
        if (line[i] === '"' && line[i + 1] === '"') { value += '"'; i += 2; continue; }
        if (line[i] === '"') { i++; break; }
        value += line[i++];
      }
      values.push(value);
      if (line[i] === ',') i++;
    } else {
      const end = line.indexOf(',', i);
      values.push(end < 0 ? line.slice(i) : line.slice(i, end));
      i = end < 0 ? line.length : end + 1;
    }
  }
  return values;
}

module.exports = { ADDON, REPO, TZ, TZ_OFFSET_MS, scenario, tempFolder, filesOf, csvRows, splitCsv };
