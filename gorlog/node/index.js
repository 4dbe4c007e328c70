'use strict';
// The gorlog package's entry for require('gorlog') (package.json's exports;
// its main, for a require of the folder by path, is the addon itself): the
// native addon beside this file. index.mjs hands import the same module, so
// a program that both requires and imports gorlog loads it once.
module.exports = require('./gorlog.node');
