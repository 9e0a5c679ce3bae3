import { afterEach, describe, expect, it, vi } from "vitest";
import { taskBudget } from "./nextTask";

describe("a budget of window time", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is due once its stretch has taken the budget, and starts a new stretch after the window's turn", async () => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const pause = vi.fn(() => Promise.resolve());
    const budget = taskBudget(30, pause);
    now += 29;
    expect(budget.due()).toBe(false);
    now += 1;
    expect(budget.due()).toBe(true);
    expect(pause).not.toHaveBeenCalled();
    await budget.turn();
    expect(pause).toHaveBeenCalledTimes(1);
    expect(budget.due()).toBe(false);
    now += 30;
    expect(budget.due()).toBe(true);
  });
});
