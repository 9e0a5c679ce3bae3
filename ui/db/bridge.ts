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
  let text: string;
  try {
    text = await answerText(response);
  } catch {
    throw `Ungültige Antwort des Programms auf ${command}.`;
  }
  let envelope: { ok?: unknown; error?: unknown };
  try {
    envelope = JSON.parse(text);
  } catch {
    throw `Ungültige Antwort des Programms auf ${command}.`;
  }
  if ("error" in envelope) throw typeof envelope.error === "string" ? envelope.error : JSON.stringify(envelope.error);
  return envelope.ok;
}

// Large answers come gzip-compressed under this header (named the same in
// the host's bridge): the web view receives a scheme's answer in small
// pieces, so fewer bytes arrive sooner.
const PACKED_HEADER = "X-Lasuro-Packed";

function answerText(response: Response): Promise<string> {
  if (response.headers.get(PACKED_HEADER) !== "gzip" || response.body === null) return response.text();
  return new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).text();
}

let implementation: InvokeImplementation = invokeOverScheme;

export function invoke<T = unknown>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return implementation(command, args, options) as Promise<T>;
}

// Tests replace the transport (for example with the Node SQL plugin).
export function setInvokeImplementation(next: InvokeImplementation | null): void {
  implementation = next ?? invokeOverScheme;
}
