'use strict';
// An application outside the repository that loaded gorlog with require:
// logs one record.   node require.cjs <log folder> <configuration folder>
const gorlog = require('gorlog');

const [logRoot, configFolder] = process.argv.slice(2);
if (!gorlog.initialize('1.0.0', '', logRoot, configFolder)) throw new Error(gorlog.getLastError());
gorlog.enableLogger('app', true);
if (!gorlog.log(30, 'logged by require.cjs', 'main', 'require.cjs', 9) || !gorlog.flushAll()) {
  throw new Error(gorlog.getLastError());
}
gorlog.exit();
