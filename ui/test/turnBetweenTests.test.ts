import { describe, expect, it } from "vitest";

// Every test starts after the worker's event loop had a turn, however
// synchronously the test before it ran.
describe("a turn of the event loop between tests", () => {
  let ran = false;

  it("leaves a callback due at the next turn", () => {
    setImmediate(() => {
      ran = true;
    });
  });

  it("finds it run when the next test starts", () => {
    expect(ran).toBe(true);
  });
});
