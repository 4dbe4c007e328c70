'use strict';
// An application outside the repository that loaded gorlog with require:
// logs one record. A require of the package's folder by its path gives the
// same module.   node require.cjs <log folder> <configuration folder>
const path = require('node:path');
const gorlog = require('gorlog');

if (require(path.dirname(require.resolve('gorlog/package.json'))) !== gorlog) {
  throw new Error('the package folder and the package name load gorlog twice');
}
const [logRoot, configFolder] = process.argv.slice(2);
if (!gorlog.initialize('1.0.0', '', logRoot, configFolder)) throw new Error(gorlog.getLastError());
gorlog.enableLogger('app', true);
if (!gorlog.log(30, 'logged by require.cjs', 'main', 'require.cjs', 14) || !gorlog.flushAll()) {
  throw new Error(gorlog.getLastError());
}
gorlog.exit();
