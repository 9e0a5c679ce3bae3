// The one road from the page to the native host: every own command and every
// plugin command goes through `invoke`. A failure rejects with the host's plain
// message text (a string, never an Error).

export type InvokeArgs = Record<string, unknown> | Uint8Array;

export interface InvokeOptions {
  // Extra request headers (the file plugin's text write sends its path here).
  headers?: Record<string, string>;
}

export type InvokeImplementation = (command: string, args: InvokeArgs, options?: InvokeOptions) => Promise<unknown>;

const BRIDGE_PATH = "/__bridge/";

async function invokeOverScheme(command: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
  const raw = args instanceof Uint8Array;
  const headers: Record<string, string> = {
    "Content-Type": raw ? "application/octet-stream" : "application/json",
    ...(options?.headers ?? {}),
  };
  let response: Response;
  try {
    response = await fetch(BRIDGE_PATH + encodeURIComponent(command), {
      method: "POST",
      headers,
      body: raw ? ((args as Uint8Array) as unknown as BodyInit) : JSON.stringify(args),
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  // File reads answer raw bytes; everything else a JSON envelope.
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer());
  }
  const text = await response.text();
  let envelope: { ok?: unknown; error?: unknown };
  try {
    envelope = JSON.parse(text);
  } catch {
    throw `Ungültige Antwort des Programms auf ${command}.`;
  }
  if ("error" in envelope) throw typeof envelope.error === "string" ? envelope.error : JSON.stringify(envelope.error);
  return envelope.ok;
}

let implementation: InvokeImplementation = invokeOverScheme;

export function invoke<T = unknown>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return implementation(command, args, options) as Promise<T>;
}

// Tests replace the transport (for example with the Node SQL plugin).
export function setInvokeImplementation(next: InvokeImplementation | null): void {
  implementation = next ?? invokeOverScheme;
}
