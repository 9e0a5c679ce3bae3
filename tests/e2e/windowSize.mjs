// Sets the application window to the given size and waits until the page
// has laid itself out at that width. The sizes the tests use are the ones
// the firm's screens have: 1,280 × 800 and the window's minimum, 1,000 × 700.
export const WINDOW_SIZES = [
  { width: 1280, height: 800 },
  { width: 1000, height: 700 },
];

export async function resizeWindow(session, { width, height }) {
  await session.command("POST", "/window/rect", { width, height });
  await session.waitFor(
    `return window.innerWidth === ${width} && window.innerHeight === ${height} ? true : false;`,
    { timeoutMs: 10000 },
  );
  // Let layout and the list's window of rows follow the new size.
  await session.executeAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
}

// Runs `check` at each of the sizes, and puts the first size back afterwards
// even when a check fails.
export async function atEveryWindowSize(session, check) {
  try {
    for (const size of WINDOW_SIZES) {
      await resizeWindow(session, size);
      await check(`${size.width}x${size.height}`);
    }
  } finally {
    await resizeWindow(session, WINDOW_SIZES[0]);
  }
}

// How one list row shows at the window's current size: for the cells of
// `indexes` their text and whether it shows whole, and for each button of the
// row's last cell its name (accessible name, else tooltip, else text) and
// whether it lies inside the list's card. `rowScript` is a page expression
// that finds the row.
export function rowAtWindowSize(session, rowScript, indexes) {
  return session.execute(
    `const row = ${rowScript};
     const card = row.closest(".table-card").getBoundingClientRect();
     const cells = [...row.children];
     const name = (b) => b.getAttribute("aria-label") || b.title || b.textContent.trim();
     return {
       whole: arguments[0].map((i) => [cells[i].textContent, cells[i].scrollWidth <= cells[i].clientWidth]),
       buttons: [...cells.at(-1).querySelectorAll("button")].map((b) => [name(b), b.getBoundingClientRect().right <= card.right]),
     };`,
    [indexes],
  );
}
