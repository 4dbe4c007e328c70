'use strict';
// gorlog quick start: initialise, pick a logger, write records, flush, exit.
// From the repository root, after `ninja -C build gorlog_node`:
//   node gorlog/examples/quickstart.js          (logs into build/quickstart-logs)
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const gorlog = require(process.env.GORLOG_ADDON || path.join(__dirname, '../../build/gorlog/node'));

const logRoot = path.resolve(process.argv[2] || path.join(__dirname, '../../build/quickstart-logs'));
const configFolder = path.join(__dirname, 'config');  // holds quickstart.config

// appVersion, sessionGuid, logRootFolder, configFolder: all four strings.
if (!gorlog.initialize('1.0.0', crypto.randomUUID(), logRoot, configFolder)) {
  throw new Error(gorlog.getLastError());
}
gorlog.enableLogger('quickstart', true);  // creates the logger and makes it current

// level, message, callerMethod, callerFile, callerLine: all five, every time.
gorlog.log(30, 'service started', 'main', 'quickstart.js', 20);
gorlog.log(40, 'disk "data" is 91% full', 'checkDisk', 'quickstart.js', 21);
gorlog.log(20, 'not written: Debug (20) is below the rule\'s minlevel', 'main', 'quickstart.js', 22);

if (!gorlog.flushAll()) console.error('some records were lost: ' + gorlog.getLastError());
gorlog.exit();  // flushes, closes every file, ends the engine for the whole process: once, at the end

for (const name of fs.readdirSync(logRoot).sort()) {
  console.log('==> ' + name);
  console.log(fs.readFileSync(path.join(logRoot, name), 'utf8').trimEnd());
}
