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
