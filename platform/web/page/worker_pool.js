/* A few workers of one script that take jobs in turn: the zip's
 * compression (zip_worker.js) and the PNG files (png_worker.js) are done
 * there, off the page's thread. A job is one message (its bytes handed
 * over, not copied); its promise gives the worker's answer, or fails with
 * the error the worker answers ({error}) or, when a worker fails as a
 * whole, with that failure (its jobs fail, later jobs get a new worker). */
'use strict';

(function () {
  /* At most size workers of url (options as for new Worker). */
  function start(url, size, options) {
    const workers = [];
    const idle = [];
    const queue = [];          /* jobs waiting for a worker: {message, transfer, resolve, reject} */
    const running = new Map(); /* worker -> its job */

    function drop(worker, error) {
      const job = running.get(worker);
      running.delete(worker);
      workers.splice(workers.indexOf(worker), 1);
      const waiting = idle.indexOf(worker);
      if (waiting >= 0)
        idle.splice(waiting, 1);
      worker.terminate();
      if (job)
        job.reject(error);
    }

    function newWorker() {
      const worker = new Worker(url, options);
      worker.onmessage = (event) => {
        const job = running.get(worker);
        running.delete(worker);
        idle.push(worker);
        if (event.data && event.data.error !== undefined)
          job.reject(new Error(event.data.error));
        else
          job.resolve(event.data);
        next();
      };
      worker.onerror = (event) => {
        event.preventDefault();
        drop(worker, new Error(event.message || url + ' failed'));
        next();
      };
      workers.push(worker);
      return worker;
    }

    function next() {
      while (queue.length > 0) {
        const worker = idle.pop() || (workers.length < size ? newWorker() : null);
        if (!worker)
          return;
        const job = queue.shift();
        running.set(worker, job);
        worker.postMessage(job.message, job.transfer);
      }
    }

    /* The worker's answer to message; transfer: what it takes over. */
    function run(message, transfer) {
      return new Promise((resolve, reject) => {
        queue.push({message, transfer: transfer || [], resolve, reject});
        next();
      });
    }

    return {run};
  }

  /* Two workers at most, one where the machine has no second core to
   * spare: more made the page's thread wait longer on a busy machine. */
  const poolSize = () => Math.max(1, Math.min(2, (navigator.hardwareConcurrency || 2) - 1));

  window.grelvoWorkers = {start, poolSize};
})();
