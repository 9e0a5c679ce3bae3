import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["a plain text from the host", "database is locked", "database is locked"],
    ["an Error", new Error("UNIQUE constraint failed: customers.customer_number"), "UNIQUE constraint failed: customers.customer_number"],
    ["a native command's error object", { code: "io", message: "Datei nicht lesbar" }, "Datei nicht lesbar"],
    ["an Error without message", new Error(""), "Error"],
    ["an object whose message is no text", { message: 42 }, "[object Object]"],
    ["an object with an empty message", { message: "" }, "[object Object]"],
    ["nothing", undefined, "undefined"],
    ["null", null, "null"],
  ])("reads %s", (_, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
