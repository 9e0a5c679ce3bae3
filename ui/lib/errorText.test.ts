import { describe, expect, it } from "vitest";
import { errorText, failureSentence } from "./errorText";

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

describe("failureSentence", () => {
  const sentence = "Rechnung konnte nicht gespeichert werden.";
  it.each<[string, unknown, string]>([
    ["a German message", new Error("Bitte eine Rechnungsbezeichnung eingeben."), "Bitte eine Rechnungsbezeichnung eingeben."],
    ["a database text from the host", "UNIQUE constraint failed: invoices.invoice_number", "UNIQUE constraint failed: invoices.invoice_number"],
    ["a missing table", new Error("no such table: payment_allocations"), "no such table: payment_allocations"],
    ["a locked file", "database is locked", "database is locked"],
    ["a tool's text", new Error("CUPS-Druckauftrag fehlgeschlagen: lp: Error - scheduler not responding"), "CUPS-Druckauftrag fehlgeschlagen: lp: Error - scheduler not responding"],
    ["a native message object", { message: "Datei nicht lesbar" }, "Datei nicht lesbar"],
    ["an Error without message", new Error(""), sentence],
    ["blank text", "  ", sentence],
    ["nothing", undefined, sentence],
  ])("words %s", (_, error, expected) => {
    expect(failureSentence(error, sentence)).toBe(expected);
  });
});
