// The projects page's action under a timer due every 5 ms that records its
// worst lateness (how long the window did not answer), for the archive
// benchmarks. `click` is the script that starts the action.
export function startTimedAction(session, click) {
  return session.execute(
    `const bench = (window.__archiveBench = { late: 0, before: document.querySelector(".projects-page .error-box")?.textContent ?? "" });
     let due = performance.now() + 5;
     bench.timer = setInterval(() => {
       bench.late = Math.max(bench.late, performance.now() - due);
       due = performance.now() + 5;
     }, 5);
     bench.started = performance.now();
     ${click}
     return true;`,
  );
}
