'use strict';
// gorlog in a worker pool: the main thread initialises and ends the engine;
// each worker only picks its logger and logs. The engine is one per process
// and shared by every thread, so a worker never calls exit() (that would
// stop logging for all threads) and never needs initialize().
//   node gorlog/examples/worker-pool.js          (logs into build/worker-pool-logs)
const crypto = require('node:crypto');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const addon = process.env.GORLOG_ADDON || path.join(__dirname, '../../build/gorlog/node');
const gorlog = require(addon);

if (isMainThread) {
  const logRoot = path.resolve(process.argv[2] || path.join(__dirname, '../../build/worker-pool-logs'));
  if (!gorlog.initialize('1.0.0', crypto.randomUUID(), logRoot, path.join(__dirname, 'config'))) {
    throw new Error(gorlog.getLastError());
  }
  gorlog.enableLogger('pool', true);  // one current logger for the process
  const jobs = [1, 2, 3, 4].map((job) => new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { job } });
    worker.on('message', resolve);
    worker.on('error', reject);
  }));
  Promise.all(jobs).then((results) => {
    gorlog.log(30, 'all jobs done: ' + results.join(', '), 'main', 'worker-pool.js', 25);
    if (!gorlog.flushAll()) console.error('some records were lost: ' + gorlog.getLastError());
    gorlog.exit();  // the main thread ends the engine, once, when every worker is done
    console.log('logged into ' + logRoot);
  });
} else {
  let lost = 0;
  for (let i = 0; i < 100; i++) {
    if (!gorlog.log(30, `job ${workerData.job} step ${i}`, 'work', 'worker-pool.js', 34)) lost++;
  }
  parentPort.postMessage(`job ${workerData.job}: ${100 - lost} records`);
}
