'use strict';
// The gorlog package's entry for require(): the native addon beside this
// file. index.mjs hands import the same module, so a program that both
// requires and imports gorlog loads it once.
module.exports = require('./gorlog.node');
