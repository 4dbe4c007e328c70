// Types of the gorlog package for import: the functions of index.d.ts, as
// named exports and as the default export.
import * as gorlog from './index.js';

export * from './index.js';
export default gorlog;
