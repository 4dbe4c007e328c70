// The gorlog package's entry for import: the module that require('gorlog')
// gives (index.js), as the default export and as named exports.
import { createRequire } from 'node:module';

const gorlog = createRequire(import.meta.url)('./index.js');

export default gorlog;
export const { initialize, enableLogger, log, flushAll, exit, getLastError } = gorlog;
