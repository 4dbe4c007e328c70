// An application outside the repository that loaded gorlog with import (the
// default export and the named ones are the functions require gives, from
// one load of the module): logs one record.
//   node import.mjs <log folder> <configuration folder>
import { createRequire } from 'node:module';
import gorlog, { initialize, enableLogger, log, flushAll, exit, getLastError } from 'gorlog';

if (createRequire(import.meta.url)('gorlog') !== gorlog) throw new Error('import and require load gorlog twice');

const named = { initialize, enableLogger, log, flushAll, exit, getLastError };
for (const [name, fn] of Object.entries(named)) {
  if (typeof fn !== 'function' || gorlog[name] !== fn) throw new Error(`import of ${name} is not gorlog.${name}`);
}
const [logRoot, configFolder] = process.argv.slice(2);
if (!initialize('1.0.0', '', logRoot, configFolder)) throw new Error(getLastError());
enableLogger('app', true);
if (!log(30, 'logged by import.mjs', 'main', 'import.mjs', 17) || !flushAll()) throw new Error(getLastError());
exit();
